#include "frame/source/gui/ucolumnlist.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "frame/source/base/cmbitset.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/gui/uarchivefields.h"
#include "frame/source/gui/utextwidth.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

CmClassRecord UColumn::classRecord(
    "UColumn", &CmObject::classRecord, []() -> CmObject* { return new UColumn; },
    static_cast<std::uint16_t>(sizeof(UColumn)), UColumn::kClassVersion);

CmClassRecord UColumnList::classRecord(
    "UColumnList", &CmObject::classRecord, []() -> CmObject* { return new UColumnList; },
    static_cast<std::uint16_t>(sizeof(UColumnList)), UColumnList::kClassVersion);

namespace {

// A sum of pixel widths brought back into 32 bits.
std::int32_t columnListClampWidth(std::int64_t value) noexcept {
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

// Column numbers a visibility bit set holds: the sorting column's range.
constexpr std::int32_t kColumnListMaxBitNumber = 0x7FFF;

// Every stored column object takes at least its 32-bit class marker.
constexpr std::int64_t kColumnListMinStoredColumn = 4;

bool columnListFailRead(FBinaryArchive& archive) {
    if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// UColumn

UColumn::UColumn() noexcept = default;

UColumn::UColumn(std::int32_t columnWidth, const char* columnName, std::int32_t minimum,
                 bool translateTitle, const char* tipText)
    : width(columnWidth),
      minWidth(minimum == -1 ? columnWidth : minimum),
      name(columnName),
      tip(tipText),
      flags(translateTitle ? kMovable | kVisible : kMovable | kVisible | kTitleNotTranslated) {
    updateTitle();
}

void UColumn::setVisible(bool visible) noexcept {
    if (visible) {
        flags |= kVisible;
    } else {
        flags &= ~kVisible;
    }
}

void UColumn::setTip(const char* text) { tip.assignChars(text); }

void UColumn::setName(const char* text) {
    name.assignChars(text);
    updateTitle();
}

void UColumn::updateTitle() {
    if (isTitleTranslated() && name.length() > 0) {
        const char* translated = gTranslator->translate(name.getText());
        if (translated && *translated) {
            title.assignChars(translated);
            return;
        }
    }
    title = name;
}

bool UColumn::writeBinary(FBinaryArchive& archive) {
    UArchiveFields fields(archive);
    fields.write(width);
    fields.write(minWidth);
    if (fields.hasFailed() || !writeArchive(name, archive)) return false;
    fields.write(number);
    fields.write(static_cast<std::int32_t>(flags));
    return fields.succeeded();
}

bool UColumn::readBinary(FBinaryArchive& archive) {
    UArchiveFields fields(archive);
    std::int32_t storedWidth = 0;
    std::int32_t storedMinWidth = 0;
    std::int32_t storedNumber = 0;
    if (!fields.read(storedWidth) || !fields.read(storedMinWidth)) return false;
    FString storedName;
    if (!readArchive(storedName, archive)) return columnListFailRead(archive);
    if (!fields.read(storedNumber)) return false;
    std::uint32_t storedFlags = 0;
    if (archive.getVersion() >= 1) {
        std::int32_t word = 0;
        if (!fields.read(word)) return false;
        storedFlags = static_cast<std::uint32_t>(word);
    } else {
        bool movable = false;
        if (!fields.read(movable)) return false;
        storedFlags = movable ? kMovable : 0;
    }
    if (!fields.succeeded()) return false;
    width = storedWidth;
    minWidth = storedMinWidth;
    name = storedName;
    number = storedNumber;
    flags = storedFlags;
    updateTitle();
    return true;
}

bool UColumn::storeAttributes(FAttributes& attributes) {
    return attributes.setInt("Width", width) && attributes.setInt("MinWidth", minWidth) &&
           attributes.setInt("Number", number) && attributes.setInt("Flags", flags) &&
           attributes.setString("Name", name, true) && attributes.setString("Tip", tip, true);
}

bool UColumn::restoreAttributes(FAttributes& attributes) {
    if (!attributes.getInt32("Width", width)) width = kStoredWidthDefault;
    if (!attributes.getInt32("MinWidth", minWidth)) minWidth = kStoredMinWidthDefault;
    attributes.getInt32("Number", number);
    attributes.getUInt32("Flags", flags);
    Krelthorn::String text;
    if (attributes.getString("Name", text)) name = text;
    if (attributes.getString("Tip", text)) tip = text;
    updateTitle();
    return true;
}

// ---------------------------------------------------------------------------------------
// UColumnList

UColumnList::UColumnList() noexcept : UColumnList(kNewMovable | kResizable) {}

UColumnList::UColumnList(std::uint16_t flags) noexcept : listFlags(flags) {
    columns.setOwnership(kCmOwning);
}

UColumnList::UColumnList(const UColumnList& other)
    : CmObject(other),
      columns(other.columns),  // owning: clones of the other's columns
      listFlags(other.listFlags),
      sortingColumn(other.sortingColumn) {
    columns.setOwnership(kCmOwning);
}

UColumn* UColumnList::makeColumn(std::int32_t width, const char* title, std::int32_t minWidth,
                                 std::uint32_t options, const char* tip) const {
    const bool translate =
        (listFlags & kTranslateTitles) != 0 && (options & kOptionTitleNotTranslated) == 0;
    auto column = std::make_unique<UColumn>(width, title, minWidth, translate, tip);
    if (width < 0 && column->getTitle().length() > 0) {
        // The title's width in the header font plus a margin.
        const std::int64_t measured =
            static_cast<std::int64_t>(measureSchemeTextWidth(column->getTitle().getText(),
                                                             kTitleFont, false)) +
            kTitleMargin;
        width = columnListClampWidth(measured);
        column->setWidth(width);
        if (minWidth == -1) column->setMinWidth(width);
    }
    if (width <= 0) return nullptr;

    std::uint32_t flags = UColumn::kVisible;
    if ((listFlags & kNewMovable) && !(options & kOptionNotMovable)) flags |= UColumn::kMovable;
    if ((listFlags & kSorts) && !(options & kOptionNotSortable)) flags |= UColumn::kSortable;
    if ((listFlags & kNewHideable) && !(options & kOptionNotHideable)) flags |= UColumn::kHideable;
    if (options & kOptionNotResizable) flags |= UColumn::kNotResizable;
    if (!translate) flags |= UColumn::kTitleNotTranslated;
    column->setFlags(flags);
    return column.release();
}

UColumn* UColumnList::addColumn(std::int32_t width, const char* title, std::int32_t minWidth,
                                std::uint32_t options, const char* tip) {
    UColumn* column = makeColumn(width, title, minWidth, options, tip);
    if (!column) return nullptr;
    column->setNumber(countColumns());
    if (!columns.append(column)) {
        column->releaseCount();
        return nullptr;
    }
    return column;
}

UColumn* UColumnList::insertColumnFirst(std::int32_t width, const char* title,
                                        std::int32_t minWidth, std::uint32_t options,
                                        const char* tip) {
    return insertColumnAt(0, width, title, minWidth, options, tip);
}

UColumn* UColumnList::insertColumnAt(std::int32_t position, std::int32_t width, const char* title,
                                     std::int32_t minWidth, std::uint32_t options,
                                     const char* tip) {
    // Only the appending operation measures titles.
    if (width <= 0 || position < 0 || position > countColumns()) return nullptr;
    UColumn* column = makeColumn(width, title, minWidth, options, tip);
    if (!column) return nullptr;
    if (!columns.insertAt(position, column)) {
        column->releaseCount();
        return nullptr;
    }
    shiftNumbersFrom(position);
    column->setNumber(position);
    return column;
}

void UColumnList::shiftNumbersFrom(std::int32_t from) {
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* column = static_cast<UColumn*>(iterator->next());
        if (column->getNumber() >= from) column->setNumber(column->getNumber() + 1);
    }
}

bool UColumnList::removeColumn(UColumn* column) { return column && columns.remove(column); }

bool UColumnList::removeColumnAt(std::int32_t visiblePosition) {
    UColumn* column = getVisibleColumn(visiblePosition);
    if (!column) return false;
    const std::int32_t removed = column->getNumber();
    columns.remove(column);  // released here
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* other = static_cast<UColumn*>(iterator->next());
        if (other->getNumber() > removed) other->setNumber(other->getNumber() - 1);
    }
    return true;
}

void UColumnList::removeAllColumns() { columns.removeAll(); }

std::int32_t UColumnList::countVisible() const {
    std::int32_t visible = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        if (static_cast<UColumn*>(iterator->next())->isVisible()) ++visible;
    }
    return visible;
}

