#include "vizo/source/audioprocess/minterpolator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/audioprocess/mpoint.h"

namespace {

using XY = std::vector<std::pair<double, double>>;

// A curve of the kind with the points appended as given.
template <class Kind>
CmRef<Kind> intCurve(const XY& xy) {
    CmRef<Kind> curve(new Kind);
    for (const auto& [x, y] : xy)
        curve->appendPoint(MPoint(x, y));
    return curve;
}

XY intPointsOf(const MInterpolator& curve) {
    XY result;
    for (std::int32_t i = 0; i < curve.getPointCount(); ++i)
        result.emplace_back(curve.getPoint(i)->x, curve.getPoint(i)->y);
    return result;
}

// Counts the change announcements a curve makes.
template <class Kind>
class IntCounting : public Kind {
public:
    void changed(std::int32_t message) override {
        ++changes;
        lastMessage = message;
    }
    int changes = 0;
    std::int32_t lastMessage = 0;
};

// What a binary object archive holds after writing only the curve's own form.
std::vector<std::uint8_t> intOwnForm(MInterpolator& curve, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_TRUE(curve.writeBinary(writer));
    const auto* data = static_cast<const std::uint8_t*>(stream->getData());
    return std::vector<std::uint8_t>(data, data + stream->getSize());
}

// Reads the curve's own form from the bytes into the curve; the reader's error comes back.
bool intReadOwnForm(MInterpolator& curve, const std::vector<std::uint8_t>& bytes,
                    std::int32_t* error = nullptr) {
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    const bool ok = curve.readBinary(reader);
    if (error) *error = reader.getError();
    return ok;
}

void intPutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void intPutLEDouble(std::vector<std::uint8_t>& out, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

// --- MPoint ---

TEST(MPointTest, ConstructorsKeepCoordinates) {
    const MPoint fromInts(Krelthorn::Point(-7, 2147483647));
    EXPECT_EQ(fromInts.x, -7.0);
    EXPECT_EQ(fromInts.y, 2147483647.0);
    const MPoint plain(1.5, -2.25);
    const MPoint copy(plain);
    EXPECT_EQ(copy.x, 1.5);
    EXPECT_EQ(copy.y, -2.25);
    EXPECT_TRUE(copy.isEqual(&plain));
    EXPECT_FALSE(MPoint(1.5, -2.0).isEqual(&plain));
    EXPECT_EQ(MPoint().x, 0.0);
    EXPECT_EQ(MPoint().y, 0.0);
}

TEST(MPointTest, BinaryFormIsTwoDoublesInArchiveOrder) {
    MPoint point(1.0, -2.0);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(point.writeBinary(writer));
    }
    ASSERT_EQ(stream->getSize(), 16);
    const auto* bytes = static_cast<const std::uint8_t*>(stream->getData());
    // 1.0 is 3FF0000000000000, -2.0 is C000000000000000, most significant byte first.
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0xF0);
    EXPECT_EQ(bytes[8], 0xC0);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(&point, 1, "MPoint");
    ASSERT_TRUE(read && read->isA("MPoint"));
    EXPECT_TRUE(read->isEqual(&point));
}

TEST(MPointTest, AttributesNeedBothCoordinates) {
    MPoint point(3.0, 4.0);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(point.storeAttributes(*node));
    MPoint restored;
    ASSERT_TRUE(restored.restoreAttributes(*node));
    EXPECT_TRUE(restored.isEqual(&point));

    CmRef<FAttributes> onlyX(new FAttributes);
    onlyX->setFloat("X", 9.0);
    MPoint untouched(1.0, 1.0);
    EXPECT_FALSE(untouched.restoreAttributes(*onlyX));
    EXPECT_EQ(untouched.x, 1.0);
}

// --- class records ---

TEST(MInterpolatorTest, KindsAreCreatedByClassName) {
    const char* const kinds[] = {"MConstantInterpolator", "MLinearInterpolator",
                                 "MStepInterpolator", "MPowerInterpolator",
                                 "MEqualPowerInterpolator"};
    for (const char* kind : kinds) {
        CmRef<CmObject> made(createObjectByName(kind));
        ASSERT_TRUE(made) << kind;
        EXPECT_STREQ(made->getClassName(), kind);
        EXPECT_TRUE(made->isA("MInterpolator")) << kind;
        auto* curve = static_cast<MInterpolator*>(made.get());
        EXPECT_EQ(curve->getPointCount(), 0);
        EXPECT_EQ(curve->getXMin(), 0.0);
        EXPECT_EQ(curve->getXMax(), 1.0);
        EXPECT_EQ(curve->getYMin(), 0.0);
        EXPECT_EQ(curve->getYMax(), 1.0);
    }
    CmRef<CmObject> point(createObjectByName("MPoint"));
    EXPECT_TRUE(point && point->isA("MPoint"));
    // The abstract base has a record but makes nothing.
    EXPECT_TRUE(CmClassRegistry::instance().find("MInterpolator"));
    CmRef<CmObject> abstract(createObjectByName("MInterpolator"));
    EXPECT_FALSE(abstract);
    CmRef<CmObject> equalPower(createObjectByName("MEqualPowerInterpolator"));
    EXPECT_TRUE(equalPower->isA("MPowerInterpolator"));
}

