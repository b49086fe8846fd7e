#include "vizo/source/timeedit/twarpcontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "vizo/source/transport/tlocaltempotrack.h"

using Krelthorn::int32;

namespace {

// Adds `shift` forwards and takes it off backwards; counts the attach calls and keeps
// the origin the context had at the last one.
class ShiftWarpScale : public TWarpScale {
public:
    explicit ShiftWarpScale(double amount) : shift(amount) {}
    CmObject* clone() const override { return new ShiftWarpScale(*this); }

    double forward(double x, TWarpContext&) override { return x + shift; }
    double backward(double x, TWarpContext&) override { return x - shift; }
    void attach(TWarpContext& context) override {
        ++attaches;
        seenOrigin = context.getOrigin().getValue();
        seenDomainType = context.getDomain().getType();
    }

    double shift;
    int attaches = 0;
    double seenOrigin = -1.0;
    int32 seenDomainType = -1;
};

const TTimeDomain kSeconds;
const TTimeDomain kSamples44k(TTimeDomain::kSamples, 44100.0);

// 120 beats a minute up to 4 s (3840 ticks), then 60: where a conversion happens
// matters, so a conversion that forgets the origin lands elsewhere.
CmRef<TLocalTempoTrack> twcChangingTempo() {
    CmRef<TLocalTempoTrack> track(new TLocalTempoTrack);
    track->addPoint(new TTempoTab(0.5f, 0.0, 0.0, TTempoTab::kStep));
    track->addPoint(new TTempoTab(1.0f, 4.0, 3840.0, TTempoTab::kStep));
    return track;
}

}  // namespace

