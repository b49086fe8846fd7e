#pragma once
// FAttributes: one node of an attribute tree, the persistence form of every storable
// object. An object stores its members by name into a node (storeAttributes) and
// restores itself from one; the tree then travels as XML or in binary form.
//
// A node holds named cells (FStringIDAttribute) in the order their names were first
// set; a name occurs once, compared byte by byte. Values are integers, floats, texts
// and objects; nested nodes, queued lists (FAttrList family), binary blocks (CmBuffer,
// FAttrBuffer, FMemoryStream) and placeholders of objects read from a file (FXmlObject
// family) are objects the tree knows by class. Cells that hold a foreign interface or a
// plain pointer are kept but never written, searched or resolved.
//
// Objects are stored owned (the tree takes over the caller's reference), shared (the
// tree adds one) or borrowed (the caller keeps the object alive while the tree exists).
// Getters that hand out an object say whether they add a reference.
//
// The cell list is itself counted: storeAttributes and restoreAttributes make two nodes
// share one list, so a value set in either is seen by both.
//
// Threading: no locks. A tree is built, written or read by one thread at a time.

#include <cstdint>
#include <type_traits>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/iattributes.h"

class CmArrayBlock;
class FAttrList;

class FAttributes : public CmObject {
    CM_DECLARE_CLASS(FAttributes, CmObject)
public:
    // Where storeAdditionalAttributes puts the copied list unless told otherwise.
    static constexpr const char* kAdditionalAttributes = "Additional Attributes";

    // Empty: no list until the first value is set.
    FAttributes() noexcept = default;
    // A new list holding copies of the other's cells: owned objects are cloned, shared
    // ones referenced again, owned texts copied.
    FAttributes(const FAttributes& other);
    FAttributes& operator=(const FAttributes&) = delete;
    ~FAttributes() override;

    // IAttributes::iid answers the node's interface face (with a reference added);
    // everything else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    // The face through which components see the node; it shares the node's reference
    // count, and the all-zero identifier asked of it answers the node. No reference is
    // added here.
    Krelthorn::IAttributes* getInterface() noexcept { return &face; }

    // Every operation takes the name as a zero-terminated text; a null name finds and
    // sets nothing. Setters answer true (false only when memory runs out).

    // --- scalars ---
    bool setInt(const char* name, Krelthorn::int64 value);
    bool setIntAttribute(const char* name, Krelthorn::int64 value) { return setInt(name, value); }
    bool setFloat(const char* name, double value);
    bool setFloatAttribute(const char* name, double value) { return setFloat(name, value); }
    // With `copy` the text is copied into the cell; without it the cell keeps the
    // caller's pointer, which must outlive it.
    bool setString(const char* name, const Krelthorn::String& text, bool copy);
    bool setStringChars(const char* name, const char* text, bool copy);

    // Integer: the value; float: truncated toward zero (saturated at the 64-bit limits,
    // NaN gives 0); text: its leading signed decimal digits (0 when none). False, with
    // `value` untouched, when absent, an object or a cell without text.
    bool getInt64(const char* name, Krelthorn::int64& value) const;
    // As getInt64; 0 when it fails.
    Krelthorn::int64 intValue(const char* name) const;
    // getInt64 cut to the width.
    bool getInt8(const char* name, Krelthorn::int8& value) const;
    bool getUInt8(const char* name, Krelthorn::uint8& value) const;
    bool getInt16(const char* name, Krelthorn::int16& value) const;
    bool getUInt16(const char* name, Krelthorn::uint16& value) const;
    bool getInt32(const char* name, Krelthorn::int32& value) const;
    bool getUInt32(const char* name, Krelthorn::uint32& value) const;
    // A 32-bit flag word in its unsigned or its signed reading (writers have stored such
    // words both ways); false, with `word` untouched, as getInt64 or for a wider value.
    bool getWord32(const char* name, Krelthorn::uint32& word) const;
    bool getLong(const char* name, long& value) const;
    bool getULong(const char* name, unsigned long& value) const;
    // getInt64, then greater than 0.
    bool getBool(const char* name, bool& value) const;
    // Float: the value; integer: converted; text: scanned with "%lf", true only when a
    // number was read.
    bool getDouble(const char* name, double& value) const;
    bool getFloat(const char* name, float& value) const;
    // As getDouble; 0.0 when it fails.
    double floatValue(const char* name) const;
    // Copies the text of a text cell (or of a stored CmString) into `text`.
    bool getString(const char* name, Krelthorn::String& text) const;
    // The cell's own text, valid while the cell is unchanged; null when absent or not
    // text.
    const char* getStringChars(const char* name) const;

