#include "frame/source/storage/uplugfilesys.h"

#include <algorithm>

#include "frame/source/base/fstring.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/fileerror.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(UPlugFileSys, FFileSystem);

namespace {

FString uplugPathText(FPath* path) {
    FString text;
    if (path) path->getFullPath(text);
    return text;
}

}  // namespace

UPlugFileSys::UPlugFileSys(Krelthorn::IPlugFileSource* source) : fileSource(source) {
    if (fileSource) fileSource->addRef();
}

UPlugFileSys::UPlugFileSys(const UPlugFileSys& other)
    : FFileSystem(other), fileSource(other.fileSource) {
    if (fileSource) fileSource->addRef();
}

UPlugFileSys::~UPlugFileSys() {
    for (FStream* stream : openStreams)
        stream->releaseCount();
    if (fileSource) fileSource->release();
}

FStream* UPlugFileSys::openFile(FPath* path, uint32 mode, int32* error) {
    if (error) *error = 0;
    if (!fileSource || (mode & ~static_cast<uint32>(kRead | kShareRead)) != 0) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorInvalidParameter);
        return nullptr;
    }
    const FString name = uplugPathText(path);
    int32 size = 0;
    if (fileSource->readFile(name.getText(), nullptr, &size) != Krelthorn::kResultOk || size <= 0) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorNotFound);
        return nullptr;
    }
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->setSize(size);
    if (!stream->isValid() || stream->getSize() != size) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorNotEnoughMemory);
        return nullptr;
    }
    int32 filled = size;
    if (fileSource->readFile(name.getText(), stream->getData(), &filled) != Krelthorn::kResultOk) {
        if (error) *error = static_cast<int32>(Platform::kFileErrorReadFault);
        return nullptr;
    }
    stream->rewind();
    openStreams.push_back(stream.get());
    stream->addRefCount();
    return stream.detach();
}

bool UPlugFileSys::closeStream(FStream* stream) {
    if (!fileSource || !stream) return false;
    const auto found = std::find(openStreams.begin(), openStreams.end(), stream);
    if (found == openStreams.end()) return false;
    openStreams.erase(found);
    // The adaptor's reference and the caller's.
    stream->releaseCount();
    stream->releaseCount();
    return true;
}

int64 UPlugFileSys::getStreamSize(FStream* stream) {
    if (!stream || !stream->isA("FMemoryStream")) return 0;
    return static_cast<FMemoryStream*>(stream)->getSize();
}

int64 UPlugFileSys::getFileSize(FPath* path) {
    if (!fileSource) return 0;
    const FString name = uplugPathText(path);
    int32 size = 0;
    fileSource->readFile(name.getText(), nullptr, &size);
    return size > 0 ? size : 0;
}
