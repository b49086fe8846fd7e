#pragma once
// System error numbers of the file layer. The file code above this layer was written
// for the Windows error numbers (its native file error codes -2000… are derived from
// them), so every failing system call here is reported as one of these numbers, never
// as an errno value.
//
// Threading: pure functions; safe from any thread.

#include <cstdint>
#include <string>

namespace Platform {

constexpr std::uint32_t kFileErrorNone = 0;
constexpr std::uint32_t kFileErrorNotFound = 2;           // ENOENT
constexpr std::uint32_t kFileErrorPathNotFound = 3;       // ENOTDIR; drive letters, UNC names
constexpr std::uint32_t kFileErrorTooManyOpen = 4;        // EMFILE, ENFILE
constexpr std::uint32_t kFileErrorAccessDenied = 5;       // EACCES, EPERM, EROFS, EISDIR
constexpr std::uint32_t kFileErrorInvalidHandle = 6;      // EBADF, a closed File
constexpr std::uint32_t kFileErrorNotEnoughMemory = 8;    // ENOMEM
constexpr std::uint32_t kFileErrorNotSameDevice = 17;     // EXDEV
constexpr std::uint32_t kFileErrorWriteFault = 29;        // EIO while writing
constexpr std::uint32_t kFileErrorReadFault = 30;         // EIO while reading
constexpr std::uint32_t kFileErrorGeneralFailure = 31;    // EIO elsewhere
constexpr std::uint32_t kFileErrorSharingViolation = 32;  // ETXTBSY, EBUSY
constexpr std::uint32_t kFileErrorNotSupported = 50;      // ENOTSUP, EOPNOTSUPP
constexpr std::uint32_t kFileErrorFileExists = 80;        // EEXIST when creating a file
constexpr std::uint32_t kFileErrorInvalidParameter = 87;  // bad arguments to this layer
constexpr std::uint32_t kFileErrorDiskFull = 112;         // ENOSPC, EDQUOT, EFBIG
constexpr std::uint32_t kFileErrorInvalidName = 123;      // EINVAL, ENAMETOOLONG, NUL in a name
constexpr std::uint32_t kFileErrorNegativeSeek = 131;     // a seek before the start
constexpr std::uint32_t kFileErrorFolderNotEmpty = 145;   // ENOTEMPTY
constexpr std::uint32_t kFileErrorAlreadyExists = 183;    // EEXIST for folders, renames, links
constexpr std::uint32_t kFileErrorCannotResolve = 1921;   // ELOOP: too many symbolic links

// Where an EIO happened; it decides between the read, write and general fault numbers.
enum class FileErrorContext { general, read, write };

// The Windows error number for an errno value; 0 for 0. EEXIST gives kFileErrorFileExists
// (callers that create folders or rename report kFileErrorAlreadyExists instead); an
// errno without a better match gives kFileErrorGeneralFailure.
std::uint32_t fileErrorFromErrno(int errnoValue,
                                 FileErrorContext context = FileErrorContext::general) noexcept;

// A short message for an error number, in the program's code page (Windows-1252);
// "No error occurred." for 0.
std::string fileErrorText(std::uint32_t error);

}  // namespace Platform
