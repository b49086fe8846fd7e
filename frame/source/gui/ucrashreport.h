#pragma once
// The crash report: when a fault signal (an access violation, a division by zero, an
// illegal instruction, a bus error) hits a guarded message step or a framework thread,
// a short report is appended to the log file and the user is warned; the program then
// goes on after the guarded step. Faults outside any guard are reported the same way
// and then end the process as they would have without the report.
//
// The log file lies beside the program file: the program's path with the extension
// (when it is longer than two characters) replaced by "LOG", else with ".LOG" appended,
// so a report never lands in the program file itself. Where that file cannot be written
// (a program folder is usually read-only), the report goes to the same name in the
// per-user settings folder, and the warning names the file that was written.
//
// The report itself is written by the signal layer (platform/kernel/crashsignals.h),
// which only does async-signal-safe work; the warning is shown afterwards, outside the
// signal handler, on the thread that faulted.
//
// Threading: installCrashReport, updateCrashReportSetup and removeCrashReport are for
// the program entry (the UI thread, before and after the application main). handleCrash
// and runCrashGuarded may run on any thread.

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "platform/kernel/crashsignals.h"

#include <string>

// The result of handleCrash: the guarded code is left and execution goes on after it.
constexpr Krelthorn::int32 kCrashExecuteHandler = 1;

// Installs the signal handlers, sets the report up (program name, version and build,
// the program file's time stamp, the log file and its fallback) and routes the crash
// reports of framework threads (FThread) through handleCrash. Once only; later calls
// only refresh the setup. `programPath` (a disk path) names the program file the log
// lies beside; empty: the running program.
void installCrashReport(const std::string& programPath = std::string());
// Takes the version texts and the settings folder again, once the application object
// and the controller exist.
void updateCrashReportSetup();
// Puts back the handlers found at installation and removes the thread hook. Nothing
// when not installed.
void removeCrashReport();
bool isCrashReportInstalled() noexcept;

// The guard of a message step: runs the procedure; when a fault ends it, handleCrash
// warns. True when the procedure returned.
bool runCrashGuarded(void (*procedure)(void* context), void* context);

// After a fault ended a guarded procedure (its report is written already): breakpoints,
// single steps and faults while warnings are suppressed are passed over; otherwise the
// warning is shown, and its Cancel button suppresses warnings and reports for the rest
// of the run. Returns kCrashExecuteHandler.
Krelthorn::int32 handleCrash(const Platform::CrashRecord& record);

// Whether the user chose Cancel in a warning.
bool areCrashWarningsSuppressed() noexcept;

// The name of an exception code: the fixed table's, else "Unknown exception".
const char* exceptionCodeName(Krelthorn::uint32 code);

// The log file beside a program file (disk paths): the extension replaced by "LOG" when
// it is longer than two characters, else ".LOG" appended.
std::string makeCrashLogPath(const std::string& programPath);

// The log file beside the program, and the fallback in the settings folder (disk
// paths; the fallback is empty when there is none). Empty before installation.
std::string getCrashLogPath();
std::string getCrashFallbackLogPath();

// The warning's text for a fault whose report went to `logFile` (a disk path; empty
// when no file could be written).
FString composeCrashWarning(const char* programName, const std::string& logFile);
