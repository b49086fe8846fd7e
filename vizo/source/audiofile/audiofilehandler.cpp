#include "vizo/source/audiofile/audiofilehandler.h"

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fbufferedstream.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofileaccess.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_ABSTRACT_CLASS(AudioFileHandler, CmObject);
CM_DEFINE_CLASS(AMetaHandler, CmObject);

namespace {

constexpr uint32 kHandlerBufferSize = 65536;

// The buffer in front of a new file: 64 KB, or the file's own block size when that is
// larger or does not divide 64 KB, so that the file sees whole blocks only.
uint32 handlerBufferSizeFor(FStream& stream) {
    if (!stream.isA("FFileStream")) return kHandlerBufferSize;
    const uint32 block = static_cast<FFileStream&>(stream).getSectorSize();
    if (block > 0 && block <= 0x7FFFFFFFu &&
        (block > kHandlerBufferSize || kHandlerBufferSize % block != 0)) {
        return block;
    }
    return kHandlerBufferSize;
}

}  // namespace

// --- AudioFileHandler ---

AudioAccessStream* AudioFileHandler::openAccess(int32 accessFlags) {
    if ((accessFlags & kAudioAccessCached) &&
        !(accessFlags & (kAudioAccessWrite | kAudioAccessShareWrite))) {
        if (FStream* stream = openStream(accessFlags)) return new AudioBlockAccessStream(file, stream);
    }
    FStream* stream = openStream(accessFlags & ~kAudioAccessCached);
    return stream ? new AudioFileAccessStream(file, stream) : nullptr;
}

AudioAccessStream* AudioFileHandler::createAccess(int32 accessFlags) {
    FStream* stream = createStream(accessFlags);
    return stream ? new AudioFileAccessStream(file, stream) : nullptr;
}

bool AudioFileHandler::readHeader() {
    FStream* stream = openStream(kAudioAccessForReading);
    if (!stream) return false;
    const bool wasModified = file->hasFileFlag(AudioFile::kModified);
    file->setFileFlags(AudioFile::kLoading, true);
    const bool parsed = parseHeader(*stream);
    file->setFileFlags(AudioFile::kLoading, false);
    if (!parsed) file->setFileFlags(AudioFile::kUnreadable, true);
    closeStream(stream);
    if (!wasModified && file->hasFileFlag(AudioFile::kModified)) {
        // Only a header that parsed is written back: rewriting from half-read attributes
        // would damage the file.
        if (parsed) writeHeader();
        file->setFileFlags(AudioFile::kModified, false);
    }
    return parsed;
}

bool AudioFileHandler::writeHeader() {
    FStream* stream = openStream(kAudioAccessForReadWrite);
    if (!stream) return false;
    // Cached blocks of this path may hold bytes the rewrite changes.
    dropBlockSetsOfPath(file->getPath());
    const bool written = updateHeader(*stream);
    const bool closed = closeStream(stream);
    return written && closed;
}

void AudioFileHandler::copyAttributes(KrMedia::IAttributes* source) {
    if (source) copyAudioMetadataAttributes(file->getAttributeSet(), *source);
}

FStream* AudioFileHandler::openStream(int32 accessFlags) {
    FPath* path = file->getPath();
    if (!path) return nullptr;
    FStream* stream = FNFileSystem::program().openFile(path, static_cast<uint32>(accessFlags));
    if (stream && stream->isA("FFileStream") && static_cast<FFileStream*>(stream)->getSize() == 0) {
        closeStream(stream);
        return nullptr;
    }
    return stream;
}

FStream* AudioFileHandler::createStream(int32 accessFlags) {
    FPath* path = file->getPath();
    if (!path) return nullptr;
    FNFileSystem& fileSystem = FNFileSystem::program();
    FStream* stream = fileSystem.createFile(path, static_cast<uint32>(accessFlags));
    if (!stream) return nullptr;
    // The file is new: blocks another object cached from the old one are stale.
    dropBlockSetsOfPath(path);

    setAudioIntAttribute(file->getAttributeSet(), kAttrMediaFrameCount, 0, kAttrFlagsInfo);

    if (accessFlags & kAudioAccessCached) {
        const uint32 size = handlerBufferSizeFor(*stream);
        auto* buffered = new FBufferedStream(stream, size, true);
        // The buffer holds the only reference from now on: releasing it closes the file
        // after its last block is written back.
        stream->releaseCount();
        stream = buffered;
    }
    if (!stream->isValid() || !writeNewHeader(*stream)) {
        closeStream(stream);
        fileSystem.removeFile(path);
        return nullptr;
    }
    return stream;
}

bool AudioFileHandler::closeStream(FStream* stream) {
    if (!stream) return true;
    if (stream->isA("FBufferedStream")) {
        stream->releaseCount();
        return true;
    }
    return FNFileSystem::program().closeStream(stream);
}

// --- AMetaHandler ---

bool AMetaHandler::fits(FPath* path, bool useProbe) const {
    if (!path) return false;
    if (fileType && fileType->matches(path->getFileType())) return true;
    return useProbe && probe && probe(path);
}

AudioFileHandler* AMetaHandler::createHandler(AudioFile& file) const {
    return create ? create(file) : nullptr;
}

// --- AudioFileHandlerRegistry ---

AudioFileHandlerRegistry::~AudioFileHandlerRegistry() {
    AMetaHandler* record = head.load(std::memory_order_acquire);
    while (record) {
        AMetaHandler* next = record->getNext();
        record->releaseCount();
        record = next;
    }
}

