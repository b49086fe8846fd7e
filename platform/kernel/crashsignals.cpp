#include "platform/kernel/crashsignals.h"

#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/kernel/timezone.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_CRASH_ASAN 1
#endif
#endif
#if !defined(DRAVIK_CRASH_ASAN) && defined(__SANITIZE_ADDRESS__)
#define DRAVIK_CRASH_ASAN 1
#endif
#ifdef DRAVIK_CRASH_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The handler's code runs on the alternate stack and may leave it by siglongjmp:
// sanitizer instrumentation there would leave poisoned stack behind, so none is added.
#define DRAVIK_CRASH_SIGNAL_SAFE __attribute__((no_sanitize("address", "undefined")))

namespace Platform {

namespace {

constexpr int kCrashSignalList[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kCrashSignalCount = sizeof(kCrashSignalList) / sizeof(kCrashSignalList[0]);
constexpr std::size_t kCrashRuleLength = 67;
constexpr std::size_t kCrashByteCount = 32;
constexpr std::size_t kCrashAltStackSize = 64 * 1024;

struct CrashCodeEntry {
    std::uint32_t code;
    const char* name;
};

constexpr CrashCodeEntry kCrashCodeNames[] = {
    {0x80000001u, "GUARD_PAGE"},
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000005u, "ACCESS_VIOLATION"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC0000008u, "INVALID_HANDLE"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, "FLT_INVALID_OPERATION"},
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};

// --- the report's setup, preformatted for the handler ---------------------------------

struct CrashSetupBuffers {
    char headerPrefix[1024];  // "<name> Version <v> Build <b> - "
    std::size_t headerPrefixLength;
    char stampBlock[5120];  // the time stamp lines and their rule, or nothing
    std::size_t stampBlockLength;
    char logPath[4096];  // empty: none
    char fallbackPath[4096];
};

CrashSetupBuffers crashSetup;
// Held while a report is written or the setup changes.
std::atomic<bool> crashBusy{false};
std::atomic<bool> crashSuppressed{false};
std::atomic<bool> crashInstalled{false};
std::mutex crashInstallLock;
struct sigaction crashPrevious[kCrashSignalCount];
// Reads at the fault address go through this pipe: an unreadable address fails with
// EFAULT instead of faulting again.
int crashProbePipe[2] = {-1, -1};

// Local time in the handler: the offset from UTC taken outside it, valid until the next
// quarter hour (zones change their offset only on such boundaries).
std::atomic<std::int32_t> crashUtcOffset{0};
std::atomic<std::int64_t> crashOffsetValidUntil{0};
std::atomic<CrashClock> crashClock{nullptr};

// --- the module table -------------------------------------------------------------------

constexpr int kCrashMaxModules = 256;
constexpr int kCrashMaxSegments = 16;

struct CrashModule {
    std::uint64_t base;
    int segmentCount;
    std::uint64_t segmentStart[kCrashMaxSegments];  // relative to base
    std::uint64_t segmentSize[kCrashMaxSegments];   // larger of file and memory size
    char path[512];
};

struct CrashModuleTable {
    int count;
    CrashModule modules[kCrashMaxModules];
};

// Two tables: the handler reads the published one while a refresh fills the other.
CrashModuleTable crashModuleTables[2];
std::atomic<int> crashActiveModules{-1};
std::mutex crashModuleLock;

// --- guards -----------------------------------------------------------------------------

struct CrashGuardFrame {
    sigjmp_buf jump;
    CrashRecord record;
    CrashGuardFrame* previous;
};

// Initial-exec: the handler reads it without any call into the dynamic loader.
__attribute__((tls_model("initial-exec"))) thread_local CrashGuardFrame* crashGuardTop = nullptr;
thread_local CrashRecord crashLastRecord;
thread_local bool crashHasLastRecord = false;

// The calling thread's alternate stack, freed when the thread ends.
struct CrashAltStack {
    void* memory = nullptr;
    bool checked = false;
    ~CrashAltStack() {
        if (!memory) return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, kCrashAltStackSize);
    }
};
thread_local CrashAltStack crashAltStack;

// --- async-signal-safe text -----------------------------------------------------------

struct CrashText {
    char* data;
    std::size_t capacity;
    std::size_t length;

