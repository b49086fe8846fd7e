#pragma once
// UStringListValue: selects one entry of an ordered list of texts (option lists, pop-up
// choices, grid and type choices). The integer number is the selected index; the range
// is 0..count - 1 while there are entries and -1..-1 while the list is empty. The
// entries are CmStrings owned by the list.
// URecentStringListValue: a bounded most-recently-used list (recent names and paths):
// the newest text is always the first entry and no text is held twice.
//
// Both are offered to components as Krelthorn::IValue2 and Krelthorn::IStringList.
// Texts are compared in the program's default compare mode.
//
// Threading: UI thread, as every value. Texts answered by getStringAt stay valid only
// while their entry stays in the list.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/istringlist.h"
#include "frame/source/gui/uintvalue.h"

class CmContainer;

class UStringListValue : public UIntDefValue, public Krelthorn::IStringList {
    CM_DECLARE_CLASS(UStringListValue, UIntDefValue)
public:
    // Empty (number, minimum and maximum -1, default 0, list style), then addString for
    // each text of an array ending with a null pointer, so a list made from texts starts
    // with its first entry selected. Null makes an empty list.
    explicit UStringListValue(const char* const* texts = nullptr);
    // The value's fields and copies of the entries.
    UStringListValue(const UStringListValue& other);
    ~UStringListValue() override;

    // --- Krelthorn::FUnknown (shared by the object and both interfaces) ---
    // IStringList besides the value interfaces, with a reference added.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Adding and removing ---
    // Each adding operation ends with the range 0..count - 1 (the selected index
    // brought into it) and changed(1).
    // Before the first entry that compares greater; equal texts go after the existing ones.
    virtual void insertSorted(const char* text);
    // At the front; the selected entry stays selected (its index grows by one).
    virtual void prependString(const char* text);
    // Before the entry at the index (0 is the front, the count appends); the selected
    // index is not adjusted. False, and nothing inserted, for any other index.
    virtual bool insertAt(std::int32_t index, const char* text);
    // Range and index back to -1, changed(1).
    virtual void removeAll();
    // False when there is no entry at the index; otherwise the maximum follows the count
    // (an index above it moves down).
    virtual bool removeAt(std::int32_t index);

    // --- Looking up ---
    // The index of the first entry holding the text; -1 when none.
    std::int32_t indexOf(const char* text) const;
    // Selects the first entry within the range holding the text through the interface's
    // setValue (with an edit); nothing when none does or it is already selected.
    void selectText(const char* text);
    // Adds every entry to the container (its own mode decides whether it copies them).
    void copyStrings(CmContainer& container) const;

    // --- UValue ---
    // The selected entry's text; empty when nothing is selected.
    void toString(Krelthorn::String& out) const override;
    // A 32-bit count, then each entry's stored string form. Reading appends the entries
    // after those present, then the range follows the count, an edit is performed and
    // changed(1) is called. A count that is negative or more than the rest of the stream
    // can hold, or an entry that cannot be read, fails the whole read: nothing is
    // added, the archive gets an error when it has none, and the answer is false.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Value", "Min", "Max", then the entry list itself as the object "Strings" (shared).
    bool storeAttributes(FAttributes& attributes) override;
    // "Min", "Max" and "Value" when present; then, when "Strings" holds a container that
    // owns or shares its elements, its texts replace the entries (anything in it that is
    // not a text is skipped). The entries send no notification of their own.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- Krelthorn::IParameter ---
    // Selects the first entry within the range holding the text through setValue (an
    // edit even when it was selected already); a text no entry holds changes nothing.
    Krelthorn::tresult setText(const char* text) noexcept override;

    // --- Krelthorn::IStringList ---
    // Components call these: no exception leaves them (a failure answers
    // kInternalError, false or null).
    // Appends.
    Krelthorn::tresult addString(const char* text) noexcept override;
    Krelthorn::tresult addStrings(const char* const* texts) noexcept override;
    // A new entry in place of one whose text differs, with changed(1); true for any
    // existing index.
    bool setStringAt(Krelthorn::int32 index, const char* text) noexcept override;
    const char* getStringAt(Krelthorn::int32 index) noexcept override;
    Krelthorn::tresult removeAllStrings() noexcept override;
    bool removeStringAt(Krelthorn::int32 index) noexcept override;
    Krelthorn::int32 countStrings() noexcept override;
    bool containsString(const char* text) noexcept override;

    // The interface pointer without a reference.
    Krelthorn::IStringList* asStringList() noexcept { return this; }

protected:
    // The end of every adding operation: range 0..count - 1, the index within it,
    // changed(1).
    void finishAdding();
    std::int32_t entryCount() const { return entries->getCount(); }
    // The entry's text; null when there is no entry at the index.
    const char* entryText(std::int32_t index) const;

private:
    // A new entry holding a copy of the text before the index (the count appends);
    // false, nothing kept, when the list refuses the index.
    bool placeEntry(std::int32_t index, const char* text);
    // The first index within the range whose entry holds the text; -1 when none.
    std::int32_t indexInRange(const char* text) const;

    // Owning; shared with attribute trees that store the value.
    CmRef<CmLinkedList> entries;
};

class URecentStringListValue : public UStringListValue {
    CM_DECLARE_CLASS(URecentStringListValue, UStringListValue)
public:
    // Empty, with room for `maxRecent` entries; the class record makes room for 5.
    explicit URecentStringListValue(std::int32_t maxRecent = 5);
    URecentStringListValue(const URecentStringListValue& other);
    ~URecentStringListValue() override = default;

    // Removes the entry already holding the text, makes room by removing the last
    // entries, then inserts the text at the front.
    Krelthorn::tresult addString(const char* text) noexcept override;
    // Removes entries from the end while there are more than `count`, then keeps it.
    virtual void setMaxRecent(std::int32_t count);
    std::int32_t getMaxRecent() const noexcept { return maxRecent; }

    // As the list, then the integer "Max Recent".
    bool storeAttributes(FAttributes& attributes) override;
    // As the list, then "Max Recent" when present; reading it removes no entry.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    std::int32_t maxRecent;
};

// The class id under which components ask the host for an empty list value.
inline constexpr Krelthorn::TUID kUStringListValueClassUid =
    KRELTHORN_UID(0x3E6CA108, 0xD34A41FD, 0x8DB0F5A7, 0xCBA9F9EC);
