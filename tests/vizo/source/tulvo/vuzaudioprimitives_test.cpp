#include "vizo/source/tulvo/vuzaudioprimitives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Floats = std::vector<float>;

constexpr float kVapNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kVapGuard = -777.0f;

// A buffer of `count` values followed by one guard sample.
Floats vapGuarded(const Floats& values) {
    Floats buffer = values;
    buffer.push_back(kVapGuard);
    return buffer;
}

}  // namespace

TEST(VuzAudioprimitives, FillClearsWithZeroAndAlternatesOtherwise) {
    VuzAudioprimitivesGeneric primitives;
    Floats buffer = vapGuarded({3.0f, -2.0f, 5.0f, 7.0f, 1.0f});
    EXPECT_TRUE(primitives.fill(5, buffer.data(), 0.0f));
    EXPECT_EQ(buffer, vapGuarded(Floats(5, 0.0f)));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(std::signbit(buffer[i])) << i;

    EXPECT_TRUE(primitives.fill(5, buffer.data(), 1e-10f));
    EXPECT_EQ(buffer, vapGuarded({1e-10f, -1e-10f, 1e-10f, -1e-10f, 1e-10f}));

    // Minus zero compares equal to zero and clears too; not-a-number fills.
    EXPECT_TRUE(primitives.fill(2, buffer.data(), -0.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(buffer[0]), 0u);
    EXPECT_TRUE(primitives.fill(2, buffer.data(), kVapNaN));
    EXPECT_TRUE(std::isnan(buffer[0]));
    EXPECT_TRUE(std::isnan(buffer[1]));
}

TEST(VuzAudioprimitives, AntiDenormalOffsetAlternatesAndZeroDoesNothing) {
    VuzAudioprimitivesGeneric primitives;
    Floats buffer = vapGuarded({0.5f, 0.5f, -0.25f});
    EXPECT_TRUE(primitives.addAntiDenormal(3, buffer.data(), 0.0f));
    EXPECT_EQ(buffer, vapGuarded({0.5f, 0.5f, -0.25f}));
    EXPECT_TRUE(primitives.addAntiDenormal(3, buffer.data(), 0.25f));
    EXPECT_EQ(buffer, vapGuarded({0.75f, 0.25f, 0.0f}));
    EXPECT_TRUE(primitives.addAntiDenormal(2, buffer.data(), 0.25f));
    EXPECT_EQ(buffer, vapGuarded({1.0f, 0.0f, 0.0f}));
}

TEST(VuzAudioprimitives, CopyGainPeakAccumulatesTheLargestMagnitudeWritten) {
    struct Case {
        const char* label;
        Floats block;
        float gain;
        float startPeak;
        Floats written;
        float peak;
    };
    const Case cases[] = {
        {"a larger start peak stays", {1.0f, -0.5f}, 1.0f, 2.0f, {1.0f, -0.5f}, 2.0f},
        {"magnitude after the gain", {0.25f, -0.75f}, 2.0f, 0.0f, {0.5f, -1.5f}, 1.5f},
        {"not-a-number never raises it", {kVapNaN, 0.125f}, 1.0f, 0.0f, {kVapNaN, 0.125f}, 0.125f},
        {"no samples", {}, 1.0f, 0.3f, {}, 0.3f},
    };
    VuzAudioprimitivesGeneric primitives;
    for (const Case& item : cases) {
        const auto count = static_cast<std::int32_t>(item.block.size());
        Floats out = vapGuarded(Floats(item.block.size(), 9.0f));
        float peak = item.startPeak;
        EXPECT_TRUE(primitives.copyGainPeak(count, item.block.data(), out.data(), &peak, item.gain))
            << item.label;
        EXPECT_EQ(peak, item.peak) << item.label;
        for (std::size_t i = 0; i < item.written.size(); ++i) {
            if (std::isnan(item.written[i])) EXPECT_TRUE(std::isnan(out[i])) << item.label;
            else EXPECT_EQ(out[i], item.written[i]) << item.label << " " << i;
        }
        EXPECT_EQ(out.back(), kVapGuard) << item.label;
    }

    // Carried across calls until the caller resets it.
    float peak = 0.0f;
    const Floats loud = {0.9f};
    const Floats quiet = {0.1f};
    Floats out(1);
    primitives.copyGainPeak(1, loud.data(), out.data(), &peak, 1.0f);
    primitives.copyGainPeak(1, quiet.data(), out.data(), &peak, 1.0f);
    EXPECT_EQ(peak, 0.9f);
}

TEST(VuzAudioprimitives, CopyGainIsBitExactAtUnityAndMultipliesOtherwise) {
    VuzAudioprimitivesGeneric primitives;
    const Floats source = {std::bit_cast<float>(0x7FA00001u), -0.0f, 0.5f,
                           std::bit_cast<float>(0x00000001u)};
    Floats out(4);
    EXPECT_TRUE(primitives.copyGain(4, source.data(), out.data(), 1.0f));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(source[i]))
            << i;

    const Floats plain = {0.5f, -0.25f, 0.0f};
    Floats inverted = vapGuarded(Floats(3));
    EXPECT_TRUE(primitives.copyGain(3, plain.data(), inverted.data(), -1.0f));
    EXPECT_EQ(inverted, vapGuarded({-0.5f, 0.25f, -0.0f}));

    // A not-a-number gain takes the multiplying path.
    EXPECT_TRUE(primitives.copyGain(1, plain.data(), inverted.data(), kVapNaN));
    EXPECT_TRUE(std::isnan(inverted[0]));

    Floats copied = vapGuarded(Floats(4));
    EXPECT_TRUE(primitives.copy(4, source.data(), copied.data()));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(copied[i]), std::bit_cast<std::uint32_t>(source[i]))
            << i;
    EXPECT_EQ(copied.back(), kVapGuard);
}

