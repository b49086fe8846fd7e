#pragma once
// UMatrixDef: the data source and cell behaviour of one table. The table view (matrix
// view) owns no data: it asks its definition to draw every cell, to answer clicks and
// keys, to accept or refuse focus and drops, and to supply row texts for type-ahead
// search. Each table of the program derives from it and overrides a few operations;
// the defaults here give an empty-looking table whose rows can be selected and whose
// focus cell moves freely.
//
// Columns are always named by their column number (UColumn), never by position; -1
// means none. Rectangles are in the content view's coordinates.
//
// UMatrixColors: the nine colour slots a table's content view draws with, filled from
// the default colour scheme.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/ucolor.h"

class UDragPack;
class UDrawPort;
class UKeyCode;
class UMatrixView;
class URect;

class UMatrixColors {
public:
    static constexpr std::int32_t kCount = 9;
    // Slot indices.
    static constexpr std::int32_t kBackground = 0;        // list, and an in-place editor
    static constexpr std::int32_t kUnsortedText = 1;      // other columns while sorting is marked
    static constexpr std::int32_t kSelection = 2;         // fill of a selected row
    static constexpr std::int32_t kSelectedText = 3;      // text of a selected row
    static constexpr std::int32_t kText = 4;              // text otherwise
    static constexpr std::int32_t kGrid = 5;              // grid lines
    static constexpr std::int32_t kSecondGrid = 6;        // second line of the double grid
    static constexpr std::int32_t kFocus = 7;             // fill of the focus cell
    static constexpr std::int32_t kStripe = 8;            // fill of odd rows when striped

    // Every slot from the default scheme (resetToScheme).
    UMatrixColors();

    // Each slot takes the scheme colour of its name ("listback", "listfore",
    // "listselect", "listselecttext", "listfore", "framebottom", "frametop", "focus",
    // "framebottom"); while no scheme knows the name, a standard colour of similar
    // meaning stands in.
    void resetToScheme();
    // The scheme colour name of a slot; null outside 0..8.
    static const char* schemeName(std::int32_t index) noexcept;

    // False, nothing changed, outside 0..8.
    bool set(std::int32_t index, const UColor& color) noexcept;
    // Standard colour 0 (black) outside 0..8.
    UColor get(std::int32_t index) const noexcept;

private:
    UColor slots[kCount];
};

class UMatrixDef : public CmObject {
    CM_DECLARE_CLASS(UMatrixDef, CmObject)
public:
    // The scheme font of getTextWidth.
    static constexpr std::int32_t kTextFont = 9;

    // Not attached to a view.
    UMatrixDef() noexcept = default;
    // A copy starts without a view: the view shows the original.
    UMatrixDef(const UMatrixDef& other) noexcept : CmObject(other) {}
    UMatrixDef& operator=(const UMatrixDef&) = delete;
    ~UMatrixDef() override = default;

    // --- operations the matrix view calls, in this order. Defaults in brackets.
    // The content view was attached to an open window; setupColors follows. [true]
    virtual bool attached();
    // Draws one cell; the port's clip is the cell, its font and text colour are set.
    // [draws nothing]
    virtual void drawCell(UDrawPort* port, const URect& cell, std::int32_t column,
                          std::int32_t row);
    // Before a selected row's cells: true when the definition drew the selection
    // itself. [false]
    virtual bool drawSelection(UDrawPort* port, const URect& rowRect, std::int32_t row);
    // A press on a cell (row -1 when it hit no row) or, from the keyboard, Return on
    // the focus cell and steps of cell editing. True when handled. [false]
    virtual bool activateCell(const URect& cell, std::int32_t column, std::int32_t row,
                              bool fromKeyboard);
    // Before the focus cell moves to a cell; false keeps it where it is. [true]
    virtual bool canFocusCell(std::int32_t column, std::int32_t row);
    // A press in the content, or keyboard navigation moved the focus row. [true]
    virtual bool currentCellChanged(std::int32_t row, std::int32_t column, bool byMouse);
    // The pixel width of a text in the view's scheme font 9, bold when asked. [0 when
    // the definition has no view, else the measured width]
    virtual std::int32_t getTextWidth(const char* text, bool bold);
    // Derived definitions set their colours here. [nothing]
    virtual void setupColors();
    // A row was added to / removed from the selection. [true]
    virtual bool rowSelected(std::int32_t row);
    virtual bool rowDeselected(std::int32_t row);
    // In definition-kept selection mode: whether the row is selected. [true]
    virtual bool isRowSelected(std::int32_t row);
    // Keyboard navigation reached a row not yet selected. [nothing]
    virtual void previewRow(std::int32_t row);
    // Not called by the view; for derived views and definitions. [true]
    virtual bool customHook1();
    virtual bool customHook2();
    // A drag entered / was dropped on the content, over that cell or -1, -1. [false]
    virtual bool canDrop(UDragPack* package, std::int32_t column, std::int32_t row);
    virtual bool drop(UDragPack* package, std::int32_t column, std::int32_t row);
    // Every key that reaches the content, first; true consumes it. [false]
    virtual bool onKeyDown(const UKeyCode& key);
    // The mouse moved over a cell of an enabled view; the answer is the content's. [false]
    virtual bool onMouseOver(std::int32_t column, std::int32_t row);
    // The text of a row for type-ahead search, valid until the next call on the
    // definition; null leaves the row out. [null]
    virtual const char* getRowText(std::int32_t row);
    // Around a full redraw: before the rows, after each row, after the rows. [nothing]
    virtual void beginDraw();
    virtual void nextRow();
    virtual void endDraw();
    // A view takes the definition, or lets it go (null). An override must still store
    // the view: the colour helpers and getTextWidth rely on it. [stores the view]
    virtual void setMatrixView(UMatrixView* view);

    UMatrixView* getMatrixView() const noexcept { return matrixView; }

    // --- colour helpers: the colour slots of the view's content view. They need the
    // definition to be attached to a view that has colour slots; otherwise setting does
    // nothing and getColor answers standard colour 0.
    void setColor(std::int32_t index, const UColor& color);
    // Sets the slot only when the default scheme knows the name.
    void setColorByName(std::int32_t index, const char* name);
    UColor getColor(std::int32_t index) const;

    // How the helpers reach the colour slots of a view: the table view installs this
    // when it exists; without it no view has slots.
    using ColorSlotsOf = UMatrixColors* (*)(UMatrixView* view);
    static void setColorSlotsAccess(ColorSlotsOf access) noexcept;
    static ColorSlotsOf getColorSlotsAccess() noexcept;

private:
    UMatrixColors* colorSlots() const;

    UMatrixView* matrixView = nullptr;  // not owned, no reference
};
