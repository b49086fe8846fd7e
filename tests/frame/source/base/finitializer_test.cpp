#include "frame/source/base/finitializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/source/base/cmclassrecord.h"

namespace {

// Every hook function appends its letter, so a run's order reads as a word.
std::string hookTestLog;

bool hookRunA() {
    hookTestLog += 'A';
    return true;
}
bool hookRunB() {
    hookTestLog += 'B';
    return true;
}
bool hookRunC() {
    hookTestLog += 'C';
    return true;
}
bool hookRunD() {
    hookTestLog += 'D';
    return true;
}
bool hookRunE() {
    hookTestLog += 'E';
    return true;
}
bool hookFailF() {
    hookTestLog += 'F';
    return false;
}

}  // namespace

// Outside the anonymous namespace: gtest derives the tests from it.
class FInitializerTest : public testing::Test {
protected:
    void SetUp() override { hookTestLog.clear(); }
    FHookLists lists;
};

TEST_F(FInitializerTest, PreInitializersRunByOrderStably) {
    FPreInitializer first(hookRunA, "a", 5, lists);
    FPreInitializer second(hookRunB, "b", 0, lists);
    FPreInitializer third(hookRunC, "c", 5, lists);
    EXPECT_TRUE(lists.runPreInitializers());
    EXPECT_EQ("BAC", hookTestLog);
}

TEST_F(FInitializerTest, PreInitializersOfTheHeadsNumberKeepRegistrationOrder) {
    // A later hook with the first hook's number goes behind it, not in front.
    FPreInitializer first(hookRunA, "a", 0, lists);
    FPreInitializer second(hookRunB, "b", 5, lists);
    FPreInitializer third(hookRunC, "c", 0, lists);
    FPreInitializer fourth(hookRunD, "d", -3, lists);
    FPreInitializer fifth(hookRunE, "e", 2, lists);
    EXPECT_TRUE(lists.runPreInitializers());
    EXPECT_EQ("DACEB", hookTestLog);
}

TEST_F(FInitializerTest, FailingPreOrPostInitializerStopsItsList) {
    FPreInitializer pre1(hookRunA, "a", 0, lists);
    FPreInitializer pre2(hookFailF, "f", 1, lists);
    FPreInitializer pre3(hookRunB, "b", 2, lists);
    FPostInitializer post1(hookRunC, "c", lists);
    FPostInitializer post2(hookFailF, "f", lists);
    FPostInitializer post3(hookRunD, "d", lists);
    EXPECT_FALSE(lists.runPreInitializers());
    EXPECT_EQ("AF", hookTestLog);
    EXPECT_FALSE(lists.runPostInitializers());
    EXPECT_EQ("AFCF", hookTestLog);
    // Both lists are gone: a second run finds nothing and succeeds.
    EXPECT_TRUE(lists.runPreInitializers());
    EXPECT_TRUE(lists.runPostInitializers());
    EXPECT_EQ("AFCF", hookTestLog);
}

TEST_F(FInitializerTest, PostInitializersRunInRegistrationOrder) {
    FPostInitializer first(hookRunC, "c", lists);
    FPostInitializer second(hookRunA, "a", lists);
    FPostInitializer third(hookRunB, "b", lists);
    EXPECT_TRUE(lists.runPostInitializers());
    EXPECT_EQ("CAB", hookTestLog);
}