std::int32_t UColumnList::totalWidth() const {
    std::int64_t total = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        if (column->isVisible()) total += column->getWidth();
    }
    return columnListClampWidth(total);
}

bool UColumnList::getColumnExtent(std::int32_t position, std::int32_t& left,
                                  std::int32_t& right) const {
    if (position < 0) return false;
    std::int64_t x = 0;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        if (index == position) {
            left = columnListClampWidth(x);
            right = columnListClampWidth(x + column->getWidth());
            return true;
        }
        if (column->isVisible()) x += column->getWidth();
        ++index;
    }
    return false;
}

bool UColumnList::getColumnExtentByNumber(std::int32_t number, std::int32_t& left,
                                          std::int32_t& right) const {
    std::int64_t x = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        if (column->getNumber() == number) {
            left = columnListClampWidth(x);
            right = columnListClampWidth(x + column->getWidth());
            return true;
        }
        if (column->isVisible()) x += column->getWidth();
    }
    return false;
}

UColumn* UColumnList::getColumn(std::int32_t position) const {
    return static_cast<UColumn*>(columns.at(position));
}

UColumn* UColumnList::getVisibleColumn(std::int32_t visiblePosition) const {
    if (visiblePosition < 0) return nullptr;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* column = static_cast<UColumn*>(iterator->next());
        if (!column->isVisible()) continue;
        if (index == visiblePosition) return column;
        ++index;
    }
    return nullptr;
}

