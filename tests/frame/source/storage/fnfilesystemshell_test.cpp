#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "platform/files/shell.h"
#include "platform/kernel/process.h"
#include "tests/support/argumentrecorder.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr std::int32_t kShellTestWait = 20000;

const std::string kShellRootLine = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
const std::string kShellStickLine = "24 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n";
const std::string kShellDiscLine = "25 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n";

bool shellExists(const std::string& disk) {
    struct stat st;
    return ::lstat(disk.c_str(), &st) == 0;
}

void shellWriteFile(const std::string& disk, const std::string& content) {
    std::ofstream out(disk, std::ios::binary);
    out << content;
}

std::string shellLinkText(const std::string& disk) {
    std::string target;
    Platform::readSymbolicLink(disk, target);
    return target;
}

std::string shellFullText(const FPath& path) {
    FString text;
    path.getFullPath(text);
    return text.getText();
}

// Records the volume messages it receives.
class ShellVolumeListener : public CmObject {
public:
    ~ShellVolumeListener() override {
        if (FMessenger* messenger = gMessenger) messenger->cancel(this);
    }
    std::int32_t handleMessage(FMessage* message) override {
        std::string entry = message->getName();
        CmObject* root = message->getObject(FNFileSystem::kVolumeRootPathArgument);
        if (root && root->isA("FNPath")) {
            const auto* path = static_cast<const FNPath*>(root);
            entry += " " + shellFullText(*path) + (path->isFolder() ? " (folder)" : " (file)");
        }
        received.push_back(entry);
        return 1;
    }
    std::vector<std::string> received;
};

class FnfsShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        Platform::setDesktopOpener(opener.program());
        ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellTestWait));
    }
    void TearDown() override {
        Platform::setDesktopOpener("");
        files.setMountInfoSource({});
    }

    std::string text(const std::string& relative) const {
        std::string result;
        EXPECT_TRUE(Platform::fromDiskPath(relative.empty() ? temp.path() : temp / relative, result));
        return result;
    }
    CmRef<FNPath> path(const std::string& relative, Krelthorn::int16 kind = kPathFile) const {
        return CmRef<FNPath>(new FNPath(text(relative).c_str(), kind));
    }
    // The opener's arguments once every started program has ended.
    std::vector<std::string> openerArguments() const {
        EXPECT_TRUE(Platform::waitForDetachedProcesses(kShellTestWait));
        return opener.arguments();
    }

    FNFileSystem& files = FNFileSystem::program();
    TestSupport::TempFolder temp{"fnfs-shell"};
    TestSupport::ArgumentRecorder opener{temp.path(), "opener"};
};

// --- shortcuts ---

