#pragma once
// KrMedia::PAttributes: the one implementation of KrMedia::IAttributes, the attribute set
// of every medium: an owning ordered array of KrMedia::PStringIDMediaAttribute elements,
// made on first use, at most one per name, enumerated in name order (byte by byte).
//
// One reference count (CmObject's, 1 at construction) serves both faces. The host class
// list makes empty sets for KrMedia::IAttributes::iid once the start-up registrations ran.
//
// Persistence: the attribute tree holds one nested node "List" with one named value per
// element: integer, float, text or class-system object. Interfaces without a CmObject
// face, cells with the first storage bit (0x40) and removed elements are not written.
// Restored elements get attribute flags 0.
//
// The free helpers below copy and merge attributes between any two KrMedia::IAttributes,
// ours or a component's.
//
// Threading: none; the set takes no lock, whoever shares it between threads guards it.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/media/attributes/iattributes.h"
#include "vizo/source/media/attributes/pstringidmediaattribute.h"

class CmOrderedArray;
class FAttributes;

namespace KrMedia {

class PAttributes : public IAttributes, public CmObject {
public:
    static CmClassRecord classRecord;
    CmClassRecord* getClassRecord() const override { return &classRecord; }
    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "KrMedia::PAttributes");
    }
    const char* getClassName() const override { return "KrMedia::PAttributes"; }
    bool isA(const char* name) const override { return isTypeOf(name) || CmObject::isA(name); }
    // A new set with copies of this set's live elements; null when memory runs out.
    CmObject* clone() const override;

    // Empty; the element array is made on first use.
    PAttributes() noexcept = default;
    // Copies of the other's live elements (values by the cell's copy rules, names,
    // attribute flags); removed elements are left out.
    PAttributes(const PAttributes& other);
    PAttributes& operator=(const PAttributes&) = delete;
    // Releases the element array and with it every element.
    ~PAttributes() override;

    // The create function of the host class list: a new empty set, handed out as its
    // KrMedia::IAttributes face with one reference.
    static Krelthorn::FUnknown* createInstance();

    // --- FUnknown (both faces) ---
    // KrMedia::IAttributes::iid gives the interface face with a reference; everything
    // else goes to CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return addRefCount(); }
    Krelthorn::uint32 release() noexcept override { return releaseCount(); }

    // --- KrMedia::IAttributes ---
    bool contains(const char* name) noexcept override;
    Krelthorn::tresult getAttribute(const char* name, TaggedValue& value) noexcept override;
    Krelthorn::tresult setAttribute(const char* name, const TaggedValue& value,
                                    Krelthorn::uint32 flags) noexcept override;
    Krelthorn::tresult removeAttribute(const char* name) noexcept override;
    Krelthorn::int32 countAttributes() noexcept override;
    const char* getAttributeName(Krelthorn::int32 index) noexcept override;
    const char* getAttributeAt(Krelthorn::int32 index, Krelthorn::uint32& flags,
                               TaggedValue* value) noexcept override;
    Krelthorn::tresult getAttributeFlags(const char* name, Krelthorn::uint32& flags) noexcept override;
    Krelthorn::tresult setAttributeFlags(const char* name, Krelthorn::uint32 flags) noexcept override;

    // The interface face, no reference added.
    IAttributes* getInterface() noexcept { return this; }
    // Empties the element array; media code calls it before refilling a set.
    void removeAll();
    // The element of that name, removed ones included; null when there is none.
    PStringIDMediaAttribute* findElement(const char* name) const;

    // --- CmObject persistence ---
    // Always writes the "List" node, an empty one for an empty set. False only when the
    // tree refuses it.
    bool storeAttributes(FAttributes& attributes) override;
    // Sets every integer, float, text and object of the "List" node by name (objects
    // held as owned class-system objects); other kinds are skipped. An element of a name
    // already in the set takes the value and flags 0. False, with the set unchanged,
    // when there is no "List" node.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    CmOrderedArray& makeEntries();
    // Stores a non-empty value into an element (the four kinds of setAttribute).
    static void storeValue(PStringIDMediaAttribute& element, const TaggedValue& value);

    CmOrderedArray* entries = nullptr;
};

}  // namespace KrMedia

// Copies one attribute: when `source` has a live attribute of the name, its value and
// flags are set on `destination` under the same name; an object value that is one of
// the program's class-system objects is stored as a clone, any other with a reference
// of the destination's own. True when the attribute was copied.
bool copyMediaAttribute(KrMedia::IAttributes* destination, const char* name,
                        KrMedia::IAttributes* source);
// Copies every attribute of `source` in index order with its flags, object values cloned
// as copyMediaAttribute does; attributes with flag 0x8 are left out unless `copyAll`.
// A removed attribute is carried over as removed: the destination's element is removed,
// or made and marked removed when it had none. False only without both sets.
bool copyMediaAttributes(KrMedia::IAttributes* destination, KrMedia::IAttributes* source,
                         bool copyAll);
// Merge modes, combined as bits.
constexpr Krelthorn::int32 kMergeAdd = 0x1;        // every source attribute set on the target
constexpr Krelthorn::int32 kMergeOverwrite = 0x2;  // shared attributes take the source's value
constexpr Krelthorn::int32 kMergeRemove = 0x4;     // attributes the source lacks are removed
// Walks the target from its last element to its first: an attribute the source also has
// is set again from the source (kMergeOverwrite; a live target element keeps its flags),
// one the source lacks is removed (kMergeRemove). Then, with kMergeAdd, every attribute
// of the source is set on the target in index order. Either way an attribute removed in
// the source is removed in the target, never set to its cleared value. Object values are
// shared, not cloned. Does nothing when either is null.
void mergeMediaAttributes(KrMedia::IAttributes* source, KrMedia::IAttributes* target,
                          Krelthorn::int32 mode);
