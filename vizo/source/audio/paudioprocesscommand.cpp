#include "vizo/source/audio/paudioprocesscommand.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audioprocess/paudioprocess.h"
#include "vizo/source/media/ppool.h"

using Krelthorn::int32;
using Krelthorn::int64;

CmClassRecord PAudioProcessCommand::classRecord(
    "PAudioProcessCommand", &PAudioCommand::classRecord,
    []() -> CmObject* { return new PAudioProcessCommand; },
    static_cast<std::uint16_t>(sizeof(PAudioProcessCommand)), PAudioProcessCommand::kClassVersion);

namespace {

// Processes ask whether their clip follows the tempo; the process module cannot see
// the clip class, so this module answers for it.
const bool paproccmdTempoSyncInstalled = [] {
    PAudioProcess::setTempoSyncQuery(
        [](const PAudioClip* clip) { return clip && clip->isMusical(); });
    return true;
}();

// What a stored block's head says: n, the byte order the rest is read in, and where
// the archive starts. False for a block that the head does not describe: n outside
// 1..size-4, or no terminating zero of the name inside the block.
bool paproccmdReadHead(FMemoryStream& block, int32& n, Krelthorn::int16& order) {
    const int64 size = block.getSize();
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    if (!bytes || size < 5) return false;
    const auto* name = reinterpret_cast<const char*>(bytes + 4);
    const std::size_t room = static_cast<std::size_t>(std::min<int64>(size - 4, INT32_MAX));
    const std::size_t nameLength = strnlen(name, room);
    if (nameLength >= room) return false;  // the name's zero is not inside the block
    const auto expected = static_cast<int32>(nameLength + 1);

    const Krelthorn::int16 preferred = block.byteOrder;
    auto headIn = [&](Krelthorn::int16 byteOrder) {
        block.byteOrder = byteOrder;
        block.rewind();
        int32 value = 0;
        return block.readInt32(value) ? value : -1;
    };
    n = headIn(preferred);
    order = preferred;
    if (n != expected) {
        // A head that does not match the name was written in the other byte order: the
        // binary form's readers switch to big-endian; a block of the attribute form
        // that was copied byte for byte from a binary one is little-endian.
        const Krelthorn::int16 other = preferred ? 0 : 1;
        const int32 swapped = headIn(other);
        if (swapped == expected || preferred == 0) {
            n = swapped;
            order = other;
        }
    }
    block.byteOrder = preferred;
    if (n < 1 || static_cast<int64>(n) > size - 4) return false;
    // The name's zero must lie within the n bytes the head gives it.
    return static_cast<int64>(nameLength) < static_cast<int64>(n);
}

}  // namespace

PAudioProcessCommand::PAudioProcessCommand(PAudioProcess* process)
    : PAudioCommand(process ? process->getClip() : nullptr, process ? process->getStartFrame() : 0,
                    process ? process->getNumFrames() : 0) {
    if (process) {
        process->addRefCount();
        this->process = process;
    }
}

PAudioProcessCommand::PAudioProcessCommand(const PAudioProcessCommand& other) noexcept
    : PAudioCommand(other), redoCluster(other.redoCluster), process(other.process) {
    if (redoCluster) redoCluster->addRefCount();
    if (process) process->addRefCount();
}

PAudioProcessCommand::~PAudioProcessCommand() {
    takeRedoCluster(nullptr);
    takeProcessMember(nullptr);
}

void PAudioProcessCommand::takeRedoCluster(AudioCluster* cluster) noexcept {
    AudioCluster* old = redoCluster;
    redoCluster = cluster;
    if (old) old->releaseCount();
}

void PAudioProcessCommand::takeProcessMember(CmObject* member) noexcept {
    CmObject* old = process;
    process = member;
    if (old) old->releaseCount();
}

PAudioProcess* PAudioProcessCommand::liveProcess() const {
    return process && process->isA("PAudioProcess") ? static_cast<PAudioProcess*>(process) : nullptr;
}

FMemoryStream* PAudioProcessCommand::storedProcess() const {
    return process && process->isA("FMemoryStream") ? static_cast<FMemoryStream*>(process) : nullptr;
}

bool PAudioProcessCommand::holdsStoredProcess() const { return storedProcess() != nullptr; }

// ---------------------------------------------------------------- the process member

FMemoryStream* PAudioProcessCommand::storeProcess(PAudioProcess* process, bool bigEndian) {
    if (!process) return nullptr;
    CmRef<FMemoryStream> block(new FMemoryStream);
    block->byteOrder = bigEndian ? 1 : 0;
    const char* name = process->getName();
    const auto n = static_cast<int32>(std::strlen(name) + 1);
    if (!block->writeInt32(n) || block->writeRaw(name, n) != n) return nullptr;
    {
        FBinaryObjectArchive archive(block.get(), true);
        if (!archive.writeObject(process) || archive.getError() != kArchiveOk) return nullptr;
    }
    if (!block->isValid()) return nullptr;
    block->rewind();
    return block.detach();
}