    // --- objects and nested nodes ---
    // Stores the object owned or borrowed; a null object changes nothing.
    bool setObject(const char* name, CmObject* object, bool owned);
    // As setObject, but a null object removes the name.
    bool replaceObject(const char* name, CmObject* object, bool owned);
    // The stored object, a placeholder resolved to its object first; with a class name
    // only an object of that class or a derived one. A reference is added for the
    // caller.
    [[nodiscard]] CmObject* getObject(const char* name, const char* className = nullptr);
    // The nested node (of FAttributes or a derived class); no reference added.
    FAttributes* getSubAttributes(const char* name) const;
    // The attributes a placeholder read from a file still carries (those of the record
    // a reference points to); null once it made its object, and for anything else. No
    // reference added.
    FAttributes* getInstanceAttributes(const char* name) const;
    bool hasAttribute(const char* name) const;
    // Releases the cell and what it owns; false when absent.
    bool removeAttribute(const char* name);
    bool removeAll();

    // --- queues: lists stored under a name, each with its own read position ---
    // Append to the FIntList / FFloatList of the name, made on first use in place of
    // whatever the name held.
    bool queueInt(const char* name, Krelthorn::int64 value);
    bool queueFloat(const char* name, double value);
    // A new FStringList owns copies (`copy`) or borrows; false when the existing list
    // has the other mode, and for a null text.
    bool queueString(const char* name, const char* text, bool copy);
    // A new FObjectList owns (`owned`: takes over the caller's reference) or borrows;
    // false when the existing list has the other mode, and for null.
    bool queueObject(const char* name, CmObject* object, bool owned);
    // Appends to the FSubList of the name, which takes over the caller's reference
    // (false, reference still the caller's, for null or when memory runs out).
    bool queueSubAttributes(const char* name, FAttributes* node);

    // The next entry and true; at the end false, and the list starts over.
    bool unqueueInt(const char* name, Krelthorn::int64& value);
    bool unqueueInt(const char* name, Krelthorn::int32& value);
    bool unqueueInt(const char* name, Krelthorn::int16& value);
    bool unqueueFloat(const char* name, double& value);
    bool unqueueString(const char* name, Krelthorn::String& text);
    // The next object, a placeholder resolved first; with a class name, an object of
    // another class gives null (the position still moves on). A reference is added for
    // the caller; null at the end.
    [[nodiscard]] CmObject* unqueueObject(const char* name, const char* className = nullptr);
    // The next nested node with a reference for the caller; null at the end.
    [[nodiscard]] FAttributes* unqueueSubAttributes(const char* name);
    // Entries of any queued list under the name; 0 when there is none.
    Krelthorn::int32 getQueueCount(const char* name) const;
    // False when the name holds no list.
    bool resetQueue(const char* name);
    // Read position 0 for every list of the whole tree.
    void rewindQueues();

    // --- binary blocks ---
    // With `copy` a CmBuffer holding a copy, without it an FAttrBuffer pointing to the
    // caller's bytes (which must outlive the tree); stored owned. False for null bytes
    // with a size above 0.
    bool setBinary(const char* name, const void* data, Krelthorn::uint32 size, bool copy);
    // Bytes of the block under the name; 0 when absent or not a block.
    Krelthorn::int32 getBinarySize(const char* name) const;
    // The block's bytes; null when absent or not a block.
    const void* getBinaryBuffer(const char* name) const;
    // Copies the first `size` bytes when the block holds at least that many.
    bool getBinary(const char* name, void* data, Krelthorn::int32 size) const;

    // --- members: objects stored as nested nodes ---
    // A new node filled by the object's storeAttributes, stored owned; false (node
    // discarded) when the object refuses.
    bool storeMember(const char* name, CmObject* object);
    // The object restores itself from the nested node of the name.
    bool restoreMember(const char* name, CmObject* object);
    // As storeMember, appended to the FSubList of the name. With `detach` the node is
    // first resolved (resolveInstances), so that it holds no live objects.
    bool queueMember(const char* name, CmObject* object, bool detach);
    // The next node of the FSubList restores the object; false (and the list starts
    // over) at the end.
    bool unqueueMember(const char* name, CmObject* object);

