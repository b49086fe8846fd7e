#pragma once
// UColumn and UColumnList: the columns of a table (matrix view), with their widths,
// titles, tool tips, numbers, order and visibility, and the list-wide options that say
// what the user may do with them. Cells, sorting, visibility and the stored setup name
// a column by its number, never by its position; list order is display order.
//
// Stored forms: both classes store themselves in binary archives and attribute trees;
// the list also writes and restores the "ColumnListSetup" record that keeps a table's
// column layout in the defaults pool across sessions.
//
// Threading: UI thread only. The list has no lock; its dependents (the table, its
// header and the column chooser) are told of changes synchronously.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class CmBitSet;
class FAttributes;
class FBinaryArchive;
class FDefaultPool;

class UColumn : public CmObject {
    CM_DECLARE_CLASS(UColumn, CmObject)
public:
    // Version 1 carries the flag word in the binary form; version 0 archives have a
    // single "movable" boolean in its place.
    static constexpr std::uint16_t kClassVersion = 1;

    // Column flags.
    static constexpr std::uint32_t kMovable = 0x1;
    static constexpr std::uint32_t kVisible = 0x2;
    static constexpr std::uint32_t kSortable = 0x4;
    static constexpr std::uint32_t kHideable = 0x8;
    static constexpr std::uint32_t kTitleNotTranslated = 0x10;
    static constexpr std::uint32_t kNotResizable = 0x20;

    // What a column made by class name carries until its stored form names it.
    static constexpr std::int32_t kNoNumber = -1;
    // Attribute defaults for a stored column without a width or minimum width.
    static constexpr std::int32_t kStoredWidthDefault = 100;
    static constexpr std::int32_t kStoredMinWidthDefault = 50;

    // Width 0, minimum 0, no texts, movable, visible, title not translated, no number.
    UColumn() noexcept;
    // Movable and visible; title not translated unless `translateTitle`. A minimum of -1
    // becomes the width. The list gives the number when it adds the column.
    UColumn(std::int32_t width, const char* name, std::int32_t minWidth = -1,
            bool translateTitle = true, const char* tip = nullptr);
    // Every field.
    UColumn(const UColumn& other) = default;
    UColumn& operator=(const UColumn&) = delete;
    ~UColumn() override = default;

    // The setters below change the column only; the list's operations of the same
    // names check their arguments and tell the list's dependents.
    std::int32_t getWidth() const noexcept { return width; }
    void setWidth(std::int32_t pixels) noexcept { width = pixels; }
    std::int32_t getMinWidth() const noexcept { return minWidth; }
    void setMinWidth(std::int32_t pixels) noexcept { minWidth = pixels; }
    std::int32_t getNumber() const noexcept { return number; }
    void setNumber(std::int32_t value) noexcept { number = value; }
    std::uint32_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint32_t value) noexcept { flags = value; }

    bool isMovable() const noexcept { return (flags & kMovable) != 0; }
    bool isVisible() const noexcept { return (flags & kVisible) != 0; }
    bool isSortable() const noexcept { return (flags & kSortable) != 0; }
    bool isHideable() const noexcept { return (flags & kHideable) != 0; }
    bool isResizable() const noexcept { return (flags & kNotResizable) == 0; }
    bool isTitleTranslated() const noexcept { return (flags & kTitleNotTranslated) == 0; }
    void setVisible(bool visible) noexcept;

    // The name passed in by the code (also the translation key).
    const FString& getName() const noexcept { return name; }
    // The text shown: the name's translation when the title is translated and the
    // translation is not empty, else the name.
    const FString& getTitle() const noexcept { return title; }
    // The tool tip, untranslated (the header translates it when shown).
    const FString& getTip() const noexcept { return tip; }
    void setTip(const char* text);
    // Takes the name and derives the title from it.
    void setName(const char* text);
    // Derives the title from the name and the flags again.
    void updateTitle();

    // Binary: width, minimum width, name, number, flags (32-bit each, the name in the
    // stored string form). A version 0 form has a 16-bit boolean in place of the
    // flags, which becomes the movable flag alone. The title is derived after reading.
    // A field that did not arrive fails the read with the column unchanged.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // Integers "Width", "MinWidth", "Number", "Flags", texts "Name", "Tip". Reading
    // takes 100 and 50 for an absent width and minimum width and leaves the other
    // fields as they were when absent.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    std::int32_t width = 0;
    std::int32_t minWidth = 0;
    FString name;
    FString title;
    FString tip;
    std::int32_t number = kNoNumber;
    std::uint32_t flags = kMovable | kVisible | kTitleNotTranslated;
};