UColumn* UColumnList::getColumnByNumber(std::int32_t number) const {
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* column = static_cast<UColumn*>(iterator->next());
        if (column->getNumber() == number) return column;
    }
    return nullptr;
}

UColumn* UColumnList::getColumnByName(const char* name) const {
    if (!name) return nullptr;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* column = static_cast<UColumn*>(iterator->next());
        if (column->getName().compareChars(name, Krelthorn::kCompareDefault) == 0) return column;
    }
    return nullptr;
}

std::int32_t UColumnList::visiblePositionAtX(std::int32_t x) const {
    std::int64_t right = 0;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        if (!column->isVisible()) continue;
        right += column->getWidth();
        if (right > x) return index;
        ++index;
    }
    return -1;
}

std::int32_t UColumnList::numberAtX(std::int32_t x) const {
    const UColumn* column = getVisibleColumn(visiblePositionAtX(x));
    return column ? column->getNumber() : -1;
}

std::int32_t UColumnList::visiblePositionOfNumber(std::int32_t number) const {
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        if (!column->isVisible()) continue;
        if (column->getNumber() == number) return index;
        ++index;
    }
    return -1;
}

std::int32_t UColumnList::numberAtVisiblePosition(std::int32_t visiblePosition) const {
    const UColumn* column = getVisibleColumn(visiblePosition);
    return column ? column->getNumber() : -1;
}

bool UColumnList::getVisibility(CmBitSet& visibility) const {
    if (columns.isEmpty()) return false;
    visibility.resize(countColumns());
    visibility.clearAll();
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        const std::int32_t number = column->getNumber();
        if (column->isVisible() && number >= 0 && number <= kColumnListMaxBitNumber)
            visibility.setBit(number);
    }
    return true;
}

void UColumnList::notifyWith(std::uint16_t transientFlags) {
    listFlags = static_cast<std::uint16_t>(listFlags | transientFlags);
    changed(kCmChanged);
    listFlags = static_cast<std::uint16_t>(listFlags & ~transientFlags);
}

bool UColumnList::setMinWidth(std::int32_t number, std::int32_t minWidth) {
    UColumn* column = getColumnByNumber(number);
    if (!column) return false;
    column->setMinWidth(minWidth);
    if (column->getWidth() < minWidth) {
        column->setWidth(minWidth);
        changed(kCmChanged);
    }
    return true;
}

bool UColumnList::setWidth(std::int32_t number, std::int32_t width) {
    UColumn* column = getColumnByNumber(number);
    if (!column || width < column->getMinWidth()) return false;
    if (column->getWidth() != width) {
        column->setWidth(width);
        changed(kCmChanged);
    }
    return true;
}

bool UColumnList::showColumn(std::int32_t number, bool show) {
    UColumn* column = getColumnByNumber(number);
    if (!column || column->isVisible() == show) return false;
    if (!show && !column->isHideable()) return false;
    column->setVisible(show);
    std::uint16_t transient = kVisibilityChanged;
    if (!show && number == sortingColumn) {
        sortingColumn = 0;
        transient |= kSortingColumnChanged;
    }
    notifyWith(transient);
    return true;
}