// --- ordered insertion and the editing slots ---

TEST(MInterpolatorTest, AddPointKeepsXOrderAndRefusesEqualX) {
    struct Row {
        const char* label;
        double x;
        std::int32_t index;
        XY after;
    };
    const XY start = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"equal x refused", 1.0, -1, start},
        {"smaller than all", -1.0, 0, {{-1.0, 9.0}, {0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}}},
        {"larger than all", 5.0, 3, {{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}, {5.0, 9.0}}},
        {"between", 1.5, 2, {{0.0, 0.0}, {1.0, 1.0}, {1.5, 9.0}, {2.0, 2.0}}},
        {"first x refused", 0.0, -1, start},
    };
    for (const Row& row : rows) {
        auto curve = intCurve<MLinearInterpolator>(start);
        EXPECT_EQ(curve->addPoint(row.x, 9.0), row.index) << row.label;
        EXPECT_EQ(intPointsOf(*curve), row.after) << row.label;
    }
    auto curve = intCurve<MLinearInterpolator>(start);
    EXPECT_EQ(curve->addPoint(nan, 9.0), 0);
    EXPECT_TRUE(std::isnan(curve->getPoint(0)->x));
    auto empty = intCurve<MLinearInterpolator>({});
    EXPECT_EQ(empty->addPoint(3.0, 1.0), 0);
    EXPECT_EQ(empty->getPointCount(), 1);
}

TEST(MInterpolatorTest, AddPointIntoAListOutOfOrderStaysInside) {
    // Appended or restored lists may be out of order; an insertion must still land.
    auto curve = intCurve<MLinearInterpolator>({{std::numeric_limits<double>::quiet_NaN(), 0.0}});
    EXPECT_EQ(curve->addPoint(1.0, 1.0), 0);
    EXPECT_EQ(curve->getPointCount(), 2);
}

TEST(MInterpolatorTest, MovePointRefusedPutsThePointBack) {
    const XY start = {{0.0, 0.0}, {1.0, 0.5}, {2.0, 1.0}};
    auto curve = intCurve<MLinearInterpolator>(start);
    EXPECT_EQ(curve->movePoint(1, MPoint(2.0, 7.0)), -1);
    EXPECT_EQ(intPointsOf(*curve), start);
    EXPECT_EQ(curve->movePoint(3, MPoint(9.0, 9.0)), -1);
    EXPECT_EQ(curve->movePoint(-1, MPoint(9.0, 9.0)), -1);
    EXPECT_EQ(intPointsOf(*curve), start);
    // A move past its neighbour reorders.
    EXPECT_EQ(curve->movePoint(0, MPoint(1.5, 3.0)), 1);
    EXPECT_EQ(intPointsOf(*curve), (XY{{1.0, 0.5}, {1.5, 3.0}, {2.0, 1.0}}));
}

TEST(MInterpolatorTest, MovesByValueStopAtTheFirstPointRightOfIt) {
    struct Row {
        const char* label;
        bool byX;
        MPoint old;
        std::int32_t index;
        XY after;
    };
    const XY start = {{0.0, 0.0}, {1.0, 0.5}, {2.0, 1.0}};
    const Row rows[] = {
        {"x found", true, MPoint(1.0, 0.0), 2, {{0.0, 0.0}, {2.0, 1.0}, {3.0, 3.0}}},
        {"x missing", true, MPoint(1.5, 0.0), -1, start},
        {"point found", false, MPoint(1.0, 0.5), 2, {{0.0, 0.0}, {2.0, 1.0}, {3.0, 3.0}}},
        {"y differs", false, MPoint(1.0, 0.25), -1, start},
        {"left of all", false, MPoint(-1.0, 0.0), -1, start},
    };
    for (const Row& row : rows) {
        auto curve = intCurve<MStepInterpolator>(start);
        const MPoint target(3.0, 3.0);
        const std::int32_t index =
            row.byX ? curve->movePointAtX(row.old.x, target) : curve->replacePoint(row.old, target);
        EXPECT_EQ(index, row.index) << row.label;
        EXPECT_EQ(intPointsOf(*curve), row.after) << row.label;
    }
    // The search ends at the first point right of the value even when a later one matches.
    auto unordered = intCurve<MLinearInterpolator>({{0.0, 0.0}, {5.0, 0.0}, {1.0, 0.0}});
    EXPECT_EQ(unordered->movePointAtX(1.0, MPoint(3.0, 3.0)), -1);
}

