#include "frame/source/storage/fnmonitor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/storage/filesystemchange.h"
#include "frame/source/storage/ifilesystemlistener.h"
#include "platform/files/dirwatch.h"
#include "platform/files/diskpath.h"
#include "platform/kernel/clock.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr Krelthorn::uint32 kMonAllFlags = 3;
// Generous for a loaded machine; pumping stops as soon as what is awaited arrived.
constexpr std::int64_t kMonPatience = 20000;
constexpr const char* kMonMarker = "zz-marker";

std::string monFullText(const FNPath& path) {
    FString full;
    path.getFullPath(full);
    return full.getText();
}

// A temporary folder with its path text ("\tmp\fnmon-…").
class MonFolder : public TestSupport::TempFolder {
public:
    MonFolder() : TestSupport::TempFolder("fnmon") { Platform::fromDiskPath(path(), textForm); }
    const std::string& text() const { return textForm; }
    CmRef<FNPath> folderPath(const std::string& relative = "") const {
        const std::string full = relative.empty() ? textForm : textForm + "\\" + relative;
        return CmRef<FNPath>(new FNPath(full.c_str(), kPathFolder));
    }

private:
    std::string textForm;
};

// Records each change as a short text relative to the watched folder: "+name" added,
// "-name" removed, "old>new" renamed; folders end in "\".
class MonRecorder : public IFileSystemListener {
public:
    virtual ~MonRecorder() = default;
    void onFileSystemChange(const FileSystemChange& change) override {
        const std::string watched =
            change.getWatchedPath() ? monFullText(*change.getWatchedPath()) : "";
        watchedTexts.push_back(watched);
        seen.push_back(describe(change, watched));
        if (hook) hook(change);
    }

    static std::string describe(const FileSystemChange& change, const std::string& watched) {
        const FNPath* item = change.getItemPath();
        if (!item) return "?no item";
        const std::string mark = item->isFolder() ? "\\" : "";
        const std::string name = relative(*item, watched);
        switch (change.getKind()) {
            case FileSystemChange::kAdded:
                return "+" + name + mark + oldMark(change);
            case FileSystemChange::kRemoved:
                return "-" + name + mark + oldMark(change);
            case FileSystemChange::kRenamed: {
                const FNPath* old = change.getOldPath();
                if (!old) return "?rename without old path";
                if (old->isFolder() != item->isFolder()) return "?old path of another kind";
                return relative(*old, watched) + ">" + name + mark;
            }
        }
        return "?kind " + std::to_string(change.getKind());
    }

    std::vector<std::string> seen;
    std::vector<std::string> watchedTexts;
    std::function<void(const FileSystemChange&)> hook;

private:
    static std::string oldMark(const FileSystemChange& change) {
        return change.getOldPath() ? "?old path" : "";
    }
    // The item's text below the watched folder; the whole text when it is not below it.
    static std::string relative(const FNPath& item, const std::string& watched) {
        const std::string full = monFullText(item);
        if (full.size() > watched.size() + 1 && full.compare(0, watched.size(), watched) == 0 &&
            full[watched.size()] == '\\')
            return full.substr(watched.size() + 1);
        return "?outside " + full;
    }
};

// Pumps the program's messenger, as the UI loop does, until `done` or the patience ends.
bool monPumpUntil(const std::function<bool()>& done) {
    const std::int64_t start = Platform::monotonicMilliseconds();
    for (;;) {
        gMessenger->deliverPosted();
        if (done()) return true;
        if (Platform::monotonicMilliseconds() - start > kMonPatience) return false;
        Platform::sleepMilliseconds(2);
    }
}

bool monPumpFor(MonRecorder& recorder, std::size_t count) {
    return monPumpUntil([&] { return recorder.seen.size() >= count; });
}

// Makes the marker file and pumps until the recorder hears of it; returns (and takes
// away) whatever it heard since `from` before the marker.
std::vector<std::string> monRestUntilMarker(MonRecorder& recorder, const MonFolder& folder,
                                            std::size_t from) {
    static int markers = 0;
    const std::string name = kMonMarker + std::to_string(++markers);
    std::ofstream(folder / name).put('x');
    const std::string expected = "+" + name;
    EXPECT_TRUE(
        monPumpUntil([&] { return !recorder.seen.empty() && recorder.seen.back() == expected; }));
    std::vector<std::string> rest(
        recorder.seen.begin() + static_cast<std::ptrdiff_t>(std::min(from, recorder.seen.size())),
        recorder.seen.end());
    if (!rest.empty() && rest.back() == expected) rest.pop_back();
    return rest;
}

void monMakeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void monWrite(const std::string& path, const char* text = "data") {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}
void monMove(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// Inotify instances this process holds: one per watched folder of the monitor.
int monCountInotifyInstances() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 &&
            std::string(target, static_cast<std::size_t>(length)) == "anon_inode:inotify")
            ++count;
    }
    ::closedir(dir);
    return count;
}

bool monThreadAlive(Krelthorn::uint32 id) {
    struct stat st;
    return id != 0 && ::stat(("/proc/self/task/" + std::to_string(id)).c_str(), &st) == 0;
}

// Owns a monitor made for one test.
struct MonMonitor {
    CmRef<FNMonitor> monitor{new FNMonitor};
    FNMonitor* operator->() const { return monitor.get(); }
};

struct MonStep {
    std::function<void(const MonFolder& root, const MonFolder& outside)> action;
    std::vector<std::string> expected;
};

struct MonCase {
    const char* label;
    Krelthorn::uint32 flags;
    std::function<void(const MonFolder& root, const MonFolder& outside)> setup;
    std::vector<MonStep> steps;
};

using MonDir = const MonFolder&;

TEST(FNMonitor, ReportsAddedRemovedAndRenamedItems) {
    const MonCase cases[] = {
        {"create file",
         kMonAllFlags,
         nullptr,
         {{[](MonDir r, MonDir) { monWrite(r / "new.wav"); }, {"+new.wav"}}}},
        {"create folder",
         kMonAllFlags,
         nullptr,
         {{[](MonDir r, MonDir) { monMakeFolder(r / "sub"); }, {"+sub\\"}}}},
        {"delete file",
         kMonAllFlags,
         [](MonDir r, MonDir) { monWrite(r / "old.wav"); },
         {{[](MonDir r, MonDir) { ::unlink((r / "old.wav").c_str()); }, {"-old.wav"}}}},
        {"delete folder",
         kMonAllFlags,
         [](MonDir r, MonDir) { monMakeFolder(r / "gone"); },
         {{[](MonDir r, MonDir) { ::rmdir((r / "gone").c_str()); }, {"-gone\\"}}}},
        {"rename file",
         kMonAllFlags,
         [](MonDir r, MonDir) { monWrite(r / "a.wav"); },
         {{[](MonDir r, MonDir) { monMove(r / "a.wav", r / "b.wav"); }, {"a.wav>b.wav"}}}},
        {"rename folder",
         kMonAllFlags,
         [](MonDir r, MonDir) { monMakeFolder(r / "src"); },
         {{[](MonDir r, MonDir) { monMove(r / "src", r / "dst"); }, {"src>dst\\"}}}},
        {"content change, last-write changes asked for",
         kMonAllFlags,
         [](MonDir r, MonDir) { monWrite(r / "data.wav"); },
         {{[](MonDir r, MonDir) { monWrite(r / "data.wav", "other contents"); }, {}}}},
        {"nested item names the watched parent",
         kMonAllFlags,
         [](MonDir r, MonDir) {
             monMakeFolder(r / "deep");
             monMakeFolder(r / "deep/er");
         },
         {{[](MonDir r, MonDir) { monWrite(r / "deep/er/x.wav"); }, {"+deep\\er\\x.wav"}}}},
        {"nested item without sub-folders",
         FNPathEntry::kLastWriteChanges,
         [](MonDir r, MonDir) { monMakeFolder(r / "deep"); },
         {{[](MonDir r, MonDir) { monWrite(r / "deep/x.wav"); }, {}}}},
        {"a new folder is watched",
         kMonAllFlags,
         nullptr,
         {{[](MonDir r, MonDir) { monMakeFolder(r / "late"); }, {"+late\\"}},
          {[](MonDir r, MonDir) { monWrite(r / "late/x.wav"); }, {"+late\\x.wav"}}}},
        {"rename across sub-folders",
         kMonAllFlags,
         [](MonDir r, MonDir) {
             monMakeFolder(r / "a");
             monMakeFolder(r / "b");
             monWrite(r / "a/x.wav");
         },
         {{[](MonDir r, MonDir) { monMove(r / "a/x.wav", r / "b/y.wav"); },
           {"a\\x.wav>b\\y.wav"}}}},
        {"renamed out of the tree",
         kMonAllFlags,
         [](MonDir r, MonDir) { monWrite(r / "out.wav"); },
         {{[](MonDir r, MonDir o) { monMove(r / "out.wav", o / "out.wav"); }, {"-out.wav"}}}},
        {"renamed into the tree",
         kMonAllFlags,
         [](MonDir, MonDir o) { monWrite(o / "in.wav"); },
         {{[](MonDir r, MonDir o) { monMove(o / "in.wav", r / "in.wav"); }, {"+in.wav"}}}},
        {"a folder renamed out is no longer watched",
         kMonAllFlags,
         [](MonDir r, MonDir) { monMakeFolder(r / "sub"); },
         {{[](MonDir r, MonDir o) { monMove(r / "sub", o / "sub"); }, {"-sub\\"}},
          {[](MonDir, MonDir o) { monWrite(o / "sub/x.wav"); }, {}}}},
        {"a folder renamed into the tree is watched",
         kMonAllFlags,
         [](MonDir, MonDir o) {
             monMakeFolder(o / "m");
             monWrite(o / "m/old.wav");
         },
         {{[](MonDir r, MonDir o) { monMove(o / "m", r / "m"); }, {"+m\\"}},
          {[](MonDir r, MonDir) { monWrite(r / "m/y.wav"); }, {"+m\\y.wav"}}}},
    };
    for (const MonCase& test : cases) {
        SCOPED_TRACE(test.label);
        MonFolder root;
        MonFolder outside;
        if (test.setup) test.setup(root, outside);
        MonMonitor monitor;
        MonRecorder recorder;
        ASSERT_TRUE(monitor->addListener(&recorder, *root.folderPath(), test.flags));
        std::size_t heard = 0;
        for (const MonStep& step : test.steps) {
            step.action(root, outside);
            EXPECT_TRUE(monPumpFor(recorder, heard + step.expected.size()));
            const std::vector<std::string> got(
                recorder.seen.begin() + static_cast<std::ptrdiff_t>(heard), recorder.seen.end());
            EXPECT_EQ(got, step.expected);
            heard = recorder.seen.size();
        }
        EXPECT_EQ(monRestUntilMarker(recorder, root, heard), std::vector<std::string>());
        for (const std::string& watched : recorder.watchedTexts)
            EXPECT_EQ(watched, root.text());
        EXPECT_TRUE(monitor->removeListener(&recorder));
    }
}

