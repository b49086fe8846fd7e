#pragma once
// Crash reports from fault signals: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP stand in
// for the system exceptions the program reports, each signal (with its si_code) mapped
// to the exception code the report names.
//
// The handler runs on a per-thread alternate stack, so that a stack overflow can still
// be reported, and does only async-signal-safe work: it formats into fixed buffers
// prepared beforehand and writes with write(2). The module and load segment of the
// fault address come from a table of the loaded modules taken outside the handler
// (refreshCrashModules); the bytes at the fault address are read through a pipe, so an
// unreadable address yields EFAULT instead of a second fault.
//
// Inside runGuarded a fault ends the guarded procedure: the report is written (unless
// reports are suppressed or the fault is a breakpoint or single step, which stay
// silent) and runGuarded returns false with what happened. Outside a guard the report
// is written and the signal goes on to the handler that was installed before (a
// debugger's, a sanitizer's, or the default action that ends the process).
//
// A report goes to the log file; when that cannot be opened or written, to the fallback
// log file. Two reports at the same time do not interleave: while one is being written
// (or the setup is being changed) another is dropped.
//
// Threading: every function may be called from any thread. installCrashSignals and
// removeCrashSignals are for the program entry; configureCrashReport and
// refreshCrashModules may run while another thread crashes.

#include <cstdint>
#include <string>

namespace Platform {

// Exception codes the report names.
constexpr std::uint32_t kCrashGuardPage = 0x80000001u;
constexpr std::uint32_t kCrashDatatypeMisalignment = 0x80000002u;
constexpr std::uint32_t kCrashBreakpoint = 0x80000003u;
constexpr std::uint32_t kCrashSingleStep = 0x80000004u;
constexpr std::uint32_t kCrashAccessViolation = 0xC0000005u;
constexpr std::uint32_t kCrashInPageError = 0xC0000006u;
constexpr std::uint32_t kCrashIllegalInstruction = 0xC000001Du;
constexpr std::uint32_t kCrashArrayBoundsExceeded = 0xC000008Cu;
constexpr std::uint32_t kCrashFloatDivideByZero = 0xC000008Eu;
constexpr std::uint32_t kCrashFloatInexactResult = 0xC000008Fu;
constexpr std::uint32_t kCrashFloatInvalidOperation = 0xC0000090u;
constexpr std::uint32_t kCrashFloatOverflow = 0xC0000091u;
constexpr std::uint32_t kCrashFloatUnderflow = 0xC0000093u;
constexpr std::uint32_t kCrashIntegerDivideByZero = 0xC0000094u;
constexpr std::uint32_t kCrashIntegerOverflow = 0xC0000095u;
constexpr std::uint32_t kCrashPrivilegedInstruction = 0xC0000096u;
constexpr std::uint32_t kCrashStackOverflow = 0xC00000FDu;
// A C++ exception that escaped a thread body.
constexpr std::uint32_t kCrashCppException = 0xE06D7363u;

// The exception code of a fault signal and its si_code; 0 for another signal.
std::uint32_t crashCodeFromSignal(int signalNumber, int signalCode) noexcept;
// The name of a code of the fixed table ("ACCESS_VIOLATION"); null for any other code.
const char* crashCodeName(std::uint32_t code) noexcept;
// Breakpoints and single steps are never reported.
constexpr bool isSilentCrashCode(std::uint32_t code) noexcept {
    return code == kCrashBreakpoint || code == kCrashSingleStep;
}

// What the report shows besides the fault. Texts are written as they are.
struct CrashReportSetup {
    std::string programName;  // the header's first word
    std::string versionText;
    std::string buildText;
    std::string programPath;  // shown under the time stamp
    std::int64_t linkTime = -1;  // Unix seconds; negative: no time stamp block
    std::string logPath;          // disk path; empty: none
    std::string fallbackLogPath;  // disk path used when the log path fails; empty: none
};

// Takes the setup over for later reports. Texts longer than the handler's buffers are
// cut. False (setup unchanged) while a report is being written.
bool configureCrashReport(const CrashReportSetup& setup);

// Installs the handlers of the five signals (keeping the ones before), an alternate
// stack for the calling thread, and takes the module table. True when installed (also
// when already installed).
bool installCrashSignals();
// Puts the handlers found at installation back. Nothing when not installed.
void removeCrashSignals();
bool areCrashSignalsInstalled() noexcept;

// Gives the calling thread an alternate signal stack (once; freed when the thread
// ends). runGuarded does this itself.
void prepareCrashStack();

// Takes the table of loaded modules again; call after loading or unloading a library so
// that faults in it are placed.
void refreshCrashModules();

// While suppressed, guarded faults write nothing.
void setCrashReportsSuppressed(bool suppressed) noexcept;
bool areCrashReportsSuppressed() noexcept;

// Which file a report went to.
enum class CrashLogWritten : std::int32_t { none = 0, logFile = 1, fallbackFile = 2 };

// What ended a guarded procedure.
struct CrashRecord {
    std::uint32_t code = 0;
    int signalNumber = 0;
    std::uint64_t address = 0;  // the instruction's address
    bool reported = false;      // a report was attempted (not silent, not suppressed)
    CrashLogWritten written = CrashLogWritten::none;
};

// The disk path of the file a report went to ("" for none), as configured now.
std::string crashLogPath(CrashLogWritten written);

// Writes a report from ordinary code, for a failure that raised no signal (a C++
// exception that escaped a thread body). `name` replaces the code's table name when
// given; address 0 shows no module and no bytes.
CrashLogWritten writeCrashReport(std::uint32_t code, const char* name, std::uint64_t address);

// Calls `procedure(context)`. True when it returned; false when a fault signal ended it
// (record tells what happened, and the same record is kept for takeLastCrash on this
// thread). What the procedure had on its stack is abandoned without destructors. A C++
// exception passes through unchanged.
using GuardedProcedure = void (*)(void* context);
bool runGuarded(GuardedProcedure procedure, void* context, CrashRecord& record);

// The record of the last fault that ended a guarded procedure on this thread, once:
// true and the record, then false until the next fault.
bool takeLastCrash(CrashRecord& record) noexcept;

// The clock of the report's header: Unix seconds, async-signal-safe. Null (the
// default) reads the system's real-time clock; tests set a fixed one.
using CrashClock = std::int64_t (*)() noexcept;
void setCrashClock(CrashClock clock) noexcept;

// The modification time of a file in Unix seconds (the link time of a program file);
// -1 when it cannot be read.
std::int64_t fileModificationTime(const std::string& diskPath);

}  // namespace Platform
