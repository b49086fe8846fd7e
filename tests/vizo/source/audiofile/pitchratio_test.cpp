#include "vizo/source/audiofile/pitchratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Distance in units in the last place between two positive doubles.
std::int64_t ulpsBetween(double a, double b) {
    std::int64_t ia = 0;
    std::int64_t ib = 0;
    static_assert(sizeof(double) == sizeof(std::int64_t));
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

}  // namespace

TEST(PitchRatio, NoIntervalIsExactlyOne) {
    EXPECT_EQ(semitonesToRatio(0), 1.0);
    EXPECT_EQ(centsToRatio(0), 1.0);
    EXPECT_EQ(pitchRatio(0, 0), 1.0);
}

TEST(PitchRatio, OctavesAndTheirCentsComeCloseToPowersOfTwo) {
    EXPECT_LE(ulpsBetween(pitchRatio(12, 0), 2.0), 4);
    EXPECT_LE(ulpsBetween(semitonesToRatio(-12), 0.5), 4);
    // 1200 single rounding errors add up to more than a few units.
    EXPECT_NEAR(centsToRatio(1200), 2.0, 1e-13);
    EXPECT_NEAR(centsToRatio(-1200), 0.5, 1e-13);
}

TEST(PitchRatio, StepsAreMultipliedOneByOneInRunsOfEight) {
    // Golden values of the fixed multiplication order: one semitone down, then 100 cents up
    // (12 runs of eight and four single steps); and the mirror image.
    EXPECT_EQ(pitchRatio(-1, 100), 0.9999999999999988);
    EXPECT_EQ(pitchRatio(1, -100), 1.0000000000000013);
    EXPECT_NE(pitchRatio(-1, 100), 1.0);
}

TEST(PitchRatio, HugeIntervalsEndAtOnceWithTheProductTheStepsWouldReach) {
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    EXPECT_TRUE(std::isinf(semitonesToRatio(kMost)));
    EXPECT_TRUE(std::isinf(centsToRatio(kMost)));
    // Going down the product sinks to a tiny number that each further step rounds back to
    // itself: positive, far below any audible ratio, and the same as after fewer steps.
    for (std::int32_t steps : {kLeast, kLeast + 1, -10000000}) {
        const double semitones = semitonesToRatio(steps);
        const double cents = centsToRatio(steps);
        EXPECT_GT(semitones, 0.0) << steps;
        EXPECT_LT(semitones, 1e-300) << steps;
        EXPECT_GT(cents, 0.0) << steps;
        EXPECT_LT(cents, 1e-300) << steps;
    }
    EXPECT_EQ(semitonesToRatio(kLeast), semitonesToRatio(-100000));
    EXPECT_EQ(centsToRatio(kLeast), centsToRatio(-10000000));
}

TEST(PitchRatio, RatiosRoundToTheNearestSemitoneAndTheCentsLeftOver) {
    struct Case {
        double ratio;
        std::int32_t semitones;
        std::int32_t cents;
    };
    const double up = 1.0297315471796478;    // midpoint of 1 and one semitone up
    const double down = 0.9719371563408468;  // midpoint of 1 and one semitone down
    const Case cases[] = {
        {1.5, 7, 2},  // a fifth is 702 cents
        {1.0, 0, 0},
        {2.0, 12, 0},
        {0.5, -12, 0},
        // Exactly on a midpoint stays; the cents are then counted from 1 with their own
        // arithmetic midpoints.
        {up, 0, 51},
        {std::nextafter(up, 2.0), 1, -49},
        {std::nextafter(down, 0.0), -1, 51},
        {1e300, 11959, -6},
        // The extremes of the numbers the loops take still end.
        {std::numeric_limits<double>::min(), -12264, 0},
        {std::numeric_limits<double>::max(), 12288, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ratioToSemitones(c.ratio), c.semitones) << c.ratio;
        EXPECT_EQ(ratioToCents(c.ratio), c.cents) << c.ratio;
    }
}

TEST(PitchRatio, CentsComeBackFromEveryIntervalWithinHalfASemitone) {
    for (std::int32_t semitones = -48; semitones <= 48; ++semitones) {
        for (std::int32_t cents = -49; cents <= 49; ++cents) {
            const double ratio = semitonesToRatio(semitones) * centsToRatio(cents);
            ASSERT_EQ(ratioToCents(ratio), cents) << semitones << " " << cents;
            ASSERT_EQ(ratioToSemitones(ratio), semitones) << semitones << " " << cents;
        }
    }
}

TEST(PitchRatio, RatiosThatAreNotPositiveNormalNumbersGiveZeroAtOnce) {
    const double bad[] = {0.0, -0.0, -1.5, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          // A step up rounds the smallest numbers back to themselves.
                          std::numeric_limits<double>::denorm_min(),
                          8 * std::numeric_limits<double>::denorm_min()};
    for (double ratio : bad) {
        EXPECT_EQ(ratioToSemitones(ratio), 0) << ratio;
        EXPECT_EQ(ratioToCents(ratio), 0) << ratio;
    }
}