TEST(FNMonitor, ChangesCarryFullPathsAndTheFolderFlag) {
    MonFolder root;
    monMakeFolder(root / "sub");
    monWrite(root / "sub/a.wav");
    MonMonitor monitor;
    std::vector<CmRef<FileSystemChange>> kept;
    MonRecorder recorder;
    recorder.hook = [&kept](const FileSystemChange& change) {
        kept.push_back(CmRef<FileSystemChange>::share(const_cast<FileSystemChange*>(&change)));
    };
    const CmRef<FNPath> watched = root.folderPath();
    ASSERT_TRUE(monitor->addListener(&recorder, *watched, kMonAllFlags));
    monMakeFolder(root / "sub/new");
    monMove(root / "sub/a.wav", root / "sub/b.wav");
    ::unlink((root / "sub/b.wav").c_str());
    ASSERT_TRUE(monPumpFor(recorder, 3));
    ASSERT_EQ(kept.size(), 3u);

    const FileSystemChange& added = *kept[0];
    EXPECT_EQ(added.getKind(), FileSystemChange::kAdded);
    EXPECT_EQ(monFullText(*added.getItemPath()), root.text() + "\\sub\\new");
    EXPECT_TRUE(added.getItemPath()->isFolder());
    EXPECT_EQ(added.getItemPath()->getName().getText(), std::string("new"));
    EXPECT_EQ(added.getOldPath(), nullptr);
    EXPECT_TRUE(*added.getWatchedPath() == *watched);

    const FileSystemChange& renamed = *kept[1];
    EXPECT_EQ(renamed.getKind(), FileSystemChange::kRenamed);
    EXPECT_EQ(monFullText(*renamed.getItemPath()), root.text() + "\\sub\\b.wav");
    ASSERT_NE(renamed.getOldPath(), nullptr);
    EXPECT_EQ(monFullText(*renamed.getOldPath()), root.text() + "\\sub\\a.wav");
    EXPECT_TRUE(renamed.getItemPath()->isFile());
    EXPECT_TRUE(renamed.getOldPath()->isFile());

    const FileSystemChange& removed = *kept[2];
    EXPECT_EQ(removed.getKind(), FileSystemChange::kRemoved);
    EXPECT_EQ(monFullText(*removed.getItemPath()), root.text() + "\\sub\\b.wav");
    EXPECT_TRUE(removed.getItemPath()->isFile());
    // Every change of one folder holds the same watched path.
    EXPECT_EQ(added.getWatchedPath(), removed.getWatchedPath());
    monitor->removeListener(&recorder);
}