    DRAVIK_CRASH_SIGNAL_SAFE void addChar(char c) {
        if (length < capacity) data[length++] = c;
    }
    DRAVIK_CRASH_SIGNAL_SAFE void add(const char* text) {
        if (!text) return;
        while (*text) addChar(*text++);
    }
    DRAVIK_CRASH_SIGNAL_SAFE void addRepeated(char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) addChar(c);
    }
    // At least `width` digits, padded with `pad`.
    DRAVIK_CRASH_SIGNAL_SAFE void addHex(std::uint64_t value, int width, bool upper, char pad) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[16];
        int count = 0;
        do {
            reversed[count++] = digits[value & 0xF];
            value >>= 4;
        } while (value != 0 && count < 16);
        for (int i = count; i < width; ++i) addChar(pad);
        while (count > 0) addChar(reversed[--count]);
    }
    // At least `minimum` digits (0: nothing at all for the value 0, as "%.d" prints).
    DRAVIK_CRASH_SIGNAL_SAFE void addDecimal(std::int64_t value, int minimum) {
        if (value < 0) {
            addChar('-');
            value = -value;
        }
        char reversed[24];
        int count = 0;
        while (value != 0 && count < 24) {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        for (int i = count; i < minimum; ++i) addChar('0');
        while (count > 0) addChar(reversed[--count]);
    }
    DRAVIK_CRASH_SIGNAL_SAFE void addLineEnd() {
        addChar('\r');
        addChar('\n');
    }
};

struct CrashCivil {
    std::int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int weekday;  // 0 Sunday
};

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
DRAVIK_CRASH_SIGNAL_SAFE CrashCivil crashCivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CrashCivil civil{};
    civil.hour = static_cast<int>(rest / 3600);
    civil.minute = static_cast<int>(rest / 60 % 60);
    civil.second = static_cast<int>(rest % 60);
    civil.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    civil.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    civil.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    civil.year = yoe + era * 400 + (civil.month <= 2 ? 1 : 0);
    return civil;
}

