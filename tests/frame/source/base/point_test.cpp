#include "frame/source/base/point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "frame/source/base/rect.h"

using Krelthorn::Point;
using Krelthorn::Rect;

namespace {

constexpr Krelthorn::int32 kPointMax = std::numeric_limits<Krelthorn::int32>::max();
constexpr Krelthorn::int32 kPointMin = std::numeric_limits<Krelthorn::int32>::min();

}  // namespace

TEST(PointTest, ConstructorStoresXThenY) {
    const Point point(3, -4);
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, -4);
}

TEST(PointTest, BoundMovesIntoTheClosedRange) {
    struct Row {
        const char* label;
        Point start;
        Rect rect;
        Point expected;
    };
    const Row rows[] = {
        {"below bottom", {5, 20}, {0, 0, 10, 10}, {5, 10}},
        {"on the excluded corner stays", {10, 10}, {0, 0, 10, 10}, {10, 10}},
        {"left and above", {-3, -7}, {0, 0, 10, 10}, {0, 0}},
        {"inside unchanged", {4, 6}, {0, 0, 10, 10}, {4, 6}},
        {"inverted: ends on right and bottom", {5, 5}, {10, 10, 0, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Point point = row.start;
        EXPECT_TRUE(point.bound(row.rect));
        EXPECT_EQ(point.x, row.expected.x);
        EXPECT_EQ(point.y, row.expected.y);
    }
    Point corner(10, 10);
    corner.bound(Rect(0, 0, 10, 10));
    EXPECT_FALSE(corner.isInside(Rect(0, 0, 10, 10)));
}

TEST(PointTest, IsInsideIncludesLeftTopExcludesRightBottom) {
    const Rect rect(0, 0, 10, 10);
    EXPECT_TRUE(Point(0, 0).isInside(rect));
    EXPECT_TRUE(Point(9, 9).isInside(rect));
    EXPECT_FALSE(Point(10, 5).isInside(rect));
    EXPECT_FALSE(Point(5, 10).isInside(rect));
    EXPECT_FALSE(Point(-1, 5).isInside(rect));
}

TEST(PointTest, DistanceAndLength) {
    EXPECT_DOUBLE_EQ(Point(0, 0).distance(Point(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(Point(3, 4).distance(Point(0, 0)), 5.0);
    EXPECT_DOUBLE_EQ(Point(3, 4).length(), 5.0);
    // Differences beyond 32 bits are not wrapped.
    EXPECT_DOUBLE_EQ(Point(kPointMin, 0).distance(Point(kPointMax, 0)), 4294967295.0);
    EXPECT_DOUBLE_EQ(Point(kPointMin, 0).length(), 2147483648.0);
}

TEST(PointTest, AngleIsTheArcTangentOfTheSlope) {
    const double quarter = std::numbers::pi / 2;
    EXPECT_DOUBLE_EQ(Point(0, 0).angle(Point(1, 1)), std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(Point(0, 0).angle(Point(-1, -1)), std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(Point(2, 2).angle(Point(2, 9)), quarter);
    EXPECT_DOUBLE_EQ(Point(2, 2).angle(Point(2, -9)), -quarter);
    EXPECT_DOUBLE_EQ(Point(0, 0).angle(Point(5, 0)), 0.0);
    EXPECT_TRUE(std::isnan(Point(7, 7).angle(Point(7, 7))));
}

TEST(PointTest, ProjectOntoADirection) {
    struct Row {
        const char* label;
        Point point;
        Point direction;
        Point expected;
    };
    const Row rows[] = {
        {"onto the x axis", {3, 4}, {1, 0}, {3, 0}},
        {"zero direction", {3, 4}, {0, 0}, {0, 0}},
        {"onto the diagonal, truncated", {3, 4}, {1, 1}, {3, 3}},
        {"negative truncates toward zero", {-3, -4}, {1, 1}, {-3, -3}},
        {"scaled direction gives the same point", {3, 4}, {5, 0}, {3, 0}},
        {"beyond 32 bits is held at the limit",
         {kPointMax, kPointMax},
         {kPointMax, kPointMax - 1},
         {kPointMax, kPointMax - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Point projected = row.point.project(row.direction);
        EXPECT_EQ(projected.x, row.expected.x);
        EXPECT_EQ(projected.y, row.expected.y);
    }
}