    // --- additional attributes (the id- and name-keyed lists of events, clips...) ---
    // Copies the list into a new nested node stored owned under `name`: entries marked
    // not persistent (0x40), pointers and interfaces are skipped; numbers by value,
    // texts and objects borrowed. An id becomes a name of up to four characters, lowest
    // byte first. No node is made when nothing is copied.
    template <class Cell, class Key, class Array>
    bool storeAdditionalAttributes(const FAttributeList<Cell, Key, Array>& list,
                                   const char* name = kAdditionalAttributes) {
        return storeAdditionalCells(list.getAttributeList(), name);
    }
    // Copies the nested node back into the list (texts copied, objects with a reference
    // of the list's own); with `keepExisting` keys the list has are skipped. False when
    // there is no such node.
    template <class Cell, class Key, class Array>
    bool restoreAdditionalAttributes(FAttributeList<Cell, Key, Array>& list,
                                     const char* name = kAdditionalAttributes,
                                     bool keepExisting = false);

    // --- search ---
    // Paths are "head|tail": the first node (or value) named like the path found depth
    // first, or after a member named like the head, one named like the tail.
    FAttributes* findSubAttributes(const char* path);
    // Integer, float or text (borrowed) found the same way.
    bool findValue(const char* path, TaggedValue& value);

    // --- sharing and persistence ---
    // `target` shares this node's list (made when missing).
    bool storeAttributes(FAttributes& target) override;
    // This node shares the source's list (made there when missing).
    bool restoreAttributes(FAttributes& source) override;
    // Turns every live object of the tree into a placeholder record holding the
    // object's attributes, so that the tree holds data only: an object met twice
    // becomes one record (FXmlInstance) and references to it (FXmlReference). Records
    // get IDs from a program-wide sequence (never addresses). Borrowed texts are copied,
    // FAttrBuffers become owned memory streams. False when an object refuses to store
    // itself (what was converted stays converted).
    bool resolveInstances();

    // --- binary form, inside a binary object archive ---
    // Writes the node on the archive's stream as typed records: per cell its name, its
    // type and its value. Nested nodes and queued lists go inline; any other object is
    // written once as a definition (class name, ID, the attributes it stores itself
    // into) and as a reference to that ID wherever it is met again. Cells of other kinds
    // (interfaces, pointers, objects no reader could follow) keep only their name and a
    // type with nothing after it. False when a write fails or an object refuses to
    // store itself.
    bool writeObject(FBinaryArchive& archive);
    // Reads a node written so into this one (its cells join those it has), then ties
    // every reference to its definition. False at the first record that cannot be
    // read, a nested node that fails included (cells read so far stay), and when a
    // reference names an ID that nothing in the node defined.
    bool readObject(FBinaryArchive& archive);
    // CmObject: writeObject and readObject, false as well when the archive reports an
    // error afterwards.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // The cell list for writers and walkers: FStringIDAttribute cells in order; null
    // while nothing was set.
    CmArray* getAttributeList() const noexcept { return attributes; }
    Krelthorn::int32 getAttributeCount() const noexcept;

private:
    class InstanceTable;

    // Krelthorn::IAttributes over the node. Objects handed in with the 0x10 flag are
    // taken over only when they were stored (the flag is then cleared in the caller's
    // value); texts handed out by unqueue are copies the value owns.
    class Face final : public Krelthorn::IAttributes {
    public:
        explicit Face(FAttributes& owner) noexcept : node(owner) {}
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;
        ~Face() = default;

        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return node.queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return node.addRefCount(); }
        Krelthorn::uint32 release() override { return node.releaseCount(); }

        Krelthorn::tresult set(const char* name, TaggedValue& value) override;
        Krelthorn::tresult queue(const char* name, TaggedValue& value) override;
        Krelthorn::tresult setBinary(const char* name, const void* data, Krelthorn::int32 size,
                                     bool copy) override;
        Krelthorn::tresult get(const char* name, TaggedValue& value) override;
        Krelthorn::tresult unqueue(const char* name, TaggedValue& value) override;
        Krelthorn::int32 getQueueCount(const char* name) override {
            return node.getQueueCount(name);
        }
        Krelthorn::tresult resetQueue(const char* name) override;
        Krelthorn::tresult resetAllQueues() override;
        Krelthorn::tresult getBinary(const char* name, void* data, Krelthorn::int32 size) override;
        Krelthorn::int32 getBinarySize(const char* name) override {
            return node.getBinarySize(name);
        }