TEST_F(FnfsShellTest, ShortcutNamesAreMadeUnique) {
    ASSERT_EQ(::mkdir((temp / "x").c_str(), 0700), 0);
    shellWriteFile(temp / "x/song.wav", "RIFF");
    struct Row {
        std::vector<std::string> present;
        std::string made;
    };
    const Row rows[] = {
        {{}, "song.wav.lnk"},
        {{"song.wav.lnk"}, "song.wav-01.lnk"},
        {{"song.wav.lnk", "song.wav-01.lnk"}, "song.wav-02.lnk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.made);
        TestSupport::TempFolder place("fnfs-shell-y");
        ASSERT_FALSE(place.path().empty());
        for (const std::string& name : row.present)
            shellWriteFile(place / name, "taken");
        std::string locationText;
        ASSERT_TRUE(Platform::fromDiskPath(place / "song.wav", locationText));
        CmRef<FNPath> location(new FNPath(locationText.c_str(), kPathFile));
        CmRef<FNPath> target = path("x/song.wav");
        ASSERT_TRUE(files.createShortcut(target.get(), location.get()));
        EXPECT_EQ(shellLinkText(place / row.made), temp / "x/song.wav");
        for (const std::string& name : row.present)
            EXPECT_EQ(shellLinkText(place / name), "");  // untouched files
        EXPECT_EQ(shellFullText(*location), locationText);  // the caller's path stays
    }
}

TEST_F(FnfsShellTest, ResolvingShortcuts) {
    shellWriteFile(temp / "song.wav", "RIFF");
    ASSERT_EQ(::mkdir((temp / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((temp / "song.wav").c_str(), (temp / "SONG.WAV.LNK").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (temp / "Folder.Lnk").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "song.wav").c_str(), (temp / "song.link").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "gone").c_str(), (temp / "dangling.lnk").c_str()), 0);
    shellWriteFile(temp / "old.lnk", "a shortcut file of another system");
    struct Row {
        const char* name;
        bool resolves;
        std::string target;  // relative to the folder; the path as it was when not resolved
        Krelthorn::int16 kind;
    };
    const Row rows[] = {
        {"SONG.WAV.LNK", true, "song.wav", kPathFile},
        {"Folder.Lnk", true, "folder", kPathFolder},
        {"song.wav", false, "song.wav", kPathFile},     // a plain file
        {"song.link", false, "song.link", kPathFile},   // a link without the extension
        {"dangling.lnk", false, "dangling.lnk", kPathFile},
        {"old.lnk", false, "old.lnk", kPathFile},       // no link at all
        {"missing.lnk", false, "missing.lnk", kPathFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmRef<FNPath> shortcut = path(row.name);
        EXPECT_EQ(files.resolveShortcut(shortcut.get()), row.resolves);
        EXPECT_EQ(shellFullText(*shortcut), text(row.target));
        EXPECT_EQ(shortcut->getKind(), row.kind);
    }
    CmRef<FPath> foreign(new FPath(text("SONG.WAV.LNK").c_str(), kPathFile));
    EXPECT_FALSE(files.resolveShortcut(foreign.get()));
    EXPECT_FALSE(files.resolveShortcut(nullptr));
}

TEST_F(FnfsShellTest, AResolvedShortcutTakesTheTargetsFileType) {
    shellWriteFile(temp / "song.wav", "RIFF");
    ASSERT_EQ(::symlink((temp / "song.wav").c_str(), (temp / "song.wav.lnk").c_str()), 0);
    CmRef<FNPath> shortcut = path("song.wav.lnk");
    EXPECT_STREQ(shortcut->getFileType().getExtension().getText(), "lnk");
    ASSERT_TRUE(files.resolveShortcut(shortcut.get()));
    EXPECT_STREQ(shortcut->getFileType().getExtension().getText(), "wav");
}

// --- opening documents ---

TEST_F(FnfsShellTest, DocumentsOpenWithTheirApplication) {
    shellWriteFile(temp / "song.wav", "RIFF");
    TestSupport::ArgumentRecorder application(temp.path(), "application");
    CmRef<FNPath> document = path("song.wav");
    CmRef<FNPath> missing = path("missing.wav");
    CmRef<FNPath> program = path("application");

    EXPECT_TRUE(files.openDocument(nullptr, document.get()));
    EXPECT_EQ(openerArguments(), std::vector<std::string>{temp / "song.wav"});
    // The desktop is not asked about a document that is not there.
    EXPECT_FALSE(files.openDocument(nullptr, missing.get()));
    EXPECT_EQ(openerArguments(), std::vector<std::string>{temp / "song.wav"});

    // An application decides itself what a missing document means.
    EXPECT_TRUE(files.openDocument(program.get(), missing.get()));
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellTestWait));
    EXPECT_EQ(application.arguments(), std::vector<std::string>{temp / "missing.wav"});

    CmRef<FNPath> noProgram = path("no-such-application");
    EXPECT_FALSE(files.openDocument(noProgram.get(), document.get()));
    EXPECT_FALSE(files.openDocument(nullptr, nullptr));
}

TEST_F(FnfsShellTest, ADocumentTextRunsNoShell) {
    TestSupport::ArgumentRecorder application(temp.path(), "application");
    CmRef<FNPath> program = path("application");
    const std::string marker = temp / "x";
    const std::string texts[] = {
        "\"; touch " + marker,
        "\"; touch " + marker + "; echo \"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
    };
    std::vector<std::string> expected;
    for (const std::string& hostile : texts) {
        SCOPED_TRACE(hostile);
        CmRef<FNPath> document(new FNPath(hostile.c_str(), kPathFile));
        ASSERT_TRUE(files.openDocument(program.get(), document.get()));
        ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellTestWait));
        // One argument: the text as a path, made absolute from the current folder.
        expected.push_back(Platform::absolutePath(Platform::toDiskPath(hostile)));
        EXPECT_EQ(application.arguments(), expected);
        EXPECT_FALSE(shellExists(marker));
    }
}

