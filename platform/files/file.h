#pragma once
// An open file of the disk: the system handle under the program's file streams.
//
// Every operation returns what it transferred (or the new position, or success) and
// keeps the first error it met as a Windows error number (fileerror.h); later errors
// do not replace it until clearError. Nothing throws. Reads and writes retry after
// interruptions and short transfers, so a count below the request means end of file
// (read) or an error (write).
//
// Share modes do not exist on this system: other processes may always open the file.
// Paths are disk paths (diskpath.h converts a path text into one).
//
// Threading: one thread at a time per object. The object owns its handle; it can be
// moved, not copied; destruction closes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// What open does when the file exists or not.
enum class FileDisposition {
    openExisting,     // fails with kFileErrorNotFound when missing
    createAlways,     // creates or truncates (needs write access)
    createNew,        // fails with kFileErrorFileExists when present
    openAlways,       // opens, creating when missing
    truncateExisting  // must exist; truncated (needs write access)
};

enum FileAccess : std::uint32_t {
    kFileAccessRead = 0x1,
    kFileAccessWrite = 0x2,
    kFileAccessReadWrite = 0x3,
    // Hints; none changes what the calls do.
    kFileWriteThrough = 0x10,  // each write reaches the disk before it returns (O_DSYNC)
    kFileSequential = 0x20,    // mostly forward reads; the system may read ahead more
};

enum class SeekOrigin { begin = 0, current = 1, end = 2 };

class File {
public:
    File() noexcept = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a disk path; false with the error kept (and the object closed) on failure.
    // New files get mode 0666 less the process's umask. Folders are not opened
    // (kFileErrorAccessDenied), as on the system the callers were written for.
    bool open(std::string_view diskPath, std::uint32_t access, FileDisposition disposition);
    // Closes the handle; false (error kept) when the system reports a failed close,
    // which can mean written data were lost.
    bool close();
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Bytes read; fewer than asked only at the end of the file or on an error.
    std::int64_t read(void* buffer, std::size_t count);
    // Bytes written; below count only on error.
    std::int64_t write(const void* data, std::size_t count);
    // The new position, or -1 with an error (kFileErrorNegativeSeek before the start).
    std::int64_t seek(std::int64_t distance, SeekOrigin origin);
    std::int64_t tell();
    // Size in bytes; -1 with an error.
    std::int64_t size();
    // Ends the file at the size (growing it with zero bytes); the position stays.
    bool truncate(std::int64_t newSize);
    // Hands written data to the disk (fsync).
    bool flush();

    // The system's preferred transfer size for the file (its block size), 0 when
    // closed; the stand-in for the volume's bytes per sector.
    std::uint32_t blockSize();

    std::uint32_t error() const noexcept { return error_; }
    bool hasError() const noexcept { return error_ != 0; }
    void clearError() noexcept { error_ = 0; }
    // Stored only when no error is recorded.
    void setError(std::uint32_t error) noexcept;

    int nativeHandle() const noexcept { return fd_; }
    std::uint32_t access() const noexcept { return access_; }

private:
    void keepErrno(int errnoValue, int context) noexcept;

    int fd_ = -1;
    std::uint32_t access_ = 0;
    std::uint32_t error_ = 0;
};

// Reads a whole file into `data` (false and error on failure, data then unspecified).
bool readWholeFile(std::string_view diskPath, std::string& data, std::uint32_t* error = nullptr);

}  // namespace Platform
