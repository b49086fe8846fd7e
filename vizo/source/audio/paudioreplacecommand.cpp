#include "vizo/source/audio/paudioreplacecommand.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CmClassRecord PAudioReplaceCommand::classRecord(
    "PAudioReplaceCommand", &PAudioCommand::classRecord,
    []() -> CmObject* { return new PAudioReplaceCommand; },
    static_cast<std::uint16_t>(sizeof(PAudioReplaceCommand)), PAudioReplaceCommand::kClassVersion);

namespace {

// The length-prefixed form of a text: a 32-bit length L (text length + 1, 0 for no
// text), then L bytes ending in the zero. Read in pieces, so that a damaged length asks
// for no more memory than the bytes that really arrive, and without seeking back.
bool parepReadName(FStream& stream, Krelthorn::String& name) {
    int32 length = 0;
    if (!stream.readInt32(length) || length < 0) return false;
    if (length == 0) return name.assignChars("");
    std::vector<char> bytes;
    char piece[1024];
    for (int32 left = length; left > 0;) {
        const int32 want = std::min<int32>(left, static_cast<int32>(sizeof piece));
        if (stream.readRaw(piece, want) != want) return false;
        bytes.insert(bytes.end(), piece, piece + want);
        left -= want;
    }
    if (bytes.back() != '\0') return false;
    return name.assignChars(bytes.data());
}

}  // namespace

PAudioReplaceCommand::PAudioReplaceCommand(PAudioClip* clip, int32 startFrame, int32 frames,
                                           int32 framesInserted, AudioStream* stream) noexcept
    : PAudioCommand(clip, startFrame, frames), insertedStream(stream), framesInserted(framesInserted) {}

PAudioReplaceCommand::PAudioReplaceCommand(const PAudioReplaceCommand& other)
    : PAudioCommand(other), insertedStream(other.insertedStream),
      framesInserted(other.framesInserted), name(other.name) {
    if (insertedStream) insertedStream->addRefCount();
}

PAudioReplaceCommand::~PAudioReplaceCommand() { releaseAndClear(insertedStream); }

void PAudioReplaceCommand::setName(const char* text) { name.assignChars(text ? text : ""); }

Krelthorn::String PAudioReplaceCommand::getName() { return name; }

bool PAudioReplaceCommand::isUndoable() {
    if (undoCluster) return undoCluster->isAccessible();
    return frames == 0;
}

bool PAudioReplaceCommand::isRedoable() {
    // Execute needs nothing but the stream, and that only when it inserts from one: a
    // deletion or silence can always run again, an insertion from a stream whose files
    // are gone cannot.
    if (framesInserted > 0 && insertedStream) return insertedStream->isAccessible();
    return true;
}

void PAudioReplaceCommand::reportFailure() {
    if (clip) clip->setBusy(false);
    setOption(kUndoable, false);
    setOption(kAbortMacro, true);
}

void PAudioReplaceCommand::execute() {
    if (isDeactivated()) return;
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    // Checked before anything changes: a range that is not inside the clip could not be
    // restored by undo, and a stream shorter than the frames to insert would leave the
    // range removed with nothing in its place.
    if (!cluster || startFrame < 0 || frames < 0 || framesInserted < 0 ||
        static_cast<int64>(startFrame) + frames > cluster->totalFrames() ||
        (framesInserted > 0 && insertedStream && insertedStream->getFrameCount() < framesInserted)) {
        reportFailure();
        return;
    }
    clip->setBusy(true);

    if (frames > 0) {
        // A new command's undo data belongs to an earlier life of it; a redo keeps it.
        if (state == kStateNew) takeUndoCluster(nullptr);
        if (!undoCluster) takeUndoCluster(cluster->createSubCluster(startFrame, frames));
        cluster->removeRange(startFrame, frames);
        if (frames != framesInserted) clipFramesShifted(startFrame, -static_cast<int64>(frames));
    }

    if (framesInserted > 0) {
        if (!cluster->insert(startFrame, framesInserted, insertedStream)) {
            // Put the range back, so that the failure leaves the audio as it was.
            if (frames > 0 && undoCluster && cluster->insert(startFrame, frames, undoCluster) &&
                frames != framesInserted)
                clipFramesShifted(startFrame, frames);
            reportFailure();
            return;
        }
        if (framesInserted == frames)
            clipRangeChanged(startFrame, frames);
        else
            clipFramesShifted(startFrame, framesInserted);
    }

    insertedFrames = framesInserted - frames;
    finishChange();
}

