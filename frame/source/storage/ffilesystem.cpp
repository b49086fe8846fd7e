#include "frame/source/storage/ffilesystem.h"

#include <algorithm>
#include <memory>
#include <new>

#include "frame/source/base/cmtime.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/fileerror.h"

using namespace Krelthorn;

CM_DEFINE_CLASS(FFileSystem, CmObject);

namespace {

// A folder tree deeper than this is a link cycle or a broken medium, not data.
constexpr int32 kFileSystemCountDepthLimit = 256;

// Progress of a copy in the hook's 32-bit range.
struct FileSystemCopyProgress {
    UProgressHook* hook = nullptr;
    int64 divisor = 1;
    int64 copied = 0;
};

}  // namespace

FStream* FFileSystem::createFile(FPath*, uint32, int32*) { return nullptr; }

FStream* FFileSystem::openFile(FPath*, uint32, int32*) { return nullptr; }

bool FFileSystem::closeStream(FStream*) { return false; }

bool FFileSystem::removeFile(FPath*) { return false; }

bool FFileSystem::fileExists(FPath*) { return false; }

bool FFileSystem::renameFile(FPath*, const char*) { return false; }

bool FFileSystem::moveFile(FPath*, FPath*, bool) { return false; }

FPath* FFileSystem::copyFile(FPath* source, FPath* destination, UProgressHook* hook, int32* error) {
    return copyFileBetween(*this, source, *this, destination, hook, false, error);
}

bool FFileSystem::createFolder(FPath*) { return false; }

FPath* FFileSystem::selectFolder(const char*, FPath*) { return nullptr; }

FPath* FFileSystem::selectExistingFolder(const char*, FPath*) { return nullptr; }

bool FFileSystem::setCurrentFolder(FPath*) { return false; }

bool FFileSystem::getVolumeName(FPath*, String&) { return false; }

bool FFileSystem::removeFolder(FPath*, bool) { return false; }

bool FFileSystem::getFileTimes(FPath*, CmTime&, CmTime&) { return false; }

int64 FFileSystem::getStreamSize(FStream*) { return 0; }

int64 FFileSystem::getFileSize(FPath*) { return 0; }

bool FFileSystem::makeLegalFileName(String&, char) { return true; }

std::unique_ptr<FFileIterator> FFileSystem::newIterator(FPath*, bool) { return nullptr; }

int32 FFileSystem::countFiles(FPath* folder, bool countFolders, bool recursive, int64* totalSize) {
    return countFilesInto(folder, countFolders, recursive, totalSize, 0);
}

int32 FFileSystem::countFilesInto(FPath* folder, bool countFolders, bool recursive,
                                  int64* totalSize, int32 depth) {
    if (!folder || depth > kFileSystemCountDepthLimit) return 0;
    std::unique_ptr<FFileIterator> iterator = newIterator(folder, true);
    if (!iterator) return 0;
    int32 count = 0;
    iterator->reset();
    while (FPath* entry = iterator->next()) {
        if (entry->isFolder()) {
            if (countFolders) ++count;
            if (recursive) {
                count += countFilesInto(entry, countFolders, recursive, totalSize, depth + 1);
            }
        } else {
            ++count;
            if (totalSize) *totalSize += getFileSize(entry);
        }
    }
    return count;
}

FPath* FFileSystem::copyFileBetween(FFileSystem& sourceSystem, FPath* source,
                                    FFileSystem& destinationSystem, FPath* destination,
                                    UProgressHook* hook, bool overwrite, int32* error) {
    if (!source || !destination) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorInvalidParameter);
        return nullptr;
    }
    // Creating the destination would empty the source before it is read.
    if (&sourceSystem == &destinationSystem && source->isEqual(destination)) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorSharingViolation);
        return nullptr;
    }
    if (!sourceSystem.fileExists(source)) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorNotFound);
        return nullptr;
    }
    if (!overwrite && destinationSystem.fileExists(destination)) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorFileExists);
        return nullptr;
    }

    FileSystemCopyProgress progress;
    int64 total = 0;
    if (hook) {
        total = sourceSystem.getFileSize(source);
        if (total > 0) progress.hook = hook;
    }

    FStream* in = sourceSystem.openFile(source, kRead | kShareRead, error);
    if (!in) return nullptr;
    FStream* out = destinationSystem.createFile(destination, kWrite, error);
    if (!out) {
        sourceSystem.closeStream(in);
        return nullptr;
    }

    if (progress.hook) {
        progress.divisor = std::max<int32>(progress.hook->getScale(), 1);
        if (total > 0x7FFFFFFF && progress.divisor == 1) progress.divisor = total / 0x7FFFFFFF + 1;
        progress.hook->begin();
        progress.hook->setMinimum(0);
        progress.hook->setMaximum(static_cast<int32>(total / progress.divisor));
        progress.hook->setProgress(0);
        String text("Copying File: ");
        text.append(source->getName());
        progress.hook->setText(text.getText());
    }

    bool ok = true;
    bool cancelled = false;
    std::unique_ptr<uint8[]> buffer(new (std::nothrow) uint8[kCopyBlockSize]);
    if (!buffer) {
        ok = false;
        if (error) *error = static_cast<int32>(Platform::kFileErrorNotEnoughMemory);
    }
    while (ok) {
        const int64 got = in->readRaw(buffer.get(), kCopyBlockSize);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        const int64 written = out->writeRaw(buffer.get(), got);
        if (written != got) {
            ok = false;
            break;
        }
        if (progress.hook) {
            progress.copied += got;
            progress.hook->setProgress(static_cast<int32>(progress.copied / progress.divisor));
            if (progress.hook->isCanceled()) {
                cancelled = true;
                break;
            }
        }
    }
    // A file stream answers a failed read with 0, which looks like the end of the file;
    // its recorded error tells the difference.
    if (ok && !cancelled && in->isA("FFileStream")) {
        auto* file = static_cast<FFileStream*>(in);
        if (file->hasError()) {
            ok = false;
            if (error) *error = file->getError(true);
        }
    }
    if (ok && !cancelled && out->isA("FFileStream")) {
        auto* file = static_cast<FFileStream*>(out);
        if (file->hasError()) {
            ok = false;
            if (error) *error = file->getError(true);
        }
    }

    // begin and end nest, so an outer owner of the hook keeps it.
    if (progress.hook) progress.hook->end();
    sourceSystem.closeStream(in);
    destinationSystem.closeStream(out);

    if (ok && !cancelled) return destination;
    destinationSystem.removeFile(destination);
    return nullptr;
}