TEST(FNMonitor, TwoListenersShareOneWatch) {
    MonFolder root;
    const int before = monCountInotifyInstances();
    ASSERT_GE(before, 0);
    MonMonitor monitor;
    MonRecorder first;
    MonRecorder second;
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(monitor->getThreadId(), 0u);
    ASSERT_TRUE(monitor->addListener(&first, *root.folderPath(), kMonAllFlags));
    ASSERT_TRUE(monitor->addListener(&second, *root.folderPath(), kMonAllFlags));
    EXPECT_EQ(monitor->countWatchedFolders(), 1);
    EXPECT_EQ(monCountInotifyInstances(), before + 1);
    EXPECT_TRUE(monitor->isRunning());
    const Krelthorn::uint32 threadId = monitor->getThreadId();
    EXPECT_TRUE(monThreadAlive(threadId));

    monWrite(root / "one.wav");
    ASSERT_TRUE(monPumpUntil([&] { return first.seen.size() >= 1 && second.seen.size() >= 1; }));
    EXPECT_EQ(first.seen, std::vector<std::string>{"+one.wav"});
    EXPECT_EQ(second.seen, std::vector<std::string>{"+one.wav"});

    // Removing one keeps the watch for the other.
    EXPECT_TRUE(monitor->removeListener(&first, root.folderPath().get()));
    EXPECT_EQ(monitor->countWatchedFolders(), 1);
    EXPECT_TRUE(monitor->isRunning());
    monWrite(root / "two.wav");
    ASSERT_TRUE(monPumpFor(second, 2));
    EXPECT_EQ(second.seen.back(), "+two.wav");
    EXPECT_EQ(monRestUntilMarker(second, root, 2), std::vector<std::string>());
    EXPECT_EQ(first.seen.size(), 1u);

    // Removing the second ends the watch and the thread.
    EXPECT_TRUE(monitor->removeListener(&second, root.folderPath().get()));
    EXPECT_EQ(monitor->countWatchedFolders(), 0);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(monitor->getThreadId(), 0u);
    EXPECT_FALSE(monThreadAlive(threadId));
    EXPECT_EQ(monCountInotifyInstances(), before);

    // The next registration starts a new thread.
    MonRecorder third;
    ASSERT_TRUE(monitor->addListener(&third, *root.folderPath(), kMonAllFlags));
    EXPECT_TRUE(monitor->isRunning());
    monWrite(root / "three.wav");
    ASSERT_TRUE(monPumpFor(third, 1));
    EXPECT_EQ(third.seen.front(), "+three.wav");
    EXPECT_TRUE(monitor->removeListener(&third));
    EXPECT_FALSE(monitor->isRunning());
}