DRAVIK_CRASH_SIGNAL_SAFE std::int64_t crashNow() {
    if (CrashClock clock = crashClock.load(std::memory_order_acquire)) return clock();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Outside the handler only.
void crashRefreshOffset(std::int64_t now) {
    LocalReading reading;
    crashUtcOffset.store(utcToLocal(now, reading) ? reading.utcOffset : 0,
                         std::memory_order_relaxed);
    crashOffsetValidUntil.store((now / 900 + 1) * 900, std::memory_order_release);
}

void crashRefreshOffsetWhenDue() {
    const std::int64_t now = crashNow();
    if (now >= crashOffsetValidUntil.load(std::memory_order_acquire)) crashRefreshOffset(now);
}

DRAVIK_CRASH_SIGNAL_SAFE bool crashWriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

DRAVIK_CRASH_SIGNAL_SAFE bool crashWriteText(int fd, const CrashText& text) {
    return crashWriteAll(fd, text.data, text.length);
}

DRAVIK_CRASH_SIGNAL_SAFE const CrashModule* crashFindModule(std::uint64_t address, int& segment,
                                                             std::uint64_t& offset) {
    const int active = crashActiveModules.load(std::memory_order_acquire);
    if (active < 0 || address == 0) return nullptr;
    const CrashModuleTable& table = crashModuleTables[active];
    for (int m = 0; m < table.count; ++m) {
        const CrashModule& module = table.modules[m];
        if (address < module.base) continue;
        const std::uint64_t relative = address - module.base;
        for (int s = 0; s < module.segmentCount; ++s) {
            if (relative >= module.segmentStart[s] &&
                relative - module.segmentStart[s] <= module.segmentSize[s]) {
                segment = s + 1;
                offset = relative - module.segmentStart[s];
                return &module;
            }
        }
    }
    return nullptr;
}

// True with all the bytes when every one of them is readable.
DRAVIK_CRASH_SIGNAL_SAFE bool crashReadBytes(std::uint64_t address, unsigned char* bytes) {
    if (address == 0 || crashProbePipe[1] < 0) return false;
    const ssize_t sent =
        write(crashProbePipe[1], reinterpret_cast<const void*>(address), kCrashByteCount);
    if (sent <= 0) return false;
    // Drain what went in, whole or not, so the pipe is empty for the next report.
    std::size_t received = 0;
    while (received < static_cast<std::size_t>(sent)) {
        const ssize_t got = read(crashProbePipe[0], bytes + received,
                                 static_cast<std::size_t>(sent) - received);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        received += static_cast<std::size_t>(got);
    }
    return static_cast<std::size_t>(sent) == kCrashByteCount;
}

struct CrashFault {
    std::uint32_t code;
    const char* name;
    std::uint64_t address;
    const CrashModule* module;
    int segment;
    std::uint64_t offset;
    bool bytesReadable;
    unsigned char bytes[kCrashByteCount];
};

DRAVIK_CRASH_SIGNAL_SAFE bool crashWriteReportTo(int fd, const CrashFault& fault) {
    char buffer[1536];
    CrashText text{buffer, sizeof buffer, 0};

    text.addLineEnd();
    text.addRepeated('=', kCrashRuleLength);
    text.addLineEnd();
    if (!crashWriteText(fd, text)) return false;

    text.length = 0;
    for (std::size_t i = 0; i < crashSetup.headerPrefixLength; ++i)
        text.addChar(crashSetup.headerPrefix[i]);
    const CrashCivil now =
        crashCivilFromSeconds(crashNow() + crashUtcOffset.load(std::memory_order_relaxed));
    text.addDecimal(now.day, 1);
    text.addChar('.');
    text.addDecimal(now.month, 1);
    text.addChar('.');
    text.addDecimal(now.year, 4);
    text.addChar(' ');
    text.addDecimal(now.hour, 0);
    text.addChar(':');
    text.addDecimal(now.minute, 2);
    text.addLineEnd();
    if (!crashWriteText(fd, text)) return false;

    text.length = 0;
    text.addRepeated('-', kCrashRuleLength);
    text.addLineEnd();
    if (!crashWriteText(fd, text)) return false;

    if (crashSetup.stampBlockLength > 0 &&
        !crashWriteAll(fd, crashSetup.stampBlock, crashSetup.stampBlockLength))
        return false;

    text.length = 0;
    text.add("Exception code: ");
    text.addHex(fault.code, 8, true, '0');
    text.addChar(' ');
    text.add(fault.name);
    text.addLineEnd();
    if (!crashWriteText(fd, text)) return false;

    text.length = 0;
    text.add("Fault address:  ");
    text.addHex(fault.address & 0xFFFFFFFFu, 8, true, '0');
    text.addChar(' ');
    text.addHex(static_cast<std::uint64_t>(fault.segment), 2, true, '0');
    text.addChar(':');
    text.addHex(fault.offset & 0xFFFFFFFFu, 8, true, '0');
    text.addChar(' ');
    if (fault.module) text.add(fault.module->path);
    text.addLineEnd();
    if (!crashWriteText(fd, text)) return false;

    if (fault.bytesReadable) {
        text.length = 0;
        text.add("Bytes at CS:EIP:");
        text.addLineEnd();
        for (std::size_t i = 0; i < kCrashByteCount; ++i) {
            text.addHex(fault.bytes[i], 2, false, '0');
            if (i % 16 == 15)
                text.addLineEnd();
            else
                text.addChar(' ');
        }
        if (!crashWriteText(fd, text)) return false;
    }

    text.length = 0;
    text.addLineEnd();
    return crashWriteText(fd, text);
}

// Opens a log file for appending, held exclusively against other processes for the
// report. -1 when it cannot be opened or is held.
DRAVIK_CRASH_SIGNAL_SAFE int crashOpenLog(const char* path) {
    if (!path[0]) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The whole report; the caller holds crashBusy.
DRAVIK_CRASH_SIGNAL_SAFE CrashLogWritten crashWriteReportLocked(std::uint32_t code, const char* name,
                                                                std::uint64_t address) {
    CrashFault fault{};
    fault.code = code;
    fault.name = name ? name : crashCodeName(code);
    if (!fault.name) fault.name = "";
    fault.address = address;
    fault.module = crashFindModule(address, fault.segment, fault.offset);
    fault.bytesReadable = crashReadBytes(address, fault.bytes);

    const char* paths[2] = {crashSetup.logPath, crashSetup.fallbackPath};
    const CrashLogWritten kinds[2] = {CrashLogWritten::logFile, CrashLogWritten::fallbackFile};
    for (int i = 0; i < 2; ++i) {
        const int fd = crashOpenLog(paths[i]);
        if (fd < 0) continue;
        const bool written = crashWriteReportTo(fd, fault);
        close(fd);
        if (written) return kinds[i];
    }
    return CrashLogWritten::none;
}

DRAVIK_CRASH_SIGNAL_SAFE CrashLogWritten crashWriteReport(std::uint32_t code, const char* name,
                                                          std::uint64_t address) {
    if (crashBusy.exchange(true, std::memory_order_acquire)) return CrashLogWritten::none;
    const CrashLogWritten written = crashWriteReportLocked(code, name, address);
    crashBusy.store(false, std::memory_order_release);
    return written;
}

DRAVIK_CRASH_SIGNAL_SAFE std::uint64_t crashInstructionAddress(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return uc->uc_mcontext.pc;
#else
    (void)uc;
    return 0;
#endif
}

DRAVIK_CRASH_SIGNAL_SAFE int crashSignalSlot(int signalNumber) {
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (kCrashSignalList[i] == signalNumber) return i;
    return -1;
}

// Hands an unguarded signal on to what was installed before us.
DRAVIK_CRASH_SIGNAL_SAFE void crashChainPrevious(int signalNumber, siginfo_t* info, void* context) {
    const int slot = crashSignalSlot(signalNumber);
    if (slot >= 0) {
        const struct sigaction& previous = crashPrevious[slot];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signalNumber, info, context);
                return;
            }
        } else if (previous.sa_handler == SIG_IGN) {
            // Only a signal someone sent can be ignored; a real fault would repeat.
            if (info && info->si_code <= 0) return;
        } else if (previous.sa_handler != SIG_DFL) {
            previous.sa_handler(signalNumber);
            return;
        }
    }
    // The default action: it ends the process once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