TEST(MInterpolatorTest, SetPointValueNeedsAnExactX) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 1.0}});
    EXPECT_TRUE(curve->setPointValue(MPoint(1.0, 0.25)));
    EXPECT_EQ(curve->getPoint(1)->y, 0.25);
    EXPECT_FALSE(curve->setPointValue(MPoint(1.0 + 1e-12, 5.0)));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 0.0}, {1.0, 0.25}}));
}

TEST(MInterpolatorTest, RemovingPoints) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}});
    EXPECT_FALSE(curve->removePoint(3));
    EXPECT_FALSE(curve->removePoint(-1));
    EXPECT_TRUE(curve->removePoint(1));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 0.0}, {2.0, 0.0}}));
    curve->removeAllPoints();
    EXPECT_EQ(curve->getPointCount(), 0);
    EXPECT_EQ(curve->getValue(1.0), 0.0);
}

TEST(MInterpolatorTest, CopyPointsSortsAndReplaces) {
    auto source = intCurve<MStepInterpolator>({{2.0, 2.0}, {0.0, 0.0}, {2.0, 5.0}, {1.0, 1.0}});
    auto target = intCurve<MLinearInterpolator>({{9.0, 9.0}});
    target->copyPoints(source.get());
    // addPoint for each in the source's order: the repeated x is refused.
    EXPECT_EQ(intPointsOf(*target), (XY{{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}}));
    target->copyPoints(nullptr);
    EXPECT_EQ(target->getPointCount(), 3);
    target->copyPoints(target.get());
    EXPECT_EQ(intPointsOf(*target), (XY{{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}}));
}

// --- segment search ---

TEST(MInterpolatorTest, FindSegmentMovesFromTheHint) {
    struct Row {
        double x;
        std::int32_t hint;
        std::int32_t expected;
    };
    // Points at x = 0, 1, 2, 3.
    const Row rows[] = {
        {0.5, 0, 0},  {1.0, 0, 0},  {1.0, 3, 1},  {1.0, 1, 1},  {2.5, 0, 2},
        {5.0, 0, 3},  {5.0, 2, 3},  {-1.0, 2, 0}, {-1.0, 0, 0}, {0.5, -5, 0},
        {2.5, 99, 2}, {3.0, 99, 3}, {2.9, 3, 2},  {0.0, 3, 0},
    };
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}});
    for (const Row& row : rows) {
        std::int32_t hint = row.hint;
        EXPECT_TRUE(curve->findSegment(row.x, hint));
        EXPECT_EQ(hint, row.expected) << "x " << row.x << " from " << row.hint;
    }
    std::int32_t hint = 5;
    auto single = intCurve<MLinearInterpolator>({{4.0, 0.0}});
    EXPECT_TRUE(single->findSegment(-3.0, hint));
    EXPECT_EQ(hint, 0);
    auto empty = intCurve<MLinearInterpolator>({});
    EXPECT_FALSE(empty->findSegment(0.0, hint));
}

// --- values of the kinds ---

TEST(MInterpolatorTest, LinearExtendsItsEndSegments) {
    struct Row {
        const char* label;
        XY points;
        double x;
        double expected;
    };
    const Row rows[] = {
        {"right of the last point", {{0.0, 0.0}, {1.0, 1.0}}, 2.0, 2.0},
        {"left of the first point", {{0.0, 0.0}, {1.0, 1.0}}, -1.0, -1.0},
        {"inside", {{0.0, 0.0}, {1.0, 1.0}}, 0.25, 0.25},
        {"single point", {{3.0, 0.75}}, -100.0, 0.75},
        {"single point right", {{3.0, 0.75}}, 100.0, 0.75},
        {"no point", {}, 0.5, 0.0},
        {"second segment", {{0.0, 0.0}, {1.0, 1.0}, {3.0, 0.0}}, 2.0, 0.5},
        {"past the last of three", {{0.0, 0.0}, {1.0, 1.0}, {3.0, 0.0}}, 5.0, -1.0},
        {"on a point", {{0.0, 0.0}, {1.0, 1.0}, {3.0, 0.0}}, 1.0, 1.0},
    };
    for (const Row& row : rows) {
        auto curve = intCurve<MLinearInterpolator>(row.points);
        curve->pointsChanged();
        EXPECT_DOUBLE_EQ(curve->getValue(row.x), row.expected) << row.label;
        EXPECT_DOUBLE_EQ(curve->evaluate(row.x), row.expected) << row.label;
    }
}