TEST(FNMonitor, ListenerOfTwoFoldersHearsEachAndLeavesAll) {
    MonFolder one;
    MonFolder two;
    const int before = monCountInotifyInstances();
    MonMonitor monitor;
    MonRecorder both;
    MonRecorder onlyTwo;
    ASSERT_TRUE(monitor->addListener(&both, *one.folderPath(), kMonAllFlags));
    ASSERT_TRUE(monitor->addListener(&both, *two.folderPath(), kMonAllFlags));
    ASSERT_TRUE(monitor->addListener(&onlyTwo, *two.folderPath(), kMonAllFlags));
    EXPECT_EQ(monitor->countWatchedFolders(), 2);
    monWrite(one / "a.wav");
    ASSERT_TRUE(monPumpFor(both, 1));
    monWrite(two / "b.wav");
    ASSERT_TRUE(monPumpFor(both, 2));
    ASSERT_TRUE(monPumpFor(onlyTwo, 1));
    EXPECT_EQ(both.seen, (std::vector<std::string>{"+a.wav", "+b.wav"}));
    EXPECT_EQ(both.watchedTexts, (std::vector<std::string>{one.text(), two.text()}));
    EXPECT_EQ(onlyTwo.seen, std::vector<std::string>{"+b.wav"});

    // A folder the listener did not register removes nothing.
    MonFolder other;
    EXPECT_FALSE(monitor->removeListener(&onlyTwo, other.folderPath().get()));
    EXPECT_EQ(monCountInotifyInstances(), before + 2);
    EXPECT_TRUE(monitor->removeListener(&both));  // all of its folders
    EXPECT_EQ(monitor->countWatchedFolders(), 1);
    // Folder one is closed once the thread has let go of it (at once unless it is slow).
    EXPECT_TRUE(monPumpUntil([&] { return monCountInotifyInstances() == before + 1; }));
    EXPECT_FALSE(monitor->removeListener(&both));
    monWrite(two / "c.wav");
    ASSERT_TRUE(monPumpFor(onlyTwo, 2));
    EXPECT_EQ(onlyTwo.seen.back(), "+c.wav");
    EXPECT_EQ(both.seen.size(), 2u);
    EXPECT_TRUE(monitor->removeListener(&onlyTwo));
    EXPECT_FALSE(monitor->isRunning());
}

