#include "vizo/source/audio/faudiofileimp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/aifffilehandler.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/audiofile/wavefilehandler.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;
using Krelthorn::uint64;

namespace {

// Frames moved per step of a conversion.
constexpr int32 kAfimpConvertBlock = 16384;
// Room kept free beyond the converted data.
constexpr uint64 kAfimpSpareBytes = 1048576;
// The name a nameless path gets when setPath gives it a file type.
constexpr const char* kAfimpDefaultName = "Audio";

void afimpRegisterCreateFunction() {
    registerCreateFunction(Krelthorn::IAudioFile::iid, &FAudioFileImp::createInstance);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar afimpRegistrar(afimpRegisterCreateFunction);

bool afimpFitsInt16(int64 value) noexcept {
    return value >= std::numeric_limits<int16>::min() && value <= std::numeric_limits<int16>::max();
}

// The bit count a format record asks for: the sample size, or frame size × 8 when the
// sample size is not positive; 0 when both sizes are 0 or less (nothing to set).
int64 afimpRecordBits(const Krelthorn::AudioFileFormat& format) noexcept {
    if (format.sampleSize <= 0 && format.frameSize <= 0) return 0;
    return format.sampleSize > 0 ? format.sampleSize : static_cast<int64>(format.frameSize) * 8;
}

int32 afimpSampleFormatOf(int64 bits) noexcept {
    if (bits == 32) return kSampleFormatFloat;
    return bits > 8 ? kSampleFormatInteger : kSampleFormatUnsigned8;
}

// A record setFormat can take: channels and the bit count must fit the 16-bit fields
// the streams keep (a cut value would silently name another format).
bool afimpRecordFits(const Krelthorn::AudioFileFormat& format) noexcept {
    return (format.channels <= 0 || afimpFitsInt16(format.channels)) &&
           afimpFitsInt16(afimpRecordBits(format));
}

// frames × sample size / 8 + the spare megabyte, saturating instead of wrapping.
uint64 afimpBytesNeeded(int64 frames, int16 sampleSize) noexcept {
    const uint64 bits = sampleSize > 0 ? static_cast<uint64>(sampleSize) : 0;
    const uint64 count = frames > 0 ? static_cast<uint64>(frames) : 0;
    const uint64 most = std::numeric_limits<uint64>::max();
    if (bits != 0 && count > most / bits) return most;
    const uint64 bytes = count * bits / 8;
    return bytes > most - kAfimpSpareBytes ? most : bytes + kAfimpSpareBytes;
}

// The rate, channels and sample size a conversion target is made with.
bool afimpUsableTarget(const Krelthorn::AudioFileFormat& format) noexcept {
    return std::isfinite(format.sampleRate) && format.sampleRate > 0.0 &&
           format.sampleRate <= std::numeric_limits<float>::max() && format.channels > 0 &&
           afimpFitsInt16(format.channels) && format.sampleSize > 0 &&
           afimpFitsInt16(format.sampleSize);
}

void afimpFillFormat(Krelthorn::AudioFileFormat& format, double rate, int32 channels,
                     int32 frameSize, int32 sampleSize) noexcept {
    format.sampleRate = rate;
    format.channels = channels;
    format.frameSize = frameSize;
    format.sampleSize = sampleSize;
}

// Copies `frames` frames of the source into the new file's access stream, which the
// writing accessor owns and closes (the header is written then). True when every read
// and write succeeded or the source ended early; false when an accessor did not open.
bool afimpCopyFrames(AudioStream& source, AudioAccessStream* access, int64 frames) {
    AudioAccessor writer(access, 1, true);
    AudioAccessor reader(&source, kAudioAccessForReading, 1);
    // Frames travel in the source's format; the writer converts them to the file's.
    writer.copyFormat(static_cast<CmObject*>(&reader));
    const int64 frameSize = reader.getFrameSize();
    if (!reader.isOpen() || !writer.isOpen() || frameSize <= 0) return false;
    std::vector<char> block(static_cast<std::size_t>(kAfimpConvertBlock * frameSize));
    int64 remaining = frames;
    while (remaining > 0) {
        const auto want = static_cast<int32>(std::min<int64>(kAfimpConvertBlock, remaining));
        const int32 got = reader.read(want, block.data());
        if (got <= 0) return false;
        remaining -= got;
        // A short read means the source ended early: this is the last write then too,
        // so that a rate conversion gives out its tail.
        const bool shortRead = got < want;
        if (writer.write(got, block.data(), remaining <= 0 || shortRead) <= 0) return false;
        if (shortRead) break;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- FAudioAccImp

FAudioAccImp::FAudioAccImp(AudioStream* source, int32 accessFlags, std::uint8_t mode)
    : accessor(source, accessFlags, mode) {
    incrementInstanceCount();
}

FAudioAccImp::FAudioAccImp(AudioAccessStream* access, std::uint8_t mode, bool closeOnRelease)
    : accessor(access, mode, closeOnRelease) {
    incrementInstanceCount();
}

FAudioAccImp::~FAudioAccImp() { decrementInstanceCount(); }

tresult FAudioAccImp::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IAudioAccessor::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioAccessor*>(this);
        return Krelthorn::kResultOk;
    }
    return Krelthorn::kNoInterface;
}

uint32 FAudioAccImp::addRef() noexcept { return refCount.fetch_add(1) + 1; }

uint32 FAudioAccImp::release() noexcept {
    const uint32 left = refCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

tresult FAudioAccImp::getFormat(Krelthorn::AudioFileFormat* format) noexcept {
    if (!format) return Krelthorn::kInvalidArgument;
    afimpFillFormat(*format, accessor.getSampleRate(), accessor.getChannels(),
                    accessor.getFrameSize(), accessor.getSampleSize());
    return Krelthorn::kResultOk;
}

tresult FAudioAccImp::setFormat(const Krelthorn::AudioFileFormat* format) noexcept {
    if (!format) return Krelthorn::kInvalidArgument;
    if (!afimpRecordFits(*format)) return Krelthorn::kInvalidArgument;
    if (format->sampleRate > 0.0) accessor.setSampleRate(static_cast<float>(format->sampleRate));
    if (format->channels > 0) accessor.setChannels(static_cast<int16>(format->channels));
    const int64 bits = afimpRecordBits(*format);
    if (bits <= 0) return Krelthorn::kResultOk;
    accessor.setSampleSize(static_cast<int16>(bits));
    accessor.setSampleFormat(afimpSampleFormatOf(bits));
    return Krelthorn::kResultOk;
}

tresult FAudioAccImp::read(int32 frames, void* buffer, int32* framesRead) noexcept {
    if (frames > 0 && !buffer) return Krelthorn::kInvalidArgument;
    const int32 got = accessor.read(frames, buffer);
    if (framesRead) *framesRead = got;
    return got > 0 ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FAudioAccImp::write(int32 frames, const void* buffer, int32* framesWritten) noexcept {
    if (frames > 0 && !buffer) return Krelthorn::kInvalidArgument;
    const int32 put = accessor.write(frames, buffer, false);
    if (framesWritten) *framesWritten = put;
    return put == frames ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FAudioAccImp::seek(int64 frame, int64* position) noexcept {
    const int64 now = accessor.setPosition(frame);
    if (position) *position = now;
    return now == frame ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FAudioAccImp::tell(int64* position) noexcept {
    if (!position) return Krelthorn::kInvalidArgument;
    *position = accessor.getPosition();
    return Krelthorn::kResultOk;
}

// ---------------------------------------------------------------- FAudioFileImp: lifecycle

bool FAudioFileImp::fileSystemFreeSpace(FPath* path, uint64& available) {
    uint64 total = 0;
    return FNFileSystem::program().getFreeSpace(path, available, total);
}

Krelthorn::FUnknown* FAudioFileImp::createInstance() {
    auto* made = new (std::nothrow) FAudioFileImp();
    return made ? static_cast<Krelthorn::IAudioFile*>(made) : nullptr;
}

FAudioFileImp::FAudioFileImp(AudioStream* wrapped) : stream(CmRef<AudioStream>::share(wrapped)) {
    incrementInstanceCount();
}

FAudioFileImp::~FAudioFileImp() { decrementInstanceCount(); }

tresult FAudioFileImp::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IAudioFile::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioFile*>(this);
        return Krelthorn::kResultOk;
    }
    if (!stream) return Krelthorn::kNoInterface;
    try {
        return stream->queryInterface(iid, obj);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

uint32 FAudioFileImp::addRef() noexcept { return refCount.fetch_add(1) + 1; }

uint32 FAudioFileImp::release() noexcept {
    const uint32 left = refCount.fetch_sub(1) - 1;
    if (left == 0) delete this;  // the holder releases the stream
    return left;
}

AudioStream* FAudioFileImp::ensureStream() {
    if (!stream) stream.reset(new (std::nothrow) AudioFile(nullptr, false));
    return stream.get();
}

AudioFile* FAudioFileImp::ensureFile() {
    AudioStream* wrapped = ensureStream();
    return wrapped ? wrapped->asAudioFile() : nullptr;
}

void FAudioFileImp::replaceStream(AudioStream* newStream) noexcept {
    // The new one is referenced before the old one goes: they may be the same object.
    stream = CmRef<AudioStream>::share(newStream);
}

// ---------------------------------------------------------------- FAudioFileImp: stream and clip

tresult FAudioFileImp::setStream(Krelthorn::FUnknown* object) noexcept {
    try {
        CmObject* found = objectFromUnknown(object, "AudioStream");
        if (!found) return Krelthorn::kResultFalse;
        replaceStream(static_cast<AudioStream*>(found));
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::setClip(Krelthorn::FUnknown* object) noexcept {
    try {
        auto* clip = static_cast<PAudioClip*>(objectFromUnknown(object, "PAudioClip"));
        if (!clip) return Krelthorn::kResultFalse;
        replaceStream(clip->getCluster());
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::createClip(Krelthorn::FUnknown** clip) noexcept {
    if (!clip) return Krelthorn::kInvalidArgument;
    *clip = nullptr;
    try {
        AudioFile* file = stream ? stream->asAudioFile() : nullptr;
        if (!file) return Krelthorn::kResultFalse;
        auto* made = new (std::nothrow) PAudioClip(static_cast<AudioStream*>(file));
        if (!made) return Krelthorn::kResultFalse;
        *clip = static_cast<Krelthorn::IAudioClip*>(made);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// ---------------------------------------------------------------- FAudioFileImp: path

tresult FAudioFileImp::setPath(Krelthorn::FUnknown* object, int32 kind) noexcept {
    try {
        AudioStream* wrapped = ensureStream();
        if (!wrapped) return Krelthorn::kResultFalse;
        FPath* path = nullptr;
        if (object) {
            path = static_cast<FPath*>(objectFromUnknown(object, "FPath"));
            if (!path) return Krelthorn::kInvalidArgument;
        } else {
            path = wrapped->getPath();
        }
        if (kind >= 0) {
            const FFileType* type = kind == 0 ? getWaveFileType(0)
                                    : kind == 1 ? getAiffFileType(0)
                                                : nullptr;
            if (!type || !path) return Krelthorn::kResultFalse;
            if (path->getName().length() == 0) path->setName(kAfimpDefaultName);
            path->setFileType(*type);
            path->applyExtension(true);
        }
        if (object) wrapped->setPath(path);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::getPath(Krelthorn::IHostPath** path, int32* kind) noexcept {
    if (path) *path = nullptr;
    if (!stream) return Krelthorn::kUnexpected;
    try {
        tresult result = Krelthorn::kResultOk;
        if (path) {
            if (FPath* own = stream->getPath()) {
                own->addRef();
                *path = static_cast<Krelthorn::IHostPath*>(own);
            } else {
                result = Krelthorn::kResultFalse;
            }
        }
        if (kind) {
            *kind = 0;
            if (AudioFile* file = stream->asAudioFile()) {
                AudioFileHandler* handler = file->getHandler();
                if (handler && handler->isA("AIFFFileHandler"))
                    *kind = 1;
                else if (handler && handler->isA("WaveFileHandler"))
                    *kind = 0;
                else
                    *kind = -1;
            }
        }
        return result;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// ---------------------------------------------------------------- FAudioFileImp: format

tresult FAudioFileImp::getFormat(Krelthorn::AudioFileFormat* format) noexcept {
    if (!format) return Krelthorn::kInvalidArgument;
    try {
        AudioStream* wrapped = ensureStream();
        if (!wrapped) return Krelthorn::kResultFalse;
        afimpFillFormat(*format, wrapped->getSampleRate(), wrapped->getChannels(),
                        wrapped->getFrameSize(), wrapped->getSampleSize());
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::setFormat(const Krelthorn::AudioFileFormat* format) noexcept {
    if (!format) return Krelthorn::kInvalidArgument;
    try {
        AudioFile* file = ensureFile();
        if (!file) return Krelthorn::kResultFalse;
        if (!afimpRecordFits(*format)) return Krelthorn::kInvalidArgument;
        Krelthorn::IAudioFileCreator& creator = *file;
        if (format->sampleRate > 0.0) creator.setSampleRate(static_cast<float>(format->sampleRate));
        if (format->channels > 0) creator.setChannels(static_cast<int16>(format->channels));
        const int64 bits = afimpRecordBits(*format);
        if (bits <= 0) return Krelthorn::kResultOk;
        creator.setSampleSize(static_cast<int16>(bits));
        creator.setSampleFormat(afimpSampleFormatOf(bits));
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::getFrameCount(int64* count) noexcept {
    if (!count) return Krelthorn::kInvalidArgument;
    if (!stream) return Krelthorn::kResultFalse;
    try {
        *count = stream->getFrameCount();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::setFrameCount(int64 count) noexcept {
    try {
        AudioFile* file = ensureFile();
        if (!file) return Krelthorn::kResultFalse;
        file->setFrameCount(count);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::isLittleEndian(int32* littleEndian) noexcept {
    try {
        AudioFile* file = stream ? stream->asAudioFile() : nullptr;
        if (!file) return Krelthorn::kResultFalse;
        if (!littleEndian) return Krelthorn::kInvalidArgument;
        *littleEndian = file->getByteOrder() != 1 ? 1 : 0;
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// ---------------------------------------------------------------- FAudioFileImp: accessors

tresult FAudioFileImp::handOut(FAudioAccImp* made, Krelthorn::IAudioAccessor** accessor) {
    if (!made) return Krelthorn::kResultFalse;
    if (!made->isOpen()) {
        made->release();
        return Krelthorn::kResultFalse;
    }
    *accessor = made;
    return Krelthorn::kResultOk;
}

tresult FAudioFileImp::createWriter(Krelthorn::IAudioAccessor** accessor) noexcept {
    if (!accessor) return Krelthorn::kResultFalse;
    *accessor = nullptr;
    try {
        AudioFile* file = stream ? stream->asAudioFile() : nullptr;
        if (!file) return Krelthorn::kResultFalse;
        AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
        if (!access) return Krelthorn::kResultFalse;
        auto* made = new (std::nothrow) FAudioAccImp(access, 1, true);
        if (!made) {
            access->close();
            access->release();
            return Krelthorn::kResultFalse;
        }
        return handOut(made, accessor);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::createAccessor(int32 write, Krelthorn::IAudioAccessor** accessor) noexcept {
    if (!accessor) return Krelthorn::kResultFalse;
    *accessor = nullptr;
    if (!stream) return Krelthorn::kResultFalse;
    try {
        const int32 flags = write ? kAudioAccessForReadWrite : kAudioAccessForReading;
        return handOut(new (std::nothrow) FAudioAccImp(stream.get(), flags, 1), accessor);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// ---------------------------------------------------------------- FAudioFileImp: conversion

tresult FAudioFileImp::convertTo(Krelthorn::FUnknown* target,
                                 const Krelthorn::AudioFileFormat* format) noexcept {
    try {
        auto* path = static_cast<FPath*>(objectFromUnknown(target, "FPath"));
        if (!path || !format) return Krelthorn::kInvalidArgument;
        if (!afimpUsableTarget(*format)) return Krelthorn::kInvalidArgument;
        if (!stream) return Krelthorn::kResultFalse;
        return runConversion(*path, *format);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult FAudioFileImp::runConversion(FPath& target, const Krelthorn::AudioFileFormat& format) {
    AudioStream& source = *stream;
    const int64 frames = source.getFrameCount();
    // A negative length is a broken source, not an empty one.
    if (frames < 0) return Krelthorn::kResultFalse;
    uint64 available = 0;
    if (!freeSpace(&target, available) ||
        available < afimpBytesNeeded(frames, source.getSampleSize()))
        return Krelthorn::kResultFalse;

    target.applyExtension(true);
    // A name that could not be made unique may be a file of the user's: writing there
    // would overwrite it, and a failure would then delete it.
    if (!target.makeUnique()) return Krelthorn::kResultFalse;

    CmRef<AudioFile> file(new AudioFile(&target, false));
    Krelthorn::IAudioFileCreator& creator = *file;
    creator.setSampleRate(static_cast<float>(format.sampleRate));
    creator.setChannels(static_cast<int16>(format.channels));
    creator.setSampleSize(static_cast<int16>(format.sampleSize));
    creator.setSampleFormat(kSampleFormatInteger);

    AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
    bool copied = false;
    if (access) {
        try {
            copied = afimpCopyFrames(source, access, frames);
        } catch (...) {
            // Out of memory for the block: the accessors have closed what they opened.
            copied = false;
        }
    }
    if (!copied) {
        // The name was unique: whatever is there now is ours.
        FNFileSystem::program().removeFile(&target);
        return Krelthorn::kResultFalse;
    }
    return Krelthorn::kResultOk;
}