TEST(MInterpolatorTest, LinearValueDoesNotDependOnTheSweep) {
    // Values found from a hint left anywhere by earlier calls equal those of a fresh
    // search, in every order of calls.
    XY points;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int i = 0; i < 50; ++i)
        points.emplace_back(i * 2.0, value(random));
    auto curve = intCurve<MLinearInterpolator>(points);
    curve->pointsChanged();
    std::uniform_real_distribution<double> where(-10.0, 110.0);
    for (int i = 0; i < 2000; ++i) {
        const double x = where(random);
        CmRef<MLinearInterpolator> fresh(static_cast<MLinearInterpolator*>(curve->clone()));
        const double expected = fresh->getValue(x);
        std::int32_t k = 0;
        while (k + 2 < static_cast<std::int32_t>(points.size()) && points[k + 1].first < x)
            ++k;
        const double reference = points[k].second + (points[k + 1].second - points[k].second) *
                                                        (x - points[k].first) /
                                                        (points[k + 1].first - points[k].first);
        ASSERT_NEAR(curve->getValue(x), reference, 1e-12) << x;
        ASSERT_NEAR(expected, reference, 1e-12) << x;
    }
}

TEST(MInterpolatorTest, CallersHintsSweepIndependently) {
    auto curve =
        intCurve<MLinearInterpolator>({{0.0, 0.0}, {10.0, 10.0}, {20.0, 0.0}, {30.0, 10.0}});
    std::int32_t forward = 0;
    std::int32_t backward = 99;
    for (int i = 0; i <= 30; ++i) {
        const double up = i;
        const double down = 30 - i;
        const double expectedUp = up <= 10 ? up : (up <= 20 ? 20 - up : up - 20);
        const double expectedDown = down <= 10 ? down : (down <= 20 ? 20 - down : down - 20);
        ASSERT_DOUBLE_EQ(curve->getValueAt(up, forward), expectedUp);
        ASSERT_DOUBLE_EQ(curve->getValueAt(down, backward), expectedDown);
    }
    EXPECT_EQ(forward, 2);
    EXPECT_EQ(backward, 0);
}

TEST(MInterpolatorTest, LinearStaysExactAtLongPositions) {
    // A fade over hours of frames: positions near 2^31 keep their precision.
    const double length = 2147483648.0 + 4096.0;
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {length, 1.0}});
    curve->pointsChanged();
    for (double x = 2147483648.0 - 300.0; x < 2147483648.0 + 300.0; x += 1.0) {
        const double value = curve->getValue(x);
        ASSERT_TRUE(std::isfinite(value));
        ASSERT_NEAR(value, x / length, 1e-12);
    }
}

TEST(MInterpolatorTest, StepHoldsTheLeftPoint) {
    struct Row {
        double x;
        double expected;
    };
    const Row rows[] = {{0.5, 1.0}, {5.0, 3.0}, {-5.0, 1.0}, {1.5, 2.0}, {0.0, 1.0}, {2.0, 3.0}};
    auto curve = intCurve<MStepInterpolator>({{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}});
    curve->pointsChanged();
    for (const Row& row : rows)
        EXPECT_EQ(curve->getValue(row.x), row.expected) << row.x;
    // Exactly at a point: that point's value, whichever side the hint comes from.
    for (std::int32_t from : {0, 1, 2}) {
        std::int32_t hint = from;
        EXPECT_EQ(curve->getValueAt(1.0, hint), 2.0) << from;
        hint = from;
        EXPECT_EQ(curve->getValueAt(2.0, hint), 3.0) << from;
        hint = from;
        EXPECT_EQ(curve->getValueAt(0.0, hint), 1.0) << from;
    }
    auto empty = intCurve<MStepInterpolator>({});
    EXPECT_EQ(empty->getValue(1.0), 0.0);
    std::int32_t hint = 0;
    EXPECT_EQ(empty->getValueAt(1.0, hint), 0.0);
}

TEST(MInterpolatorTest, ConstantIgnoresPointsAndX) {
    MConstantInterpolator curve(0.25);
    curve.addPoint(0.0, 9.0);
    for (double x : {-1e9, 0.0, 0.5, 1e9})
        EXPECT_EQ(curve.getValue(x), 0.25);
    curve.setConstant(-3.0);
    EXPECT_EQ(curve.getValue(0.5), -3.0);
    EXPECT_EQ(curve.getConstant(), -3.0);
}