TEST(FNMonitor, RegistrationsThatFail) {
    MonFolder root;
    monWrite(root / "file.wav");
    MonMonitor monitor;
    MonRecorder recorder;
    const struct {
        const char* label;
        IFileSystemListener* listener;
        CmRef<FNPath> folder;
    } cases[] = {
        {"no listener", nullptr, root.folderPath()},
        {"missing folder", &recorder, root.folderPath("missing")},
        {"a file", &recorder, root.folderPath("file.wav")},
        {"a drive text", &recorder, CmRef<FNPath>(new FNPath("C:\\Music", kPathFolder))},
        {"a network text", &recorder, CmRef<FNPath>(new FNPath("\\\\server\\share", kPathFolder))},
        {"empty", &recorder, CmRef<FNPath>(new FNPath(kPathFolder))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_FALSE(monitor->addListener(test.listener, *test.folder, kMonAllFlags));
        EXPECT_EQ(monitor->countWatchedFolders(), 0);
        EXPECT_FALSE(monitor->isRunning());
        // No listener entry was made.
        EXPECT_FALSE(monitor->removeListener(&recorder));
    }
    MonRecorder stranger;
    EXPECT_FALSE(monitor->removeListener(&stranger));
    EXPECT_FALSE(monitor->removeListener(&stranger, root.folderPath().get()));
    EXPECT_FALSE(monitor->removeListener(nullptr));
}

TEST(FNMonitor, IgnorePatternsSuppressMatchingItems) {
    MonFolder root;
    monMakeFolder(root / "cache");
    MonMonitor monitor;
    MonRecorder recorder;
    ASSERT_TRUE(monitor->addListener(&recorder, *root.folderPath(), kMonAllFlags));
    monitor->addIgnorePattern("*.tmp");
    monitor->addIgnorePattern("*.TMP");            // the same text without case: not added again
    monitor->addIgnorePattern("*\\\\cache\\\\*");  // everything inside a "cache" folder
    EXPECT_EQ(monitor->countIgnorePatterns(), 2);

    monWrite(root / "a.tmp");
    monWrite(root / "B.Tmp");
    monWrite(root / "cache/c.wav");
    monMove(root / "a.tmp", root / "a.wav");  // the new name decides
    monWrite(root / "kept.wav");
    ASSERT_TRUE(monPumpFor(recorder, 2));
    EXPECT_EQ(monRestUntilMarker(recorder, root, 0),
              (std::vector<std::string>{"a.tmp>a.wav", "+kept.wav"}));

    EXPECT_FALSE(monitor->removeIgnorePattern("*.wav"));
    EXPECT_TRUE(monitor->removeIgnorePattern("*.tMp"));
    EXPECT_EQ(monitor->countIgnorePatterns(), 1);
    monWrite(root / "d.tmp");
    monWrite(root / "cache/e.wav");
    const std::size_t heard = recorder.seen.size();
    EXPECT_EQ(monRestUntilMarker(recorder, root, heard), std::vector<std::string>{"+d.tmp"});
    monitor->removeListener(&recorder);
}

// The first listener removes (and deletes) the second while being told, so calling the
// second afterwards would touch freed memory; the third removes itself.
TEST(FNMonitor, ListenersMayRemoveListenersWhileTold) {
    MonFolder root;
    MonMonitor monitor;
    MonRecorder first;
    auto* second = new MonRecorder;
    MonRecorder third;
    MonRecorder late;
    const CmRef<FNPath> folder = root.folderPath();
    first.hook = [&](const FileSystemChange&) {
        if (second) {
            EXPECT_TRUE(monitor->removeListener(second));
            delete second;
            second = nullptr;
            // One registered now hears only later changes.
            EXPECT_TRUE(monitor->addListener(&late, *folder, kMonAllFlags));
        }
    };
    third.hook = [&](const FileSystemChange&) { EXPECT_TRUE(monitor->removeListener(&third)); };
    ASSERT_TRUE(monitor->addListener(&first, *folder, kMonAllFlags));
    ASSERT_TRUE(monitor->addListener(second, *folder, kMonAllFlags));
    ASSERT_TRUE(monitor->addListener(&third, *folder, kMonAllFlags));
    monWrite(root / "a.wav");
    ASSERT_TRUE(monPumpFor(third, 1));
    EXPECT_EQ(first.seen, std::vector<std::string>{"+a.wav"});
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(late.seen.empty());
    monWrite(root / "b.wav");
    ASSERT_TRUE(monPumpFor(late, 1));
    EXPECT_EQ(first.seen, (std::vector<std::string>{"+a.wav", "+b.wav"}));
    EXPECT_EQ(late.seen, std::vector<std::string>{"+b.wav"});
    EXPECT_EQ(third.seen, std::vector<std::string>{"+a.wav"});
    EXPECT_TRUE(monitor->removeListener(&first));
    EXPECT_TRUE(monitor->removeListener(&late));
    EXPECT_FALSE(monitor->isRunning());
}

std::mutex monLogMutex;
std::vector<std::string> monLogLines;

void monCaptureLog(const char* text) {
    std::lock_guard<std::mutex> guard(monLogMutex);
    monLogLines.emplace_back(text);
}

TEST(FNMonitor, OverflowIsLoggedAndWatchingGoesOn) {
    MonFolder root;
    MonMonitor monitor;
    MonRecorder recorder;
    {
        std::lock_guard<std::mutex> guard(monLogMutex);
        monLogLines.clear();
    }
    const FNMonitor::LogSink previous = FNMonitor::setLogSink(&monCaptureLog);
    ASSERT_TRUE(monitor->addListener(&recorder, *root.folderPath(), kMonAllFlags));
    Platform::overflowWatchQueuesForTesting(1);
    monWrite(root / "a.wav");
    ASSERT_TRUE(monPumpFor(recorder, 1));
    monWrite(root / "b.wav");
    ASSERT_TRUE(monPumpFor(recorder, 2));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"+a.wav", "+b.wav"}));
    FNMonitor::setLogSink(previous);
    std::lock_guard<std::mutex> guard(monLogMutex);
    ASSERT_EQ(monLogLines.size(), 1u);
    EXPECT_NE(monLogLines[0].find("overflowed"), std::string::npos) << monLogLines[0];
    EXPECT_NE(monLogLines[0].find(root.text()), std::string::npos) << monLogLines[0];
    monitor->removeListener(&recorder);
}