bool UColumnList::applyVisibility(const CmBitSet& visibility) {
    bool anyChanged = false;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        auto* column = static_cast<UColumn*>(iterator->next());
        const bool show = !column->isHideable() || visibility.testBit(column->getNumber());
        if (column->isVisible() == show) continue;
        column->setVisible(show);
        anyChanged = true;
        if (!show && column->getNumber() == sortingColumn) {
            sortingColumn = 0;
            listFlags |= kSortingColumnChanged;
        }
    }
    if (anyChanged) notifyWith(kVisibilityChanged);
    listFlags = static_cast<std::uint16_t>(listFlags & ~kSortingColumnChanged);
    return true;
}

bool UColumnList::moveColumn(std::int32_t from, std::int32_t to) {
    const std::int32_t count = countColumns();
    if (from == to || count < 2 || from < 0 || from >= count || to < 0 || to >= count)
        return false;
    const std::int32_t first = std::min(from, to);
    const std::int32_t last = std::max(from, to);
    UColumn* moving = nullptr;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone() && index <= last) {
        auto* column = static_cast<UColumn*>(iterator->next());
        if (index >= first && !column->isMovable()) return false;
        if (index == from) moving = column;
        ++index;
    }
    if (!moving) return false;
    // Taken out without being released: the list's reference moves with it.
    moving->addRefCount();
    columns.remove(moving);
    if (!columns.insertAt(to, moving)) {
        // Cannot happen for a position inside the list; keep the column all the same.
        if (!columns.append(moving)) moving->releaseCount();
        return false;
    }
    changed(kCmChanged);
    return true;
}

// --- stored forms

bool UColumnList::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const std::int32_t count = countColumns();
    if (!stream->writeInt16(static_cast<std::int16_t>(kCmOwning)) || !stream->writeInt32(count))
        return columnListFailRead(archive);
    std::int32_t written = 0;
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    for (; written < count && !iterator->isDone(); ++written) {
        if (!archive.writeObject(iterator->next())) return false;
    }
    if (written != count) return columnListFailRead(archive);
    UArchiveFields fields(archive);
    fields.write(static_cast<std::uint16_t>(listFlags & ~kTransientFlags));
    fields.write(sortingColumn);
    return fields.succeeded();
}

bool UColumnList::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return columnListFailRead(archive);
    std::int16_t storedMode = 0;
    std::int32_t storedCount = 0;
    // The stored ownership mode is not taken: the list always owns its columns, and a
    // list that did not would keep columns the archive frees.
    if (!stream->readInt16(storedMode) || !stream->readInt32(storedCount))
        return columnListFailRead(archive);
    FStoredCount stored(*stream, storedCount, kColumnListMinStoredColumn);
    if (!stored.fits()) return columnListFailRead(archive);

    removeAllColumns();
    for (std::int32_t i = 0; i < storedCount; ++i) {
        if (!stored.next()) return columnListFailRead(archive);
        CmObject* element = archive.readObject("UColumn");  // a reference for us
        if (!element) return columnListFailRead(archive);
        // A back-reference to a column read before would put it in two places.
        if (columns.contains(element) || !columns.append(element)) {
            element->releaseCount();
            return columnListFailRead(archive);
        }
    }

    UArchiveFields fields(archive);
    std::uint16_t storedFlags = 0;
    std::int16_t storedSorting = 0;
    if (archive.getVersion() >= 1) {
        if (!fields.read(storedFlags) || !fields.read(storedSorting)) return false;
    } else {
        std::int32_t word = 0;
        if (!fields.read(word)) return false;
        storedFlags = static_cast<std::uint16_t>(static_cast<std::uint32_t>(word) & 0xFFFFu);
    }
    if (!fields.succeeded()) return false;
    listFlags = static_cast<std::uint16_t>((storedFlags | kTranslateTitles) & ~kTransientFlags);
    sortingColumn = storedSorting;
    return true;
}

bool UColumnList::storeAttributes(FAttributes& attributes) {
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        CmObject* column = iterator->next();
        // The tree holds a reference of its own, so it may outlive the list.
        column->addRefCount();
        if (!attributes.queueObject("Columns", column, true)) {
            column->releaseCount();
            return false;
        }
    }
    return attributes.setInt("Flags", listFlags & ~kTransientFlags) &&
           attributes.setInt("SortingCol", sortingColumn);
}

