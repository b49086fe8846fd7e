#pragma once
// Krelthorn::IStringList: an ordered list of texts as components see it (the entries of
// a list value: option lists, pop-up choices, recent names).
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the object behind it says; list values belong to the UI thread.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IStringList : public FUnknown {
public:
    // Appends a copy of the text.
    virtual tresult addString(const char* text) = 0;
    // addString for each text of an array that ends with a null pointer.
    virtual tresult addStrings(const char* const* texts) = 0;
    // Replaces the text of an entry; false when there is no entry at the index.
    virtual bool setStringAt(int32 index, const char* text) = 0;
    // The entry's text ("" for an entry without text), valid while the entry stays in
    // the list; null when there is no entry at the index.
    virtual const char* getStringAt(int32 index) = 0;
    virtual tresult removeAllStrings() = 0;
    // False when there is no entry at the index.
    virtual bool removeStringAt(int32 index) = 0;
    virtual int32 countStrings() = 0;
    virtual bool containsString(const char* text) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x82C84FBD, 0x308146F5, 0x86EFA363, 0x5C9049C6);

protected:
    ~IStringList() = default;
};

}  // namespace Krelthorn