TEST(FNMonitor, ChangesStillPostedDieWithTheMonitor) {
    MonFolder root;
    MonRecorder recorder;
    auto* monitor = new FNMonitor;
    ASSERT_TRUE(monitor->addListener(&recorder, *root.folderPath(), kMonAllFlags));
    monWrite(root / "a.wav");
    const std::int64_t start = Platform::monotonicMilliseconds();
    while (!gMessenger->isPending(monitor) &&
           Platform::monotonicMilliseconds() - start < kMonPatience)
        Platform::sleepMilliseconds(2);
    ASSERT_TRUE(gMessenger->isPending(monitor));
    monitor->releaseCount();
    EXPECT_FALSE(gMessenger->isPending(monitor));
    gMessenger->deliverPosted();
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(FNMonitor, AnswersPathChangedOnly) {
    MonFolder root;
    MonMonitor monitor;
    MonRecorder recorder;
    const CmRef<FNPath> folder = root.folderPath();
    ASSERT_TRUE(monitor->addListener(&recorder, *folder, kMonAllFlags));
    const struct {
        const char* label;
        const char* name;
        bool withChange;
        std::int32_t result;
        std::size_t heard;
    } cases[] = {
        {"another message", "Timer", true, 0, 0},
        {"without a change", "PathChanged", false, 1, 0},
        {"with a change", "PathChanged", true, 1, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        recorder.seen.clear();
        CmRef<FMessage> message(new FMessage(test.name));
        if (test.withChange) {
            CmRef<FNPath> item(new FNPath((root.text() + "\\x.wav").c_str(), kPathFile));
            message->setObject("change",
                               new FileSystemChange(FileSystemChange::kAdded,
                                                    CmRef<FNPath>::share(folder.get()), item),
                               true);
        }
        EXPECT_EQ(gMessenger->send(monitor.monitor.get(), message.get()), test.result);
        EXPECT_EQ(recorder.seen.size(), test.heard);
    }
    monitor->removeListener(&recorder);
}

TEST(FileSystemChange, CopySharesTheWatchedPathAndCopiesTheItems) {
    CmRef<FNPath> watched(new FNPath("\\music", kPathFolder));
    CmRef<FNPath> item(new FNPath("\\music\\b.wav", kPathFile));
    CmRef<FNPath> old(new FNPath("\\music\\a.wav", kPathFile));
    const FileSystemChange change(FileSystemChange::kRenamed, watched, item, old);
    CmRef<CmObject> copy(change.clone());
    ASSERT_TRUE(copy && copy->isA("FileSystemChange"));
    const auto& twin = static_cast<const FileSystemChange&>(*copy);
    EXPECT_EQ(twin.getKind(), FileSystemChange::kRenamed);
    EXPECT_EQ(twin.getWatchedPath(), watched.get());
    EXPECT_NE(twin.getItemPath(), item.get());
    EXPECT_TRUE(*twin.getItemPath() == *item);
    EXPECT_NE(twin.getOldPath(), old.get());
    EXPECT_TRUE(*twin.getOldPath() == *old);
    EXPECT_EQ(watched->getRefCount(), 3);  // ours, the change's and the copy's
}

TEST(FNMonitor, ClassesAreRegisteredUnderTheRootObject) {
    for (const char* name : {"FNMonitor", "FileSystemChange", "FNListenerEntry", "FNPathEntry"}) {
        SCOPED_TRACE(name);
        CmClassRecord* record = findClassRecord(name);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), "CmObject");
        CmRef<CmObject> object(createObjectByName(name));
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->isA(name));
    }
    CmRef<CmObject> change(createObjectByName("FileSystemChange"));
    EXPECT_EQ(static_cast<FileSystemChange&>(*change).getKind(), 0);
    EXPECT_EQ(static_cast<FileSystemChange&>(*change).getItemPath(), nullptr);
}

// The only test that touches the program's monitor: after shutdown it is gone for the
// rest of the run.
TEST(FNMonitor, ProgramMonitorIsGoneAfterShutdown) {
    static bool shutDownBefore = false;  // by an earlier repetition of this test
    if (shutDownBefore) GTEST_SKIP() << "the program's monitor is gone for this run";
    shutDownBefore = true;
    FNMonitor* monitor = FNMonitor::instance();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(FNMonitor::instance(), monitor);
    MonFolder root;
    MonRecorder recorder;
    ASSERT_TRUE(monitor->addListener(&recorder, *root.folderPath(), kMonAllFlags));
    FNMonitor::shutdown();  // ends the watch and the thread with the monitor
    EXPECT_EQ(FNMonitor::instance(), nullptr);
    EXPECT_EQ(FNMonitor::instance(), nullptr);
    FNMonitor::shutdown();
}

}  // namespace