DRAVIK_CRASH_SIGNAL_SAFE void crashSignalHandler(int signalNumber, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const std::uint32_t code = crashCodeFromSignal(signalNumber, info ? info->si_code : 0);
    const std::uint64_t address = crashInstructionAddress(context);
    const bool silent = isSilentCrashCode(code);

    if (CrashGuardFrame* frame = crashGuardTop) {
        frame->record.code = code;
        frame->record.signalNumber = signalNumber;
        frame->record.address = address;
        frame->record.reported = !silent && !crashSuppressed.load(std::memory_order_acquire);
        frame->record.written = frame->record.reported ? crashWriteReport(code, nullptr, address)
                                                       : CrashLogWritten::none;
        crashGuardTop = frame->previous;
        errno = savedErrno;
        siglongjmp(frame->jump, 1);
    }

    if (!silent) crashWriteReport(code, nullptr, address);
    crashChainPrevious(signalNumber, info, context);
    errno = savedErrno;
}

int crashCollectModule(dl_phdr_info* info, std::size_t, void* data) {
    auto* table = static_cast<CrashModuleTable*>(data);
    if (table->count >= kCrashMaxModules) return 1;
    CrashModule& module = table->modules[table->count];
    module.base = info->dlpi_addr;
    module.segmentCount = 0;
    for (int i = 0; i < info->dlpi_phnum && module.segmentCount < kCrashMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        module.segmentStart[module.segmentCount] = header.p_vaddr;
        module.segmentSize[module.segmentCount] =
            header.p_memsz > header.p_filesz ? header.p_memsz : header.p_filesz;
        ++module.segmentCount;
    }
    if (module.segmentCount == 0) return 0;
    const char* name = info->dlpi_name;
    module.path[0] = '\0';
    if (name && name[0]) {
        std::strncpy(module.path, name, sizeof module.path - 1);
        module.path[sizeof module.path - 1] = '\0';
    } else if (table->count == 0) {
        // The program itself is listed first, without a name.
        const ssize_t length = readlink("/proc/self/exe", module.path, sizeof module.path - 1);
        module.path[length > 0 ? length : 0] = '\0';
    }
    ++table->count;
    return 0;
}

bool crashCopyText(char* target, std::size_t capacity, const std::string& text) {
    if (text.size() >= capacity || text.find('\0') != std::string::npos) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    return true;
}