TEST(TWarpContext, EmptyContextPassesPositionsThrough) {
    TWarpContext context;
    EXPECT_EQ(context.getScaleCount(), 0);
    EXPECT_EQ(context.getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(context.getOrigin().getValue(), 0.0);
    EXPECT_EQ(context.getScale(0), nullptr);
    for (double x : {-3.5, 0.0, 1.25, 1e9}) {
        EXPECT_EQ(context.forward(x), x);
        EXPECT_EQ(context.backward(x), x);
    }
}

TEST(TWarpContext, ConstructorAddsAndAttachesTheFirstScale) {
    CmRef<ShiftWarpScale> scale(new ShiftWarpScale(1.0));
    TWarpContext context(scale.get());
    ASSERT_EQ(context.getScaleCount(), 1);
    EXPECT_EQ(context.getScale(0), scale.get());
    EXPECT_EQ(scale->attaches, 1);
    EXPECT_EQ(scale->getRefCount(), 2);
}

TEST(TWarpContext, ForwardRunsTheChainInOrderAndBackwardInReverse) {
    CmRef<ShiftWarpScale> shift(new ShiftWarpScale(10.0));
    CmRef<PWarpFactor> twice(new PWarpFactor(2.0));
    TWarpContext context;
    context.addScale(shift.get());
    context.addScale(twice.get());
    // (x + 10) x 2, not x x 2 + 10.
    EXPECT_DOUBLE_EQ(context.forward(1.0), 22.0);
    // y / 2 - 10, not (y - 10) / 2.
    EXPECT_DOUBLE_EQ(context.backward(22.0), 1.0);
    EXPECT_EQ(context.getScale(0), shift.get());
    EXPECT_EQ(context.getScale(1), twice.get());
    EXPECT_EQ(context.getScale(2), nullptr);
    EXPECT_EQ(context.getScale(-1), nullptr);
}

TEST(TWarpContext, AddingANullScaleDoesNothing) {
    TWarpContext context(nullptr);
    context.addScale(nullptr);
    EXPECT_EQ(context.getScaleCount(), 0);
}

TEST(TWarpContext, RemoveScaleReleasesTheContextsReference) {
    CmRef<ShiftWarpScale> first(new ShiftWarpScale(1.0));
    CmRef<ShiftWarpScale> second(new ShiftWarpScale(100.0));
    TWarpContext context;
    context.addScale(first.get());
    context.addScale(second.get());
    EXPECT_EQ(first->getRefCount(), 2);

    EXPECT_TRUE(context.removeScale(first.get()));
    EXPECT_EQ(first->getRefCount(), 1);
    ASSERT_EQ(context.getScaleCount(), 1);
    EXPECT_EQ(context.getScale(0), second.get());
    EXPECT_DOUBLE_EQ(context.forward(0.0), 100.0);

    EXPECT_FALSE(context.removeScale(first.get()));
    EXPECT_FALSE(context.removeScale(nullptr));
    EXPECT_EQ(context.getScaleCount(), 1);
}

TEST(TWarpContext, DestroyingTheContextReleasesEveryScale) {
    CmRef<ShiftWarpScale> scale(new ShiftWarpScale(1.0));
    {
        TWarpContext context(scale.get());
        context.addScale(scale.get());  // the same scale twice holds two references
        EXPECT_EQ(scale->getRefCount(), 3);
    }
    EXPECT_EQ(scale->getRefCount(), 1);
}

TEST(TWarpContext, DomainAndOriginChangesAttachEveryScaleAgain) {
    CmRef<ShiftWarpScale> first(new ShiftWarpScale(1.0));
    CmRef<ShiftWarpScale> second(new ShiftWarpScale(2.0));
    TWarpContext context(first.get());
    context.addScale(second.get());
    EXPECT_EQ(first->attaches, 1);
    EXPECT_EQ(second->attaches, 1);

    context.setDomain(kSamples44k);
    EXPECT_EQ(first->attaches, 2);
    EXPECT_EQ(second->attaches, 2);
    EXPECT_EQ(second->seenDomainType, TTimeDomain::kSamples);

    context.setOrigin(TTime(kSeconds, 1.5));
    EXPECT_EQ(first->attaches, 3);
    EXPECT_EQ(second->attaches, 3);
    EXPECT_DOUBLE_EQ(second->seenOrigin, 1.5);
}

TEST(TWarpContext, OriginIsConvertedIntoItsOwnDomain) {
    TWarpContext context;
    context.setOrigin(TTime(kSamples44k, 88200.0));
    EXPECT_EQ(context.getOrigin().getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_DOUBLE_EQ(context.getOrigin().getValue(), 2.0);
    // The context's domain does not change the origin's.
    context.setDomain(kSamples44k);
    EXPECT_DOUBLE_EQ(context.getOrigin().getValue(), 2.0);
}

TEST(TWarpContext, ConversionBetweenEqualDomainsKeepsTheValueEvenWithAnOrigin) {
    TWarpContext context;
    context.setDomain(kSamples44k);
    context.setOrigin(TTime(kSeconds, 3.0));
    EXPECT_EQ(context.convertIntoContext(12345.0, TTimeDomain(TTimeDomain::kSamples, 44100.0)),
              12345.0);
    EXPECT_EQ(context.convertOutOfContext(-7.0, kSamples44k), -7.0);
}

TEST(TWarpContext, LinearConversionsWithAndWithoutOrigin) {
    TWarpContext context;
    context.setDomain(kSamples44k);
    EXPECT_DOUBLE_EQ(context.convertIntoContext(0.5, kSeconds), 22050.0);
    EXPECT_DOUBLE_EQ(context.convertOutOfContext(22050.0, kSeconds), 0.5);
    // Between linear domains the origin cancels out.
    context.setOrigin(TTime(kSeconds, 10.0));
    EXPECT_DOUBLE_EQ(context.convertIntoContext(0.5, kSeconds), 22050.0);
    EXPECT_DOUBLE_EQ(context.convertOutOfContext(22050.0, kSeconds), 0.5);
}

TEST(TWarpContext, MusicalConversionHappensAtTheAbsolutePosition) {
    CmRef<TLocalTempoTrack> tempo = twcChangingTempo();
    const TTimeDomain musical(tempo.get(), nullptr);
    TWarpContext context;

    // Origin 0: no shift, 5 s are 4320 ticks from the start.
    EXPECT_DOUBLE_EQ(context.convertOutOfContext(5.0, musical), 4320.0);

    // Origin 3 s (2880 ticks): 2 s after it end at 5 s = 4320 ticks, 1440 after the
    // origin. Converted without the origin 2 s would be 1920 ticks.
    context.setOrigin(TTime(kSeconds, 3.0));
    EXPECT_DOUBLE_EQ(context.convertOutOfContext(2.0, musical), 1440.0);
    EXPECT_DOUBLE_EQ(context.convertIntoContext(1440.0, musical), 2.0);
}

TEST(PDisplayWarpScale, StepsOfALinearDomain) {
    CmRef<PDisplayWarpScale> pixels(new PDisplayWarpScale(kSamples44k, 100.0));
    TWarpContext context(pixels.get());  // material in seconds
    EXPECT_DOUBLE_EQ(context.forward(1.0), 441.0);
    EXPECT_DOUBLE_EQ(context.backward(441.0), 1.0);
    context.setOrigin(TTime(kSeconds, 2.0));
    EXPECT_DOUBLE_EQ(context.forward(1.0), 441.0);
    EXPECT_DOUBLE_EQ(context.backward(-441.0), -1.0);
}

TEST(PDisplayWarpScale, MusicalStepsCountFromTheOriginWithTheTempoThere) {
    CmRef<TLocalTempoTrack> tempo = twcChangingTempo();
    const TTimeDomain musical(tempo.get(), nullptr);
    CmRef<PDisplayWarpScale> steps(new PDisplayWarpScale(musical, 10.0));
    TWarpContext context(steps.get());
    context.setOrigin(TTime(kSeconds, 3.0));
    EXPECT_DOUBLE_EQ(steps->getOriginInContext(), 3.0);
    EXPECT_DOUBLE_EQ(steps->getOriginInDomain(), 2880.0);
    // 3 s + 2 s = 5 s = 4320 ticks; 1440 ticks after the origin are 144 steps.
    EXPECT_DOUBLE_EQ(context.forward(2.0), 144.0);
    EXPECT_DOUBLE_EQ(context.backward(144.0), 2.0);
}

TEST(PDisplayWarpScale, AttachFollowsOriginAndDomainChanges) {
    CmRef<PDisplayWarpScale> pixels(new PDisplayWarpScale(kSamples44k, 10.0));
    TWarpContext context(pixels.get());
    EXPECT_EQ(pixels->getOriginInContext(), 0.0);
    EXPECT_EQ(pixels->getOriginInDomain(), 0.0);

    context.setOrigin(TTime(kSeconds, 2.0));
    EXPECT_DOUBLE_EQ(pixels->getOriginInContext(), 2.0);
    EXPECT_DOUBLE_EQ(pixels->getOriginInDomain(), 88200.0);

    context.setDomain(TTimeDomain(TTimeDomain::kSamples, 1000.0));
    EXPECT_DOUBLE_EQ(pixels->getOriginInContext(), 2000.0);
    EXPECT_DOUBLE_EQ(pixels->getOriginInDomain(), 88200.0);
    // 1000 context units (1 s) after the origin: 44100 samples, 4410 steps.
    EXPECT_DOUBLE_EQ(context.forward(1000.0), 4410.0);
}

TEST(PDisplayWarpScale, ZeroUnitsPerStepPassesThrough) {
    CmRef<PDisplayWarpScale> flat(new PDisplayWarpScale(kSamples44k, 0.0));
    TWarpContext context(flat.get());
    context.setOrigin(TTime(kSeconds, 1.0));
    EXPECT_EQ(context.forward(3.25), 3.25);
    EXPECT_EQ(context.backward(3.25), 3.25);
    PDisplayWarpScale made;
    EXPECT_EQ(made.getUnitsPerStep(), 0.0);
    EXPECT_EQ(made.forward(7.0, context), 7.0);
}

TEST(PWarpFactor, StretchesDurationsInSeconds) {
    struct Row {
        const char* label;
        double factor;
        double x;
        double expected;
    };
    const Row rows[] = {
        {"double", 2.0, 3.0, 6.0},
        {"half", 0.5, 3.0, 1.5},
        {"negative position", 1.5, -2.0, -3.0},
        {"zero passes through", 0.0, 3.0, 3.0},
    };
    for (const Row& row : rows) {
        CmRef<PWarpFactor> factor(new PWarpFactor(row.factor));
        TWarpContext context(factor.get());
        EXPECT_DOUBLE_EQ(context.forward(row.x), row.expected) << row.label;
        EXPECT_DOUBLE_EQ(context.backward(row.expected), row.x) << row.label;
    }
}

TEST(PWarpFactor, SampleContextStretchesFrames) {
    CmRef<PWarpFactor> factor(new PWarpFactor(1.5));
    TWarpContext context(factor.get());
    context.setDomain(kSamples44k);
    EXPECT_DOUBLE_EQ(context.forward(44100.0), 66150.0);
    EXPECT_DOUBLE_EQ(context.backward(66150.0), 44100.0);
}

TEST(PWarpFactor, MusicalContextStretchesAroundTheOrigin) {
    CmRef<TLocalTempoTrack> tempo = twcChangingTempo();
    CmRef<PWarpFactor> factor(new PWarpFactor(2.0));
    TWarpContext context(factor.get());
    context.setDomain(TTimeDomain(tempo.get(), nullptr));
    context.setOrigin(TTime(kSeconds, 3.0));
    // 1440 ticks after 2880 end at 5 s: 2 s, doubled 4 s, so 7 s = 5280 ticks, which is
    // 2400 after the origin.
    EXPECT_DOUBLE_EQ(context.forward(1440.0), 2400.0);
    EXPECT_DOUBLE_EQ(context.backward(2400.0), 1440.0);
}

TEST(TWarpContext, BackwardUndoesForwardThroughMixedChains) {
    CmRef<TLocalTempoTrack> tempo = twcChangingTempo();
    const TTimeDomain musical(tempo.get(), nullptr);
    struct Chain {
        const char* label;
        TTimeDomain contextDomain;
        double origin;
        std::vector<CmRef<TWarpScale>> scales;
    };
    std::vector<Chain> chains;
    {
        Chain chain{"samples, factor, pixels", kSamples44k, 0.0, {}};
        chain.scales.emplace_back(new PWarpFactor(1.25));
        chain.scales.emplace_back(new PDisplayWarpScale(kSamples44k, 64.0));
        chains.push_back(std::move(chain));
    }
    {
        Chain chain{"seconds, musical pixels, factor", kSeconds, 2.5, {}};
        chain.scales.emplace_back(new PDisplayWarpScale(musical, 15.0));
        chain.scales.emplace_back(new PWarpFactor(0.8));
        chains.push_back(std::move(chain));
    }
    {
        Chain chain{"musical, two factors, seconds pixels", musical, 1.0, {}};
        chain.scales.emplace_back(new PWarpFactor(3.0));
        chain.scales.emplace_back(new PWarpFactor(0.7));
        chain.scales.emplace_back(new PDisplayWarpScale(kSeconds, 0.01));
        chains.push_back(std::move(chain));
    }
    for (Chain& chain : chains) {
        TWarpContext context;
        context.setDomain(chain.contextDomain);
        for (CmRef<TWarpScale>& scale : chain.scales)
            context.addScale(scale.get());
        context.setOrigin(TTime(kSeconds, chain.origin));
        for (double x : {0.0, 0.3, 1.0, 17.0, 4410.0}) {
            const double y = context.forward(x);
            EXPECT_NEAR(context.backward(y), x, 1e-6 * (1.0 + std::fabs(x)))
                << chain.label << " x=" << x;
        }
    }
}

TEST(TWarpScaleClasses, RecordsCreateAndCloneAsTheirOwn) {
    EXPECT_EQ(TWarpScale::classRecord.create(), nullptr);  // abstract

    CmRef<CmObject> display(createObjectByName("PDisplayWarpScale"));
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->isA("TWarpScale"));
    EXPECT_EQ(std::string(display->getClassName()), "PDisplayWarpScale");

    CmRef<CmObject> factor(createObjectByName("PWarpFactor"));
    ASSERT_TRUE(factor);
    EXPECT_TRUE(factor->isA("TWarpScale"));
    EXPECT_EQ(static_cast<PWarpFactor*>(factor.get())->getFactor(), 0.0);

    CmRef<CmObject> context(createObjectByName("TWarpContext"));
    ASSERT_TRUE(context);
    EXPECT_EQ(static_cast<TWarpContext*>(context.get())->getScaleCount(), 0);
}

TEST(TWarpScaleClasses, ClonesCopyTheMembers) {
    CmRef<PDisplayWarpScale> display(new PDisplayWarpScale(kSamples44k, 32.0));
    CmRef<PWarpFactor> factor(new PWarpFactor(1.75));
    TWarpContext context(display.get());
    context.addScale(factor.get());
    context.setOrigin(TTime(kSeconds, 2.0));

    CmRef<CmObject> displayCopy(display->clone());
    const auto& copied = static_cast<const PDisplayWarpScale&>(*displayCopy);
    EXPECT_EQ(copied.getUnitsPerStep(), 32.0);
    EXPECT_TRUE(copied.getDomain().isSameAs(kSamples44k));
    EXPECT_DOUBLE_EQ(copied.getOriginInDomain(), 88200.0);
    EXPECT_DOUBLE_EQ(copied.getOriginInContext(), 2.0);

    CmRef<CmObject> factorCopy(factor->clone());
    EXPECT_EQ(static_cast<PWarpFactor&>(*factorCopy).getFactor(), 1.75);

    CmRef<CmObject> contextCopy(context.clone());
    auto& copy = static_cast<TWarpContext&>(*contextCopy);
    ASSERT_EQ(copy.getScaleCount(), 2);
    EXPECT_EQ(copy.getScale(0), display.get());  // the scales are shared, with a reference each
    EXPECT_EQ(display->getRefCount(), 3);
    EXPECT_DOUBLE_EQ(copy.getOrigin().getValue(), 2.0);
    EXPECT_DOUBLE_EQ(copy.forward(1.0), context.forward(1.0));
}
