#include "platform/kernel/crashsignals.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/tempfolder.h"

namespace {

// Bytes the tests "execute": they sit in a read-only, non-executable segment of the
// test program, so a jump to them faults with the instruction address on them.
alignas(64) const unsigned char kCrashPattern[32] = {
    0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71,
    0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9, 0x00, 0xff, 0x10, 0xfe, 0x20, 0xef, 0x30, 0xde};

// 2026-02-01 00:07:00 UTC.
constexpr std::int64_t kCrashTestNow = 1769904420;
std::int64_t crashTestClock() noexcept { return kCrashTestNow; }

using TestSupport::fileExists;
using TestSupport::readWholeFile;
using TestSupport::runInChild;

// The lines of a report; every line must end in CR LF.
std::vector<std::string> crashLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string crashHex(std::uint64_t value, int width, bool upper = true) {
    char text[32];
    std::snprintf(text, sizeof text, upper ? "%0*llX" : "%0*llx", width,
                  static_cast<unsigned long long>(value));
    return text;
}

std::string crashExecutablePath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The 1-based load segment of the test program holding `address`, and the offset in it.
struct CrashPlace {
    int segment = 0;
    std::uint64_t offset = 0;
};

CrashPlace crashPlaceInProgram(const void* address) {
    struct Search {
        std::uint64_t address;
        CrashPlace place;
        bool first = true;
    } search{reinterpret_cast<std::uint64_t>(address), {}, true};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            const bool program = s->first;
            s->first = false;
            if (!program) return 1;
            int index = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD) continue;
                ++index;
                const std::uint64_t start = info->dlpi_addr + header.p_vaddr;
                if (s->address >= start && s->address < start + header.p_memsz) {
                    s->place.segment = index;
                    s->place.offset = s->address - start;
                }
            }
            return 1;
        },
        &search);
    return search.place;
}

Platform::CrashReportSetup crashTestSetup(const std::string& log, const std::string& fallback = {}) {
    Platform::CrashReportSetup setup;
    setup.programName = "Dravik4";
    setup.versionText = "4.1.2";
    setup.buildText = "815";
    setup.programPath = "/opt/dravik/Dravik4";
    setup.logPath = log;
    setup.fallbackLogPath = fallback;
    return setup;
}

// Prepares a child: UTC, the fixed clock, the setup, the handlers.
bool crashPrepareChild(const Platform::CrashReportSetup& setup) {
    ::setenv("TZ", "UTC", 1);
    Platform::setCrashClock(&crashTestClock);
    return Platform::configureCrashReport(setup) && Platform::installCrashSignals();
}

// Not instrumented: a checked indirect call reads the target's bytes before the jump.
__attribute__((no_sanitize("undefined"))) void crashJumpToPattern(void*) {
    auto code = reinterpret_cast<void (*)()>(reinterpret_cast<std::uintptr_t>(kCrashPattern));
    code();
}

__attribute__((no_sanitize("undefined"))) void crashJumpToNowhere(void*) {
    auto code = reinterpret_cast<void (*)()>(std::uintptr_t{0x10});
    code();
}

void crashWriteThroughNull(void*) {
    volatile int* target = nullptr;
    *target = 1;
}

__attribute__((no_sanitize("undefined"))) void crashDivideByZero(void*) {
    volatile int zero = 0;
    volatile int result = 7 / zero;
    (void)result;
}

void crashFloatDivideByZero(void*) {
    feenableexcept(FE_DIVBYZERO);
    volatile double zero = 0.0;
    volatile double result = 1.0 / zero;
    (void)result;
}

void crashIllegalInstruction(void*) { __builtin_trap(); }

void crashBusError(void* context) {
    // A mapping past the end of its (empty) file: touching it is a bus error.
    const int fd = ::open(static_cast<const char*>(context), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED) return;
    static_cast<volatile char*>(memory)[0] = 1;
}

void crashRaiseTrap(void*) { ::raise(SIGTRAP); }

void crashNothing(void*) {}

