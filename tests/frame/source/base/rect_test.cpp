#include "frame/source/base/rect.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

#include "frame/source/base/point.h"

using Krelthorn::int32;
using Krelthorn::Point;
using Krelthorn::Rect;

namespace Krelthorn {
// Readable failures for the tables below.
void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom
         << ")";
}
}  // namespace Krelthorn

namespace {

constexpr int32 kRectMax = std::numeric_limits<int32>::max();
constexpr int32 kRectMin = std::numeric_limits<int32>::min();

// One operation applied to a copy of `start` with `other`; the rectangle it leaves
// and, for operations that answer one, the answer.
struct RectOperationRow {
    const char* label;
    Rect start;
    std::function<bool(Rect&, const Rect&)> operation;
    Rect other;
    Rect expected;
    bool expectedResult;
};

bool rectIntersect(Rect& rect, const Rect& other) { return rect.intersect(other); }
bool rectGetIntersection(Rect& rect, const Rect& other) {
    Rect out(99, 99, 99, 99);
    const bool result = Rect::getIntersection(rect, other, out);
    rect = out;
    return result;
}
bool rectUnite(Rect& rect, const Rect& other) { return rect.unite(other); }
bool rectSubtract(Rect& rect, const Rect& other) {
    rect.subtract(other);
    return true;
}
bool rectCenterH(Rect& rect, const Rect& other) {
    rect.centerHorizontally(other);
    return true;
}
bool rectCenterV(Rect& rect, const Rect& other) {
    rect.centerVertically(other);
    return true;
}
bool rectCenterBoth(Rect& rect, const Rect& other) {
    rect.centerInside(other);
    return true;
}
bool rectMoveInside(Rect& rect, const Rect& other) { return rect.moveInside(other); }

}  // namespace

