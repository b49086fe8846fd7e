#include "frame/source/storage/ffilestream.h"

#include <algorithm>

#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/fileerror.h"

using namespace Krelthorn;

CM_DEFINE_CLASS(FFileStream, FStream);

FFileStream::FFileStream(FPath* path, uint32 mode, Platform::File&& file)
    : path(path), mode(mode), file(std::move(file)) {
    if (path) path->addRefCount();
    if ((mode & FFileSystem::kDirect) && this->file.isOpen()) sectorSize = this->file.blockSize();
}

FFileStream::~FFileStream() {
    // The file system's closeStream normally closed the handle already; a failed close
    // has nobody left to report to.
    if (file.isOpen()) {
        file.close();
        if (mode & (FFileSystem::kWrite | FFileSystem::kShareWrite)) {
            if (FNFileSystem* native = FNFileSystem::getInstance()) {
                native->notifyFileChange(FNFileSystem::kFileCreated, path);
            }
        }
    }
    if (path) path->releaseCount();
}

void FFileStream::setError(int32 error) noexcept {
    if (lastError == 0) lastError = error;
}

void FFileStream::takeFileError() {
    setError(file.hasError() ? static_cast<int32>(file.error())
                             : static_cast<int32>(Platform::kFileErrorGeneralFailure));
    file.clearError();
}

bool FFileStream::hookCancelled() const { return hook && hook->isCanceled(); }

void FFileStream::advanceHook(int64 amount) {
    if (hook) hook->advance(static_cast<int32>(std::clamp<int64>(amount, INT32_MIN, INT32_MAX)));
}

int64 FFileStream::readRaw(void* buffer, int64 count) {
    if (hookCancelled()) return -1;
    advanceHook(count);
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return 0;
    }
    if (!buffer || count <= 0) return 0;
    const int64 got = file.read(buffer, static_cast<size_t>(count));
    if (file.hasError()) takeFileError();
    return got > 0 ? got : 0;
}

int64 FFileStream::writeRaw(const void* bytes, int64 count) {
    if (hookCancelled()) return -1;
    advanceHook(count);
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return 0;
    }
    if (!bytes || count <= 0) return 0;
    const int64 written = file.write(bytes, static_cast<size_t>(count));
    if (written < count || file.hasError()) takeFileError();
    return written > 0 ? written : 0;
}

int64 FFileStream::seek(int64 distance, int32 seekMode) {
    Platform::SeekOrigin origin;
    switch (seekMode) {
        case kSeekSet:
            origin = Platform::SeekOrigin::begin;
            if (hook)
                hook->setProgress(static_cast<int32>(std::clamp<int64>(distance, 0, INT32_MAX)));
            break;
        case kSeekCur:
            origin = Platform::SeekOrigin::current;
            advanceHook(distance);
            break;
        case kSeekEnd:
            origin = Platform::SeekOrigin::end;
            break;
        default:
            setError(static_cast<int32>(Platform::kFileErrorInvalidParameter));
            return -1;
    }
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return -1;
    }
    const int64 at = file.seek(distance, origin);
    if (at < 0) {
        takeFileError();
        return -1;
    }
    return at;
}

int64 FFileStream::tell() {
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return -1;
    }
    const int64 at = file.tell();
    if (at < 0) takeFileError();
    return at;
}

void FFileStream::rewind() {
    if (hook) hook->setProgress(0);
    seek(0, kSeekSet);
}

void FFileStream::flush() {
    if (!(mode & (FFileSystem::kWrite | FFileSystem::kShareWrite)) || !file.isOpen()) return;
    if (!file.flush()) takeFileError();
}

bool FFileStream::close() {
    if (!file.isOpen()) return true;
    if (file.close()) return true;
    takeFileError();
    return false;
}

bool FFileStream::isAtEnd() {
    const int64 at = tell();
    const int64 size = getSize();
    return at < 0 || size < 0 || at >= size;
}

int64 FFileStream::getSize() {
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return -1;
    }
    if ((mode & FFileSystem::kWrite) && (mode & FFileSystem::kDirect)) {
        const int64 at = file.tell();
        const int64 end = file.seek(0, Platform::SeekOrigin::end);
        if (at >= 0) file.seek(at, Platform::SeekOrigin::begin);
        if (end < 0 || at < 0) {
            takeFileError();
            return -1;
        }
        return end;
    }
    const int64 size = file.size();
    if (size < 0) takeFileError();
    return size;
}

bool FFileStream::truncate(int64 size) {
    if (!file.isOpen()) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidHandle));
        return false;
    }
    if (size < 0) {
        setError(static_cast<int32>(Platform::kFileErrorInvalidParameter));
        return false;
    }
    if (!file.truncate(size)) {
        takeFileError();
        return false;
    }
    return true;
}

int32 FFileStream::getError(bool raw) const noexcept {
    return raw ? lastError : translateError(lastError);
}

int32 FFileStream::translateError(int32 systemError) noexcept {
    switch (systemError) {
        case 0:
            return kNativeErrorNone;
        case 2:
            return kNativeErrorNotFound;
        case 5:
            return kNativeErrorAccessDenied;
        case 29:
        case 30:
        case 31:
            return kNativeErrorFault;
        case 112:
            return kNativeErrorDiskFull;
        case 123:
            return kNativeErrorBadName;
        case 6009:
            return kNativeErrorCode6009;
        default:
            return kNativeErrorOther;
    }
}

String FFileStream::getErrorText() const {
    return String(Platform::fileErrorText(static_cast<uint32>(lastError)).c_str());
}