TEST(CrashSignalsTest, MapsSignalsToExceptionCodes) {
    struct Row {
        int signalNumber;
        int signalCode;
        std::uint32_t code;
        const char* name;
    };
    const Row rows[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005u, "ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_ACCERR, 0xC0000005u, "ACCESS_VIOLATION"},
        {SIGFPE, FPE_INTDIV, 0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_INTOVF, 0xC0000095u, "INT_OVERFLOW"},
        {SIGFPE, FPE_FLTDIV, 0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTOVF, 0xC0000091u, "FLT_OVERFLOW"},
        {SIGFPE, FPE_FLTUND, 0xC0000093u, "FLT_UNDERFLOW"},
        {SIGFPE, FPE_FLTRES, 0xC000008Fu, "FLT_INEXACT_RESULT"},
        {SIGFPE, FPE_FLTINV, 0xC0000090u, "FLT_INVALID_OPERATION"},
        {SIGFPE, FPE_FLTSUB, 0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
        {SIGFPE, SI_USER, 0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {SIGILL, ILL_ILLOPN, 0xC000001Du, "ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, 0xC0000096u, "PRIV_INSTRUCTION"},
        {SIGBUS, BUS_ADRERR, 0xC0000006u, "IN_PAGE_ERROR"},
        {SIGBUS, BUS_ADRALN, 0x80000002u, "DATATYPE_MISALIGNMENT"},
        {SIGTRAP, TRAP_BRKPT, 0x80000003u, "BREAKPOINT"},
        {SIGTRAP, TRAP_TRACE, 0x80000004u, "SINGLE_STEP"},
        {SIGTERM, 0, 0u, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.signalNumber) + "/" + std::to_string(row.signalCode));
        const std::uint32_t code = Platform::crashCodeFromSignal(row.signalNumber, row.signalCode);
        EXPECT_EQ(code, row.code);
        const char* name = Platform::crashCodeName(code);
        if (row.name)
            EXPECT_STREQ(name, row.name);
        else
            EXPECT_EQ(name, nullptr);
    }
    EXPECT_TRUE(Platform::isSilentCrashCode(0x80000003u));
    EXPECT_TRUE(Platform::isSilentCrashCode(0x80000004u));
    EXPECT_FALSE(Platform::isSilentCrashCode(0xC0000005u));
    EXPECT_STREQ(Platform::crashCodeName(0xC00000FDu), "STACK_OVERFLOW");
    EXPECT_EQ(Platform::crashCodeName(0xE06D7363u), nullptr);
}

TEST(CrashSignalsTest, GuardedFaultAppendsTheWholeReport) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    {
        std::ofstream earlier(log, std::ios::binary);
        earlier << "earlier text\r\n";
    }
    Platform::CrashReportSetup setup = crashTestSetup(log);
    setup.linkTime = 100000000;  // 1973-03-03 09:46:40 UTC
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(setup)) return 1;
        Platform::CrashRecord record;
        if (Platform::runGuarded(&crashJumpToPattern, nullptr, record)) return 2;
        if (record.code != Platform::kCrashAccessViolation || record.signalNumber != SIGSEGV) return 3;
        if (record.address != reinterpret_cast<std::uint64_t>(kCrashPattern)) return 4;
        if (!record.reported || record.written != Platform::CrashLogWritten::logFile) return 5;
        Platform::CrashRecord kept;
        if (!Platform::takeLastCrash(kept) || kept.code != record.code) return 6;
        if (Platform::takeLastCrash(kept)) return 7;
        return 0;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    ASSERT_EQ(child.exitCode, 0);

    const CrashPlace place = crashPlaceInProgram(kCrashPattern);
    ASSERT_GT(place.segment, 0);
    const std::uint64_t address = reinterpret_cast<std::uint64_t>(kCrashPattern);
    std::string first, second;
    for (int i = 0; i < 16; ++i) {
        first += (i ? " " : "") + crashHex(kCrashPattern[i], 2, false);
        second += (i ? " " : "") + crashHex(kCrashPattern[16 + i], 2, false);
    }
    const std::vector<std::string> expected = {
        "earlier text",
        "",
        std::string(67, '='),
        "Dravik4 Version 4.1.2 Build 815 - 1.2.2026 :07",
        std::string(67, '-'),
        "Timestamp is  5f5e100 (Sat Mar  3 09:46:40 1973)",
        "/opt/dravik/Dravik4",
        std::string(67, '-'),
        "Exception code: C0000005 ACCESS_VIOLATION",
        "Fault address:  " + crashHex(address & 0xFFFFFFFFu, 8) + " " + crashHex(place.segment, 2) +
            ":" + crashHex(place.offset, 8) + " " + crashExecutablePath(),
        "Bytes at CS:EIP:",
        first,
        second,
        "",
    };
    EXPECT_EQ(crashLines(readWholeFile(log)), expected);
}