// What a table answers when its header wants to fit a column to its content.
class UColumnWidthProvider {
public:
    // The pixel width the content of the column with that number needs.
    virtual std::int32_t getContentWidth(std::int32_t number) = 0;

protected:
    ~UColumnWidthProvider() = default;
};

class UColumnList : public CmObject {
    CM_DECLARE_CLASS(UColumnList, CmObject)
public:
    // Version 1 stores the list flags and the sorting column as two 16-bit fields;
    // version 0 archives have one 32-bit flags word and no sorting column.
    static constexpr std::uint16_t kClassVersion = 1;

    // List flags.
    static constexpr std::uint16_t kNewMovable = 0x1;
    static constexpr std::uint16_t kResizable = 0x2;
    static constexpr std::uint16_t kTranslateTitles = 0x4;
    static constexpr std::uint16_t kSorts = 0x8;
    static constexpr std::uint16_t kNewHideable = 0x10;
    static constexpr std::uint16_t kSortDescending = 0x20;
    // Set only while a change notification reports what changed.
    static constexpr std::uint16_t kSortingColumnChanged = 0x40;
    static constexpr std::uint16_t kSortDirectionChanged = 0x80;
    static constexpr std::uint16_t kVisibilityChanged = 0x100;
    static constexpr std::uint16_t kTransientFlags =
        kSortingColumnChanged | kSortDirectionChanged | kVisibilityChanged;

    // Options of the adding operations; each turns a default off.
    static constexpr std::uint32_t kOptionNotMovable = 0x1;
    static constexpr std::uint32_t kOptionNotResizable = 0x2;
    static constexpr std::uint32_t kOptionTitleNotTranslated = 0x4;
    static constexpr std::uint32_t kOptionNotSortable = 0x8;
    static constexpr std::uint32_t kOptionNotHideable = 0x10;

    // A negative width given with a title becomes the title's width in this font of
    // the default scheme plus this margin.
    static constexpr std::int32_t kTitleFont = 11;
    static constexpr std::int32_t kTitleMargin = 11;

    // The setup record: the value name in the defaults section, the queue of column
    // nodes and their keys.
    static constexpr const char* kSetupValueName = "ColumnListSetup";
    static constexpr const char* kSetupColumns = "columns";
    static constexpr const char* kSetupWidth = "width";
    static constexpr const char* kSetupNumber = "number";
    static constexpr const char* kSetupVisible = "visible";
    // A stored setup width outside 0..kMaxSetupWidth comes from a damaged settings file
    // and is not restored.
    static constexpr std::int32_t kMaxSetupWidth = 100000;

    // What a list made by class name starts with: new columns movable, resizable.
    UColumnList() noexcept;
    explicit UColumnList(std::uint16_t listFlags) noexcept;
    // The flags and the sorting column, and clones of the columns; no width provider.
    UColumnList(const UColumnList& other);
    UColumnList& operator=(const UColumnList&) = delete;
    ~UColumnList() override = default;

    // --- adding: each answers the new column (held by the list), or null when the
    // width is 0 or less or the position does not exist. A minimum width of -1 makes
    // the minimum equal to the width.
    // Appends with the number of columns before it as its number.
    UColumn* addColumn(std::int32_t width, const char* title, std::int32_t minWidth = -1,
                       std::uint32_t options = 0, const char* tip = nullptr);
    // At position 0 with number 0; every other number grows by 1. A negative width is
    // not measured.
    UColumn* insertColumnFirst(std::int32_t width, const char* title, std::int32_t minWidth = -1,
                               std::uint32_t options = 0, const char* tip = nullptr);
    // At `position` (0..count) with the position as its number; the numbers from it on
    // grow by 1, so that every number stays unique. A negative width is not measured.
    UColumn* insertColumnAt(std::int32_t position, std::int32_t width, const char* title,
                            std::int32_t minWidth = -1, std::uint32_t options = 0,
                            const char* tip = nullptr);

    // --- removing (none of them notifies)
    // Removes and releases that very column; the other numbers stay.
    bool removeColumn(UColumn* column);
    // Removes the visible column at that visible position and lowers by 1 the numbers
    // above its number. False when there is no such column.
    bool removeColumnAt(std::int32_t visiblePosition);
    void removeAllColumns();