TEST(MInterpolatorTest, PowerFitsThroughTheMiddlePoint) {
    auto rising = intCurve<MPowerInterpolator>({{0.0, 0.0}, {0.5, 0.25}, {1.0, 1.0}});
    rising->pointsChanged();
    EXPECT_NEAR(rising->getExponent(), 2.0, 1e-12);
    EXPECT_FALSE(rising->isFalling());
    struct Row {
        double x;
        double rise;
        double fall;
    };
    const Row rows[] = {{0.5, 0.25, 0.25},      {0.0, 0.0, 1.0},  {1.0, 1.0, 0.0},
                        {0.25, 0.0625, 0.5625}, {-3.0, 0.0, 1.0}, {7.0, 1.0, 0.0}};
    auto falling = intCurve<MPowerInterpolator>({{0.0, 1.0}, {0.5, 0.25}, {1.0, 0.0}});
    falling->pointsChanged();
    EXPECT_TRUE(falling->isFalling());
    EXPECT_NEAR(falling->getExponent(), 2.0, 1e-12);
    for (const Row& row : rows) {
        EXPECT_NEAR(rising->getValue(row.x), row.rise, 1e-12) << row.x;
        EXPECT_NEAR(falling->getValue(row.x), row.fall, 1e-12) << row.x;
    }
    EXPECT_EQ(rising->getValue(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(MInterpolatorTest, PowerUsesTheFrameNotTheEndPoints) {
    auto curve = intCurve<MPowerInterpolator>({{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    ASSERT_TRUE(curve->setRanges(10.0, 20.0, -1.0, 3.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{10.0, -1.0}, {15.0, 1.0}, {20.0, 3.0}}));
    // End points away from the corners: the curve still runs through the corners.
    curve->getPoint(0)->y = -0.5;
    curve->getPoint(2)->y = 0.0;
    curve->pointsChanged();
    EXPECT_NEAR(curve->getExponent(), 1.0, 1e-12);
    EXPECT_NEAR(curve->getValue(10.0), -1.0, 1e-12);
    EXPECT_NEAR(curve->getValue(20.0), 3.0, 1e-12);
    EXPECT_NEAR(curve->getValue(12.5), 0.0, 1e-12);
}

TEST(MInterpolatorTest, PowerKeepsItsFitWithAnotherCount) {
    IntCounting<MPowerInterpolator> curve;
    curve.appendPoint(MPoint(0.0, 1.0));
    curve.appendPoint(MPoint(0.5, 0.25));
    curve.appendPoint(MPoint(1.0, 0.0));
    curve.pointsChanged();
    EXPECT_EQ(curve.changes, 1);
    EXPECT_EQ(curve.lastMessage, kCmChanged);
    curve.removePoint(2);
    curve.pointsChanged();
    EXPECT_EQ(curve.changes, 1);  // nothing fitted, nothing announced
    EXPECT_NEAR(curve.getExponent(), 2.0, 1e-12);
    // Falling stays set once set, even when the points rise again.
    curve.appendPoint(MPoint(1.0, 1.0));
    curve.getPoint(0)->y = 0.0;
    curve.pointsChanged();
    EXPECT_TRUE(curve.isFalling());
    EXPECT_EQ(curve.changes, 2);
}

TEST(MInterpolatorTest, EqualPowerMovesTheMiddlePoint) {
    auto curve = intCurve<MEqualPowerInterpolator>({{0.0, 0.0}, {0.5, 0.9}, {1.0, 1.0}});
    ASSERT_TRUE(curve->setYRange(0.0, 2.0));
    curve->update();
    EXPECT_NEAR(curve->getPoint(1)->y, 2.0 * std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(curve->getExponent(), 0.5, 1e-12);
    EXPECT_NEAR(curve->getValue(0.25), 2.0 * 0.5, 1e-12);
    // Two points: nothing moves and nothing is fitted.
    auto two = intCurve<MEqualPowerInterpolator>({{0.0, 0.0}, {1.0, 0.3}});
    two->pointsChanged();
    EXPECT_EQ(two->getPoint(1)->y, 0.3);
    EXPECT_EQ(two->getExponent(), 0.0);
}

TEST(MInterpolatorTest, PointsChangedResetsAndAnnounces) {
    IntCounting<MLinearInterpolator> linear;
    linear.appendPoint(MPoint(0.0, 0.0));
    linear.pointsChanged();
    EXPECT_EQ(linear.changes, 1);
    IntCounting<MStepInterpolator> step;
    step.update();
    EXPECT_EQ(step.changes, 1);
    IntCounting<MConstantInterpolator> constant;
    constant.pointsChanged();
    EXPECT_EQ(constant.changes, 1);
    // Editing alone announces nothing.
    linear.addPoint(1.0, 1.0);
    linear.setXRange(0.0, 4.0);
    linear.offsetY(1.0);
    EXPECT_EQ(linear.changes, 1);
}

// --- frame ---

TEST(MInterpolatorTest, SetXRangeRescalesPointsOnce) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {0.25, 0.5}, {1.0, 1.0}});
    EXPECT_TRUE(curve->setXRange(0.0, 2.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 0.0}, {0.5, 0.5}, {2.0, 1.0}}));
    EXPECT_FALSE(curve->setXRange(0.0, 2.0));
    EXPECT_TRUE(curve->setXRange(10.0, 11.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{10.0, 0.0}, {10.25, 0.5}, {11.0, 1.0}}));
    EXPECT_EQ(curve->getXMin(), 10.0);
    EXPECT_EQ(curve->getXMax(), 11.0);
    EXPECT_TRUE(curve->setYRange(1.0, -1.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{10.0, 1.0}, {10.25, 0.0}, {11.0, -1.0}}));
}

