#pragma once
// KrMedia::IAttributes: the attribute set of a medium (an audio file, a loop, a preset, a
// folder) as every module and component sees it: named values, each with a 32-bit word
// of attribute flags. Values travel as TaggedValue (1 integer, 2 float, 4 text, 8
// interface; 0x10: the value owns its text or reference).
//
// Results: 0 for success, 1 for "not there"; a null name is "not there" for readers and
// kInvalidArgument (0x80070057) for setAttribute, as is a value that claims more than one
// kind; an entry that fails inside answers
// kInternalError (0x80004005) and never lets an exception out.
//
// Flag 0x20 marks a removed attribute: it stays in the set with an empty value, is
// skipped by getAttribute and still reported by the enumeration, so that a consumer can
// tell that it was deleted. Flag 0x8 keeps an attribute out of copyMediaAttributes
// unless everything is copied. All other bits belong to the callers.
//
// The slot order after the three operations of FUnknown (contains, getAttribute,
// setAttribute, removeAttribute, countAttributes, getAttributeName, getAttributeAt,
// getAttributeFlags, setAttributeFlags) and the argument types are binary interface with
// plug-in libraries: do not change them.
//
// Threading: none; whoever shares a set between threads guards it.

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace KrMedia {

class IAttributes : public Krelthorn::FUnknown {
public:
    static constexpr Krelthorn::uint32 kNotCopied = 0x8;
    static constexpr Krelthorn::uint32 kRemoved = 0x20;

    // Whether an element of that name exists; a removed one counts.
    virtual bool contains(const char* name) = 0;
    // 0 when a live element exists and its value converts; a text or object is then
    // borrowed from the set (valid while the element is unchanged). `value` is cleared
    // first, so it is empty after an answer of 1.
    virtual Krelthorn::tresult getAttribute(const char* name, TaggedValue& value) = 0;
    // Stores the value: integer and float as such, a text copied, an object with a
    // reference of the set's own (the caller keeps its own). An empty value or a null
    // object removes the attribute. A live element keeps its flags; a new one (also in
    // place of a removed one) takes `flags`. 0.
    virtual Krelthorn::tresult setAttribute(const char* name, const TaggedValue& value,
                                            Krelthorn::uint32 flags) = 0;
    // Marks the element removed and releases its value; 0 when it existed, else 1.
    virtual Krelthorn::tresult removeAttribute(const char* name) = 0;
    // Elements, removed ones included.
    virtual Krelthorn::int32 countAttributes() = 0;
    // The element's name ("" for an element without one); null for an index outside
    // 0..count-1.
    virtual const char* getAttributeName(Krelthorn::int32 index) = 0;
    // The element's name with its flags and, when `value` is given, its value borrowed
    // as getAttribute gives it; null (flags untouched) when there is no element at the
    // index or its value does not convert.
    virtual const char* getAttributeAt(Krelthorn::int32 index, Krelthorn::uint32& flags,
                                       TaggedValue* value) = 0;
    // The element's flags; 0, or 1 (flags untouched) when there is no element.
    virtual Krelthorn::tresult getAttributeFlags(const char* name, Krelthorn::uint32& flags) = 0;
    // Replaces the element's flags; 0, or 1 when there is no element.
    virtual Krelthorn::tresult setAttributeFlags(const char* name, Krelthorn::uint32 flags) = 0;

    // Also the identifier under which the host class list makes new empty sets.
    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0xEB494A81, 0x0EEB451B, 0xB71F524A, 0x9FAA3E34);

protected:
    ~IAttributes() = default;
};

}  // namespace KrMedia