TEST_F(FnfsShellTest, ShowingOpensTheFolder) {
    shellWriteFile(temp / "song.wav", "RIFF");
    ASSERT_EQ(::mkdir((temp / "folder").c_str(), 0700), 0);
    struct Row {
        const char* label;
        std::string relative;
        Krelthorn::int16 kind;
        std::vector<std::string> opened;
    };
    const Row rows[] = {
        {"a folder opens itself", "folder", kPathFolder, {temp / "folder"}},
        {"a file opens its folder", "song.wav", kPathFile, {temp.path()}},
        {"a missing file opens nothing", "gone.wav", kPathFile, {}},
        {"a missing folder opens nothing", "gone", kPathFolder, {}},
        {"a file is no folder", "song.wav", kPathFolder, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Platform::removeFile(opener.logPath());
        CmRef<FNPath> item = path(row.relative, row.kind);
        files.showInShell(item.get());
        EXPECT_EQ(openerArguments(), row.opened);
    }
}

// --- volume notices ---

class FnfsVolumeTest : public FnfsShellTest {
protected:
    void SetUp() override {
        FnfsShellTest::SetUp();
        table = kShellRootLine;
        files.setMountInfoSource([this](std::string& out) {
            out = table;
            return true;
        });
    }
    void TearDown() override {
        files.removeVolumeListener(&first);
        files.removeVolumeListener(&second);
        if (gMessenger) gMessenger->deliverPosted();
        FnfsShellTest::TearDown();
    }

    std::string table;
    ShellVolumeListener first;
    ShellVolumeListener second;
};

TEST_F(FnfsVolumeTest, EachListenerReceivesTheNoticesThroughTheMessenger) {
    ASSERT_TRUE(files.addVolumeListener(&first));
    ASSERT_TRUE(files.addVolumeListener(&second));
    EXPECT_EQ(files.countVolumeListeners(), 2);

    table = kShellRootLine + kShellStickLine;
    ASSERT_TRUE(files.pollVolumes());
    EXPECT_TRUE(first.received.empty());  // posted, not sent
    gMessenger->deliverPosted();
    const std::vector<std::string> mounted{"VolMount \\media\\user\\STICK (folder)"};
    EXPECT_EQ(first.received, mounted);
    EXPECT_EQ(second.received, mounted);

    table = kShellRootLine + kShellDiscLine;
    ASSERT_TRUE(files.pollVolumes());
    gMessenger->deliverPosted();
    const std::vector<std::string> swapped{"VolMount \\media\\user\\STICK (folder)",
                                           "VolUnmount \\media\\user\\STICK (folder)",
                                           "VolMount \\media\\cd (folder)"};
    EXPECT_EQ(first.received, swapped);
    EXPECT_EQ(second.received, swapped);

    // Nothing changed: nothing posted.
    ASSERT_TRUE(files.pollVolumes());
    gMessenger->deliverPosted();
    EXPECT_EQ(first.received.size(), 3u);
}

TEST_F(FnfsVolumeTest, ListenersComeAndGo) {
    ShellVolumeListener stranger;
    EXPECT_FALSE(files.addVolumeListener(nullptr));
    EXPECT_FALSE(files.removeVolumeListener(&stranger));
    EXPECT_FALSE(files.pollVolumes());  // not watching

    ASSERT_TRUE(files.addVolumeListener(&first));
    ASSERT_TRUE(files.addVolumeListener(&second));
    ASSERT_TRUE(files.removeVolumeListener(&second));
    table = kShellRootLine + kShellStickLine;
    ASSERT_TRUE(files.pollVolumes());
    gMessenger->deliverPosted();
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_TRUE(second.received.empty());

    // The last one leaving stops the watch; a new first listener starts from what is
    // mounted then, without notices for it.
    ASSERT_TRUE(files.removeVolumeListener(&first));
    EXPECT_FALSE(files.pollVolumes());
    table = kShellRootLine + kShellStickLine + kShellDiscLine;
    ASSERT_TRUE(files.addVolumeListener(&second));
    ASSERT_TRUE(files.pollVolumes());
    gMessenger->deliverPosted();
    EXPECT_TRUE(second.received.empty());
    table = kShellRootLine;
    ASSERT_TRUE(files.pollVolumes());
    gMessenger->deliverPosted();
    EXPECT_EQ(second.received, (std::vector<std::string>{"VolUnmount \\media\\user\\STICK (folder)",
                                                         "VolUnmount \\media\\cd (folder)"}));
}

TEST_F(FnfsVolumeTest, OnlyTheTwoVolumeMessagesAreSent) {
    ASSERT_TRUE(files.addVolumeListener(&first));
    const FNPath root("\\media\\cd", kPathFolder);
    EXPECT_FALSE(files.notifyVolumeChange("VolChange", root));
    EXPECT_FALSE(files.notifyVolumeChange(nullptr, root));
    EXPECT_TRUE(files.notifyVolumeChange("VolUnmount", root));
    gMessenger->deliverPosted();
    EXPECT_EQ(first.received, std::vector<std::string>{"VolUnmount \\media\\cd (folder)"});
}

TEST_F(FnfsVolumeTest, TheControllersTimerLooksAtTheTable) {
    // Listening before the controller exists: nothing looks at the table yet.
    ASSERT_TRUE(files.addVolumeListener(&second));
    TestSupport::TempFolder config("fnfs-shell-config");
    TestSupport::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().c_str());
    TestSupport::FakeUiClock clock(1000);
    auto controller = std::make_unique<UController>(0, "Shell Test");
    table = kShellRootLine + kShellStickLine;
    TestSupport::runLoopFor(*controller, clock, 3 * FNFileSystem::kVolumePollInterval, 100);
    EXPECT_TRUE(second.received.empty());

    // The next listener starts the timer.
    ASSERT_TRUE(files.addVolumeListener(&first));
    TestSupport::runLoopFor(*controller, clock, FNFileSystem::kVolumePollInterval - 10, 10);
    EXPECT_TRUE(first.received.empty());  // not yet due
    TestSupport::runLoopFor(*controller, clock, 30, 10);
    const std::vector<std::string> mounted{"VolMount \\media\\user\\STICK (folder)"};
    EXPECT_EQ(first.received, mounted);
    EXPECT_EQ(second.received, mounted);

    // Without listeners the timer is gone.
    ASSERT_TRUE(files.removeVolumeListener(&first));
    ASSERT_TRUE(files.removeVolumeListener(&second));
    table = kShellRootLine;
    TestSupport::runLoopFor(*controller, clock, 3 * FNFileSystem::kVolumePollInterval, 100);
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_EQ(second.received.size(), 1u);
    controller.reset();
}

}  // namespace
