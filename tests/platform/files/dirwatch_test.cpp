#include "platform/files/dirwatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/fileerror.h"
#include "platform/kernel/clock.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

using Platform::DirectoryAction;
using Platform::DirectoryChange;
using Platform::DirectoryWatch;
using Platform::DirectoryWatchWaiter;

// Generous for a loaded machine; a read that finds its records returns at once.
constexpr std::int64_t kDirWatchTestPatience = 20000;
constexpr const char* kDirWatchMarker = "zz-marker";

// A change in one short text: "+name" added, "-name" removed, "old>new" renamed,
// "~name" modified, "!" overflow; folders end in "/".
std::string dwText(const DirectoryChange& change) {
    const std::string folder = change.isFolder ? "/" : "";
    switch (change.action) {
        case DirectoryAction::added:
            return "+" + change.name + folder;
        case DirectoryAction::removed:
            return "-" + change.name + folder;
        case DirectoryAction::renamed:
            return change.oldName + ">" + change.name + folder;
        case DirectoryAction::modified:
            return "~" + change.name + folder;
        case DirectoryAction::overflow:
            return "!";
    }
    return "?";
}

// Reads the watch (waiting between reads, with the real clock for moved-away halves)
// until `done` holds for what was read or the patience runs out.
std::vector<std::string> dwCollect(
    DirectoryWatch& watch, const std::function<bool(const std::vector<std::string>&)>& done) {
    DirectoryWatchWaiter waiter;
    std::vector<std::string> seen;
    const std::int64_t start = Platform::monotonicMilliseconds();
    for (;;) {
        std::vector<DirectoryChange> changes;
        const std::int64_t now = Platform::monotonicMilliseconds();
        EXPECT_TRUE(watch.readChanges(changes, now));
        watch.flushExpired(changes, now);
        for (const auto& change : changes)
            seen.push_back(dwText(change));
        if (done(seen) || now - start > kDirWatchTestPatience) return seen;
        DirectoryWatch* list[] = {&watch};
        std::uint8_t ready[1];
        bool woken = false;
        waiter.wait(list, 1, ready, woken, 20);
    }
}

std::vector<std::string> dwCollectCount(DirectoryWatch& watch, std::size_t count) {
    return dwCollect(
        watch, [count](const std::vector<std::string>& seen) { return seen.size() >= count; });
}

// Makes a new marker file and reads up to its record: whatever came before it is left
// over.
std::vector<std::string> dwCollectToMarker(DirectoryWatch& watch, const std::string& root) {
    static int markers = 0;
    const std::string name = kDirWatchMarker + std::to_string(++markers);
    EXPECT_TRUE(FilesTest::writeText(root + "/" + name, ""));
    std::vector<std::string> seen = dwCollect(watch, [&name](const std::vector<std::string>& list) {
        return !list.empty() && list.back() == "+" + name;
    });
    EXPECT_FALSE(seen.empty());
    if (!seen.empty()) seen.pop_back();
    return seen;
}

void dwMakeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void dwWrite(const std::string& path) { ASSERT_TRUE(FilesTest::writeText(path, "data")) << path; }
void dwMove(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}
void dwAppend(const std::string& path) {
    std::ofstream out(path, std::ios::app);
    out << "more";
}

struct DirWatchStep {
    std::function<void(const std::string& root, const std::string& outside)> action;
    std::vector<std::string> expected;
};

struct DirWatchCase {
    const char* label;
    std::uint32_t flags;
    std::function<void(const std::string& root, const std::string& outside)> setup;
    std::vector<DirWatchStep> steps;
};

using DwPaths = const std::string&;