TEST(CrashSignalsTest, EachFaultSignalIsReportedWithItsCode) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string busFile = folder / "empty.bin";
    struct Row {
        const char* label;
        Platform::GuardedProcedure procedure;
        int signalNumber;
        const char* line;
    };
    const Row rows[] = {
        {"null write", &crashWriteThroughNull, SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION"},
        {"integer division", &crashDivideByZero, SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO"},
        {"float division", &crashFloatDivideByZero, SIGFPE, "Exception code: C000008E FLT_DIVIDE_BY_ZERO"},
        {"trap instruction", &crashIllegalInstruction, SIGILL, "Exception code: C000001D ILLEGAL_INSTRUCTION"},
        {"mapping past the file", &crashBusError, SIGBUS, "Exception code: C0000006 IN_PAGE_ERROR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string log = folder / (std::string(row.label) + ".LOG");
        const TestSupport::ChildResult child = runInChild([&] {
            if (!crashPrepareChild(crashTestSetup(log))) return 1;
            Platform::CrashRecord record;
            if (Platform::runGuarded(row.procedure, const_cast<char*>(busFile.c_str()), record)) return 2;
            return record.signalNumber == row.signalNumber ? 0 : 3;
        });
        ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
        EXPECT_EQ(child.exitCode, 0);
        const std::vector<std::string> lines = crashLines(readWholeFile(log));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], std::string(67, '='));
        // No time stamp block without a link time.
        EXPECT_EQ(lines[4], row.line);
        EXPECT_EQ(lines.back(), "");
    }
}

TEST(CrashSignalsTest, BreakpointsAreSilent) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Platform::CrashRecord record;
        if (Platform::runGuarded(&crashRaiseTrap, nullptr, record)) return 2;
        if (record.code != Platform::kCrashBreakpoint || record.reported) return 3;
        return record.written == Platform::CrashLogWritten::none ? 0 : 4;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_FALSE(fileExists(log));
}

TEST(CrashSignalsTest, UnreadableFaultAddressHasNoByteLines) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Platform::CrashRecord record;
        if (Platform::runGuarded(&crashJumpToNowhere, nullptr, record)) return 2;
        return record.address == 0x10 ? 0 : 3;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    EXPECT_EQ(child.exitCode, 0);
    const std::vector<std::string> lines = crashLines(readWholeFile(log));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Exception code: C0000005 ACCESS_VIOLATION");
    // Outside every module: no segment and no module path.
    EXPECT_EQ(lines[5], "Fault address:  00000010 00:00000000 ");
    EXPECT_EQ(lines[6], "");
}

TEST(CrashSignalsTest, SuppressedReportsWriteNothingButStillLeaveTheGuard) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Platform::setCrashReportsSuppressed(true);
        Platform::CrashRecord record;
        if (Platform::runGuarded(&crashWriteThroughNull, nullptr, record)) return 2;
        if (record.reported || record.written != Platform::CrashLogWritten::none) return 3;
        Platform::setCrashReportsSuppressed(false);
        if (Platform::runGuarded(&crashWriteThroughNull, nullptr, record)) return 4;
        return record.written == Platform::CrashLogWritten::logFile ? 0 : 5;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    EXPECT_EQ(child.exitCode, 0);
    // Only the second fault's report.
    const std::string text = readWholeFile(log);
    EXPECT_EQ(text.find(std::string(67, '=')), text.rfind(std::string(67, '=')));
    EXPECT_NE(text.find("ACCESS_VIOLATION"), std::string::npos);
}

TEST(CrashSignalsTest, UnwritableLogFallsBackAndSaysWhereTheReportWent) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string missingFolderLog = folder / "no such folder/Dravik4.LOG";
    const std::string fallback = folder / "Dravik4.LOG";
    struct Row {
        const char* label;
        std::string log;
        std::string fallback;
        Platform::CrashLogWritten written;
    };
    const Row rows[] = {
        {"log file", fallback, missingFolderLog, Platform::CrashLogWritten::logFile},
        {"fallback", missingFolderLog, fallback, Platform::CrashLogWritten::fallbackFile},
        {"neither", missingFolderLog, folder / "missing too/x.LOG", Platform::CrashLogWritten::none},
        {"no paths", "", "", Platform::CrashLogWritten::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ::unlink(fallback.c_str());
        const TestSupport::ChildResult child = runInChild([&] {
            if (!crashPrepareChild(crashTestSetup(row.log, row.fallback))) return 1;
            Platform::CrashRecord record;
            if (Platform::runGuarded(&crashWriteThroughNull, nullptr, record)) return 2;
            if (record.written != row.written) return 3;
            const std::string named = Platform::crashLogPath(record.written);
            const std::string wanted = row.written == Platform::CrashLogWritten::logFile ? row.log
                                       : row.written == Platform::CrashLogWritten::fallbackFile
                                           ? row.fallback
                                           : std::string();
            return named == wanted ? 0 : 4;
        });
        ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_EQ(fileExists(fallback), row.written != Platform::CrashLogWritten::none);
    }
}

TEST(CrashSignalsTest, UnguardedFaultIsReportedAndStillEndsTheProcess) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        crashWriteThroughNull(nullptr);
        return 0;
    }, true);
    // The handler before ours decides how the process ends: the default action kills it,
    // a sanitizer's handler exits with an error; it never goes on.
    EXPECT_FALSE(child.exited && child.exitCode == 0);
    const std::vector<std::string> lines = crashLines(readWholeFile(log));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Exception code: C0000005 ACCESS_VIOLATION");
}