TEST_F(FInitializerTest, InitializerRunsAfterItsPredecessor) {
    FInitializer a(hookRunA, "A", "B", lists);
    FInitializer b(hookRunB, "B", nullptr, lists);
    FInitializer c(hookRunC, "C", "A", lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("BAC", hookTestLog);
}

TEST_F(FInitializerTest, PredecessorLaterInThePassPostponesToTheNextPass) {
    // C follows D, which runs after C's turn in the first pass; E follows A, which ran
    // earlier in the same pass.
    FInitializer a(hookRunA, "A", nullptr, lists);
    FInitializer c(hookRunC, "C", "D", lists);
    FInitializer d(hookRunD, "D", nullptr, lists);
    FInitializer e(hookRunE, "E", "A", lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("ADEC", hookTestLog);
}

TEST_F(FInitializerTest, PredecessorNamesCompareExactly) {
    FInitializer a(hookRunA, "A", "b", lists);  // no hook is named "b"
    FInitializer b(hookRunB, "B", nullptr, lists);
    FInitializer c(hookRunC, "C", nullptr, lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("BCA", hookTestLog);
}

TEST_F(FInitializerTest, UnknownPredecessorRunsLast) {
    FInitializer a(hookRunA, "A", "Nobody", lists);
    FInitializer b(hookRunB, "B", nullptr, lists);
    FInitializer c(hookRunC, "C", "B", lists);
    FInitializer d(hookRunD, "D", nullptr, lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("BCDA", hookTestLog);
}

TEST_F(FInitializerTest, CycleFallsBackToRegistrationOrder) {
    FInitializer a(hookRunA, "A", "B", lists);
    FInitializer b(hookRunB, "B", "A", lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("AB", hookTestLog);
}

TEST_F(FInitializerTest, CycleBehindOrdinaryHooksEnds) {
    // C and D wait for each other, E waits for the cycle, A and B are free; the run
    // must end with every hook run once.
    FInitializer c(hookRunC, "C", "D", lists);
    FInitializer a(hookRunA, "A", nullptr, lists);
    FInitializer d(hookRunD, "D", "C", lists);
    FInitializer e(hookRunE, "E", "D", lists);
    FInitializer b(hookRunB, "B", "A", lists);
    FInitializer self(hookRunE, "Self", "Self", lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("ABCDEE", hookTestLog);
}

TEST_F(FInitializerTest, FailingInitializerStopsTheRun) {
    FInitializer a(hookRunA, "A", nullptr, lists);
    FInitializer f(hookFailF, "F", nullptr, lists);
    FInitializer b(hookRunB, "B", nullptr, lists);
    FInitializer c(hookRunC, "C", "A", lists);
    EXPECT_FALSE(lists.runInitializers());
    EXPECT_EQ("AF", hookTestLog);
    EXPECT_EQ(0, lists.countPendingHooks());
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("AF", hookTestLog);
}

TEST_F(FInitializerTest, FailureInALaterPassStopsTheRun) {
    FInitializer a(hookRunA, "A", "F", lists);
    FInitializer f(hookFailF, "F", nullptr, lists);
    FInitializer b(hookRunB, "B", "A", lists);
    EXPECT_FALSE(lists.runInitializers());
    EXPECT_EQ("F", hookTestLog);
}

TEST_F(FInitializerTest, HookWithoutFunctionSucceeds) {
    FInitializer empty(nullptr, "Empty", nullptr, lists);
    FInitializer a(hookRunA, "A", "Empty", lists);
    FTerminator quiet(nullptr, "Quiet", lists);
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("A", hookTestLog);
    EXPECT_TRUE(lists.runTerminators());
}

TEST_F(FInitializerTest, TerminatorsNeedTheInitializersToHaveRun) {
    FTerminator a(hookRunA, "A", lists);
    EXPECT_FALSE(lists.haveInitializersRun());
    EXPECT_FALSE(lists.runTerminators());
    EXPECT_EQ("", hookTestLog);
    EXPECT_EQ(0, lists.countPendingHooks());
    // The list is gone: even after the initializers the terminator does not come back.
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_TRUE(lists.runTerminators());
    EXPECT_EQ("", hookTestLog);
}

TEST_F(FInitializerTest, TerminatorsAllRunAndReportTheLast) {
    FTerminator a(hookRunA, "A", lists);
    FTerminator f(hookFailF, "F", lists);
    FTerminator b(hookRunB, "B", lists);
    EXPECT_TRUE(lists.runInitializers());  // no initializers: still marks the run
    EXPECT_TRUE(lists.haveInitializersRun());
    EXPECT_TRUE(lists.runTerminators());
    EXPECT_EQ("AFB", hookTestLog);

    FHookLists other;
    FTerminator c(hookRunC, "C", other);
    FTerminator g(hookFailF, "G", other);
    EXPECT_TRUE(other.runInitializers());
    EXPECT_FALSE(other.runTerminators());
    EXPECT_EQ("AFBCF", hookTestLog);
}

TEST_F(FInitializerTest, FailedInitializersStillLetTerminatorsRunWhenAsked) {
    // The mark records that the run happened, not that it succeeded.
    FInitializer f(hookFailF, "F", nullptr, lists);
    FTerminator a(hookRunA, "A", lists);
    EXPECT_FALSE(lists.runInitializers());
    EXPECT_TRUE(lists.runTerminators());
    EXPECT_EQ("FA", hookTestLog);
}

TEST_F(FInitializerTest, DiscardedListsNeverRun) {
    FPreInitializer pre(hookRunA, "a", 0, lists);
    FInitializer init(hookRunB, "b", nullptr, lists);
    FPostInitializer post(hookRunC, "c", lists);
    FTerminator term(hookRunD, "d", lists);
    EXPECT_EQ(4, lists.countPendingHooks());
    lists.discardPreInitializers();
    lists.discardInitializers();
    lists.discardPostInitializers();
    lists.discardTerminators();
    EXPECT_EQ(0, lists.countPendingHooks());
    EXPECT_TRUE(lists.runPreInitializers());
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_TRUE(lists.runPostInitializers());
    EXPECT_TRUE(lists.runTerminators());
    EXPECT_EQ("", hookTestLog);
}

TEST_F(FInitializerTest, DestroyedHookLeavesItsList) {
    FInitializer a(hookRunA, "A", nullptr, lists);
    {
        FInitializer gone(hookFailF, "F", nullptr, lists);
        FPreInitializer goneToo(hookFailF, "f", 0, lists);
        EXPECT_EQ(3, lists.countPendingHooks());
    }
    EXPECT_EQ(1, lists.countPendingHooks());
    EXPECT_TRUE(lists.runPreInitializers());
    EXPECT_TRUE(lists.runInitializers());
    EXPECT_EQ("A", hookTestLog);
}

TEST_F(FInitializerTest, HooksMayOutliveTheirLists) {
    auto privateLists = std::make_unique<FHookLists>();
    FInitializer a(hookRunA, "A", nullptr, *privateLists);
    FTerminator t(hookRunB, "B", *privateLists);
    privateLists.reset();
    // The hooks are destroyed after their lists; under the address sanitizer a hook
    // that still pointed at its lists would be caught here.
    EXPECT_STREQ("A", a.getName());
}

TEST_F(FInitializerTest, ClonesAreNotRegistered) {
    FInitializer original(hookRunA, "A", "Z", lists);
    FPreInitializer pre(hookRunB, "b", 3, lists);
    ASSERT_EQ(2, lists.countPendingHooks());
    CmRef<CmObject> initCopy(original.clone());
    CmRef<CmObject> preCopy(pre.clone());
    EXPECT_EQ(2, lists.countPendingHooks());
    auto* copied = static_cast<FInitializer*>(initCopy.get());
    EXPECT_STREQ("A", copied->getName());
    EXPECT_STREQ("Z", copied->getPredecessor());
    EXPECT_EQ(&hookRunA, copied->getFunction());
    EXPECT_EQ(3, static_cast<FPreInitializer*>(preCopy.get())->getOrder());
    initCopy.reset();
    preCopy.reset();
    EXPECT_EQ(2, lists.countPendingHooks());
}

TEST_F(FInitializerTest, ClassTests) {
    FPreInitializer pre(hookRunA, "a", 0, lists);
    FPostInitializer post(hookRunA, "a", lists);
    FInitializer init(hookRunA, "a", nullptr, lists);
    FTerminator term(hookRunA, "a", lists);
    EXPECT_TRUE(pre.isA("FPreInitializer"));
    EXPECT_TRUE(pre.isA("CmObject"));
    EXPECT_EQ(&CmObject::classRecord, pre.getClassRecord());
    EXPECT_TRUE(post.isA("FPostInitializer"));
    EXPECT_FALSE(post.isA("FPreInitializer"));
    EXPECT_EQ(&CmObject::classRecord, post.getClassRecord());
    EXPECT_EQ(&FInitializer::classRecord, init.getClassRecord());
    EXPECT_EQ(findClassRecord("FInitializer"), init.getClassRecord());
    EXPECT_EQ(findClassRecord("FTerminator"), term.getClassRecord());
    EXPECT_TRUE(term.isA("CmObject"));
}

TEST_F(FInitializerTest, PreInitializerComparesByOrder) {
    FPreInitializer low(hookRunA, "a", -2, lists);
    FPreInitializer high(hookRunA, "b", 7, lists);
    FPreInitializer same(hookRunA, "c", 7, lists);
    EXPECT_EQ(-1, low.compare(&high));
    EXPECT_EQ(1, high.compare(&low));
    EXPECT_EQ(0, high.compare(&same));
    CmRef<CmObject> plain(new CmObject);
    EXPECT_EQ(plain->compare(&low) * -1, low.compare(plain.get()));
}

TEST(FInitializerByNameTest, CreatedByNameIsEmptyAndRegisteredInTheProgram) {
    FHookLists& program = FHookLists::program();
    std::int32_t before = program.countPendingHooks();
    CmRef<CmObject> init(createObjectByName("FInitializer"));
    CmRef<CmObject> term(createObjectByName("FTerminator"));
    ASSERT_TRUE(init && term);
    EXPECT_EQ(before + 2, program.countPendingHooks());
    auto* hook = static_cast<FInitializer*>(init.get());
    EXPECT_EQ(nullptr, hook->getName());
    EXPECT_EQ(nullptr, hook->getPredecessor());
    EXPECT_EQ(nullptr, hook->getFunction());
    EXPECT_EQ(nullptr, static_cast<FTerminator*>(term.get())->getFunction());
    // Released by their creator, they leave the program's lists instead of dangling there.
    init.reset();
    term.reset();
    EXPECT_EQ(before, program.countPendingHooks());
}