TEST(DirectoryWatch, ReportsChangesOfTheTree) {
    const std::uint32_t tree = Platform::kWatchSubFolders;
    const DirWatchCase cases[] = {
        {"create file",
         tree,
         nullptr,
         {{[](DwPaths r, DwPaths) { dwWrite(r + "/new.wav"); }, {"+new.wav"}}}},
        {"create folder",
         tree,
         nullptr,
         {{[](DwPaths r, DwPaths) { dwMakeFolder(r + "/sub"); }, {"+sub/"}}}},
        {"delete file",
         tree,
         [](DwPaths r, DwPaths) { dwWrite(r + "/old.wav"); },
         {{[](DwPaths r, DwPaths) { ::unlink((r + "/old.wav").c_str()); }, {"-old.wav"}}}},
        {"delete folder",
         tree,
         [](DwPaths r, DwPaths) { dwMakeFolder(r + "/gone"); },
         {{[](DwPaths r, DwPaths) { ::rmdir((r + "/gone").c_str()); }, {"-gone/"}}}},
        {"rename file",
         tree,
         [](DwPaths r, DwPaths) { dwWrite(r + "/a.wav"); },
         {{[](DwPaths r, DwPaths) { dwMove(r + "/a.wav", r + "/b.wav"); }, {"a.wav>b.wav"}}}},
        {"rename folder",
         tree,
         [](DwPaths r, DwPaths) { dwMakeFolder(r + "/src"); },
         {{[](DwPaths r, DwPaths) { dwMove(r + "/src", r + "/dst"); }, {"src>dst/"}}}},
        {"content change without the content flag",
         tree,
         [](DwPaths r, DwPaths) { dwWrite(r + "/data.wav"); },
         {{[](DwPaths r, DwPaths) { dwAppend(r + "/data.wav"); }, {}}}},
        {"content change with the content flag",
         tree | Platform::kWatchContentChanges,
         [](DwPaths r, DwPaths) { dwWrite(r + "/data.wav"); },
         {{[](DwPaths r, DwPaths) { dwAppend(r + "/data.wav"); }, {"~data.wav"}}}},
        {"nested item",
         tree,
         [](DwPaths r, DwPaths) {
             dwMakeFolder(r + "/deep");
             dwMakeFolder(r + "/deep/er");
         },
         {{[](DwPaths r, DwPaths) { dwWrite(r + "/deep/er/x.wav"); }, {"+deep/er/x.wav"}}}},
        {"nested item without the sub-folder flag",
         0,
         [](DwPaths r, DwPaths) { dwMakeFolder(r + "/deep"); },
         {{[](DwPaths r, DwPaths) { dwWrite(r + "/deep/x.wav"); }, {}},
          {[](DwPaths r, DwPaths) { dwMakeFolder(r + "/late"); }, {"+late/"}},
          {[](DwPaths r, DwPaths) { dwWrite(r + "/late/y.wav"); }, {}}}},
        {"a new folder is watched",
         tree,
         nullptr,
         {{[](DwPaths r, DwPaths) { dwMakeFolder(r + "/late"); }, {"+late/"}},
          {[](DwPaths r, DwPaths) { dwWrite(r + "/late/x.wav"); }, {"+late/x.wav"}}}},
        {"items made with a new folder are reported once each",
         tree,
         nullptr,
         {{[](DwPaths r, DwPaths) {
               dwMakeFolder(r + "/a");
               dwMakeFolder(r + "/a/b");
               dwMakeFolder(r + "/a/b/c");
               dwWrite(r + "/a/b/c/f.wav");
           },
           {"+a/", "+a/b/", "+a/b/c/", "+a/b/c/f.wav"}}}},
        {"file moved out",
         tree,
         [](DwPaths r, DwPaths) { dwWrite(r + "/out.wav"); },
         {{[](DwPaths r, DwPaths o) { dwMove(r + "/out.wav", o + "/out.wav"); }, {"-out.wav"}}}},
        {"file moved in",
         tree,
         [](DwPaths, DwPaths o) { dwWrite(o + "/in.wav"); },
         {{[](DwPaths r, DwPaths o) { dwMove(o + "/in.wav", r + "/in.wav"); }, {"+in.wav"}}}},
        {"a folder moved out is no longer watched",
         tree,
         [](DwPaths r, DwPaths) { dwMakeFolder(r + "/sub"); },
         {{[](DwPaths r, DwPaths o) { dwMove(r + "/sub", o + "/sub"); }, {"-sub/"}},
          {[](DwPaths, DwPaths o) { dwWrite(o + "/sub/x.wav"); }, {}}}},
        {"a folder moved in is watched, its contents are not reported",
         tree,
         [](DwPaths, DwPaths o) {
             dwMakeFolder(o + "/m");
             dwMakeFolder(o + "/m/inner");
             dwWrite(o + "/m/inner/old.wav");
         },
         {{[](DwPaths r, DwPaths o) { dwMove(o + "/m", r + "/m"); }, {"+m/"}},
          {[](DwPaths r, DwPaths) { dwWrite(r + "/m/inner/y.wav"); }, {"+m/inner/y.wav"}}}},
        {"a renamed folder reports under its new name",
         tree,
         [](DwPaths r, DwPaths) {
             dwMakeFolder(r + "/old");
             dwMakeFolder(r + "/old/inner");
         },
         {{[](DwPaths r, DwPaths) { dwMove(r + "/old", r + "/new"); }, {"old>new/"}},
          {[](DwPaths r, DwPaths) { dwWrite(r + "/new/inner/z.wav"); }, {"+new/inner/z.wav"}}}},
        {"a folder renamed over an empty one",
         tree,
         [](DwPaths r, DwPaths) {
             dwMakeFolder(r + "/from");
             dwMakeFolder(r + "/to");
         },
         {{[](DwPaths r, DwPaths) { dwMove(r + "/from", r + "/to"); }, {"from>to/"}},
          {[](DwPaths r, DwPaths) { dwWrite(r + "/to/k.wav"); }, {"+to/k.wav"}}}},
        {"rename across sub-folders",
         tree,
         [](DwPaths r, DwPaths) {
             dwMakeFolder(r + "/a");
             dwMakeFolder(r + "/b");
             dwWrite(r + "/a/x.wav");
         },
         {{[](DwPaths r, DwPaths) { dwMove(r + "/a/x.wav", r + "/b/x.wav"); },
           {"a/x.wav>b/x.wav"}}}},
        {"a tree removed bottom up",
         tree,
         [](DwPaths r, DwPaths) {
             dwMakeFolder(r + "/t");
             dwMakeFolder(r + "/t/u");
             dwWrite(r + "/t/u/v.wav");
         },
         {{[](DwPaths r, DwPaths) {
               ::unlink((r + "/t/u/v.wav").c_str());
               ::rmdir((r + "/t/u").c_str());
               ::rmdir((r + "/t").c_str());
           },
           {"-t/u/v.wav", "-t/u/", "-t/"}}}},
        {"links are not followed",
         tree,
         [](DwPaths, DwPaths o) { dwMakeFolder(o + "/target"); },
         {{[](DwPaths r, DwPaths o) {
               ASSERT_EQ(::symlink((o + "/target").c_str(), (r + "/link").c_str()), 0);
           },
           {"+link"}},
          {[](DwPaths, DwPaths o) { dwWrite(o + "/target/x.wav"); }, {}}}},
    };
    for (const DirWatchCase& test : cases) {
        SCOPED_TRACE(test.label);
        FilesTest::TempFolder root;
        FilesTest::TempFolder outside;
        if (test.setup) test.setup(root.path(), outside.path());
        std::uint32_t error = 1;
        std::unique_ptr<DirectoryWatch> watch =
            DirectoryWatch::open(root.path(), test.flags, &error);
        ASSERT_TRUE(watch);
        EXPECT_EQ(error, Platform::kFileErrorNone);
        for (const DirWatchStep& step : test.steps) {
            step.action(root.path(), outside.path());
            EXPECT_EQ(dwCollectCount(*watch, step.expected.size()), step.expected);
        }
        EXPECT_EQ(dwCollectToMarker(*watch, root.path()), std::vector<std::string>());
    }
}

