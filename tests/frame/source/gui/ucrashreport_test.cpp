#include "frame/source/gui/ucrashreport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/source/base/fthread.h"
#include "frame/source/base/uhostapplication.h"
#include "frame/source/gui/ucontroller.h"
#include "platform/ui/uidialogs.h"
#include "tests/support/childprocess.h"
#include "tests/support/tempfolder.h"

namespace {

// 2026-02-01 00:07:00 UTC.
constexpr std::int64_t kUcrNow = 1769904420;
std::int64_t ucrClock() noexcept { return kUcrNow; }

// Runs `body` in a forked child; its result is the child's exit code, or -1000 minus the
// signal that ended it (-1: neither).
int ucrRunChild(const std::function<int()>& body) {
    const TestSupport::ChildResult result = TestSupport::runInChild(body);
    if (result.exited) return result.exitCode;
    return result.signalled ? -1000 - result.signalNumber : -1;
}

using TestSupport::fileExists;
using TestSupport::readWholeFile;

std::size_t ucrCount(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

class UcrApplication : public FApplicationInfo {
public:
    const char* getName() override { return "Dravik4"; }
    const char* getVersionText() override { return "Version 4.1.2"; }
    const char* getBuildText() override { return "815"; }
    FNPath* getStoredPath() override { return nullptr; }
    bool openFileNow(FPath*, FPath*) override { return false; }
    Krelthorn::FUnknown* getServiceReceiver() override { return nullptr; }
};

// A program as the crash report sees it: a program file in a folder of its own, a
// settings folder, the controller, the application texts and a fixed clock.
struct UcrProgram {
    TestSupport::TempFolder root{"ucrashreport"};
    std::string programFolder = root / "bin";
    std::string program = programFolder + "/Dravik4";
    std::string log = programFolder + "/Dravik4.LOG";
    std::string settingsLog = root / "config/Krelthorn/CrashTest_64/Dravik4.LOG";

    // Makes the program file, dated 1973-03-03 09:46:40 UTC.
    void makeProgramFile() {
        ::mkdir(programFolder.c_str(), 0755);
        std::ofstream(program) << "program";
        const timeval times[2] = {{100000000, 0}, {100000000, 0}};
        ::utimes(program.c_str(), times);
    }
};

// Sets the child up: returns false when something failed. The controller and the
// application object live for the rest of the child.
bool ucrStartChild(UcrProgram& program) {
    ::setenv("TZ", "UTC", 1);
    ::setenv("XDG_CONFIG_HOME", (program.root / "config").c_str(), 1);
    Platform::setCrashClock(&ucrClock);
    static UcrApplication application;
    setApplicationInfo(&application);
    new UController(0, "CrashTest");  // stays until the child ends
    Platform::headlessDialogs().reset();
    installCrashReport(program.program);
    return isCrashReportInstalled();
}

void ucrWriteThroughNull(void*) {
    volatile int* target = nullptr;
    *target = 1;
}

void ucrRaiseTrap(void*) { ::raise(SIGTRAP); }

void ucrSetFlag(void* context) { *static_cast<bool*>(context) = true; }

// The one message box asked for: no title, the warning, OK and Cancel.
bool ucrIsWarning(const Platform::DialogRequest& request, const std::string& logFile) {
    return request.kind == Platform::DialogRequestKind::messageBox && request.title.empty() &&
           request.text == composeCrashWarning("Dravik4", logFile).getText() &&
           request.buttons[0] == std::optional<std::string>("OK") &&
           request.buttons[1] == std::optional<std::string>("Cancel") && !request.buttons[2];
}

TEST(UCrashReportTest, LogFileLiesBesideTheProgramWithoutReplacingIt) {
    struct Row {
        const char* program;
        const char* log;
    };
    const Row rows[] = {
        {"/opt/app/App.exe", "/opt/app/App.LOG"},
        {"/opt/app/Dravik4", "/opt/app/Dravik4.LOG"},  // no extension: never the program itself
        {"/opt/app/lib.so", "/opt/app/lib.so.LOG"},    // two characters are not replaced
        {"/opt/app/App.longer", "/opt/app/App.LOG"},
        {"/opt/app.d/Dravik4", "/opt/app.d/Dravik4.LOG"},  // a dot in a folder is no extension
        {"/opt/app/a.b.exe", "/opt/app/a.b.LOG"},
        {"/opt/app/trailing.", "/opt/app/trailing..LOG"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(makeCrashLogPath(row.program), row.log);
    }
}

TEST(UCrashReportTest, NamesExceptionCodes) {
    struct Row {
        Krelthorn::uint32 code;
        const char* name;
    };
    const Row rows[] = {
        {0xC0000005u, "ACCESS_VIOLATION"},   {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"}, {0xC000001Du, "ILLEGAL_INSTRUCTION"},
        {0xC0000006u, "IN_PAGE_ERROR"},      {0xC0000026u, "INVALID_DISPOSITION"},
        {0x80000003u, "BREAKPOINT"},         {0xC00000FDu, "STACK_OVERFLOW"},
        {0x12345678u, "Unknown exception"},  {0u, "Unknown exception"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(exceptionCodeName(row.code), row.name);
    }
}

TEST(UCrashReportTest, WarningNamesProgramAndLogFileAndIsBounded) {
    const FString warning = composeCrashWarning("Dravik4", "/home/u/.config/Dravik4.LOG");
    const std::string text = warning.getText();
    EXPECT_EQ(text.find("A serious problem has occurred: Please try to save your project under another "
                        "name and then restart Dravik4. If"),
              0u);
    EXPECT_NE(text.find("and the created file /home/u/.config/Dravik4.LOG.\n\nClick 'OK' to be "
                        "informed about further occurences of serious problems, or 'Cancel' to "
                        "suppress these warnings in case of cascading warnings!"),
              std::string::npos);

    const std::string nothing = composeCrashWarning("Dravik4", "").getText();
    EXPECT_NE(nothing.find("the created file (no log file could be written)."), std::string::npos);

    // The first part is cut at 1024 characters; the choice still follows in full.
    const std::string longName(2000, 'n');
    const std::string cut = composeCrashWarning(longName.c_str(), "x.LOG").getText();
    const std::string choice = "\n\nClick 'OK' to be informed";
    ASSERT_NE(cut.find(choice), std::string::npos);
    EXPECT_EQ(cut.find(choice), 1024u);
    EXPECT_EQ(cut.substr(cut.size() - 19), "cascading warnings!");
}

TEST(UCrashReportTest, GuardedFaultIsReportedAndWarnedAndTheProgramGoesOn) {
    UcrProgram program;
    program.makeProgramFile();
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        Platform::headlessDialogs().scriptMessageBox(1);
        Platform::headlessDialogs().scriptMessageBox(1);
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 2;
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 3;
        bool ran = false;
        if (!runCrashGuarded(&ucrSetFlag, &ran) || !ran) return 4;
        const auto requests = Platform::headlessDialogs().requests();
        if (requests.size() != 2) return 5;
        for (const auto& request : requests)
            if (!ucrIsWarning(request, program.log)) return 6;
        return areCrashWarningsSuppressed() ? 7 : 0;
    });
    EXPECT_EQ(code, 0);
    const std::string log = readWholeFile(program.log);
    EXPECT_EQ(ucrCount(log, "Exception code: C0000005 ACCESS_VIOLATION\r\n"), 2u);
    const std::string head = "\r\n" + std::string(67, '=') +
                             "\r\nDravik4 Version 4.1.2 Build 815 - 1.2.2026 :07\r\n" +
                             std::string(67, '-') +
                             "\r\nTimestamp is  5f5e100 (Sat Mar  3 09:46:40 1973)\r\n" +
                             program.program + "\r\n" + std::string(67, '-') + "\r\n";
    EXPECT_EQ(log.find(head), 0u);
    EXPECT_EQ(ucrCount(log, head), 2u);
    EXPECT_FALSE(fileExists(program.settingsLog));
}

TEST(UCrashReportTest, CancelSuppressesLaterReportsAndWarnings) {
    UcrProgram program;
    program.makeProgramFile();
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        Platform::headlessDialogs().scriptMessageBox(2);
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 2;
        if (!areCrashWarningsSuppressed()) return 3;
        // The second fault still leaves its step, silently.
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 4;
        const auto requests = Platform::headlessDialogs().requests();
        return requests.size() == 1 && ucrIsWarning(requests[0], program.log) ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ucrCount(readWholeFile(program.log), "Exception code:"), 1u);
}

TEST(UCrashReportTest, BreakpointInAStepIsIgnoredSilently) {
    UcrProgram program;
    program.makeProgramFile();
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        if (runCrashGuarded(&ucrRaiseTrap, nullptr)) return 2;
        return Platform::headlessDialogs().requestCount() == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fileExists(program.log));
    EXPECT_FALSE(fileExists(program.settingsLog));
}

TEST(UCrashReportTest, UnwritableProgramFolderFallsBackToTheSettingsFolder) {
    UcrProgram program;  // no program folder: the log beside it cannot be made
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        if (getCrashLogPath() != program.log) return 2;
        if (getCrashFallbackLogPath() != program.settingsLog) return 3;
        Platform::headlessDialogs().scriptMessageBox(1);
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 4;
        const auto requests = Platform::headlessDialogs().requests();
        // The warning names the file that was written.
        return requests.size() == 1 && ucrIsWarning(requests[0], program.settingsLog) ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fileExists(program.log));
    const std::string log = readWholeFile(program.settingsLog);
    EXPECT_EQ(ucrCount(log, "Exception code: C0000005 ACCESS_VIOLATION\r\n"), 1u);
    // Without a program file there is no time stamp to show.
    EXPECT_EQ(log.find("Timestamp"), std::string::npos);
}