TEST(MInterpolatorTest, DegenerateFramesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* label;
        double a;
        double b;
    };
    const Row rows[] = {
        {"empty new frame", 3.0, 3.0},
        {"not a number", 0.0, nan},
        {"infinite", -inf, 1.0},
        {"width overflows", -DBL_MAX, DBL_MAX},
    };
    const XY start = {{0.0, 0.0}, {1.0, 1.0}};
    for (const Row& row : rows) {
        auto curve = intCurve<MLinearInterpolator>(start);
        EXPECT_FALSE(curve->setXRange(row.a, row.b)) << row.label;
        EXPECT_FALSE(curve->setYRange(row.a, row.b)) << row.label;
        EXPECT_EQ(intPointsOf(*curve), start) << row.label;
        EXPECT_EQ(curve->getXMax(), 1.0) << row.label;
    }
    // An old frame of width 0 cannot be rescaled.
    auto single = intCurve<MLinearInterpolator>({{5.0, 5.0}});
    single->recomputeBounds();
    EXPECT_FALSE(single->setXRange(0.0, 1.0));
    EXPECT_EQ(single->getPoint(0)->x, 5.0);
}

TEST(MInterpolatorTest, RangeHelpersReportAnyChange) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 1.0}});
    EXPECT_TRUE(curve->setRange(0.0, 1.0, 0.0, 4.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 0.0}, {1.0, 4.0}}));
    EXPECT_FALSE(curve->setRange(0.0, 1.0, 0.0, 4.0));
    EXPECT_TRUE(curve->setXLength(3.0));
    EXPECT_EQ(curve->getXMax(), 3.0);
    EXPECT_FALSE(curve->setLengths(3.0, 4.0));
    EXPECT_TRUE(curve->setLengths(3.0, 2.0));
    EXPECT_EQ(curve->getYMax(), 2.0);
    EXPECT_TRUE(curve->setYLength(8.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 0.0}, {3.0, 8.0}}));
    auto other = intCurve<MStepInterpolator>({});
    EXPECT_TRUE(other->setRanges(-1.0, 1.0, 2.0, 3.0));
    EXPECT_TRUE(curve->setRangesFrom(other.get()));
    EXPECT_EQ(intPointsOf(*curve), (XY{{-1.0, 2.0}, {1.0, 3.0}}));
    EXPECT_FALSE(curve->setRangesFrom(nullptr));
}

TEST(MInterpolatorTest, OffsetsMovePointsNotTheFrame) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 1.0}});
    EXPECT_TRUE(curve->offsetX(0.5));
    EXPECT_TRUE(curve->offsetY(-2.0));
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.5, -2.0}, {1.5, -1.0}}));
    EXPECT_EQ(curve->getXMin(), 0.0);
    EXPECT_EQ(curve->getXMax(), 1.0);
    EXPECT_EQ(curve->getYMax(), 1.0);
}

TEST(MInterpolatorTest, ComputeBoundsTakesTheExtremes) {
    auto curve = intCurve<MLinearInterpolator>({{2.0, -1.0}, {-3.0, 4.0}, {7.0, 0.5}});
    curve->computeBounds();
    EXPECT_EQ(curve->getXMin(), -3.0);
    EXPECT_EQ(curve->getXMax(), 7.0);
    EXPECT_EQ(curve->getYMin(), -1.0);
    EXPECT_EQ(curve->getYMax(), 4.0);
    auto empty = intCurve<MLinearInterpolator>({});
    empty->recomputeBounds();
    EXPECT_EQ(empty->getXMin(), DBL_MAX);
    EXPECT_EQ(empty->getYMin(), DBL_MAX);
    EXPECT_EQ(empty->getXMax(), -DBL_MAX);
    EXPECT_EQ(empty->getYMax(), -DBL_MAX);
}

TEST(MInterpolatorTest, InvertYMirrorsInsideTheFrame) {
    auto curve = intCurve<MLinearInterpolator>({{0.0, 0.25}, {1.0, 1.5}});
    ASSERT_TRUE(curve->setYRange(0.0, 2.0));  // points become 0.5 and 3.0
    curve->invertY();
    EXPECT_EQ(intPointsOf(*curve), (XY{{0.0, 1.5}, {1.0, -1.0}}));
    auto single = intCurve<MLinearInterpolator>({{0.0, 0.25}});
    single->invertY();
    EXPECT_EQ(single->getPoint(0)->y, 0.25);
}

// --- equality and clones ---