// Items made in a new folder while the reader adds its watch and lists it: each is
// reported exactly once, whether the listing or the kernel saw it first.
TEST(DirectoryWatch, ItemsRacingANewFolderAreReportedOnce) {
    FilesTest::TempFolder root;
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    constexpr int kItems = 400;
    for (int round = 0; round < 3; ++round) {
        const std::string folder = "d" + std::to_string(round);
        std::thread writer([&] {
            dwMakeFolder(root / folder);
            for (int i = 0; i < kItems; ++i)
                FilesTest::writeText(root / (folder + "/f" + std::to_string(i)), "");
        });
        std::vector<std::string> seen = dwCollectCount(*watch, kItems + 1);
        writer.join();
        const std::vector<std::string> rest = dwCollectToMarker(*watch, root.path());
        seen.insert(seen.end(), rest.begin(), rest.end());
        std::vector<std::string> expected{"+" + folder + "/"};
        for (int i = 0; i < kItems; ++i)
            expected.push_back("+" + folder + "/f" + std::to_string(i));
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
}

TEST(DirectoryWatch, CountsOneKernelWatchPerFolder) {
    FilesTest::TempFolder root;
    dwMakeFolder(root / "a");
    dwMakeFolder(root / "a/b");
    dwMakeFolder(root / "c");
    dwWrite(root / "a/file.wav");
    auto tree = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    auto flat = DirectoryWatch::open(root.path(), 0);
    ASSERT_TRUE(tree && flat);
    EXPECT_EQ(tree->countWatchedFolders(), 4);
    EXPECT_EQ(flat->countWatchedFolders(), 1);
    ASSERT_EQ(::rmdir((root / "a/b").c_str()), 0);
    EXPECT_EQ(dwCollectCount(*tree, 1), std::vector<std::string>{"-a/b/"});
    EXPECT_EQ(tree->countWatchedFolders(), 3);
    dwMove(root / "c", root / "d");
    EXPECT_EQ(dwCollectCount(*tree, 1), std::vector<std::string>{"c>d/"});
    EXPECT_EQ(tree->countWatchedFolders(), 3);
}

// The kernel queues both halves of a move in one go, but a read can end between them:
// 127 records of 32 bytes and the moved-away half fill the 4096-byte buffer exactly.
TEST(DirectoryWatch, PairsARenameSplitAcrossReads) {
    FilesTest::TempFolder root;
    dwWrite(root / "r.wav");
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    std::vector<std::string> expected;
    for (int i = 0; i < 127; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);  // a 4-byte name pads to 16
        dwWrite(root / name);
        expected.push_back(std::string("+") + name);
    }
    dwMove(root / "r.wav", root / "s.wav");
    expected.push_back("r.wav>s.wav");
    EXPECT_EQ(dwCollectCount(*watch, expected.size()), expected);
    EXPECT_EQ(dwCollectToMarker(*watch, root.path()), std::vector<std::string>());
}