    // --- queries: a position counts all columns, a visible position visible ones.
    std::int32_t countColumns() const { return columns.getCount(); }
    std::int32_t countVisible() const;
    // Sum of the visible columns' widths, summed in 64 bits and kept within 32 bits.
    std::int32_t totalWidth() const;
    // left = the widths of the visible columns before it, right = left + its width
    // (also for a hidden column). False, outputs unchanged, when there is none.
    bool getColumnExtent(std::int32_t position, std::int32_t& left, std::int32_t& right) const;
    bool getColumnExtentByNumber(std::int32_t number, std::int32_t& left,
                                 std::int32_t& right) const;
    UColumn* getColumn(std::int32_t position) const;
    UColumn* getVisibleColumn(std::int32_t visiblePosition) const;
    UColumn* getColumnByNumber(std::int32_t number) const;
    // The first column whose name equals it (the program's default comparison).
    UColumn* getColumnByName(const char* name) const;
    // The visible position of the first visible column whose right end lies beyond x;
    // -1 when none.
    std::int32_t visiblePositionAtX(std::int32_t x) const;
    // That column's number; -1 when none.
    std::int32_t numberAtX(std::int32_t x) const;
    // -1 when the column is hidden or absent.
    std::int32_t visiblePositionOfNumber(std::int32_t number) const;
    std::int32_t numberAtVisiblePosition(std::int32_t visiblePosition) const;
    // False for an empty list. Otherwise the set is sized to the column count, cleared,
    // and the bit of each visible column's number set (growing the set for numbers
    // above the count; numbers outside 0..0x7FFF, which only damaged stored forms
    // carry, set no bit).
    bool getVisibility(CmBitSet& visibility) const;

    // --- changes: each tells the dependents (message 1) when something changed.
    // Stores the minimum; a narrower column is widened to it (and that reported).
    // False when no column has the number.
    bool setMinWidth(std::int32_t number, std::int32_t minWidth);
    // False below the column's minimum and when no column has the number.
    bool setWidth(std::int32_t number, std::int32_t width);
    // A hideable column takes the requested state; one that is not hideable can only be
    // shown. False when nothing changes. Hiding the sorting column resets it to 0.
    // The notification carries kVisibilityChanged, and kSortingColumnChanged when the
    // sorting column was reset; both are cleared afterwards.
    bool showColumn(std::int32_t number, bool show);
    // Every hideable column becomes visible exactly when its number's bit is set; the
    // others become visible. One notification when anything changed. True.
    bool applyVisibility(const CmBitSet& visibility);
    // Refused when the positions are equal or outside the list, the list has fewer
    // than two columns, or any column between the two (both included) is not movable.
    bool moveColumn(std::int32_t from, std::int32_t to);

    // Stored without notification (the header's sorting click notifies).
    void setSortingColumn(std::int16_t number) noexcept { sortingColumn = number; }
    std::int16_t getSortingColumn() const noexcept { return sortingColumn; }
    std::uint16_t getListFlags() const noexcept { return listFlags; }
    void setListFlags(std::uint16_t flags) noexcept { listFlags = flags; }
    // Not owned; may be null.
    void setWidthProvider(UColumnWidthProvider* provider) noexcept { widthProvider = provider; }
    UColumnWidthProvider* getWidthProvider() const noexcept { return widthProvider; }

    // --- stored forms
    // Binary: the columns in the linked list's form (16-bit mode, 32-bit count, the
    // column objects), then the list flags and the sorting column (16-bit each); a
    // version 0 form has one 32-bit flags word instead. Reading replaces the columns,
    // always sets kTranslateTitles and drops the transient flags. A count the stream
    // cannot hold, a stored object that is no column and a column stored twice fail
    // the read.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // Queue "Columns" of "UColumn" objects, integers "Flags" and "SortingCol". Reading
    // empties the list first and appends each column read.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- the setup record
    // Queues one "columns" node per column, in display order, hidden ones included.
    bool storeSetup(FAttributes& setup) const;
    // Restores a record onto the list: stored columns come first in stored order with
    // their stored widths (unchecked against the minimum) and visibility, the others
    // follow in their previous order. Nothing happens for a null record or one that is
    // not an attribute node. No notification.
    void restoreSetup(CmObject* record);
    // The record as "ColumnListSetup" in the pool's section of that name (number 0).
    // False for an empty name or when the pool refuses.
    bool saveSetup(FDefaultPool& pool, const char* setupName) const;
    // restoreSetup of the record stored there; false when there is none.
    bool loadSetup(FDefaultPool& pool, const char* setupName);

private:
    // Builds a column for the adding operations; null for a width of 0 or less.
    UColumn* makeColumn(std::int32_t width, const char* title, std::int32_t minWidth,
                        std::uint32_t options, const char* tip) const;
    // Raises by 1 every number at or above `from`.
    void shiftNumbersFrom(std::int32_t from);
    // Tells the dependents with the transient flags set for that one notification.
    void notifyWith(std::uint16_t transientFlags);

    CmLinkedList columns;  // owning; list order is display order
    std::uint16_t listFlags = kNewMovable | kResizable;
    std::int16_t sortingColumn = 0;
    UColumnWidthProvider* widthProvider = nullptr;
};