bool UColumnList::restoreAttributes(FAttributes& attributes) {
    removeAllColumns();
    attributes.resetQueue("Columns");
    const std::int32_t entries = attributes.getQueueCount("Columns");
    for (std::int32_t i = 0; i < entries; ++i) {
        CmObject* column = attributes.unqueueObject("Columns", "UColumn");  // a reference
        if (!column) continue;
        if (columns.contains(column) || !columns.append(column)) column->releaseCount();
    }
    attributes.resetQueue("Columns");
    std::uint16_t flags = 0;
    if (attributes.getUInt16("Flags", flags))
        listFlags = static_cast<std::uint16_t>(flags & ~kTransientFlags);
    attributes.getInt16("SortingCol", sortingColumn);
    return true;
}

// --- the setup record

bool UColumnList::storeSetup(FAttributes& setup) const {
    std::unique_ptr<CmIterator> iterator = columns.newIterator();
    while (!iterator->isDone()) {
        const auto* column = static_cast<UColumn*>(iterator->next());
        CmRef<FAttributes> node(new FAttributes);
        if (!node->setInt(kSetupWidth, column->getWidth()) ||
            !node->setInt(kSetupNumber, column->getNumber()) ||
            !node->setInt(kSetupVisible, column->isVisible() ? 1 : 0))
            return false;
        FAttributes* handed = node.detach();
        if (!setup.queueSubAttributes(kSetupColumns, handed)) {
            handed->releaseCount();
            return false;
        }
    }
    return true;
}

void UColumnList::restoreSetup(CmObject* record) {
    if (!record || !record->isA("FAttributes")) return;
    auto* setup = static_cast<FAttributes*>(record);

    // The columns wait here, each with the list's reference, until a node places them.
    CmLinkedList waiting;
    waiting.setOwnership(kCmOwning);
    while (CmObject* column = columns.removeFirst()) {
        if (!waiting.append(column)) column->releaseCount();
    }

    setup->resetQueue(kSetupColumns);
    const std::int32_t nodes = setup->getQueueCount(kSetupColumns);
    for (std::int32_t i = 0; i < nodes && !waiting.isEmpty(); ++i) {
        CmRef<FAttributes> node(setup->unqueueSubAttributes(kSetupColumns));
        if (!node) continue;
        std::int64_t number = 0;
        if (!node->getInt64(kSetupNumber, number) || number < INT32_MIN || number > INT32_MAX)
            continue;
        UColumn* column = nullptr;
        std::unique_ptr<CmIterator> iterator = waiting.newIterator();
        while (!iterator->isDone() && !column) {
            auto* candidate = static_cast<UColumn*>(iterator->next());
            if (candidate->getNumber() == number) column = candidate;
        }
        if (!column) continue;
        std::int64_t width = 0;
        // The minimum is not enforced (the user's width stands), but a width no header
        // could have produced comes from a damaged file.
        if (node->getInt64(kSetupWidth, width) && width >= 0 && width <= kMaxSetupWidth)
            column->setWidth(static_cast<std::int32_t>(width));
        std::int64_t visible = 0;
        if (node->getInt64(kSetupVisible, visible)) column->setVisible(visible != 0);
        column->addRefCount();  // the list's reference, before the waiting one goes
        waiting.remove(column);
        if (!columns.append(column)) column->releaseCount();
    }
    setup->resetQueue(kSetupColumns);

    while (CmObject* column = waiting.removeFirst()) {
        if (!columns.append(column)) column->releaseCount();
    }
}

bool UColumnList::saveSetup(FDefaultPool& pool, const char* setupName) const {
    if (!setupName || !*setupName) return false;
    CmRef<FAttributes> setup(new FAttributes);
    if (!storeSetup(*setup)) return false;
    return pool.setObject(setupName, 0, kSetupValueName, setup.detach());
}

bool UColumnList::loadSetup(FDefaultPool& pool, const char* setupName) {
    if (!setupName || !*setupName) return false;
    FDefaults* section = pool.getSection(setupName, 0, false);
    if (!section) return false;
    CmObject* record = pool.getObject(setupName, 0, kSetupValueName, "FAttributes");
    if (!record) return false;
    restoreSetup(record);
    return true;
}