PAudioProcess* PAudioProcessCommand::loadProcess() {
    if (PAudioProcess* live = liveProcess()) return live;
    FMemoryStream* block = storedProcess();
    if (!block) return nullptr;
    int32 n = 0;
    Krelthorn::int16 order = 0;
    if (!paproccmdReadHead(*block, n, order)) return nullptr;

    const Krelthorn::int16 kept = block->byteOrder;
    block->byteOrder = order;
    block->seek(4 + static_cast<int64>(n), 0);
    CmObject* object = nullptr;
    {
        FBinaryObjectArchive archive(block, false);
        object = archive.readObject("PAudioProcess");
        if (object && (archive.getError() != kArchiveOk || !object->isA("PAudioProcess"))) {
            object->releaseCount();
            object = nullptr;
        }
    }
    block->byteOrder = kept;
    if (!object) return nullptr;
    auto* live = static_cast<PAudioProcess*>(object);
    takeProcessMember(live);  // adopts the reader's reference, releases the block
    live->setClip(clip);
    return live;
}

void PAudioProcessCommand::setProcess(PAudioProcess* newProcess) {
    if (newProcess) newProcess->addRefCount();
    takeProcessMember(newProcess);
}

FMemoryStream* PAudioProcessCommand::storedFormForWriting(bool bigEndian,
                                                          CmRef<FMemoryStream>& made) const {
    if (FMemoryStream* block = storedProcess()) return block;
    made.reset(storeProcess(liveProcess(), bigEndian));
    return made.get();
}

// ---------------------------------------------------------------- persistence

