#include "frame/source/gui/utransform2d.h"

#include <gtest/gtest.h>

#include <limits>

using Krelthorn::int32;
using Krelthorn::Point;
using Krelthorn::Rect;

namespace {

UTransform2D transformOf(Point origin, Point scale) {
    UTransform2D transform(origin);
    transform.scale(scale);
    return transform;
}

}  // namespace

TEST(UTransform2DTest, ForwardAndInverseTable) {
    struct Row {
        const char* label;
        Point origin;
        Point scale;
        Point client;
        Point device;      // client mapped forward
        Point deviceIn;    // what the inverse is given
        Point inverseOut;  // and answers
    };
    const Row rows[] = {
        {"origin only: exact both ways", {10, 20}, {1, 1}, {5, 5}, {15, 25}, {15, 25}, {5, 5}},
        {"scale only: inverse truncates", {0, 0}, {3, 3}, {5, 5}, {15, 15}, {16, 16}, {5, 5}},
        // Divide first, subtract after: not the exact inverse with both set.
        {"origin and scale", {10, 0}, {2, 1}, {5, 0}, {20, 0}, {20, 0}, {0, 0}},
        {"divide before subtracting", {3, 1}, {2, 1}, {11, 6}, {25, 7}, {25, 7}, {9, 6}},
        {"negative rounds toward zero", {0, 0}, {2, 2}, {-3, 4}, {-6, 8}, {-5, 5}, {-2, 2}},
        {"negative scale", {100, 0}, {-1, 1}, {30, 2}, {70, 2}, {70, 2}, {-170, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const UTransform2D transform = transformOf(row.origin, row.scale);
        Point forward = row.client;
        transform.transformPoint(forward);
        EXPECT_EQ(forward.x, row.device.x);
        EXPECT_EQ(forward.y, row.device.y);
        Point back = row.deviceIn;
        EXPECT_TRUE(transform.inversePoint(back));
        EXPECT_EQ(back.x, row.inverseOut.x);
        EXPECT_EQ(back.y, row.inverseOut.y);
    }
}

TEST(UTransform2DTest, RectanglesMapEdgeByEdgeWithoutReordering) {
    const UTransform2D transform = transformOf(Point(10, -5), Point(-2, 3));
    Rect rect(1, 2, 4, 6);
    transform.transformRect(rect);
    EXPECT_EQ(rect, Rect(8, 1, 2, 13));  // inverted horizontally by the negative scale

    const UTransform2D zoom = transformOf(Point(3, 1), Point(2, 1));
    Rect device(25, 7, 41, 9);
    EXPECT_TRUE(zoom.inverseRect(device));
    EXPECT_EQ(device, Rect(9, 6, 17, 8));
}

TEST(UTransform2DTest, OffsetTranslateScaleAndReset) {
    UTransform2D transform(Point(1, 2));
    transform.scale(Point(2, 3));
    transform.scale(Point(2, 3));
    EXPECT_EQ(transform.getScale().x, 4);
    EXPECT_EQ(transform.getScale().y, 9);
    // The scale is not applied to an added offset.
    transform.offset(Point(10, 20));
    transform.translate(Point(-1, -1));
    EXPECT_EQ(transform.getOrigin().x, 10);
    EXPECT_EQ(transform.getOrigin().y, 21);
    Point point(1, 1);
    transform.transformPoint(point);
    EXPECT_EQ(point.x, 14);
    EXPECT_EQ(point.y, 30);

    CmRef<CmObject> copy(transform.clone());
    ASSERT_TRUE(copy && copy->isA("UTransform2D"));
    auto* cloned = static_cast<UTransform2D*>(copy.get());
    EXPECT_EQ(cloned->getOrigin().y, 21);
    EXPECT_EQ(cloned->getScale().y, 9);

    transform.reset();
    EXPECT_EQ(transform.getOrigin().x, 0);
    EXPECT_EQ(transform.getOrigin().y, 0);
    EXPECT_EQ(transform.getScale().x, 1);
    EXPECT_EQ(transform.getScale().y, 1);
    EXPECT_EQ(cloned->getScale().x, 4);  // the clone is a copy, not a view
}

// A zero scale has no inverse: the point and the rectangle stay as they were instead
// of dividing by zero.
TEST(UTransform2DTest, ZeroScaleInverseLeavesTheValue) {
    struct Row {
        const char* label;
        Point scale;
    };
    const Row rows[] = {{"x zero", {0, 2}}, {"y zero", {3, 0}}, {"both zero", {0, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const UTransform2D transform = transformOf(Point(4, 5), row.scale);
        Point point(17, -9);
        EXPECT_FALSE(transform.inversePoint(point));
        EXPECT_EQ(point.x, 17);
        EXPECT_EQ(point.y, -9);
        Rect rect(1, 2, 3, 4);
        EXPECT_FALSE(transform.inverseRect(rect));
        EXPECT_EQ(rect, Rect(1, 2, 3, 4));
    }
}

TEST(UTransform2DTest, ResultsBeyondTheRangeAreHeldAtItsLimits) {
    constexpr int32 kMax = std::numeric_limits<int32>::max();
    constexpr int32 kMin = std::numeric_limits<int32>::min();
    const UTransform2D big = transformOf(Point(kMax, 0), Point(kMax, -1));
    Point point(kMax, kMin);
    big.transformPoint(point);
    EXPECT_EQ(point.x, kMax);
    EXPECT_EQ(point.y, kMax);  // the lowest value times -1
    // The lowest value divided by -1 does not trap.
    const UTransform2D flip = transformOf(Point(0, 0), Point(-1, 1));
    Point low(kMin, kMin);
    EXPECT_TRUE(flip.inversePoint(low));
    EXPECT_EQ(low.x, kMax);
    EXPECT_EQ(low.y, kMin);
    UTransform2D huge;
    huge.scale(Point(kMax, kMin));
    huge.scale(Point(2, 2));
    EXPECT_EQ(huge.getScale().x, kMax);
    EXPECT_EQ(huge.getScale().y, kMin);
}