TEST(MInterpolatorTest, EqualityNeedsTheSameKindAndNearPoints) {
    const XY points = {{0.0, 0.0}, {0.5, 0.3}, {1.0, 1.0}};
    auto linear = intCurve<MLinearInterpolator>(points);
    auto step = intCurve<MStepInterpolator>(points);
    EXPECT_FALSE(linear->isEqual(step.get()));
    EXPECT_FALSE(step->isEqual(linear.get()));
    auto power = intCurve<MPowerInterpolator>(points);
    auto equalPower = intCurve<MEqualPowerInterpolator>(points);
    EXPECT_FALSE(power->isEqual(equalPower.get()));
    EXPECT_FALSE(linear->isEqual(nullptr));

    // Frame 0..10 in x and 0..100 in y: tolerances 1e-9 and 1e-8.
    ASSERT_TRUE(linear->setRanges(0.0, 10.0, 0.0, 100.0));
    struct Row {
        const char* label;
        double dx;
        double dy;
        bool equal;
    };
    const Row rows[] = {
        {"identical", 0.0, 0.0, true},
        {"inside both", 0.9e-9, 0.9e-8, true},
        {"x too far", 1.1e-9, 0.0, false},
        {"y too far", 0.0, 1.1e-8, false},
    };
    for (const Row& row : rows) {
        auto other = intCurve<MLinearInterpolator>(intPointsOf(*linear));
        other->getPoint(1)->x += row.dx;
        other->getPoint(1)->y += row.dy;
        EXPECT_EQ(linear->isEqual(other.get()), row.equal) << row.label;
    }
    auto shorter = intCurve<MLinearInterpolator>(intPointsOf(*linear));
    shorter->removePoint(2);
    EXPECT_FALSE(linear->isEqual(shorter.get()));
    // The frame itself is not compared.
    auto sameFrame = intCurve<MLinearInterpolator>(intPointsOf(*linear));
    EXPECT_TRUE(linear->isEqual(sameFrame.get()));
}

TEST(MInterpolatorTest, CloneIsIndependentAndKeepsTheKind) {
    auto power = intCurve<MPowerInterpolator>({{0.0, 1.0}, {0.5, 0.25}, {1.0, 0.0}});
    ASSERT_TRUE(power->setXRange(0.0, 2.0));
    power->pointsChanged();
    CmRef<CmObject> copy(power->clone());
    ASSERT_STREQ(copy->getClassName(), "MPowerInterpolator");
    auto* clone = static_cast<MPowerInterpolator*>(copy.get());
    EXPECT_TRUE(clone->isEqual(power.get()));
    EXPECT_EQ(clone->getXMax(), 2.0);
    EXPECT_EQ(clone->getExponent(), power->getExponent());
    EXPECT_TRUE(clone->isFalling());
    EXPECT_DOUBLE_EQ(clone->getValue(0.5), power->getValue(0.5));
    clone->getPoint(0)->x = -5.0;
    clone->addPoint(3.0, 3.0);
    EXPECT_EQ(power->getPoint(0)->x, 0.0);
    EXPECT_EQ(power->getPointCount(), 3);

    MConstantInterpolator constant(0.75);
    CmRef<CmObject> constantCopy(constant.clone());
    EXPECT_EQ(static_cast<MInterpolator*>(constantCopy.get())->getValue(0.0), 0.75);
    EXPECT_STREQ(constantCopy->getClassName(), "MConstantInterpolator");
}

// --- stored forms ---

TEST(MInterpolatorTest, BinaryFormLayout) {
    auto curve = intCurve<MStepInterpolator>({{0.5, 2.0}, {0.25, -1.0}});
    const std::vector<std::uint8_t> bytes = intOwnForm(*curve, 0);
    std::vector<std::uint8_t> expected;
    intPutLE32(expected, 2);
    for (double value : {0.5, 2.0, 0.25, -1.0, 0.0, 1.0, 0.0, 1.0})
        intPutLEDouble(expected, value);
    EXPECT_EQ(bytes, expected);
    // Read back in stored order, unsorted.
    MStepInterpolator read;
    read.addPoint(9.0, 9.0);
    ASSERT_TRUE(intReadOwnForm(read, bytes));
    EXPECT_EQ(intPointsOf(read), (XY{{0.5, 2.0}, {0.25, -1.0}}));
}

TEST(MInterpolatorTest, BinaryRoundTripKeepsKindPointsAndFrame) {
    for (std::int16_t order : {0, 1}) {
        auto curve = intCurve<MPowerInterpolator>({{0.0, 0.0}, {0.25, 0.5}, {1.0, 1.0}});
        ASSERT_TRUE(curve->setRanges(0.0, 4.0, 0.0, 1.0));
        curve->pointsChanged();
        CmRef<CmObject> read = TestSupport::objectRoundTrip(curve.get(), order, "MInterpolator");
        ASSERT_TRUE(read);
        ASSERT_STREQ(read->getClassName(), "MPowerInterpolator");
        auto* again = static_cast<MPowerInterpolator*>(read.get());
        EXPECT_EQ(intPointsOf(*again), intPointsOf(*curve));
        EXPECT_EQ(again->getXMax(), 4.0);
        // The read fitted the curve.
        EXPECT_NEAR(again->getExponent(), curve->getExponent(), 1e-15);
        EXPECT_NEAR(again->getExponent(), 0.5, 1e-12);
        EXPECT_DOUBLE_EQ(again->getValue(1.5), curve->getValue(1.5));
    }
}

