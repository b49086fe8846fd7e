#include "frame/source/gui/ustringlistvalue.h"

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CM_DEFINE_CLASS(UStringListValue, UIntDefValue);
CM_DEFINE_CLASS(URecentStringListValue, UStringListValue);

UVALUE_REGISTER_CLASS_ID(UStringListValue, 0x3E6CA108, 0xD34A41FD, 0x8DB0F5A7, 0xCBA9F9EC,
                         []() -> Krelthorn::FUnknown* {
                             return valueCreationInterface(new UStringListValue);
                         })

namespace {

// The smallest stored entry: its 32-bit length alone (the empty text).
constexpr Krelthorn::int64 kStringListEntryMinBytes = 4;

bool stringListTextEquals(const CmObject* entry, const char* text) {
    return static_cast<const CmString*>(entry)->compareChars(text ? text : "") == 0;
}

// Whether the entry sorts after the text. The empty text sorts first, whether stored
// as null or as an empty block.
bool stringListSortsAfter(const CmObject* entry, const char* text) {
    const auto* entryText = static_cast<const CmString*>(entry);
    return entryText->length() > 0 && entryText->compareChars(text ? text : "") > 0;
}

// Marks a failed read on the archive unless something already did.
bool stringListReadFailed(FBinaryArchive& archive) {
    if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return false;
}

}  // namespace

UStringListValue::UStringListValue(const char* const* texts)
    : UIntDefValue(-1, -1, 0), entries(new CmLinkedList) {
    entries->setOwnership(kCmOwning);
    setStyle(kStyleList);
    // The base's own addString: a recent list under construction is not yet one.
    if (texts) {
        for (const char* const* text = texts; *text; ++text)
            UStringListValue::addString(*text);
    }
}

UStringListValue::UStringListValue(const UStringListValue& other)
    : UIntDefValue(other), IStringList(), entries(new CmLinkedList(*other.entries)) {
    entries->setOwnership(kCmOwning);
}

UStringListValue::~UStringListValue() = default;

tresult UStringListValue::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && Krelthorn::uidEquals(iid, Krelthorn::IStringList::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IStringList*>(this);
        return Krelthorn::kResultOk;
    }
    return UIntDefValue::queryInterface(iid, obj);
}

const char* UStringListValue::entryText(std::int32_t index) const {
    const CmObject* entry = entries->at(index);
    return entry ? static_cast<const CmString*>(entry)->getText() : nullptr;
}

void UStringListValue::finishAdding() {
    setMin(0);
    setMax(entryCount() - 1);
    // setMin leaves the index alone when the minimum was 0 already, as after the last
    // entry was removed one by one: bring it into the range as for a new list.
    if (number < minimum || number > maximum) setInt(number);
    changed(kCmChanged);
}

bool UStringListValue::placeEntry(std::int32_t index, const char* text) {
    auto* added = new CmString(text ? text : "");
    if (!entries->insertAt(index, added)) {
        added->releaseCount();
        return false;
    }
    return true;
}