TEST(DirectoryWatch, MovedAwayHalfWaitsUntilItsDeadline) {
    FilesTest::TempFolder root;
    FilesTest::TempFolder outside;
    dwWrite(root / "x.wav");
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->pendingDeadline(), -1);
    dwMove(root / "x.wav", outside / "x.wav");  // queued before rename returns
    std::vector<DirectoryChange> changes;
    ASSERT_TRUE(watch->readChanges(changes, 1000));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(watch->pendingDeadline(), 1000 + DirectoryWatch::kRenamePairMilliseconds);
    watch->flushExpired(changes, 1000 + DirectoryWatch::kRenamePairMilliseconds - 1);
    EXPECT_TRUE(changes.empty());
    watch->flushExpired(changes, 1000 + DirectoryWatch::kRenamePairMilliseconds);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(dwText(changes[0]), "-x.wav");
    EXPECT_EQ(watch->pendingDeadline(), -1);
}

// A record after a moved-away half ends its wait at once, so the removal keeps its
// place before what followed it.
TEST(DirectoryWatch, AnotherRecordEndsTheWaitInOrder) {
    FilesTest::TempFolder root;
    FilesTest::TempFolder outside;
    dwWrite(root / "x.wav");
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    dwMove(root / "x.wav", outside / "x.wav");
    dwWrite(root / "x.wav");
    std::vector<DirectoryChange> changes;
    ASSERT_TRUE(watch->readChanges(changes, 0));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(dwText(changes[0]), "-x.wav");
    EXPECT_EQ(dwText(changes[1]), "+x.wav");
    EXPECT_EQ(watch->pendingDeadline(), -1);
}

// One item moved out and another moved in right after: two halves in a row, but with
// different cookies, so no rename.
TEST(DirectoryWatch, HalvesPairOnlyByTheirCookie) {
    FilesTest::TempFolder root;
    FilesTest::TempFolder outside;
    dwWrite(root / "leaving.wav");
    dwWrite(outside / "coming.wav");
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    dwMove(root / "leaving.wav", outside / "leaving.wav");
    dwMove(outside / "coming.wav", root / "coming.wav");
    std::vector<DirectoryChange> changes;
    ASSERT_TRUE(watch->readChanges(changes, 0));
    std::vector<std::string> seen;
    for (const auto& change : changes)
        seen.push_back(dwText(change));
    EXPECT_EQ(seen, (std::vector<std::string>{"-leaving.wav", "+coming.wav"}));
}

// Each watch pairs the halves it sees: a move between two watched trees is a removal
// for one and an addition for the other, a rename for a watch that sees both.
TEST(DirectoryWatch, OverlappingWatchesPairOnTheirOwn) {
    FilesTest::TempFolder root;
    dwMakeFolder(root / "sub");
    dwWrite(root / "sub/a.wav");
    auto outer = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    auto inner = DirectoryWatch::open(root / "sub", Platform::kWatchSubFolders);
    ASSERT_TRUE(outer && inner);
    dwMove(root / "sub/a.wav", root / "a.wav");
    EXPECT_EQ(dwCollectCount(*outer, 1), std::vector<std::string>{"sub/a.wav>a.wav"});
    EXPECT_EQ(dwCollectCount(*inner, 1), std::vector<std::string>{"-a.wav"});
    dwMove(root / "a.wav", root / "sub/b.wav");
    EXPECT_EQ(dwCollectCount(*outer, 1), std::vector<std::string>{"a.wav>sub/b.wav"});
    EXPECT_EQ(dwCollectCount(*inner, 1), std::vector<std::string>{"+b.wav"});
}

