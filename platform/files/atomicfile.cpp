#include "platform/files/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/fileerror.h"
#include "platform/kernel/randomid.h"

namespace Platform {

namespace {

constexpr int kAtomicMaxTries = 100;

std::string atomicFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string atomicRandomSuffix() {
    unsigned char bytes[6] = {};
    if (!randomBytes(bytes, sizeof bytes)) {
        // Uniqueness comes from the exclusive create; the name only has to vary.
        const auto mix =
            static_cast<unsigned long>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&bytes);
        for (unsigned i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string out;
    for (unsigned char b : bytes)
        out += digits[b & 31];
    return out;
}

}  // namespace

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::fail(std::uint32_t error) {
    if (error_ == 0) error_ = error ? error : kFileErrorWriteFault;
    abandon();
}

void AtomicFile::abandon() {
    if (!active_) return;
    active_ = false;
    file_.close();
    ::unlink(temporaryPath_.c_str());
}

bool AtomicFile::begin(std::string_view destination) {
    abandon();
    error_ = 0;
    destination_.assign(destination);
    temporaryPath_.clear();
    if (destination_.empty() || destination_.find('\0') != std::string::npos ||
        destination_.back() == '/') {
        error_ = destination_.empty() ? kFileErrorPathNotFound : kFileErrorInvalidName;
        return false;
    }
    const std::string folder = atomicFolderOf(destination_);
    const std::size_t slash = destination_.rfind('/');
    const std::string name =
        slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    // Hidden, and never matching a listing of the destination's own name pattern. A long
    // name is shortened so that the temporary name stays within the system's name limit
    // (a cut UTF-8 sequence does not matter in a name nobody reads).
    constexpr std::size_t kAtomicNameKeep = 200;
    const std::string stem =
        (folder == "/" ? "" : folder) + "/." + name.substr(0, kAtomicNameKeep) + ".save-";
    for (int attempt = 0; attempt < kAtomicMaxTries; ++attempt) {
        const std::string candidate = stem + atomicRandomSuffix();
        if (file_.open(candidate, kFileAccessReadWrite, FileDisposition::createNew)) {
            temporaryPath_ = candidate;
            active_ = true;
            return true;
        }
        if (file_.error() != kFileErrorFileExists) break;
    }
    error_ = file_.error() ? file_.error() : kFileErrorAlreadyExists;
    return false;
}

bool AtomicFile::write(const void* data, std::size_t count) {
    if (!active_) {
        if (error_ == 0) error_ = kFileErrorInvalidHandle;
        return false;
    }
    const std::int64_t written = file_.write(data, count);
    if (written != static_cast<std::int64_t>(count) || file_.hasError()) {
        fail(file_.error());
        return false;
    }
    return true;
}

bool AtomicFile::commit() {
    if (!active_) {
        if (error_ == 0) error_ = kFileErrorInvalidHandle;
        return false;
    }
    if (file_.hasError()) {
        fail(file_.error());
        return false;
    }
    struct stat old;
    if (::lstat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(file_.nativeHandle(), old.st_mode & 07777) != 0) {
        fail(fileErrorFromErrno(errno));
        return false;
    }
    if (!file_.flush() || !file_.close()) {
        fail(file_.error());
        return false;
    }
    if (::rename(temporaryPath_.c_str(), destination_.c_str()) != 0) {
        fail(fileErrorFromErrno(errno));
        return false;
    }
    active_ = false;
    // Make the rename itself durable; the data are already synced, so a failure here
    // cannot lose the new contents and is not reported.
    const int folder =
        ::open(atomicFolderOf(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool saveFileAtomically(std::string_view destination, const void* data, std::size_t size,
                        std::uint32_t* error) {
    AtomicFile file;
    const bool ok = file.begin(destination) && file.write(data, size) && file.commit();
    if (error) *error = ok ? kFileErrorNone : file.error();
    return ok;
}

}  // namespace Platform
