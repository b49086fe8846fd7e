#include "vizo/source/transport/tgtransport.h"

#include <gtest/gtest.h>

#include "tests/vizo/source/project/faketransport.h"

namespace {

TEST(TGTransport, WithoutTransportCallersGetTheNeutralAnswers) {
    ASSERT_EQ(TGTransport::get(), nullptr);
    EXPECT_EQ(TGTransport::currentPosition(), 0.0);
    EXPECT_FALSE(TGTransport::cycleActive());
    EXPECT_EQ(TGTransport::currentState(), TGTransport::kStopped);
    EXPECT_EQ(TGTransport::currentRunMode(), 0);
    EXPECT_EQ(TGTransport::toPpq(2.5), 2.5);
    EXPECT_EQ(TGTransport::fromPpq(2.5), 2.5);
    EXPECT_EQ(TGTransport::runningTime(7.25), 7.25);
}

TEST(TGTransport, ScopedInstallsNestAndRestoreTheOuterTransport) {
    {
        FakeTransportScope outer;
        outer->position = 3.0;
        outer->cycle = true;
        EXPECT_EQ(TGTransport::get(), &*outer);
        {
            FakeTransportScope inner;
            inner->ticksPerSecond = 480.0;
            EXPECT_EQ(TGTransport::get(), &*inner);
            EXPECT_EQ(TGTransport::toPpq(2.0), 960.0);
            EXPECT_EQ(TGTransport::currentPosition(), 0.0);
        }
        EXPECT_EQ(TGTransport::get(), &*outer);
        EXPECT_EQ(TGTransport::currentPosition(), 3.0);
        EXPECT_TRUE(TGTransport::cycleActive());
        EXPECT_EQ(TGTransport::toPpq(2.0), 1920.0);
    }
    EXPECT_EQ(TGTransport::get(), nullptr);
}

TEST(TGTransport, FakeMusicalDomainConvertsAtTheFakeTempo) {
    FakeTransportScope transport;
    transport->ticksPerSecond = 480.0;
    const TTimeDomain musical = TGTransport::get()->getMusicalDomain();
    ASSERT_TRUE(musical.isMusical());
    EXPECT_DOUBLE_EQ(TTimeDomain::convert(TTimeDomain(), musical, 2.0), 960.0);
    EXPECT_DOUBLE_EQ(TTimeDomain::convert(musical, TTimeDomain(), 1920.0), 4.0);
}

}  // namespace