// The C library's fixed date text ("Thu Dec 17 09:51:13 2026") in local time.
bool crashDateText(std::int64_t seconds, CrashText& text) {
    LocalReading reading;
    if (!utcToLocal(seconds, reading)) return false;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CrashCivil civil = crashCivilFromSeconds(seconds + reading.utcOffset);
    text.add(kDays[civil.weekday]);
    text.addChar(' ');
    text.add(kMonths[civil.month - 1]);
    if (civil.day < 10) text.addChar(' ');
    text.addChar(' ');
    text.addDecimal(civil.day, 1);
    text.addChar(' ');
    text.addDecimal(civil.hour, 2);
    text.addChar(':');
    text.addDecimal(civil.minute, 2);
    text.addChar(':');
    text.addDecimal(civil.second, 2);
    text.addChar(' ');
    text.addDecimal(civil.year, 1);
    return true;
}

}  // namespace

std::uint32_t crashCodeFromSignal(int signalNumber, int signalCode) noexcept {
    switch (signalNumber) {
    case SIGSEGV:
        return kCrashAccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kCrashDatatypeMisalignment : kCrashInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kCrashPrivilegedInstruction
                                                                   : kCrashIllegalInstruction;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? kCrashSingleStep : kCrashBreakpoint;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTOVF: return kCrashIntegerOverflow;
        case FPE_FLTDIV: return kCrashFloatDivideByZero;
        case FPE_FLTOVF: return kCrashFloatOverflow;
        case FPE_FLTUND: return kCrashFloatUnderflow;
        case FPE_FLTRES: return kCrashFloatInexactResult;
        case FPE_FLTINV: return kCrashFloatInvalidOperation;
        case FPE_FLTSUB: return kCrashArrayBoundsExceeded;
        // FPE_INTDIV, and a SIGFPE someone sent: the common case.
        default: return kCrashIntegerDivideByZero;
        }
    default:
        return 0;
    }
}

