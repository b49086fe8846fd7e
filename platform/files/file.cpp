#include "platform/files/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/fileerror.h"

namespace Platform {

namespace {

constexpr int kFileContextGeneral = 0;
constexpr int kFileContextRead = 1;
constexpr int kFileContextWrite = 2;

// A single transfer stays below what the kernel does in one call anyway.
constexpr std::size_t kFileMaxTransfer = 0x7ffff000;

}  // namespace

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      access_(std::exchange(other.access_, 0)),
      error_(std::exchange(other.error_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        access_ = std::exchange(other.access_, 0);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

void File::setError(std::uint32_t error) noexcept {
    if (error_ == 0) error_ = error;
}

void File::keepErrno(int errnoValue, int context) noexcept {
    FileErrorContext c = FileErrorContext::general;
    if (context == kFileContextRead) c = FileErrorContext::read;
    if (context == kFileContextWrite) c = FileErrorContext::write;
    setError(fileErrorFromErrno(errnoValue, c));
}

bool File::open(std::string_view diskPath, std::uint32_t access, FileDisposition disposition) {
    if (fd_ >= 0) close();
    error_ = 0;
    access_ = 0;
    const bool reading = (access & kFileAccessRead) != 0;
    const bool writing = (access & kFileAccessWrite) != 0;
    if (!reading && !writing) {
        setError(kFileErrorInvalidParameter);
        return false;
    }
    if (diskPath.empty()) {
        setError(kFileErrorPathNotFound);
        return false;
    }
    if (diskPath.find('\0') != std::string_view::npos) {
        setError(kFileErrorInvalidName);
        return false;
    }
    int flags = O_CLOEXEC;
    flags |= reading && writing ? O_RDWR : (writing ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case FileDisposition::openExisting:
            break;
        case FileDisposition::createAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case FileDisposition::createNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileDisposition::openAlways:
            flags |= O_CREAT;
            break;
        case FileDisposition::truncateExisting:
            flags |= O_TRUNC;
            break;
    }
    if ((flags & O_TRUNC) && !writing) {
        // Truncating needs write access (the system leaves O_TRUNC on a read-only
        // open unspecified).
        setError(kFileErrorAccessDenied);
        return false;
    }
    if (access & kFileWriteThrough) flags |= O_DSYNC;
    const std::string path(diskPath);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        keepErrno(errno, kFileContextGeneral);
        return false;
    }
    struct stat st;
    const int statError = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    if (statError != 0) {
        ::close(fd);
        keepErrno(statError, kFileContextGeneral);
        return false;
    }
    if (access & kFileSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    access_ = access;
    return true;
}

bool File::close() {
    if (fd_ < 0) return true;
    const int result = ::close(std::exchange(fd_, -1));
    // After close the descriptor is gone even on EINTR; only the report remains.
    if (result != 0 && errno != EINTR) {
        keepErrno(errno, kFileContextWrite);
        return false;
    }
    return true;
}

std::int64_t File::read(void* buffer, std::size_t count) {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return 0;
    }
    if (count > 0 && !buffer) {
        setError(kFileErrorInvalidParameter);
        return 0;
    }
    if ((access_ & kFileAccessRead) == 0) {
        setError(kFileErrorAccessDenied);
        return 0;
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = count - done < kFileMaxTransfer ? count - done : kFileMaxTransfer;
        const ssize_t got = ::read(fd_, out + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            keepErrno(errno, kFileContextRead);
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t File::write(const void* data, std::size_t count) {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return 0;
    }
    if (count > 0 && !data) {
        setError(kFileErrorInvalidParameter);
        return 0;
    }
    if ((access_ & kFileAccessWrite) == 0) {
        setError(kFileErrorAccessDenied);
        return 0;
    }
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = count - done < kFileMaxTransfer ? count - done : kFileMaxTransfer;
        const ssize_t put = ::write(fd_, in + done, want);
        if (put < 0) {
            if (errno == EINTR) continue;
            keepErrno(errno, kFileContextWrite);
            break;
        }
        if (put == 0) {
            setError(kFileErrorWriteFault);
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t File::seek(std::int64_t distance, SeekOrigin origin) {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return -1;
    }
    int whence = SEEK_SET;
    if (origin == SeekOrigin::current) whence = SEEK_CUR;
    if (origin == SeekOrigin::end) whence = SEEK_END;
    if (origin != SeekOrigin::begin && origin != SeekOrigin::current && origin != SeekOrigin::end) {
        setError(kFileErrorInvalidParameter);
        return -1;
    }
    const off_t result = ::lseek(fd_, static_cast<off_t>(distance), whence);
    if (result < 0) {
        // lseek's EINVAL here means a target before the start.
        if (errno == EINVAL) {
            setError(kFileErrorNegativeSeek);
        } else {
            keepErrno(errno, kFileContextGeneral);
        }
        return -1;
    }
    return static_cast<std::int64_t>(result);
}

std::int64_t File::tell() { return seek(0, SeekOrigin::current); }

std::int64_t File::size() {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return -1;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        keepErrno(errno, kFileContextGeneral);
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool File::truncate(std::int64_t newSize) {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return false;
    }
    if (newSize < 0) {
        setError(kFileErrorNegativeSeek);
        return false;
    }
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(newSize));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // EINVAL from ftruncate: not open for writing, which the callers know as denied.
        keepErrno(errno == EINVAL || errno == EBADF ? EACCES : errno, kFileContextWrite);
        return false;
    }
    return true;
}

bool File::flush() {
    if (fd_ < 0) {
        setError(kFileErrorInvalidHandle);
        return false;
    }
    if (::fsync(fd_) != 0) {
        // Files on special devices (pipes, /dev/null) have nothing to sync.
        if (errno == EINVAL || errno == EROFS) return true;
        keepErrno(errno, kFileContextWrite);
        return false;
    }
    return true;
}

std::uint32_t File::blockSize() {
    if (fd_ < 0) return 0;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        keepErrno(errno, kFileContextGeneral);
        return 0;
    }
    return st.st_blksize > 0 ? static_cast<std::uint32_t>(st.st_blksize) : 512u;
}

bool readWholeFile(std::string_view diskPath, std::string& data, std::uint32_t* error) {
    data.clear();
    File file;
    if (!file.open(diskPath, kFileAccessRead, FileDisposition::openExisting)) {
        if (error) *error = file.error();
        return false;
    }
    char chunk[65536];
    for (;;) {
        const std::int64_t got = file.read(chunk, sizeof chunk);
        if (got <= 0) break;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    if (error) *error = file.error();
    return !file.hasError();
}

}  // namespace Platform