TEST(DirectoryWatch, OpenFailures) {
    FilesTest::TempFolder root;
    dwWrite(root / "file.wav");
    const struct {
        const char* label;
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {"missing", root / "missing", Platform::kFileErrorNotFound},
        {"a file", root / "file.wav", Platform::kFileErrorPathNotFound},
        {"empty", "", Platform::kFileErrorPathNotFound},
        {"NUL inside", root.path() + std::string("\0x", 2), Platform::kFileErrorInvalidName},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::uint32_t error = 0;
        EXPECT_FALSE(DirectoryWatch::open(test.path, Platform::kWatchSubFolders, &error));
        EXPECT_EQ(error, test.error);
    }
}

TEST(DirectoryWatch, WatchedFolderRemovedEndsQuietly) {
    FilesTest::TempFolder root;
    dwMakeFolder(root / "w");
    auto watch = DirectoryWatch::open(root / "w", Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    ASSERT_EQ(::rmdir((root / "w").c_str()), 0);
    std::vector<DirectoryChange> changes;
    EXPECT_TRUE(watch->readChanges(changes, 0));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(watch->countWatchedFolders(), 0);
}

// A real overflow: records are left unread until the kernel's queue is full. The
// folder made after that is lost from the queue but watched after the overflow.
TEST(DirectoryWatch, QueueOverflowIsReportedAndWatchingGoesOn) {
    long limit = 0;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(file, "%ld", &limit) != 1) limit = 0;
        std::fclose(file);
    }
    if (limit <= 0 || limit > 65536) GTEST_SKIP() << "queue limit " << limit;
    FilesTest::TempFolder root;
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    const std::string churn = root / "churn";
    for (long i = 0; i < limit / 2 + 8; ++i) {  // a creation and a removal each
        ASSERT_TRUE(FilesTest::writeText(churn, ""));
        ASSERT_EQ(::unlink(churn.c_str()), 0);
    }
    dwMakeFolder(root / "late");
    std::vector<DirectoryChange> changes;
    while (changes.empty() || changes.back().action != DirectoryAction::overflow)
        ASSERT_TRUE(watch->readChanges(changes, 0));
    EXPECT_EQ(watch->countWatchedFolders(), 2);
    dwWrite(root / "late/after.wav");
    EXPECT_EQ(dwCollectCount(*watch, 1), std::vector<std::string>{"+late/after.wav"});
}

TEST(DirectoryWatch, InjectedOverflowComesFirstAndWatchingGoesOn) {
    FilesTest::TempFolder root;
    auto watch = DirectoryWatch::open(root.path(), Platform::kWatchSubFolders);
    ASSERT_TRUE(watch);
    Platform::overflowWatchQueuesForTesting(1);
    dwWrite(root / "a.wav");
    EXPECT_EQ(dwCollectCount(*watch, 2), (std::vector<std::string>{"!", "+a.wav"}));
    dwWrite(root / "b.wav");
    EXPECT_EQ(dwCollectCount(*watch, 1), std::vector<std::string>{"+b.wav"});
}

TEST(DirectoryWatchWaiter, WakesTimesOutAndMarksTheReadyWatch) {
    FilesTest::TempFolder one;
    FilesTest::TempFolder two;
    auto first = DirectoryWatch::open(one.path(), 0);
    auto second = DirectoryWatch::open(two.path(), 0);
    ASSERT_TRUE(first && second);
    DirectoryWatchWaiter waiter;
    ASSERT_TRUE(waiter.isValid());
    DirectoryWatch* list[] = {first.get(), second.get()};
    std::uint8_t ready[2] = {9, 9};
    bool woken = true;

    const std::int64_t start = Platform::monotonicMilliseconds();
    EXPECT_EQ(waiter.wait(list, 2, ready, woken, 30), 0);
    EXPECT_GE(Platform::monotonicMilliseconds() - start, 25);
    EXPECT_FALSE(woken);
    EXPECT_EQ(ready[0] + ready[1], 0);

    dwWrite(two / "x.wav");
    EXPECT_EQ(waiter.wait(list, 2, ready, woken, 10000), 1);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 1);
    std::vector<DirectoryChange> drained;
    ASSERT_TRUE(second->readChanges(drained, 0));

    std::thread waker([&waiter] {
        Platform::sleepMilliseconds(5);
        waiter.wake();
    });
    EXPECT_EQ(waiter.wait(list, 2, ready, woken, -1), 0);
    EXPECT_TRUE(woken);
    waker.join();
    // A wake-up is taken once.
    EXPECT_EQ(waiter.wait(list, 2, ready, woken, 0), 0);
    EXPECT_FALSE(woken);
    EXPECT_EQ(waiter.wait(nullptr, 1, ready, woken, 0), -1);
}

}  // namespace