const char* crashCodeName(std::uint32_t code) noexcept {
    for (const CrashCodeEntry& entry : kCrashCodeNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

bool configureCrashReport(const CrashReportSetup& setup) {
    // A report in progress finishes within moments; a setup change waits a little for it.
    bool taken = false;
    for (int attempt = 0; attempt < 2000 && !taken; ++attempt) {
        taken = !crashBusy.exchange(true, std::memory_order_acquire);
        if (!taken) sched_yield();
    }
    if (!taken) return false;

    CrashText header{crashSetup.headerPrefix, sizeof crashSetup.headerPrefix - 1, 0};
    header.add(setup.programName.c_str());
    header.add(" Version ");
    header.add(setup.versionText.c_str());
    header.add(" Build ");
    header.add(setup.buildText.c_str());
    header.add(" - ");
    crashSetup.headerPrefixLength = header.length;

    CrashText stamp{crashSetup.stampBlock, sizeof crashSetup.stampBlock, 0};
    if (setup.linkTime >= 0) {
        char date[64];
        CrashText dateText{date, sizeof date - 1, 0};
        if (crashDateText(setup.linkTime, dateText)) {
            date[dateText.length] = '\0';
            stamp.add("Timestamp is ");
            stamp.addHex(static_cast<std::uint64_t>(setup.linkTime) & 0xFFFFFFFFu, 8, false, ' ');
            stamp.add(" (");
            stamp.add(date);
            stamp.addChar(')');
            stamp.addLineEnd();
            std::size_t room = stamp.capacity - stamp.length - 2 - kCrashRuleLength - 2;
            stamp.add(setup.programPath.substr(0, room).c_str());
            stamp.addLineEnd();
            stamp.addRepeated('-', kCrashRuleLength);
            stamp.addLineEnd();
        }
    }
    crashSetup.stampBlockLength = stamp.length;

    // A path that does not fit is dropped rather than cut: a cut path names another file.
    crashCopyText(crashSetup.logPath, sizeof crashSetup.logPath, setup.logPath);
    crashCopyText(crashSetup.fallbackPath, sizeof crashSetup.fallbackPath, setup.fallbackLogPath);
    crashRefreshOffset(crashNow());
    crashBusy.store(false, std::memory_order_release);
    return true;
}

bool installCrashSignals() {
    std::lock_guard<std::mutex> hold(crashInstallLock);
    if (crashInstalled.load(std::memory_order_acquire)) return true;
    if (crashProbePipe[0] < 0 && pipe2(crashProbePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        crashProbePipe[0] = crashProbePipe[1] = -1;
    }
    refreshCrashModules();
    crashRefreshOffset(crashNow());
    prepareCrashStack();
    struct sigaction action {};
    action.sa_sigaction = &crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i) {
        if (sigaction(kCrashSignalList[i], &action, &crashPrevious[i]) != 0) {
            for (int j = 0; j < i; ++j) sigaction(kCrashSignalList[j], &crashPrevious[j], nullptr);
            return false;
        }
    }
    crashInstalled.store(true, std::memory_order_release);
    return true;
}

void removeCrashSignals() {
    std::lock_guard<std::mutex> hold(crashInstallLock);
    if (!crashInstalled.load(std::memory_order_acquire)) return;
    for (int i = 0; i < kCrashSignalCount; ++i)
        sigaction(kCrashSignalList[i], &crashPrevious[i], nullptr);
    crashInstalled.store(false, std::memory_order_release);
}

bool areCrashSignalsInstalled() noexcept { return crashInstalled.load(std::memory_order_acquire); }

void prepareCrashStack() {
    CrashAltStack& stack = crashAltStack;
    if (stack.checked) return;
    stack.checked = true;
    // A thread that has one already (a sanitizer's, a debugger's) keeps it.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kCrashAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t fresh{};
    fresh.ss_sp = memory;
    fresh.ss_size = kCrashAltStackSize;
    if (sigaltstack(&fresh, nullptr) != 0) {
        munmap(memory, kCrashAltStackSize);
        return;
    }
    stack.memory = memory;
}

void refreshCrashModules() {
    std::lock_guard<std::mutex> hold(crashModuleLock);
    const int next = crashActiveModules.load(std::memory_order_acquire) == 0 ? 1 : 0;
    CrashModuleTable& table = crashModuleTables[next];
    table.count = 0;
    dl_iterate_phdr(&crashCollectModule, &table);
    crashActiveModules.store(next, std::memory_order_release);
}

void setCrashReportsSuppressed(bool suppressed) noexcept {
    crashSuppressed.store(suppressed, std::memory_order_release);
}

bool areCrashReportsSuppressed() noexcept { return crashSuppressed.load(std::memory_order_acquire); }

std::string crashLogPath(CrashLogWritten written) {
    switch (written) {
    case CrashLogWritten::logFile: return crashSetup.logPath;
    case CrashLogWritten::fallbackFile: return crashSetup.fallbackPath;
    default: return std::string();
    }
}

CrashLogWritten writeCrashReport(std::uint32_t code, const char* name, std::uint64_t address) {
    if (crashActiveModules.load(std::memory_order_acquire) < 0) refreshCrashModules();
    crashRefreshOffsetWhenDue();
    return crashWriteReport(code, name, address);
}

bool runGuarded(GuardedProcedure procedure, void* context, CrashRecord& record) {
    prepareCrashStack();
    crashRefreshOffsetWhenDue();
    CrashGuardFrame frame;
    frame.record = CrashRecord{};
    frame.previous = crashGuardTop;
    if (sigsetjmp(frame.jump, 1) == 0) {
        crashGuardTop = &frame;
        try {
            procedure(context);
        } catch (...) {
            crashGuardTop = frame.previous;
            throw;
        }
        crashGuardTop = frame.previous;
        return true;
    }
    // Back from the handler, which took the frame off already.
#ifdef DRAVIK_CRASH_ASAN
    if (crashAltStack.memory) __asan_unpoison_memory_region(crashAltStack.memory, kCrashAltStackSize);
#endif
    record = frame.record;
    crashLastRecord = frame.record;
    crashHasLastRecord = true;
    return false;
}

bool takeLastCrash(CrashRecord& record) noexcept {
    if (!crashHasLastRecord) return false;
    record = crashLastRecord;
    crashHasLastRecord = false;
    return true;
}

std::int64_t fileModificationTime(const std::string& diskPath) {
    struct stat info {};
    if (diskPath.empty() || stat(diskPath.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_mtime);
}

void setCrashClock(CrashClock clock) noexcept {
    crashClock.store(clock, std::memory_order_release);
    crashOffsetValidUntil.store(0, std::memory_order_release);
}

}  // namespace Platform