tresult UStringListValue::addString(const char* text) noexcept {
    try {
        if (!placeEntry(entryCount(), text)) return Krelthorn::kResultFalse;
        finishAdding();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UStringListValue::addStrings(const char* const* texts) noexcept {
    if (!texts) return Krelthorn::kInvalidArgument;
    tresult result = Krelthorn::kResultOk;
    for (const char* const* text = texts; *text; ++text) {
        const tresult added = addString(*text);
        if (added != Krelthorn::kResultOk) result = added;
    }
    return result;
}

void UStringListValue::insertSorted(const char* text) {
    // Walks the range; indexes outside the list hold no entry.
    const std::int32_t first = minimum > 0 ? minimum : 0;
    std::int32_t index = 0;
    std::int32_t before = -1;
    std::unique_ptr<CmIterator> walk = entries->newIterator();
    for (; !walk->isDone() && index <= maximum; ++index) {
        const CmObject* entry = walk->next();
        if (index >= first && stringListSortsAfter(entry, text)) {
            before = index;
            break;
        }
    }
    if (!placeEntry(before >= 0 ? before : entryCount(), text)) return;
    finishAdding();
}

void UStringListValue::prependString(const char* text) {
    if (!placeEntry(0, text)) return;
    // The same entry stays selected; an empty list's -1 becomes 0.
    if (number < INT32_MAX) ++number;
    finishAdding();
}

bool UStringListValue::insertAt(std::int32_t index, const char* text) {
    if (!placeEntry(index, text)) return false;
    finishAdding();
    return true;
}

void UStringListValue::removeAll() {
    entries->removeAll();
    setMin(-1);
    setMax(-1);
    changed(kCmChanged);
}

bool UStringListValue::removeAt(std::int32_t index) {
    if (!entries->removeAt(index)) return false;
    setMax(entryCount() - 1);
    return true;
}

std::int32_t UStringListValue::indexOf(const char* text) const {
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> walk = entries->newIterator();
    while (!walk->isDone()) {
        if (stringListTextEquals(walk->next(), text)) return index;
        ++index;
    }
    return -1;
}

std::int32_t UStringListValue::indexInRange(const char* text) const {
    if (entryCount() == 0) return -1;
    const std::int32_t first = minimum > 0 ? minimum : 0;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> walk = entries->newIterator();
    for (; !walk->isDone() && index <= maximum; ++index) {
        const CmObject* entry = walk->next();
        if (index >= first && stringListTextEquals(entry, text)) return index;
    }
    return -1;
}

void UStringListValue::selectText(const char* text) {
    const std::int32_t index = indexInRange(text);
    if (index >= 0 && index != getInt()) setValue(index);
}

void UStringListValue::copyStrings(CmContainer& container) const { container.addAll(*entries); }

void UStringListValue::toString(Krelthorn::String& out) const {
    // In 64 bits: a range restored from a file may span more than 32 bits can hold.
    const std::int64_t offset = std::int64_t{number} - std::int64_t{minimum};
    const char* text = offset >= 0 && offset <= INT32_MAX
                           ? entryText(static_cast<std::int32_t>(offset))
                           : nullptr;
    out = Krelthorn::String(text);
}

bool UStringListValue::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return stringListReadFailed(archive);
    int32 stored = 0;
    if (!stream->readInt32(stored)) return stringListReadFailed(archive);
    // The count is bounded by the bytes that really follow, so a damaged one costs
    // neither memory nor time; a stream of unknown length is bounded as it arrives.
    FStoredCount elements(*stream, stored, kStringListEntryMinBytes);
    if (!elements.fits()) return stringListReadFailed(archive);
    // Read aside, so that a read failing half-way leaves the entries as they were.
    CmRef<CmLinkedList> read(new CmLinkedList);
    read->setOwnership(kCmOwning);
    for (int32 i = 0; i < stored; ++i) {
        if (!elements.next()) return stringListReadFailed(archive);
        CmRef<CmString> entry(new CmString);
        if (!entry->readBinary(archive)) return stringListReadFailed(archive);
        if (!read->append(entry.get())) return stringListReadFailed(archive);
        static_cast<void>(entry.detach());  // the list owns it now
    }
    while (CmObject* entry = read->removeFirst()) {
        if (!entries->append(entry)) entry->releaseCount();
    }
    // A list that had no entries would keep the minimum -1, and the text shown would
    // then be the entry after the selected one.
    if (entryCount() > 0 && minimum < 0) setMin(0);
    setMax(entryCount() - 1);
    if (number < minimum || number > maximum) setInt(number);
    performEdit();
    changed(kCmChanged);
    return archive.getError() == kArchiveOk;
}

bool UStringListValue::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(entryCount())) return false;
    std::unique_ptr<CmIterator> walk = entries->newIterator();
    while (!walk->isDone()) {
        if (!walk->next()->writeBinary(archive)) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool UStringListValue::storeAttributes(FAttributes& attributes) {
    UIntDefValue::storeAttributes(attributes);
    // Shared: the tree holds a reference of its own to the very list.
    entries->addRefCount();
    if (!attributes.setObject("Strings", entries.get(), true)) {
        entries->releaseCount();
        return false;
    }
    return true;
}

bool UStringListValue::restoreAttributes(FAttributes& attributes) {
    UIntDefValue::restoreAttributes(attributes);
    CmRef<CmObject> stored(attributes.getObject("Strings"));
    if (!stored || !stored->isA("CmContainer")) return true;
    // Only a container that holds its elements: one that merely points at them (mode 0)
    // and was made from a file keeps none of them alive once its record is done with.
    const std::uint16_t mode = static_cast<CmContainer*>(stored.get())->getOwnership();
    if (mode != kCmOwning && mode != kCmSharing) return true;
    // Copies first: the container may be this list itself (stored and restored through
    // the same tree). A file may hold anything in it; only texts become entries.
    CmRef<CmLinkedList> texts(new CmLinkedList);
    texts->setOwnership(kCmOwning);
    std::unique_ptr<CmIterator> walk = static_cast<CmContainer*>(stored.get())->newIterator();
    while (!walk->isDone()) {
        const CmObject* element = walk->next();
        if (!element || !element->isA("CmString")) continue;
        auto* copy = new CmString(*static_cast<const CmString*>(element));
        if (!texts->append(copy)) copy->releaseCount();
    }
    entries->removeAll();
    while (CmObject* entry = texts->removeFirst()) {
        if (!entries->append(entry)) entry->releaseCount();
    }
    return true;
}

tresult UStringListValue::setText(const char* text) noexcept {
    try {
        const std::int32_t index = indexInRange(text);
        if (index >= 0) setValue(index);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

bool UStringListValue::setStringAt(int32 index, const char* text) noexcept {
    try {
        if (index < 0 || index >= entryCount()) return false;
        if (stringListTextEquals(entries->at(index), text)) return true;
        auto* replacement = new CmString(text ? text : "");
        if (!entries->replaceAt(index, replacement)) {
            replacement->releaseCount();
            return false;
        }
        changed(kCmChanged);
        return true;
    } catch (...) {
        return false;
    }
}

const char* UStringListValue::getStringAt(int32 index) noexcept { return entryText(index); }

tresult UStringListValue::removeAllStrings() noexcept {
    try {
        removeAll();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

bool UStringListValue::removeStringAt(int32 index) noexcept {
    try {
        return removeAt(index);
    } catch (...) {
        return false;
    }
}

int32 UStringListValue::countStrings() noexcept { return entryCount(); }

bool UStringListValue::containsString(const char* text) noexcept {
    try {
        return indexOf(text) >= 0;
    } catch (...) {
        return false;
    }
}

// --- URecentStringListValue ---

URecentStringListValue::URecentStringListValue(std::int32_t maxRecentEntries)
    : maxRecent(maxRecentEntries) {}

URecentStringListValue::URecentStringListValue(const URecentStringListValue& other)
    : UStringListValue(other), maxRecent(other.maxRecent) {}

tresult URecentStringListValue::addString(const char* text) noexcept {
    try {
        const std::int32_t held = indexOf(text);
        if (held >= 0) removeAt(held);
        // Room for the new text. A list holding more than its maximum (restored so) is
        // cut back here rather than kept growing by one entry per text.
        while (entryCount() > 0 && entryCount() >= maxRecent)
            removeAt(entryCount() - 1);
        return insertAt(0, text) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

void URecentStringListValue::setMaxRecent(std::int32_t count) {
    while (entryCount() > 0 && entryCount() > count)
        removeAt(entryCount() - 1);
    maxRecent = count;
}

bool URecentStringListValue::storeAttributes(FAttributes& attributes) {
    const bool stored = UStringListValue::storeAttributes(attributes);
    attributes.setInt("Max Recent", maxRecent);
    return stored;
}

bool URecentStringListValue::restoreAttributes(FAttributes& attributes) {
    const bool restored = UStringListValue::restoreAttributes(attributes);
    attributes.getInt32("Max Recent", maxRecent);
    return restored;
}