    private:
        // set and queue share everything but the node operation they end in.
        Krelthorn::tresult put(const char* name, TaggedValue& value, bool queued);
        FAttributes& node;
    };

    FStringIDAttribute* findCell(const char* name) const;
    Krelthorn::int32 indexOfCell(const char* name) const;
    // The cell of the name, made and appended when missing; null when memory runs out.
    FStringIDAttribute* cellFor(const char* name);
    CmArray& makeList();
    // The object of a plain object cell (no placeholder resolution); null otherwise.
    CmObject* objectOf(const char* name) const;
    // The queued list under the name when it is of that class (or derived).
    FAttrList* listOf(const char* name, const char* className) const;
    // The block under the name: its bytes and size; false when none.
    bool blockOf(const char* name, const void*& data, Krelthorn::int64& size) const;

    bool storeAdditionalCells(const CmArrayBlock* cells, const char* name);
    FAttributes* findPath(const char* key, const char* head, const char* tail, bool wantNode,
                          TaggedValue* value);
    bool resolveWith(InstanceTable& table);

    CmArray* attributes = nullptr;
    Face face{*this};
};

// --- template implementation ---

namespace FAttributesDetail {
// The 32-bit key spelled by the first four bytes of a name, lowest byte first; bytes
// after the end of the name count as 0.
Krelthorn::uint32 keyFromName(const char* name) noexcept;
// The object of a plain object cell, a placeholder resolved first; null otherwise.
CmObject* resolvedObjectOf(const FAttributeValue& cell);
// The bytes of a block object (a buffer, an attribute buffer or a memory stream);
// false for anything else.
bool blockBytesOf(const CmObject* object, const void*& data, Krelthorn::int64& size);
}  // namespace FAttributesDetail

template <class Cell, class Key, class Array>
bool FAttributes::restoreAdditionalAttributes(FAttributeList<Cell, Key, Array>& list,
                                              const char* name, bool keepExisting) {
    constexpr bool kIdKeyed = std::is_same_v<Cell, FIntIDAttribute>;
    FAttributes* node = getSubAttributes(name);
    if (!node) return false;
    if (!node->attributes) return true;
    CmArray& cells = *node->attributes;
    for (Krelthorn::int32 i = 0; i < cells.getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells.at(i));
        const char* cellName = cell->getName().getText();
        bool present = false;
        if constexpr (kIdKeyed) {
            present = list.hasAttributeById(FAttributesDetail::keyFromName(cellName));
        } else {
            present = list.hasAttribute(cellName);
        }
        if (keepExisting && present) continue;
        const Krelthorn::uint16 type = cell->getType();
        if (type == FAttributeValue::kInteger) {
            if constexpr (kIdKeyed)
                list.setIntIdAttribute(FAttributesDetail::keyFromName(cellName), cell->getInt());
            else
                list.setIntAttribute(cellName, cell->getInt());
        } else if (type == FAttributeValue::kFloat) {
            if constexpr (kIdKeyed)
                list.setFloatAttributeById(FAttributesDetail::keyFromName(cellName),
                                           cell->getFloat());
            else
                list.setFloatAttribute(cellName, cell->getFloat());
        } else if (type == FAttributeValue::kString) {
            if constexpr (kIdKeyed)
                list.setIntIdStringAttribute(FAttributesDetail::keyFromName(cellName),
                                             cell->getString());
            else
                list.setStringAttribute(cellName, cell->getString());
        } else if (type == FAttributeValue::kObject) {
            CmObject* object = FAttributesDetail::resolvedObjectOf(*cell);
            if (!object) continue;
            // Owned by the list, with a reference of its own.
            object->addRefCount();
            bool stored = false;
            if constexpr (kIdKeyed)
                stored = list.setObjectAttributeById(FAttributesDetail::keyFromName(cellName),
                                                     object, 1);
            else
                stored = list.setObjectAttribute(cellName, object, 1);
            if (!stored) object->releaseCount();
        }
    }
    return true;
}