bool PAudioProcessCommand::writeBinary(FBinaryArchive& archive) {
    if (!process) return archive.failed();
    CmRef<FMemoryStream> made;
    FMemoryStream* block = storedFormForWriting(false, made);
    if (!block) return archive.failed();
    if (!PAudioCommand::writeBinary(archive)) return false;
    if (!block->writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioProcessCommand::readBinary(FBinaryArchive& archive) {
    if (!PAudioCommand::readBinary(archive)) return false;
    const int32 version = archive.getClassVersion("PAudioProcessCommand");
    if (version == 0) {
        CmObject* object = archive.readObject("PAudioProcess");
        if (object && !object->isA("PAudioProcess")) {
            object->releaseCount();
            object = nullptr;
        }
        if (object) static_cast<PAudioProcess*>(object)->setClip(clip);
        takeProcessMember(object);
        CmObject* cluster = archive.readObject("AudioCluster");
        if (cluster && !cluster->isA("AudioCluster")) {
            cluster->releaseCount();
            cluster = nullptr;
        }
        takeRedoCluster(static_cast<AudioCluster*>(cluster));
        return archive.getError() == kArchiveOk;
    }
    CmRef<FMemoryStream> block(new FMemoryStream);
    if (!block->readBinary(archive)) return archive.failed();
    block->rewind();
    takeProcessMember(block.detach());
    if (version == 1) {
        // Version 1 kept a cluster here that nothing needs any more.
        if (CmObject* dropped = archive.readObject("AudioCluster")) dropped->releaseCount();
    }
    return archive.getError() == kArchiveOk;
}

bool PAudioProcessCommand::storeAttributes(FAttributes& attributes) {
    if (!process) return false;
    CmRef<FMemoryStream> made;
    FMemoryStream* block = storedFormForWriting(true, made);
    if (!block || block->getSize() <= 0 || block->getSize() > INT32_MAX) return false;
    if (!PAudioCommand::storeAttributes(attributes)) return false;
    return attributes.setBinary(kKeyProcess, block->getData(),
                                static_cast<Krelthorn::uint32>(block->getSize()), true);
}

bool PAudioProcessCommand::restoreAttributes(FAttributes& attributes) {
    PAudioCommand::restoreAttributes(attributes);
    const int32 size = attributes.getBinarySize(kKeyProcess);
    const void* bytes = attributes.getBinaryBuffer(kKeyProcess);
    if (size <= 0 || !bytes) return false;
    CmRef<FMemoryStream> block(new FMemoryStream);
    block->byteOrder = 1;
    if (block->writeRaw(bytes, size) != size || !block->isValid()) return false;
    block->rewind();
    takeProcessMember(block.detach());
    return true;
}

// ---------------------------------------------------------------- audio command

void PAudioProcessCommand::setClip(PAudioClip* newClip) {
    PAudioCommand::setClip(newClip);
    if (PAudioProcess* live = liveProcess()) live->setClip(newClip);
}

Krelthorn::String PAudioProcessCommand::getName() {
    if (PAudioProcess* live = liveProcess()) return Krelthorn::String(live->getName());
    if (FMemoryStream* block = storedProcess()) {
        int32 n = 0;
        Krelthorn::int16 order = 0;
        if (paproccmdReadHead(*block, n, order))
            return Krelthorn::String(static_cast<const char*>(block->getData()) + 4);
    }
    return Krelthorn::String();
}

bool PAudioProcessCommand::isUndoable() {
    if (undoCluster) return undoCluster->isAccessible();
    return frames == 0;
}

void PAudioProcessCommand::releaseUndoData() {
    PAudioCommand::releaseUndoData();
    takeRedoCluster(nullptr);
}

bool PAudioProcessCommand::isRedoable() { return loadProcess() != nullptr; }

bool PAudioProcessCommand::insertFromFirstFile(int64 count) {
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    AudioFile* file = clip ? clip->getFirstFile() : nullptr;
    if (!cluster || !file) return false;
    // The same frame positions of the first file: drop its frames before the start.
    CmRef<AudioCluster> source(new AudioCluster(file));
    if (startFrame > 0) source->removeRange(0, startFrame);
    return cluster->insert(startFrame, count, source.get());
}

void PAudioProcessCommand::execute() {
    if (isDeactivated()) return;
    PAudioProcess* live = loadProcess();
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    if (!live || live->getNumFrames() <= 0 || !cluster) {
        setUndoable(false);
        return;
    }
    clip->setBusy(true);
    takeRedoCluster(nullptr);

    // Undo data left from an earlier life of the command (before it was stored or its
    // undo data released) does not describe the audio now.
    if (state == kStateNew && undoCluster) takeUndoCluster(nullptr);
    if (frames >= 1 && !undoCluster) {
        const int64 rest = clip->getLengthFrames() - startFrame;
        takeUndoCluster(cluster->createSubCluster(startFrame, rest));
    }

    if (PPool* pool = clip->getPoolObject()) {
        // The cluster as it was, cheap (segments only): a process that moves its range
        // while running leaves changes the undo data does not describe.
        CmRef<AudioCluster> before(new AudioCluster(*cluster));
        live->setSource(clip, startFrame, frames);
        if (live->run(pool->getAudioFolder())) {
            const bool sameRange = live->getStartFrame() == startFrame && live->getNumFrames() == frames;
            if (sameRange) {
                insertedFrames = live->getOutputFrames() - frames;
                setFlags(static_cast<std::uint16_t>(live->overwroteFollowing()
                                                        ? (flags | kFlagOverwrite)
                                                        : (flags & ~kFlagOverwrite)));
                if (isOverwrite()) {
                    clipRangeChanged(startFrame, static_cast<int64>(frames) + insertedFrames);
                } else if (insertedFrames == 0) {
                    clipRangeChanged(startFrame, frames);
                } else {
                    clipFramesShifted(startFrame, -static_cast<int64>(frames));
                    clipFramesShifted(startFrame, static_cast<int64>(frames) + insertedFrames);
                }
                finishChange();
                return;
            }
            // Failure must not leave a change without an undo step: put the audio back.
            cluster->assign(*before);
            clipRangeChanged(0, clip->getLengthFrames());
        }
    }
    setUndoable(false);
    setOption(kAbortMacro, true);
    clip->setBusy(false);
}

void PAudioProcessCommand::undo() {
    if (isDeactivated()) return;
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    if (!cluster) return;
    clip->setBusy(true);
    const int64 total = static_cast<int64>(frames) + insertedFrames;
    if (!redoCluster && undoCluster) takeRedoCluster(cluster->createSubCluster(startFrame, total));
    const bool undoValid = undoCluster && undoCluster->isAccessible();

    if (insertedFrames == 0) {
        if (undoValid) {
            cluster->replaceRange(startFrame, frames, undoCluster);
        } else if (cluster->removeRange(startFrame, frames)) {
            insertFromFirstFile(frames);
        }
        clipRangeChanged(startFrame, frames);
    } else {
        if (!cluster->removeRange(startFrame, total)) {
            // Nothing was taken back: the entry stays, and the caller hears of it.
            setOption(kAbortMacro, true);
            clip->setBusy(false);
            return;
        }
        clipFramesShifted(startFrame, -total);
        if (undoValid && isOverwrite()) {
            const int64 count = std::min(total, undoCluster->totalFrames());
            if (cluster->insert(startFrame, count, undoCluster)) clipFramesShifted(startFrame, count);
        } else if (undoValid) {
            if (cluster->insert(startFrame, frames, undoCluster)) clipFramesShifted(startFrame, frames);
        } else if (insertFromFirstFile(frames)) {
            clipFramesShifted(startFrame, frames);
        }
    }
    finishChange();
}

void PAudioProcessCommand::redo() {
    AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
    if (!redoCluster || !cluster) {
        takeUndoCluster(nullptr);
        execute();
        return;
    }
    clip->setBusy(true);
    const int64 total = static_cast<int64>(frames) + insertedFrames;
    if (insertedFrames == 0) {
        cluster->replaceRange(startFrame, frames, redoCluster);
        clipRangeChanged(startFrame, frames);
    } else if (isOverwrite()) {
        cluster->replaceRange(startFrame, total, redoCluster);
        clipRangeChanged(startFrame, total);
    } else if (cluster->removeRange(startFrame, frames)) {
        clipFramesShifted(startFrame, -static_cast<int64>(frames));
        if (cluster->insert(startFrame, total, redoCluster)) clipFramesShifted(startFrame, total);
    }
    finishChange();
}