TEST(VuzAudioprimitives, ManySourcesAddInSourceOrderThenTheGain) {
    VuzAudioprimitivesGeneric primitives;
    const Floats ones(3, 1.0f);
    const Floats twos(3, 2.0f);
    const Floats threes(3, 3.0f);
    const float* three[] = {ones.data(), twos.data(), threes.data()};
    Floats out = vapGuarded(Floats(3));
    EXPECT_TRUE(primitives.sumGainFromMany(3, three, out.data(), 3, 0.5f));
    EXPECT_EQ(out, vapGuarded({3.0f, 3.0f, 3.0f}));

    // Order shows in single precision: (1e8 + 1) - 1e8 is 0, (1e8 - 1e8) + 1 is 1.
    const Floats big = {1e8f};
    const Floats one = {1.0f};
    const Floats minusBig = {-1e8f};
    const float* bigFirst[] = {big.data(), one.data(), minusBig.data()};
    const float* oneLast[] = {big.data(), minusBig.data(), one.data()};
    float result = -1.0f;
    primitives.sumGainFromMany(1, bigFirst, &result, 3, 1.0f);
    EXPECT_EQ(result, 0.0f);
    primitives.sumGainFromMany(1, oneLast, &result, 3, 1.0f);
    EXPECT_EQ(result, 1.0f);

    // The mixing form adds the old value last.
    float mixed = 5.0f;
    primitives.mixGainFromMany(1, three, &mixed, 3, 0.5f);
    EXPECT_EQ(mixed, 8.0f);

    // More than eight sources.
    std::vector<Floats> sources(11, Floats(2, 0.5f));
    std::vector<const float*> pointers;
    for (const Floats& s : sources) pointers.push_back(s.data());
    Floats sum = vapGuarded(Floats(2, 1.0f));
    EXPECT_TRUE(primitives.mixGainFromMany(2, pointers.data(), sum.data(), 11, 2.0f));
    EXPECT_EQ(sum, vapGuarded({12.0f, 12.0f}));

    // One source at unity gain is a plain copy (bit for bit).
    const Floats odd = {std::bit_cast<float>(0xFFC00001u)};
    const float* single[] = {odd.data()};
    float copied = 0.0f;
    primitives.sumGainFromMany(1, single, &copied, 1, 1.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(copied), 0xFFC00001u);
}