TEST(MInterpolatorTest, BrokenBinaryFormsLeaveTheCurveAlone) {
    auto stored = intCurve<MLinearInterpolator>({{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}});
    const std::vector<std::uint8_t> whole = intOwnForm(*stored, 0);
    struct Row {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"empty", {}});
    rows.push_back({"count cut", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 3)});
    rows.push_back(
        {"inside a point", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20)});
    rows.push_back({"frame cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)});
    rows.push_back(
        {"frame missing", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 4 + 48)});
    std::vector<std::uint8_t> negative;
    intPutLE32(negative, 0xFFFFFFFFu);
    rows.push_back({"negative count", negative});
    std::vector<std::uint8_t> huge;
    intPutLE32(huge, 0x7FFFFFFFu);
    for (int i = 0; i < 6; ++i)
        intPutLEDouble(huge, 1.0);
    rows.push_back({"count beyond the bytes", huge});
    for (const Row& row : rows) {
        auto curve = intCurve<MLinearInterpolator>({{5.0, 5.0}});
        std::int32_t error = 0;
        EXPECT_FALSE(intReadOwnForm(*curve, row.bytes, &error)) << row.label;
        EXPECT_NE(error, kArchiveOk) << row.label;
        EXPECT_EQ(intPointsOf(*curve), (XY{{5.0, 5.0}})) << row.label;
        EXPECT_EQ(curve->getXMax(), 1.0) << row.label;
    }
}

TEST(MInterpolatorTest, ClaimedCountOnAStreamOfUnknownLengthCostsOnlyItsBytes) {
    std::vector<std::uint8_t> bytes;
    intPutLE32(bytes, 0x7FFFFFF0u);
    for (int i = 0; i < 10; ++i)
        intPutLEDouble(bytes, i);
    const TestSupport::PackedBytes packed =
        TestSupport::compressedBytes(bytes.data(), bytes.size());
    TestSupport::expectWithinAllocationCap([&packed] {
        CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
        FBinaryObjectArchive reader(stream.get(), false);
        MLinearInterpolator curve;
        return !curve.readBinary(reader) && curve.getPointCount() == 0;
    });
}

TEST(MInterpolatorTest, AttributeRoundTripThroughADocumentReproducesValues) {
    auto curve =
        intCurve<MLinearInterpolator>({{0.0, 0.1}, {0.3, 0.9}, {0.7, 0.2}, {1.0, 1.0 / 3.0}});
    ASSERT_TRUE(curve->setRanges(0.0, 1000.0, -1.0, 1.0));
    curve->pointsChanged();
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(curve->storeAttributes(*tree));
    EXPECT_EQ(tree->getQueueCount("Points"), 4);
    CmRef<FAttributes> read = attributesThroughDocument(*tree, "Curve");
    ASSERT_TRUE(read);
    MLinearInterpolator restored;
    ASSERT_TRUE(restored.restoreAttributes(*read));
    restored.pointsChanged();
    EXPECT_EQ(intPointsOf(restored), intPointsOf(*curve));
    EXPECT_EQ(restored.getXMax(), 1000.0);
    EXPECT_EQ(restored.getYMin(), -1.0);
    for (double x = -50.0; x <= 1050.0; x += 12.5)
        EXPECT_EQ(restored.getValue(x), curve->getValue(x));
}

TEST(MInterpolatorTest, RestoreAppendsAndSkipsBrokenMembers) {
    CmRef<FAttributes> tree(new FAttributes);
    MPoint first(2.0, 1.0);
    MPoint second(1.0, 0.5);
    ASSERT_TRUE(tree->queueMember("Points", &first, false));
    CmRef<FAttributes> noY(new FAttributes);
    noY->setFloat("X", 7.0);
    ASSERT_TRUE(tree->queueSubAttributes("Points", noY.detach()));
    ASSERT_TRUE(tree->queueMember("Points", &second, false));
    tree->setFloat("XMax", 4.0);
    MStepInterpolator curve;
    curve.addPoint(0.0, 0.0);
    EXPECT_TRUE(curve.restoreAttributes(*tree));
    // Appended after what was there, in stored order, without sorting.
    EXPECT_EQ(intPointsOf(curve), (XY{{0.0, 0.0}, {2.0, 1.0}, {1.0, 0.5}}));
    EXPECT_EQ(curve.getXMax(), 4.0);
    EXPECT_EQ(curve.getXMin(), 0.0);  // absent: unchanged
    EXPECT_EQ(curve.getYMax(), 1.0);
    // A second restore reads the queue from its start again.
    MStepInterpolator twice;
    EXPECT_TRUE(twice.restoreAttributes(*tree));
    EXPECT_EQ(twice.getPointCount(), 2);
}