TEST(UCrashReportTest, NoWritableLogIsSaidInTheWarning) {
    UcrProgram program;
    // No program folder, and a folder in the settings log's place: neither can be opened.
    for (const char* folder : {"config", "config/Krelthorn", "config/Krelthorn/CrashTest_64",
                               "config/Krelthorn/CrashTest_64/Dravik4.LOG"})
        ::mkdir((program.root / folder).c_str(), 0700);
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        Platform::headlessDialogs().scriptMessageBox(1);
        if (runCrashGuarded(&ucrWriteThroughNull, nullptr)) return 2;
        const auto requests = Platform::headlessDialogs().requests();
        return requests.size() == 1 && ucrIsWarning(requests[0], "") ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fileExists(program.log));
}

class UcrFaultingThread : public Krelthorn::FThread {
public:
    explicit UcrFaultingThread(bool fault) : fault(fault) {}
    Krelthorn::uint32 run() override {
        if (fault) ucrWriteThroughNull(nullptr);
        throw std::runtime_error("boom");
    }

private:
    bool fault;
};

TEST(UCrashReportTest, FrameworkThreadsReportThroughTheHook) {
    UcrProgram program;
    program.makeProgramFile();
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        Platform::headlessDialogs().scriptMessageBox(1);
        Platform::headlessDialogs().scriptMessageBox(1);
        UcrFaultingThread faulting(true);
        if (!faulting.start("faulting") || !faulting.waitForEnd(10000)) return 2;
        UcrFaultingThread throwing(false);
        if (!throwing.start("throwing") || !throwing.waitForEnd(10000)) return 3;
        const auto requests = Platform::headlessDialogs().requests();
        if (requests.size() != 2) return 4;
        for (const auto& request : requests)
            if (!ucrIsWarning(request, program.log)) return 5;
        return 0;
    });
    EXPECT_EQ(code, 0);
    const std::string log = readWholeFile(program.log);
    EXPECT_EQ(ucrCount(log, "Exception code: C0000005 ACCESS_VIOLATION\r\n"), 1u);
    EXPECT_EQ(ucrCount(log, "Exception code: E06D7363 boom\r\n"), 1u);
}

TEST(UCrashReportTest, RemovedReportLeavesThreadsToStandardError) {
    UcrProgram program;
    program.makeProgramFile();
    const int code = ucrRunChild([&] {
        if (!ucrStartChild(program)) return 1;
        removeCrashReport();
        if (isCrashReportInstalled() || Platform::areCrashSignalsInstalled()) return 2;
        UcrFaultingThread throwing(false);
        if (!throwing.start("throwing") || !throwing.waitForEnd(10000)) return 3;
        return Platform::headlessDialogs().requestCount() == 0 ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fileExists(program.log));
}

}  // namespace
