#include "frame/source/gui/ucrashreport.h"

#include <atomic>
#include <mutex>

#include "frame/source/base/fthread.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uhostapplication.h"
#include "frame/source/gui/ucontroller.h"
#include "platform/files/diskpath.h"
#include "platform/files/specialfolders.h"
#include "platform/text/codepage.h"
#include "platform/ui/uidialogs.h"

namespace {

constexpr const char* kCrashWarningText =
    "A serious problem has occurred: Please try to save your project under another name and then "
    "restart %s. If this problem persists please contact Krelthorn Technical Support with a "
    "description of what you do to create this problem, and the created file %s.";
constexpr const char* kCrashWarningChoiceText =
    "Click 'OK' to be informed about further occurences of serious problems, or 'Cancel' to "
    "suppress these warnings in case of cascading warnings!";
constexpr const char* kCrashNoLogText = "(no log file could be written)";
constexpr std::size_t kCrashWarningLimit = 1024;
constexpr Krelthorn::int32 kCrashCancelButton = 2;

std::mutex crashReportLock;
std::atomic<bool> crashReportInstalled{false};
std::string crashReportProgram;       // guarded by crashReportLock
std::string crashReportLogPath;       // guarded by crashReportLock
std::string crashReportFallbackPath;  // guarded by crashReportLock

const char* crashTranslate(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

std::string crashFileName(const std::string& diskPath) {
    const std::string::size_type slash = diskPath.find_last_of('/');
    return slash == std::string::npos ? diskPath : diskPath.substr(slash + 1);
}

// The program file's name, in the program's text.
std::string crashProgramName(const std::string& programPath) {
    return Platform::utf8ToAnsi(crashFileName(programPath));
}

// Replaces the first two "%s" of a translated text; anything else in it stays as it is,
// so a translation cannot make the text read arguments that are not there.
std::string crashFillIn(const char* pattern, const std::string& first, const std::string& second) {
    std::string out;
    int used = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            out += used == 0 ? first : second;
            ++used;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string crashProgramPath() {
    std::lock_guard<std::mutex> hold(crashReportLock);
    return crashReportProgram.empty() ? Platform::executablePath() : crashReportProgram;
}

void crashBuildSetup() {
    const std::string program = crashProgramPath();
    Platform::CrashReportSetup setup;
    setup.programName = crashProgramName(program);
    if (FApplicationInfo* info = getApplicationInfo()) {
        // The seam's text carries the word "Version" itself, which the header prints.
        if (const char* version = info->getVersionText()) {
            setup.versionText = version;
            if (setup.versionText.rfind("Version ", 0) == 0) setup.versionText.erase(0, 8);
        }
        if (const char* build = info->getBuildText()) setup.buildText = build;
    }
    setup.programPath = program;
    setup.linkTime = Platform::fileModificationTime(program);
    setup.logPath = program.empty() ? std::string() : makeCrashLogPath(program);

    // The settings folder, when the controller has found one apart from the program's.
    FString settingsText;
    std::string settings;
    if (UController::getUserSettingsFolder().getFullPath(settingsText) && settingsText.length() > 0)
        settings = Platform::toDiskPath(settingsText.getText());
    while (settings.size() > 1 && settings.back() == '/') settings.pop_back();
    if (!settings.empty() && !setup.logPath.empty()) {
        std::string fallback = settings + "/" + crashFileName(setup.logPath);
        if (fallback != setup.logPath) setup.fallbackLogPath = std::move(fallback);
    }

    std::lock_guard<std::mutex> hold(crashReportLock);
    crashReportLogPath = setup.logPath;
    crashReportFallbackPath = setup.fallbackLogPath;
    Platform::configureCrashReport(setup);
}

// Shows the warning for a fault that was reported.
void crashShowWarning(const Platform::CrashRecord& record) {
    const std::string program = crashProgramPath();
    const FString text =
        composeCrashWarning(crashProgramName(program).c_str(), Platform::crashLogPath(record.written));
    // Topmost, without owner or caption, with OK and Cancel.
    if (Platform::messageBox("", text.getText(), "OK", "Cancel") == kCrashCancelButton)
        Platform::setCrashReportsSuppressed(true);
}

// A framework thread's body ended by a fault (already reported by the signal layer) or
// by a C++ exception (reported here).
void crashThreadHook(Krelthorn::FThread&, const char* description) {
    Platform::CrashRecord record;
    if (Platform::takeLastCrash(record)) {
        handleCrash(record);
        return;
    }
    if (Platform::areCrashReportsSuppressed()) return;
    record.code = Platform::kCrashCppException;
    record.reported = true;
    record.written = Platform::writeCrashReport(record.code, description ? description : "", 0);
    handleCrash(record);
}

}  // namespace

std::string makeCrashLogPath(const std::string& programPath) {
    const std::string::size_type slash = programPath.find_last_of('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = programPath.find_last_of('.');
    if (dot != std::string::npos && dot >= nameStart && programPath.size() - dot - 1 > 2)
        return programPath.substr(0, dot + 1) + "LOG";
    return programPath + ".LOG";
}

void installCrashReport(const std::string& programPath) {
    {
        std::lock_guard<std::mutex> hold(crashReportLock);
        crashReportProgram = programPath;
    }
    crashBuildSetup();
    if (crashReportInstalled.exchange(true)) return;
    Platform::setCrashReportsSuppressed(false);
    if (!Platform::installCrashSignals()) {
        crashReportInstalled.store(false);
        return;
    }
    Krelthorn::FThread::setCrashReportHook(&crashThreadHook);
}

void updateCrashReportSetup() { crashBuildSetup(); }

void removeCrashReport() {
    if (!crashReportInstalled.exchange(false)) return;
    Krelthorn::FThread::setCrashReportHook(nullptr);
    Platform::removeCrashSignals();
}

bool isCrashReportInstalled() noexcept { return crashReportInstalled.load(); }

bool runCrashGuarded(void (*procedure)(void* context), void* context) {
    Platform::CrashRecord record;
    if (Platform::runGuarded(procedure, context, record)) return true;
    Platform::CrashRecord kept;
    Platform::takeLastCrash(kept);  // handled here, not by a later thread hook
    handleCrash(record);
    return false;
}

Krelthorn::int32 handleCrash(const Platform::CrashRecord& record) {
    if (Platform::isSilentCrashCode(record.code) || Platform::areCrashReportsSuppressed() ||
        !record.reported)
        return kCrashExecuteHandler;
    crashShowWarning(record);
    return kCrashExecuteHandler;
}

bool areCrashWarningsSuppressed() noexcept { return Platform::areCrashReportsSuppressed(); }

const char* exceptionCodeName(Krelthorn::uint32 code) {
    const char* name = Platform::crashCodeName(code);
    return name ? name : "Unknown exception";
}

std::string getCrashLogPath() {
    std::lock_guard<std::mutex> hold(crashReportLock);
    return crashReportLogPath;
}

std::string getCrashFallbackLogPath() {
    std::lock_guard<std::mutex> hold(crashReportLock);
    return crashReportFallbackPath;
}

FString composeCrashWarning(const char* programName, const std::string& logFile) {
    const std::string file =
        logFile.empty() ? std::string(crashTranslate(kCrashNoLogText)) : Platform::utf8ToAnsi(logFile);
    std::string text = crashFillIn(crashTranslate(kCrashWarningText), programName ? programName : "", file);
    if (text.size() > kCrashWarningLimit) text.resize(kCrashWarningLimit);
    text += "\n\n";
    text += crashTranslate(kCrashWarningChoiceText);
    return FString(text.c_str());
}