TEST(CrashSignalsTest, RemovedHandlersLeaveFaultsToTheDefaultAction) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Platform::removeCrashSignals();
        if (Platform::areCrashSignalsInstalled()) return 2;
        ::signal(SIGTRAP, SIG_DFL);
        ::raise(SIGTRAP);
        return 3;
    });
    EXPECT_TRUE(child.signalled);
    EXPECT_EQ(child.signalNumber, SIGTRAP);
    EXPECT_FALSE(fileExists(log));
}

TEST(CrashSignalsTest, NestedGuardsEndOnlyTheInnerProcedure) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    struct Outer {
        bool innerReturned = true;
        bool reachedAfterInner = false;
    };
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Outer outer;
        Platform::CrashRecord record;
        const bool outerReturned = Platform::runGuarded(
            [](void* context) {
                auto* state = static_cast<Outer*>(context);
                Platform::CrashRecord inner;
                state->innerReturned = Platform::runGuarded(&crashWriteThroughNull, nullptr, inner);
                state->reachedAfterInner = true;
            },
            &outer, record);
        if (!outerReturned || outer.innerReturned || !outer.reachedAfterInner) return 2;
        // With the guards gone a procedure that returns is reported as returned.
        return Platform::runGuarded(&crashNothing, nullptr, record) ? 0 : 3;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    EXPECT_EQ(child.exitCode, 0);
}

TEST(CrashSignalsTest, ExceptionsPassThroughTheGuardAndLeaveItClosed) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        Platform::CrashRecord record;
        try {
            Platform::runGuarded([](void*) { throw 42; }, nullptr, record);
            return 2;
        } catch (int value) {
            if (value != 42) return 3;
        }
        // No guard left open: an unguarded fault now ends the process.
        crashWriteThroughNull(nullptr);
        return 4;
    }, true);
    EXPECT_FALSE(child.exited && (child.exitCode == 0 || child.exitCode >= 2));
    EXPECT_NE(readWholeFile(log).find("ACCESS_VIOLATION"), std::string::npos);
}

TEST(CrashSignalsTest, FaultsOnOtherThreadsUseTheirOwnGuards) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    constexpr int kThreads = 4;
    const TestSupport::ChildResult child = runInChild([&] {
        if (!crashPrepareChild(crashTestSetup(log))) return 1;
        std::atomic<int> left{0};
        std::atomic<int> written{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                Platform::CrashRecord record;
                if (!Platform::runGuarded(&crashWriteThroughNull, nullptr, record)) ++left;
                if (record.written == Platform::CrashLogWritten::logFile) ++written;
            });
        }
        for (std::thread& thread : threads) thread.join();
        if (left != kThreads) return 2;
        return written.load() >= 1 ? 0 : 3;
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signalNumber;
    EXPECT_EQ(child.exitCode, 0);
    // Reports that ran at the same time were dropped, never interleaved.
    const std::vector<std::string> lines = crashLines(readWholeFile(log));
    ASSERT_FALSE(lines.empty());
    // Each report: the rules, the header, the code, the place, three byte lines, the end.
    constexpr std::size_t kReportLines = 10;
    ASSERT_EQ(lines.size() % kReportLines, 0u);
    for (std::size_t i = 0; i < lines.size(); i += kReportLines) {
        EXPECT_EQ(lines[i], "");
        EXPECT_EQ(lines[i + 1], std::string(67, '='));
        EXPECT_EQ(lines[i + 4], "Exception code: C0000005 ACCESS_VIOLATION");
        EXPECT_EQ(lines[i + 6], "Bytes at CS:EIP:");
        EXPECT_EQ(lines[i + 9], "");
    }
}

TEST(CrashSignalsTest, ReportFromOrdinaryCodeNamesWhatItIsGiven) {
    TestSupport::TempFolder folder("crashsignals");
    const std::string log = folder / "Dravik4.LOG";
    ::setenv("TZ", "UTC", 1);
    Platform::setCrashClock(&crashTestClock);
    ASSERT_TRUE(Platform::configureCrashReport(crashTestSetup(log)));
    const Platform::CrashLogWritten written =
        Platform::writeCrashReport(Platform::kCrashCppException, "bad_alloc", 0);
    Platform::configureCrashReport(Platform::CrashReportSetup{});
    Platform::setCrashClock(nullptr);
    ::unsetenv("TZ");
    EXPECT_EQ(written, Platform::CrashLogWritten::logFile);
    const std::vector<std::string> lines = crashLines(readWholeFile(log));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "Dravik4 Version 4.1.2 Build 815 - 1.2.2026 :07");
    EXPECT_EQ(lines[4], "Exception code: E06D7363 bad_alloc");
    EXPECT_EQ(lines[5], "Fault address:  00000000 00:00000000 ");
}

}  // namespace