AudioFileHandlerRegistry& AudioFileHandlerRegistry::program() {
    static AudioFileHandlerRegistry registry;
    return registry;
}

AMetaHandler* AudioFileHandlerRegistry::add(const FFileType* fileType, AudioFileHandlerCreate create,
                                            AudioFileHandlerProbe probe, uint32 flags) {
    auto* record = new AMetaHandler(fileType, create, probe, flags);
    // The record is complete before a release store publishes it to readers.
    AMetaHandler* oldHead = head.load(std::memory_order_relaxed);
    if (!oldHead) {
        head.store(record, std::memory_order_release);
        tail = record;
    } else if (flags & AMetaHandler::kFront) {
        record->next.store(oldHead, std::memory_order_relaxed);
        head.store(record, std::memory_order_release);
    } else {
        tail->next.store(record, std::memory_order_release);
        tail = record;
    }
    return record;
}

int32 AudioFileHandlerRegistry::count() const noexcept {
    int32 n = 0;
    for (AMetaHandler* record = first(); record; record = record->getNext()) ++n;
    return n;
}

const FFileType* AudioFileHandlerRegistry::typeAt(int32 index) const noexcept {
    if (index < 0) return nullptr;
    for (AMetaHandler* record = first(); record; record = record->getNext()) {
        if (index-- == 0) return record->getFileType();
    }
    return nullptr;
}

bool AudioFileHandlerRegistry::canHandle(FPath* path, bool useProbes) const {
    for (AMetaHandler* record = first(); record; record = record->getNext()) {
        if (record->fits(path, useProbes)) return true;
    }
    return false;
}

bool AudioFileHandlerRegistry::collect(std::vector<const FFileType*>& list, uint32 include,
                                       uint32 exclude) const {
    for (AMetaHandler* record = first(); record; record = record->getNext()) {
        const uint32 flags = record->getFlags();
        if (include != 0 && (flags & include) == 0) continue;
        if (exclude != 0 && (flags & exclude) != 0) continue;
        if (record->getFileType()) list.push_back(record->getFileType());
    }
    return !list.empty();
}

// --- the program-wide registry ---

AMetaHandler* registerAudioFileHandler(const FFileType* fileType, AudioFileHandlerCreate create,
                                       AudioFileHandlerProbe probe, uint32 flags) {
    return AudioFileHandlerRegistry::program().add(fileType, create, probe, flags);
}

AMetaHandler* getFirstAudioFileHandler() noexcept {
    return AudioFileHandlerRegistry::program().first();
}

int32 countAudioFileHandlers() noexcept { return AudioFileHandlerRegistry::program().count(); }

const FFileType* getAudioFileHandlerType(int32 index) noexcept {
    return AudioFileHandlerRegistry::program().typeAt(index);
}

bool canHandleAudioFile(FPath* path, bool useProbes) {
    return AudioFileHandlerRegistry::program().canHandle(path, useProbes);
}

bool collectFileTypes(std::vector<const FFileType*>& list, uint32 include, uint32 exclude) {
    return AudioFileHandlerRegistry::program().collect(list, include, exclude);
}

// --- attribute helpers of the format handlers ---

void audioFileSet(AudioFile& file, const char* key, const TaggedValue& value, uint32 flags) {
    setAudioAttribute(file.getAttributeSet(), key, value, flags);
}

void audioFileSetInt(AudioFile& file, const char* key, int64 value, uint32 flags) {
    setAudioIntAttribute(file.getAttributeSet(), key, value, flags);
}

void audioFileSetFloat(AudioFile& file, const char* key, double value, uint32 flags) {
    setAudioFloatAttribute(file.getAttributeSet(), key, value, flags);
}

void audioFileSetText(AudioFile& file, const char* key, const char* text, uint32 flags) {
    setAudioTextAttribute(file.getAttributeSet(), key, text, flags);
}

int64 audioFileIntOr(AudioFile& file, const char* key, int64 fallback) {
    int64 value = 0;
    return file.getIntAttribute(key, value) ? value : fallback;
}

double audioFileFloatOr(AudioFile& file, const char* key, double fallback) {
    double value = 0.0;
    return file.getFloatAttribute(key, value) ? value : fallback;
}

Krelthorn::uint16 audioFileBlockAlign(AudioFile& file) {
    const Krelthorn::int64 channels = audioFileIntOr(file, kAttrAudioChannels, 0);
    const Krelthorn::int64 bits = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    return static_cast<Krelthorn::uint16>(channels * ((bits + 7) / 8));
}

Krelthorn::uint32 audioFileBytesPerSecond(AudioFile& file) {
    const double rate = audioFileFloatOr(file, kAttrAudioSampleRate, 0.0);
    const double bytes = static_cast<double>(audioFileBlockAlign(file)) * rate;
    if (!(bytes > 0.0) || bytes >= 4294967296.0) return 0;
    return static_cast<Krelthorn::uint32>(bytes);
}

KrMedia::IAttributeItemList* audioFileItemList(AudioFile& file, const char* key) {
    TaggedValue tagged;
    if (file.getAttributeSet().getAttribute(key, tagged) != Krelthorn::kResultOk ||
        !tagged.getInterface())
        return nullptr;
    void* face = nullptr;
    if (tagged.getInterface()->queryInterface(KrMedia::IAttributeItemList::iid, &face) !=
            Krelthorn::kResultOk ||
        !face)
        return nullptr;
    // queryInterface added a reference; the set keeps its own.
    auto* list = static_cast<KrMedia::IAttributeItemList*>(face);
    list->release();
    return list;
}