void PAudioReplaceCommand::undo() {
    if (isDeactivated()) return;
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    if (!cluster || startFrame < 0 || frames < 0 || framesInserted < 0) {
        reportFailure();
        return;
    }

    // The audio that goes back into the range: the undo cluster while it is usable,
    // else the clip's first file at the same frame positions.
    CmRef<AudioStream> source;
    if (frames > 0) {
        if (undoCluster && undoCluster->isAccessible()) {
            source = CmRef<AudioStream>::share(undoCluster);
        } else if (AudioFile* file = cluster->getAudioFile()) {
            auto* fromFile = new AudioCluster(file);
            if (startFrame > 0) fromFile->removeRange(0, startFrame);
            source.reset(fromFile);
        }
        // Nothing to put back: changing the clip now would lose the range for good.
        if (!source || source->getFrameCount() < frames) {
            reportFailure();
            return;
        }
    }
    clip->setBusy(true);

    if (framesInserted > 0) {
        if (!cluster->removeRange(startFrame, framesInserted)) {
            // The audio stays as it is; so do the entry and the counts.
            reportFailure();
            return;
        }
        if (framesInserted != frames) clipFramesShifted(startFrame, -static_cast<int64>(framesInserted));
    }

    if (frames > 0) {
        if (!cluster->insert(startFrame, frames, source.get())) {
            reportFailure();
            return;
        }
        if (frames == framesInserted)
            clipRangeChanged(startFrame, frames);
        else
            clipFramesShifted(startFrame, frames);
    }

    insertedFrames = frames - framesInserted;
    finishChange();
}

bool PAudioReplaceCommand::storeAttributes(FAttributes& attributes) {
    if (!PAudioCommand::storeAttributes(attributes)) return false;
    if (insertedStream) {
        insertedStream->addRefCount();
        if (!attributes.setObject(kKeyInserted, insertedStream, true)) {
            insertedStream->releaseCount();
            return false;
        }
    }
    return attributes.setInt(kKeyFramesInserted, framesInserted) &&
           attributes.setString(kKeyName, name, true);
}

bool PAudioReplaceCommand::restoreAttributes(FAttributes& attributes) {
    PAudioCommand::restoreAttributes(attributes);
    if (CmObject* stream = attributes.getObject(kKeyInserted, "AudioStream")) {
        releaseAndClear(insertedStream);
        insertedStream = static_cast<AudioStream*>(stream);
    }
    uint32 value = 0;
    if (attributes.getUInt32(kKeyFramesInserted, value)) framesInserted = static_cast<int32>(value);
    Krelthorn::String text;
    if (attributes.getString(kKeyName, text)) name = text;
    return true;
}

bool PAudioReplaceCommand::writeBinary(FBinaryArchive& archive) {
    if (!PAudioCommand::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !archive.writeObject(insertedStream) || !stream->writeInt32(framesInserted) ||
        !stream->writeStringWithLength(name.getText()))
        return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioReplaceCommand::readBinary(FBinaryArchive& archive) {
    if (!PAudioCommand::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    CmObject* read = archive.readObject("AudioStream");
    if (read && !read->isA("AudioStream")) {
        read->releaseCount();
        read = nullptr;
    }
    releaseAndClear(insertedStream);
    insertedStream = static_cast<AudioStream*>(read);
    if (archive.getError() != kArchiveOk) return false;
    int32 inserted = 0;
    if (!stream->readInt32(inserted)) return archive.failed();
    framesInserted = inserted;

    if (!parepReadName(*stream, name)) return archive.failed();

    // Version 0 stored frames and frames inserted the other way round.
    if (archive.getClassVersion("PAudioReplaceCommand") == 0) std::swap(frames, framesInserted);
    return archive.getError() == kArchiveOk;
}
