#include "frame/source/gui/deferredregistrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> deferredLog;

void deferredFirst() { deferredLog.push_back("first"); }
void deferredSecond() { deferredLog.push_back("second"); }
void deferredLate() { deferredLog.push_back("late"); }

}  // namespace

class DeferredRegistrationsTest : public testing::Test {
protected:
    void SetUp() override { deferredLog.clear(); }
    FHostClassTable table;
};

TEST_F(DeferredRegistrationsTest, RunningTwiceRunsEachEntryOnceInOrder) {
    FClassRegistrar first(deferredFirst, table);
    FClassRegistrar second(deferredSecond, table);
    EXPECT_EQ(table.pendingClassRegistrars(), 2u);
    EXPECT_TRUE(deferredLog.empty());
    runDeferredRegistrations(table);
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(table.pendingClassRegistrars(), 0u);
    runDeferredRegistrations(table);
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DeferredRegistrationsTest, EntryAddedAfterTheRunIsFreedUnrun) {
    FClassRegistrar first(deferredFirst, table);
    runDeferredRegistrations(table);
    FClassRegistrar late(deferredLate, table);
    EXPECT_EQ(table.pendingClassRegistrars(), 1u);
    freeDeferredRegistrations(table);
    EXPECT_EQ(table.pendingClassRegistrars(), 0u);
    runDeferredRegistrations(table);
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"first"}));
}

TEST_F(DeferredRegistrationsTest, FreeingANeverRunListRunsNothing) {
    FClassRegistrar first(deferredFirst, table);
    FClassRegistrar second(deferredSecond, table);
    freeDeferredRegistrations(table);
    freeDeferredRegistrations(table);  // nothing left: no effect
    runDeferredRegistrations(table);
    EXPECT_TRUE(deferredLog.empty());
    // A new list starts with the next addition.
    FClassRegistrar late(deferredLate, table);
    runDeferredRegistrations(table);
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"late"}));
}
