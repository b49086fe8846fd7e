// UMatrixDef and UMatrixColors: the defaults a table gets when its definition overrides
// nothing, the view link, the text width, and the colour slots and helpers.

#include "frame/source/gui/umatrixdef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/gui/ucolor.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/gui/urect.h"
#include "frame/source/gui/utextwidth.h"

namespace {

// Views do not exist yet: a view is an opaque token here, never looked into.
struct MatrixDefFakeView {
    UMatrixColors colors;
};

UMatrixView* matrixDefViewToken(MatrixDefFakeView& view) {
    return reinterpret_cast<UMatrixView*>(&view);
}

UMatrixColors* matrixDefSlotsOfFake(UMatrixView* view) {
    return &reinterpret_cast<MatrixDefFakeView*>(view)->colors;
}

// The colour helpers reach the fake view's slots while this lives.
class MatrixDefColorAccessScope {
public:
    MatrixDefColorAccessScope() { UMatrixDef::setColorSlotsAccess(matrixDefSlotsOfFake); }
    ~MatrixDefColorAccessScope() { UMatrixDef::setColorSlotsAccess(nullptr); }
    MatrixDefColorAccessScope(const MatrixDefColorAccessScope&) = delete;
    MatrixDefColorAccessScope& operator=(const MatrixDefColorAccessScope&) = delete;
};

// A scheme that knows a few names: each answers a distinct colour.
bool matrixDefSchemeLookup(const char* name, UColor& color) {
    static const struct {
        const char* name;
        std::int32_t rgb;
    } known[] = {{"listback", 0x101010}, {"listfore", 0x202020}, {"listselect", 0x303030},
                 {"listselecttext", 0x404040}, {"framebottom", 0x505050},
                 {"frametop", 0x606060}, {"focus", 0x707070}, {"datafieldfore", 0x808080}};
    for (const auto& entry : known) {
        if (std::strcmp(entry.name, name) == 0) {
            color.setRGB(entry.rgb);
            return true;
        }
    }
    return false;
}

class MatrixDefSchemeScope {
public:
    MatrixDefSchemeScope() : previous(UColor::getNamedColorLookup()) {
        UColor::setNamedColorLookup(matrixDefSchemeLookup);
    }
    ~MatrixDefSchemeScope() { UColor::setNamedColorLookup(previous); }
    MatrixDefSchemeScope(const MatrixDefSchemeScope&) = delete;
    MatrixDefSchemeScope& operator=(const MatrixDefSchemeScope&) = delete;

private:
    UColor::NamedColorLookup previous;
};

struct MatrixDefWidthCall {
    std::string text;
    std::int32_t font;
    bool bold;
};
std::vector<MatrixDefWidthCall> gMatrixDefWidthCalls;

std::int32_t matrixDefFakeWidth(const char* text, std::int32_t font, bool bold) {
    gMatrixDefWidthCalls.push_back({text, font, bold});
    return static_cast<std::int32_t>(std::strlen(text)) * (bold ? 9 : 8);
}

TEST(UMatrixDefTest, MadeByClassNameWithoutView) {
    CmRef<CmObject> made(createObjectByName("UMatrixDef"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("UMatrixDef"));
    EXPECT_EQ(static_cast<UMatrixDef*>(made.get())->getMatrixView(), nullptr);
}

TEST(UMatrixDefTest, DefaultsGiveAnEmptyTableThatSelectsAndFocusesFreely) {
    UMatrixDef definition;
    const URect cell(0, 0, 40, 16);
    const UKeyCode key;
    const std::int32_t cells[][2] = {{0, 0}, {3, 7}, {-1, -1}, {0, -1}, {2147483647, 5}};
    for (const auto& at : cells) {
        const std::int32_t column = at[0];
        const std::int32_t row = at[1];
        SCOPED_TRACE(testing::Message() << column << "," << row);
        definition.drawCell(nullptr, cell, column, row);  // draws nothing, needs no port
        EXPECT_FALSE(definition.drawSelection(nullptr, cell, row));
        EXPECT_FALSE(definition.activateCell(cell, column, row, false));
        EXPECT_FALSE(definition.activateCell(cell, column, row, true));
        EXPECT_TRUE(definition.canFocusCell(column, row));
        EXPECT_TRUE(definition.currentCellChanged(row, column, true));
        EXPECT_TRUE(definition.rowSelected(row));
        EXPECT_TRUE(definition.rowDeselected(row));
        EXPECT_TRUE(definition.isRowSelected(row));  // every row reads as selected
        EXPECT_FALSE(definition.canDrop(nullptr, column, row));
        EXPECT_FALSE(definition.drop(nullptr, column, row));
        EXPECT_FALSE(definition.onMouseOver(column, row));
        EXPECT_EQ(definition.getRowText(row), nullptr);  // left out of type-ahead
        definition.previewRow(row);
    }
    EXPECT_TRUE(definition.attached());
    EXPECT_TRUE(definition.customHook1());
    EXPECT_TRUE(definition.customHook2());
    EXPECT_FALSE(definition.onKeyDown(key));
    definition.setupColors();
    definition.beginDraw();
    definition.nextRow();
    definition.endDraw();
    EXPECT_EQ(definition.getMatrixView(), nullptr);
}

TEST(UMatrixDefTest, ViewLinkIsStoredAndNotCopied) {
    MatrixDefFakeView view;
    UMatrixDef definition;
    definition.setMatrixView(matrixDefViewToken(view));
    EXPECT_EQ(definition.getMatrixView(), matrixDefViewToken(view));
    CmRef<CmObject> clone(definition.clone());
    EXPECT_EQ(static_cast<UMatrixDef*>(clone.get())->getMatrixView(), nullptr);
    definition.setMatrixView(nullptr);
    EXPECT_EQ(definition.getMatrixView(), nullptr);
}

TEST(UMatrixDefTest, TextWidthNeedsAViewAndUsesFontNine) {
    gMatrixDefWidthCalls.clear();
    setTextWidthMeasurer(matrixDefFakeWidth);
    MatrixDefFakeView view;
    UMatrixDef definition;
    EXPECT_EQ(definition.getTextWidth("Track", false), 0);
    EXPECT_TRUE(gMatrixDefWidthCalls.empty());

    definition.setMatrixView(matrixDefViewToken(view));
    EXPECT_EQ(definition.getTextWidth("Track", false), 40);
    EXPECT_EQ(definition.getTextWidth("Track", true), 45);
    ASSERT_EQ(gMatrixDefWidthCalls.size(), 2u);
    EXPECT_EQ(gMatrixDefWidthCalls[0].font, 9);
    EXPECT_FALSE(gMatrixDefWidthCalls[0].bold);
    EXPECT_TRUE(gMatrixDefWidthCalls[1].bold);
    EXPECT_EQ(definition.getTextWidth(nullptr, true), 0);

    setTextWidthMeasurer(nullptr);
    EXPECT_EQ(definition.getTextWidth("Track", false), 0);
}

TEST(UMatrixColorsTest, SlotsComeFromTheSchemeByName) {
    const MatrixDefSchemeScope scheme;
    const UMatrixColors colors;
    const std::int32_t expected[UMatrixColors::kCount] = {
        0x101010, 0x202020, 0x303030, 0x404040, 0x202020, 0x505050, 0x606060, 0x707070, 0x505050};
    for (std::int32_t index = 0; index < UMatrixColors::kCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(colors.get(index).getRGB(), expected[index]);
        UColor fromScheme;
        ASSERT_TRUE(matrixDefSchemeLookup(UMatrixColors::schemeName(index), fromScheme));
        EXPECT_EQ(colors.get(index), fromScheme);
    }
    EXPECT_EQ(UMatrixColors::schemeName(9), nullptr);
    EXPECT_EQ(UMatrixColors::schemeName(-1), nullptr);
}

TEST(UMatrixColorsTest, WithoutSchemeStandardColoursStandIn) {
    const UColor::NamedColorLookup previous = UColor::getNamedColorLookup();
    UColor::setNamedColorLookup(nullptr);
    const UMatrixColors colors;
    UColor::setNamedColorLookup(previous);
    // Readable text on the background, and a selection that differs from both.
    EXPECT_EQ(colors.get(UMatrixColors::kBackground), UColor::makeStandard(1));
    EXPECT_EQ(colors.get(UMatrixColors::kText), UColor::makeStandard(0));
    EXPECT_NE(colors.get(UMatrixColors::kSelection), colors.get(UMatrixColors::kBackground));
    EXPECT_NE(colors.get(UMatrixColors::kSelectedText), colors.get(UMatrixColors::kSelection));
}

TEST(UMatrixColorsTest, IndexOutsideTheSlotsChangesNothing) {
    UMatrixColors colors;
    const UColor before = colors.get(8);
    EXPECT_FALSE(colors.set(9, UColor::makeRGB(0x123456)));
    EXPECT_FALSE(colors.set(-1, UColor::makeRGB(0x123456)));
    EXPECT_EQ(colors.get(8), before);
    EXPECT_EQ(colors.get(9), UColor::makeStandard(0));
    EXPECT_TRUE(colors.set(8, UColor::makeRGB(0x123456)));
    EXPECT_EQ(colors.get(8).getRGB(), 0x123456);
}

TEST(UMatrixDefTest, ColorHelpersSetTheSlotsOfTheView) {
    const MatrixDefSchemeScope scheme;
    const MatrixDefColorAccessScope access;
    MatrixDefFakeView view;
    UMatrixDef definition;
    definition.setMatrixView(matrixDefViewToken(view));

    definition.setColor(UMatrixColors::kFocus, UColor::makeRGB(0xABCDEF));
    EXPECT_EQ(view.colors.get(UMatrixColors::kFocus).getRGB(), 0xABCDEF);
    EXPECT_EQ(definition.getColor(UMatrixColors::kFocus).getRGB(), 0xABCDEF);

    definition.setColorByName(UMatrixColors::kText, "datafieldfore");
    EXPECT_EQ(view.colors.get(UMatrixColors::kText).getRGB(), 0x808080);
    definition.setColorByName(UMatrixColors::kGrid, "#0A0B0C");
    EXPECT_EQ(view.colors.get(UMatrixColors::kGrid).getRGB(), 0x0A0B0C);
}

TEST(UMatrixDefTest, UnknownColorNameLeavesTheSlotUnchanged) {
    const MatrixDefSchemeScope scheme;
    const MatrixDefColorAccessScope access;
    MatrixDefFakeView view;
    UMatrixDef definition;
    definition.setMatrixView(matrixDefViewToken(view));
    const UColor before = view.colors.get(UMatrixColors::kStripe);
    const char* names[] = {"no such colour", "", "#12", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        definition.setColorByName(UMatrixColors::kStripe, name);
        EXPECT_EQ(view.colors.get(UMatrixColors::kStripe), before);
    }
}

TEST(UMatrixDefTest, ColorHelpersWithoutViewOrAccessDoNothing) {
    MatrixDefFakeView view;
    const UColor before = view.colors.get(0);
    UMatrixDef detached;
    {
        const MatrixDefColorAccessScope access;
        detached.setColor(0, UColor::makeRGB(0x112233));
        EXPECT_EQ(detached.getColor(0), UColor::makeStandard(0));
    }
    UMatrixDef attachedWithoutAccess;
    attachedWithoutAccess.setMatrixView(matrixDefViewToken(view));
    attachedWithoutAccess.setColor(0, UColor::makeRGB(0x112233));
    attachedWithoutAccess.setColorByName(0, "#112233");
    EXPECT_EQ(view.colors.get(0), before);
    EXPECT_EQ(attachedWithoutAccess.getColor(0), UColor::makeStandard(0));
}

}  // namespace
