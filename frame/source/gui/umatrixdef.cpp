#include "frame/source/gui/umatrixdef.h"

#include <atomic>

#include "frame/source/gui/utextwidth.h"

CM_DEFINE_CLASS(UMatrixDef, CmObject);

namespace {

struct UMatrixSlotDefault {
    const char* schemeName;
    std::int32_t standardIndex;  // stands in while no scheme knows the name
};

// Standard entries: 0 black, 1 white, 2 gray5, 7 gray50, 19 light blue, 20 dark blue.
constexpr UMatrixSlotDefault kUMatrixSlotDefaults[UMatrixColors::kCount] = {
    {"listback", 1},   {"listfore", 0},    {"listselect", 20},
    {"listselecttext", 1}, {"listfore", 0}, {"framebottom", 7},
    {"frametop", 2},   {"focus", 19},      {"framebottom", 7},
};

std::atomic<UMatrixDef::ColorSlotsOf> gUMatrixColorSlotsAccess{nullptr};

bool uMatrixSlotInRange(std::int32_t index) noexcept {
    return index >= 0 && index < UMatrixColors::kCount;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// UMatrixColors

UMatrixColors::UMatrixColors() { resetToScheme(); }

void UMatrixColors::resetToScheme() {
    for (std::int32_t index = 0; index < kCount; ++index) {
        const UMatrixSlotDefault& slot = kUMatrixSlotDefaults[index];
        slots[index] = UColor(slot.schemeName, slot.standardIndex);
    }
}

const char* UMatrixColors::schemeName(std::int32_t index) noexcept {
    return uMatrixSlotInRange(index) ? kUMatrixSlotDefaults[index].schemeName : nullptr;
}

bool UMatrixColors::set(std::int32_t index, const UColor& color) noexcept {
    if (!uMatrixSlotInRange(index)) return false;
    slots[index] = color;
    return true;
}

UColor UMatrixColors::get(std::int32_t index) const noexcept {
    return uMatrixSlotInRange(index) ? slots[index] : UColor::makeStandard(0);
}

// ---------------------------------------------------------------------------------------
// UMatrixDef

bool UMatrixDef::attached() { return true; }

void UMatrixDef::drawCell(UDrawPort*, const URect&, std::int32_t, std::int32_t) {}

bool UMatrixDef::drawSelection(UDrawPort*, const URect&, std::int32_t) { return false; }

bool UMatrixDef::activateCell(const URect&, std::int32_t, std::int32_t, bool) { return false; }

bool UMatrixDef::canFocusCell(std::int32_t, std::int32_t) { return true; }

bool UMatrixDef::currentCellChanged(std::int32_t, std::int32_t, bool) { return true; }

std::int32_t UMatrixDef::getTextWidth(const char* text, bool bold) {
    if (!matrixView) return 0;
    return measureSchemeTextWidth(text, kTextFont, bold);
}

void UMatrixDef::setupColors() {}

bool UMatrixDef::rowSelected(std::int32_t) { return true; }

bool UMatrixDef::rowDeselected(std::int32_t) { return true; }

bool UMatrixDef::isRowSelected(std::int32_t) { return true; }

void UMatrixDef::previewRow(std::int32_t) {}

bool UMatrixDef::customHook1() { return true; }

bool UMatrixDef::customHook2() { return true; }

bool UMatrixDef::canDrop(UDragPack*, std::int32_t, std::int32_t) { return false; }

bool UMatrixDef::drop(UDragPack*, std::int32_t, std::int32_t) { return false; }

bool UMatrixDef::onKeyDown(const UKeyCode&) { return false; }

bool UMatrixDef::onMouseOver(std::int32_t, std::int32_t) { return false; }

const char* UMatrixDef::getRowText(std::int32_t) { return nullptr; }

void UMatrixDef::beginDraw() {}

void UMatrixDef::nextRow() {}

void UMatrixDef::endDraw() {}

void UMatrixDef::setMatrixView(UMatrixView* view) { matrixView = view; }

void UMatrixDef::setColorSlotsAccess(ColorSlotsOf access) noexcept {
    gUMatrixColorSlotsAccess.store(access, std::memory_order_release);
}

UMatrixDef::ColorSlotsOf UMatrixDef::getColorSlotsAccess() noexcept {
    return gUMatrixColorSlotsAccess.load(std::memory_order_acquire);
}

UMatrixColors* UMatrixDef::colorSlots() const {
    if (!matrixView) return nullptr;
    const ColorSlotsOf access = getColorSlotsAccess();
    return access ? access(matrixView) : nullptr;
}

void UMatrixDef::setColor(std::int32_t index, const UColor& color) {
    if (UMatrixColors* slots = colorSlots()) slots->set(index, color);
}

void UMatrixDef::setColorByName(std::int32_t index, const char* name) {
    UMatrixColors* slots = colorSlots();
    if (!slots || !name) return;
    UColor color;
    // The scheme first, then the names and "#RRGGBB" texts the colour system knows.
    const UColor::NamedColorLookup lookup = UColor::getNamedColorLookup();
    if ((lookup && lookup(name, color)) || color.fromString(name)) slots->set(index, color);
}

UColor UMatrixDef::getColor(std::int32_t index) const {
    const UMatrixColors* slots = colorSlots();
    return slots ? slots->get(index) : UColor::makeStandard(0);
}