TEST(RectTest, OperationsTable) {
    const RectOperationRow rows[] = {
        // intersect raises the far edges onto the near ones instead of zeroing.
        {"intersect disjoint",
         {0, 0, 10, 10},
         rectIntersect,
         {20, 20, 30, 30},
         {20, 20, 20, 20},
         false},
        {"intersect overlapping",
         {0, 0, 10, 10},
         rectIntersect,
         {5, 5, 15, 15},
         {5, 5, 10, 10},
         true},
        {"intersect touching",
         {0, 0, 10, 10},
         rectIntersect,
         {10, 0, 20, 10},
         {10, 0, 10, 10},
         false},
        {"intersect inside", {0, 0, 10, 10}, rectIntersect, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
        // getIntersection counts touching as meeting and zeroes a disjoint pair.
        {"getIntersection disjoint",
         {0, 0, 10, 10},
         rectGetIntersection,
         {20, 20, 30, 30},
         {0, 0, 0, 0},
         false},
        {"getIntersection touching",
         {0, 0, 10, 10},
         rectGetIntersection,
         {10, 0, 20, 10},
         {10, 0, 10, 10},
         true},
        {"getIntersection overlap",
         {0, 0, 10, 10},
         rectGetIntersection,
         {-5, 4, 3, 20},
         {0, 4, 3, 10},
         true},
        {"unite", {0, 0, 10, 10}, rectUnite, {5, -5, 20, 8}, {0, -5, 20, 10}, true},
        {"unite with an empty one is not skipped",
         {5, 5, 10, 10},
         rectUnite,
         {0, 0, 0, 0},
         {0, 0, 10, 10},
         true},
        {"unite of two empty ones", {0, 0, 0, 0}, rectUnite, {3, 3, 3, 3}, {0, 0, 3, 3}, true},
        // subtract keeps one rectangle.
        {"subtract top band", {0, 0, 10, 10}, rectSubtract, {0, 0, 10, 4}, {0, 4, 10, 10}, true},
        {"subtract bottom band",
         {0, 0, 10, 10},
         rectSubtract,
         {-3, 6, 13, 20},
         {0, 0, 10, 6},
         true},
        {"subtract left band", {0, 0, 10, 10}, rectSubtract, {0, 0, 4, 10}, {4, 0, 10, 10}, true},
        {"subtract right band", {0, 0, 10, 10}, rectSubtract, {6, -1, 12, 11}, {0, 0, 6, 10}, true},
        {"subtract hole leaves it",
         {0, 0, 10, 10},
         rectSubtract,
         {2, 2, 4, 4},
         {0, 0, 10, 10},
         true},
        {"subtract corner leaves it",
         {0, 0, 10, 10},
         rectSubtract,
         {5, 5, 20, 20},
         {0, 0, 10, 10},
         true},
        {"subtract disjoint leaves it",
         {0, 0, 10, 10},
         rectSubtract,
         {20, 20, 30, 30},
         {0, 0, 10, 10},
         true},
        {"subtract covering gives zeros",
         {0, 0, 10, 10},
         rectSubtract,
         {-5, -5, 20, 20},
         {0, 0, 0, 0},
         true},
        {"subtract itself gives zeros",
         {1, 2, 3, 4},
         rectSubtract,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         true},
        {"subtract middle band keeps the top",
         {0, 0, 10, 10},
         rectSubtract,
         {0, 3, 10, 6},
         {0, 0, 10, 3},
         true},
        // Centring halves toward zero.
        {"centerHorizontally 5 in 10",
         {0, 0, 5, 3},
         rectCenterH,
         {0, 0, 10, 10},
         {2, 0, 7, 3},
         true},
        {"centerHorizontally wider than other",
         {0, 0, 15, 3},
         rectCenterH,
         {0, 0, 10, 10},
         {-2, 0, 13, 3},
         true},
        {"centerHorizontally offset other",
         {100, 1, 104, 2},
         rectCenterH,
         {10, 0, 20, 10},
         {13, 1, 17, 2},
         true},
        {"centerVertically", {3, 0, 4, 5}, rectCenterV, {0, 10, 10, 20}, {3, 12, 4, 17}, true},
        {"centerInside", {0, 0, 4, 6}, rectCenterBoth, {0, 0, 10, 10}, {3, 2, 7, 8}, true},
        // moveInside shifts by as little as it must.
        {"moveInside too wide",
         {0, 0, 30, 5},
         rectMoveInside,
         {0, 0, 20, 20},
         {0, 0, 30, 5},
         false},
        {"moveInside too tall",
         {0, 0, 5, 30},
         rectMoveInside,
         {0, 0, 20, 20},
         {0, 0, 5, 30},
         false},
        {"moveInside from the left top",
         {-5, -3, 5, 7},
         rectMoveInside,
         {0, 0, 20, 20},
         {0, 0, 10, 10},
         true},
        {"moveInside from the right bottom",
         {15, 18, 25, 28},
         rectMoveInside,
         {0, 0, 20, 20},
         {10, 10, 20, 20},
         true},
        {"moveInside already inside",
         {2, 2, 4, 4},
         rectMoveInside,
         {0, 0, 20, 20},
         {2, 2, 4, 4},
         true},
        {"moveInside exact fit",
         {5, 5, 25, 25},
         rectMoveInside,
         {0, 0, 20, 20},
         {0, 0, 20, 20},
         true},
    };
    for (const RectOperationRow& row : rows) {
        SCOPED_TRACE(row.label);
        Rect rect = row.start;
        const bool result = row.operation(rect, row.other);
        EXPECT_EQ(rect, row.expected);
        EXPECT_EQ(result, row.expectedResult);
    }
}

TEST(RectTest, ConstructorsAndEdits) {
    EXPECT_EQ(Rect(7, 9), Rect(0, 0, 7, 9));
    EXPECT_EQ(Rect(Point(1, 2), Point(3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(Rect(Point(1, 2), 10, 20), Rect(1, 2, 11, 22));

    struct Row {
        const char* label;
        std::function<void(Rect&)> edit;
        Rect expected;
    };
    const Row rows[] = {
        {"clear", [](Rect& r) { r.clear(); }, {0, 0, 0, 0}},
        {"moveTo keeps the size", [](Rect& r) { r.moveTo(Point(-5, 100)); }, {-5, 100, 5, 120}},
        {"offset", [](Rect& r) { r.offset(3, -4); }, {3, -4, 13, 16}},
        {"offsetByPoint", [](Rect& r) { r.offsetByPoint(Point(-1, 2)); }, {-1, 2, 9, 22}},
        {"inset", [](Rect& r) { r.inset(2); }, {2, 2, 8, 18}},
        {"negative inset grows", [](Rect& r) { r.inset(-2); }, {-2, -2, 12, 22}},
        {"insetXY", [](Rect& r) { r.insetXY(1, 3); }, {1, 3, 9, 17}},
        {"insetEdges", [](Rect& r) { r.insetEdges(1, 2, 3, 4); }, {1, 2, 7, 16}},
        {"offset wraps at the limit",
         [](Rect& r) { r.offset(kRectMax, 0); },
         {kRectMax, 0, kRectMin + 9, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Rect rect(0, 0, 10, 20);
        row.edit(rect);
        EXPECT_EQ(rect, row.expected);
    }
    EXPECT_EQ(Rect(3, 4, 10, 20).getWidth(), 7);
    EXPECT_EQ(Rect(3, 4, 10, 20).getHeight(), 16);
    EXPECT_EQ(Rect(5, 0, 1, 0).getWidth(), -4);
}

TEST(RectTest, PredicatesUseHalfOpenEdgesOrClosedWhereSaid) {
    const Rect rect(0, 0, 10, 10);
    EXPECT_TRUE(rect.pointInside(Point(0, 0)));
    EXPECT_TRUE(rect.pointInside(Point(9, 9)));
    EXPECT_FALSE(rect.pointInside(Point(10, 5)));
    EXPECT_FALSE(rect.pointInside(Point(5, 10)));
    EXPECT_TRUE(rect.containsBoth(Point(0, 0), Point(9, 9)));
    EXPECT_FALSE(rect.containsBoth(Point(0, 0), Point(10, 9)));

    EXPECT_TRUE(Rect().isEmpty());
    EXPECT_TRUE(Rect(5, 0, 5, 100).isEmpty());
    EXPECT_TRUE(Rect(0, 5, 100, 4).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).isEmpty());

    // Touching at a corner overlaps; one unit apart does not.
    EXPECT_TRUE(rect.overlaps(Rect(10, 10, 20, 20)));
    EXPECT_FALSE(rect.overlaps(Rect(11, 0, 20, 10)));
    EXPECT_TRUE(rect.overlapsHorizontally(Rect(5, 50, 6, 60)));
    EXPECT_FALSE(rect.overlapsVertically(Rect(5, 50, 6, 60)));

    EXPECT_TRUE(rect.contains(rect));
    EXPECT_TRUE(rect.contains(Rect(2, 2, 10, 10)));
    EXPECT_FALSE(rect.contains(Rect(2, 2, 11, 10)));
    EXPECT_FALSE(rect.contains(Rect(-1, 2, 5, 5)));

    EXPECT_TRUE(rect == Rect(0, 0, 10, 10));
    EXPECT_TRUE(rect != Rect(0, 0, 10, 11));
    EXPECT_FALSE(rect != Rect(0, 0, 10, 10));
}

TEST(RectTest, ClampPointIncludesRightAndBottom) {
    const Rect rect(0, 0, 10, 10);
    Point far(1000, -50);
    EXPECT_EQ(&rect.clampPoint(far), &far);
    EXPECT_EQ(far.x, 10);
    EXPECT_EQ(far.y, 0);
    EXPECT_FALSE(rect.pointInside(far));
    Point inside(3, 4);
    rect.clampPoint(inside);
    EXPECT_EQ(inside.x, 3);
    EXPECT_EQ(inside.y, 4);
}

TEST(RectTest, OutcodeBits) {
    const Rect rect(0, 0, 10, 10);
    struct Row {
        Point point;
        int32 expected;
    };
    const Row rows[] = {
        {{5, 5}, 0},  {{10, 10}, 0},  // right and bottom edges count as inside
        {{5, 11}, 1}, {{5, -1}, 2},      {{11, 5}, 4},
        {{-1, 5}, 8}, {{11, 11}, 1 | 4}, {{-1, -1}, 2 | 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.point.x << "," << row.point.y);
        EXPECT_EQ(rect.outcode(row.point), row.expected);
    }
}

TEST(RectTest, ClipLineTable) {
    struct Row {
        const char* label;
        Rect rect;
        Point p1;
        Point p2;
        bool expected;
        Point clipped1;
        Point clipped2;
    };
    const Row rows[] = {
        {"inside stays", {0, 0, 10, 10}, {1, 2}, {8, 9}, true, {1, 2}, {8, 9}},
        {"diagonal both ends outside", {0, 0, 10, 10}, {-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},
        {"shallow both ends outside",
         {0, 0, 100, 100},
         {-50, 25},
         {150, 75},
         true,
         {0, 37},
         {100, 62}},
        {"one end outside past a corner", {0, 0, 10, 10}, {5, 5}, {25, 15}, true, {5, 5}, {10, 7}},
        {"same side outside", {0, 0, 10, 10}, {-5, -5}, {-1, 20}, false, {-5, -5}, {-1, 20}},
        {"misses the corner", {0, 0, 10, 10}, {-10, 5}, {5, -10}, false, {0, -5}, {5, -10}},
        // Vertical and horizontal segments have no slope or no inverse slope.
        {"vertical through", {0, 0, 10, 10}, {5, -10}, {5, 20}, true, {5, 0}, {5, 10}},
        {"vertical upward", {0, 0, 10, 10}, {5, 20}, {5, -10}, true, {5, 10}, {5, 0}},
        {"vertical one end inside", {0, 0, 10, 10}, {3, 4}, {3, 50}, true, {3, 4}, {3, 10}},
        {"vertical beside", {0, 0, 10, 10}, {15, -10}, {15, 20}, false, {15, -10}, {15, 20}},
        {"horizontal through", {0, 0, 10, 10}, {-10, 5}, {20, 5}, true, {0, 5}, {10, 5}},
        {"horizontal one end inside", {0, 0, 10, 10}, {-7, 2}, {4, 2}, true, {0, 2}, {4, 2}},
        {"horizontal above", {0, 0, 10, 10}, {-10, -5}, {20, -5}, false, {-10, -5}, {20, -5}},
        {"nearly horizontal across the whole range",
         {0, 0, 10, 10},
         {-2000000000, 0},
         {2000000000, 1},
         true,
         {0, 0},
         {10, 0}},
        {"extreme corners",
         {0, 0, 10, 10},
         {kRectMin, kRectMin},
         {kRectMax, kRectMax},
         true,
         {0, 0},
         {10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Point p1 = row.p1;
        Point p2 = row.p2;
        EXPECT_EQ(row.rect.segmentVisible(p1, p2), row.expected);
        EXPECT_EQ(p1.x, row.p1.x);  // segmentVisible works on copies
        EXPECT_EQ(p2.y, row.p2.y);
        EXPECT_EQ(row.rect.clipLine(p1, p2), row.expected);
        if (row.expected) {
            EXPECT_TRUE(row.rect.outcode(p1) == 0 && row.rect.outcode(p2) == 0);
        }
        EXPECT_EQ(p1.x, row.clipped1.x);
        EXPECT_EQ(p1.y, row.clipped1.y);
        EXPECT_EQ(p2.x, row.clipped2.x);
        EXPECT_EQ(p2.y, row.clipped2.y);
    }
}