TEST(VuzAudioprimitives, ToManyStoresOneProductInEveryDestination) {
    VuzAudioprimitivesGeneric primitives;
    const Floats source = {0.5f, -1.0f};
    std::vector<Floats> targets(10, vapGuarded({4.0f, 4.0f}));
    std::vector<float*> pointers;
    for (Floats& t : targets) pointers.push_back(t.data());

    EXPECT_TRUE(primitives.copyGainToMany(2, source.data(), pointers.data(), 10, 3.0f));
    for (const Floats& t : targets) EXPECT_EQ(t, vapGuarded({1.5f, -3.0f}));

    EXPECT_TRUE(primitives.mixGainToMany(2, source.data(), pointers.data(), 10, 2.0f));
    for (const Floats& t : targets) EXPECT_EQ(t, vapGuarded({2.5f, -5.0f}));

    // One destination: exactly mixGain.
    Floats viaMany = {0.1f, 0.2f};
    Floats viaOne = viaMany;
    float* onlyOne[] = {viaMany.data()};
    const Floats odd = {0.3f, 0.7f};
    primitives.mixGainToMany(2, odd.data(), onlyOne, 1, 0.9f);
    primitives.mixGain(2, odd.data(), viaOne.data(), 0.9f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(viaMany[0]), std::bit_cast<std::uint32_t>(viaOne[0]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(viaMany[1]), std::bit_cast<std::uint32_t>(viaOne[1]));
    EXPECT_NE(viaOne[0], 0.1f);
}

TEST(VuzAudioprimitives, ThresholdTestLooksForAMagnitudeAboveIt) {
    struct Case {
        const char* label;
        Floats block;
        float threshold;
        bool above;
    };
    const Case cases[] = {
        {"zeros at threshold 0", {0.0f, 0.0f, 0.0f}, 0.0f, false},
        {"a negative sample counts by magnitude", {0.0f, -0.5f, 0.0f}, 0.25f, true},
        {"equal is not above", {0.25f, -0.25f}, 0.25f, false},
        {"not-a-number is not above", {kVapNaN}, 0.0f, false},
        {"no samples", {}, 0.0f, false},
    };
    VuzAudioprimitivesGeneric primitives;
    for (const Case& item : cases)
        EXPECT_EQ(primitives.isAboveThreshold(static_cast<std::int32_t>(item.block.size()),
                                              item.block.data(), item.threshold),
                  item.above)
            << item.label;
}

TEST(VuzAudioprimitives, DelayRingOutputsTheSourceDelayedByThePositionDistance) {
    VuzAudioprimitivesGeneric primitives;
    // Ring of 8, write 5, read 2: a delay of 3 across the ring's end.
    Floats ring = {10, 11, 12, 13, 14, 15, 16, 17};
    const Floats block = {1, 2, 3, 4};
    Floats out = vapGuarded(Floats(4));
    EXPECT_TRUE(primitives.delayRing(4, block.data(), out.data(), ring.data(), 8, 5, 2));
    EXPECT_EQ(out, vapGuarded({12, 13, 14, 1}));
    EXPECT_EQ(ring, (Floats{4, 11, 12, 13, 14, 1, 2, 3}));
}

TEST(VuzAudioprimitives, DelayRingOverManyBlocksIsAPureDelayEvenInPlace) {
    VuzAudioprimitivesGeneric primitives;
    std::mt19937 random(43);
    for (int trial = 0; trial < 40; ++trial) {
        const std::int32_t ringSize = std::uniform_int_distribution<std::int32_t>(2, 40)(random);
        const std::int32_t delay = std::uniform_int_distribution<std::int32_t>(1, ringSize - 1)(random);
        const bool inPlace = trial % 2 == 1;
        Floats ring(static_cast<std::size_t>(ringSize), 0.0f);
        std::int32_t writePos = std::uniform_int_distribution<std::int32_t>(0, ringSize - 1)(random);
        std::int32_t readPos = (writePos - delay + ringSize) % ringSize;
        std::int32_t produced = 0;
        Floats output;
        while (produced < 500) {
            const std::int32_t count = std::uniform_int_distribution<std::int32_t>(1, 90)(random);
            Floats source(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i) source[static_cast<std::size_t>(i)] = static_cast<float>(produced + i + 1);
            Floats separate(static_cast<std::size_t>(count), -1.0f);
            float* target = inPlace ? source.data() : separate.data();
            ASSERT_TRUE(primitives.delayRing(count, source.data(), target, ring.data(), ringSize,
                                             writePos, readPos));
            output.insert(output.end(), target, target + count);
            writePos = (writePos + count) % ringSize;
            readPos = (readPos + count) % ringSize;
            produced += count;
        }
        for (std::int32_t i = 0; i < produced; ++i) {
            const float expected = i < delay ? 0.0f : static_cast<float>(i - delay + 1);
            ASSERT_EQ(output[static_cast<std::size_t>(i)], expected)
                << "ring " << ringSize << " delay " << delay << " in place " << inPlace << " at " << i;
        }
    }
}

TEST(VuzAudioprimitives, WrongArgumentsChangeNothingAndAnswerFalse) {
    VuzAudioprimitivesGeneric primitives;
    Floats ring = {1, 2, 3, 4};
    const Floats source = {5, 6};
    Floats target = {7, 8};
    float* noTargets[] = {target.data(), nullptr};
    const float* noSources[] = {source.data(), nullptr};
    float peak = 0.5f;
    struct Case {
        const char* label;
        bool answer;
    };
    const Case cases[] = {
        {"delay with equal positions",
         primitives.delayRing(2, source.data(), target.data(), ring.data(), 4, 1, 1)},
        {"delay with a write position past the ring",
         primitives.delayRing(2, source.data(), target.data(), ring.data(), 4, 4, 1)},
        {"delay with a negative read position",
         primitives.delayRing(2, source.data(), target.data(), ring.data(), 4, 1, -1)},
        {"delay with a ring of one",
         primitives.delayRing(2, source.data(), target.data(), ring.data(), 1, 0, 0)},
        {"delay without a ring", primitives.delayRing(2, source.data(), target.data(), nullptr, 4, 1, 0)},
        {"copy to many with a null destination",
         primitives.copyGainToMany(2, source.data(), noTargets, 2, 1.0f)},
        {"copy to no destination", primitives.copyGainToMany(2, source.data(), noTargets, 0, 1.0f)},
        {"mix to many without a list", primitives.mixGainToMany(2, source.data(), nullptr, 1, 1.0f)},
        {"sum with a null source", primitives.sumGainFromMany(2, noSources, target.data(), 2, 1.0f)},
        {"mix from no source", primitives.mixGainFromMany(2, noSources, target.data(), 0, 1.0f)},
        {"copy without a source", primitives.copy(2, nullptr, target.data())},
        {"copy with gain without a target", primitives.copyGain(2, source.data(), nullptr, 2.0f)},
        {"mix without a target", primitives.mixGain(2, source.data(), nullptr, 2.0f)},
        {"peak copy without a peak", primitives.copyGainPeak(2, source.data(), target.data(), nullptr, 1.0f)},
        {"fill without a buffer", primitives.fill(2, nullptr, 1.0f)},
        {"offset without a buffer", primitives.addAntiDenormal(2, nullptr, 1.0f)},
        {"threshold without a buffer", primitives.isAboveThreshold(2, nullptr, 0.0f)},
        {"peak copy without a target", primitives.copyGainPeak(2, source.data(), nullptr, &peak, 1.0f)},
    };
    for (const Case& item : cases) EXPECT_FALSE(item.answer) << item.label;
    EXPECT_EQ(ring, (Floats{1, 2, 3, 4}));
    EXPECT_EQ(target, (Floats{7, 8}));
    EXPECT_EQ(peak, 0.5f);

    // Nothing to do is done, whatever the other arguments.
    EXPECT_TRUE(primitives.delayRing(0, nullptr, nullptr, nullptr, 0, 0, 0));
    EXPECT_TRUE(primitives.fill(-4, nullptr, 1.0f));
    EXPECT_TRUE(primitives.sumGainFromMany(0, nullptr, nullptr, 0, 1.0f));
}

TEST(VuzAudioprimitivesModule, ProgramWideObjectIsThePortableOne) {
    VuzAudioprimitives& module = getAudioPrimitives();
    EXPECT_EQ(&module, &getAudioPrimitives());
    EXPECT_NE(dynamic_cast<VuzAudioprimitivesGeneric*>(&module), nullptr);
    EXPECT_EQ(module.getDescriptionId(), 0);
    EXPECT_EQ(module.getReservedValue(), 0);
}
