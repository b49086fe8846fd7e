#include "vizo/source/audio/paudiocommand.h"

#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

bool editHistoryReplaying = false;

CmClassRecord PAudioCommand::classRecord("PAudioCommand", &MCommand::classRecord, nullptr,
                                         static_cast<std::uint16_t>(sizeof(PAudioCommand)),
                                         PAudioCommand::kClassVersion);

CM_DEFINE_CLASS(PAudioEditData, CmObject);

namespace {

// A stored "Clip" is kept as a plain pointer: the reference the reader hands out is
// given back at once. When that was the last one, the object is gone and so is the
// clip.
PAudioClip* pacmdAdoptClipPointer(CmObject* object) {
    if (!object) return nullptr;
    if (!object->isA("PAudioClip")) {
        object->releaseCount();
        return nullptr;
    }
    auto* clip = static_cast<PAudioClip*>(object);
    return object->releaseCount() == 0 ? nullptr : clip;
}

}  // namespace

// ---------------------------------------------------------------- PAudioCommand

PAudioCommand::PAudioCommand(PAudioClip* clip, int32 startFrame, int32 frames) noexcept
    : clip(clip), startFrame(startFrame), frames(frames) {}

PAudioCommand::PAudioCommand(const PAudioCommand& other) noexcept
    : MCommand(other), clip(other.clip), undoCluster(other.undoCluster),
      startFrame(other.startFrame), frames(other.frames), insertedFrames(other.insertedFrames),
      flags(other.flags) {
    if (undoCluster) undoCluster->addRefCount();
}

PAudioCommand::~PAudioCommand() { takeUndoCluster(nullptr); }

void PAudioCommand::takeUndoCluster(AudioCluster* cluster) noexcept {
    AudioCluster* old = undoCluster;
    undoCluster = cluster;
    if (old) old->releaseCount();
}

bool PAudioCommand::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    if (!archive.writeObject(clip) || !archive.writeObject(undoCluster)) return archive.failed();
    if (!stream->writeInt32(startFrame) || !stream->writeInt32(frames) ||
        !stream->writeInt32(insertedFrames) || !stream->writeInt16(static_cast<Krelthorn::int16>(flags)))
        return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioCommand::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    clip = pacmdAdoptClipPointer(archive.readObject("PAudioClip"));
    if (archive.getError() != kArchiveOk) return false;
    CmObject* undo = archive.readObject("AudioCluster");
    if (undo && !undo->isA("AudioCluster")) {
        undo->releaseCount();
        undo = nullptr;
    }
    takeUndoCluster(static_cast<AudioCluster*>(undo));
    if (archive.getError() != kArchiveOk) return false;
    int32 start = 0;
    int32 count = 0;
    int32 inserted = 0;
    if (!stream->readInt32(start) || !stream->readInt32(count) || !stream->readInt32(inserted))
        return archive.failed();
    startFrame = start;
    frames = count;
    insertedFrames = inserted;
    flags = 0;
    // Version 0 archives had no flags.
    if (archive.getClassVersion("PAudioCommand") > 0) {
        Krelthorn::int16 stored = 0;
        if (!stream->readInt16(stored)) return archive.failed();
        flags = static_cast<std::uint16_t>(stored);
    }
    return archive.getError() == kArchiveOk;
}

bool PAudioCommand::storeAttributes(FAttributes& attributes) {
    if (clip) {
        clip->addRefCount();
        if (!attributes.setObject(kKeyClip, clip, true)) {
            clip->releaseCount();
            return false;
        }
    }
    if (undoCluster) {
        undoCluster->addRefCount();
        if (!attributes.setObject(kKeyUndo, undoCluster, true)) {
            undoCluster->releaseCount();
            return false;
        }
    }
    return attributes.setInt(kKeyStartFrame, startFrame) && attributes.setInt(kKeyFrames, frames) &&
           attributes.setInt(kKeyInsertedFrames, insertedFrames) && attributes.setInt(kKeyFlags, flags);
}

bool PAudioCommand::restoreAttributes(FAttributes& attributes) {
    if (attributes.hasAttribute(kKeyClip)) clip = pacmdAdoptClipPointer(attributes.getObject(kKeyClip, "PAudioClip"));
    if (CmObject* undo = attributes.getObject(kKeyUndo, "AudioCluster"))
        takeUndoCluster(static_cast<AudioCluster*>(undo));
    // Counts are taken as unsigned 32-bit values, so that any stored integer lands in
    // the member's 32 bits (negative counts included).
    uint32 value = 0;
    if (attributes.getUInt32(kKeyStartFrame, value)) startFrame = static_cast<int32>(value);
    if (attributes.getUInt32(kKeyFrames, value)) frames = static_cast<int32>(value);
    if (attributes.getUInt32(kKeyInsertedFrames, value)) insertedFrames = static_cast<int32>(value);
    Krelthorn::uint16 stored = 0;
    if (attributes.getUInt16(kKeyFlags, stored)) flags = stored;
    return true;
}

void PAudioCommand::collectAffected(CmContainer* nodes, CmContainer* /*events*/) {
    if (nodes && clip) nodes->add(clip);
}

void PAudioCommand::setClip(PAudioClip* newClip) { clip = newClip; }

bool PAudioCommand::isUndoable() { return true; }

void PAudioCommand::releaseUndoData() {
    setState(kStateNew);
    takeUndoCluster(nullptr);
}

bool PAudioCommand::isRedoable() { return false; }

void PAudioCommand::undoForHistory() {
    // The history entry may hold the only reference, and the undo removes the entry.
    CmRef<PAudioCommand> keepAlive = CmRef<PAudioCommand>::share(this);
    setState(kStatePerformed);
    undo();
    setState(kStateNew);
}

void PAudioCommand::clipRangeChanged(int64 start, int64 length) {
    if (clip && length != 0) clip->audioChanged(start, length);
}

void PAudioCommand::clipFramesShifted(int64 position, int64 count) {
    if (clip && count != 0) clip->audioReplaced(position, count);
}

void PAudioCommand::finishChange() {
    if (!clip) return;
    clip->setBusy(false);

    const int64 start = startFrame;
    int64 end = start + frames;
    // An undo reports the range as it was before the change, however far the execute
    // reached.
    if (state != kStatePerformed && (isOverwrite() || insertedFrames != 0)) end += insertedFrames;
    clip->extendExtent(static_cast<double>(start), static_cast<double>(end), true);

    if (editHistoryReplaying) {
        std::uint32_t bits = PAudioClip::kChangeAudioRange;
        if (insertedFrames != 0) bits |= PAudioClip::kChangeAudioReplaced;
        clip->addChangeFlags(bits);
        return;
    }

    // Removing the entry may release the last reference but one; the rest of this step
    // still needs the command.
    CmRef<PAudioCommand> keepAlive = CmRef<PAudioCommand>::share(this);
    if (state == kStatePerformed)
        clip->removeHistoryEntry(this);
    else
        clip->appendHistoryEntry(this);

    clip->addChangeFlags(PAudioClip::kChangeHistoryCut | PAudioClip::kChangeAudioRange);
    clip->recomputeHistoryPositions();
    if (AudioCluster* cluster = clip->getCluster()) cluster->removeUnusedFiles();
    if (insertedFrames != 0) clip->addChangeFlags(PAudioClip::kChangeAudioReplaced);
    clip->changed(kCmChanged);
}

// ---------------------------------------------------------------- PAudioEditData

PAudioEditData::PAudioEditData(PAudioCommand* command, int64 position) noexcept
    : command(command), position(position) {
    if (command) command->addRefCount();
}

PAudioEditData::PAudioEditData(const PAudioEditData& other) noexcept
    : CmObject(other), command(other.command), position(other.position) {
    if (command) command->addRefCount();
}

PAudioEditData::~PAudioEditData() { takeCommand(nullptr); }

void PAudioEditData::takeCommand(PAudioCommand* newCommand) noexcept {
    PAudioCommand* old = command;
    command = newCommand;
    if (old) old->releaseCount();
}

bool PAudioEditData::isEqual(const CmObject* key) const {
    return key && (key == this || key == command);
}

bool PAudioEditData::storeAttributes(FAttributes& attributes) {
    if (!command) return true;
    command->addRefCount();
    if (!attributes.setObject(kKeyCommand, command, true)) {
        command->releaseCount();
        return false;
    }
    return true;
}

bool PAudioEditData::restoreAttributes(FAttributes& attributes) {
    CmObject* read = attributes.getObject(kKeyCommand, "PAudioCommand");
    takeCommand(static_cast<PAudioCommand*>(read));
    return true;
}

bool PAudioEditData::writeBinary(FBinaryArchive& archive) {
    if (!archive.writeObject(command)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioEditData::readBinary(FBinaryArchive& archive) {
    CmObject* read = archive.readObject("PAudioCommand");
    if (read && !read->isA("PAudioCommand")) {
        read->releaseCount();
        read = nullptr;
    }
    takeCommand(static_cast<PAudioCommand*>(read));
    return archive.getError() == kArchiveOk;
}

int64 PAudioEditData::span(bool clamp) const {
    if (!command) return 0;
    int64 result = 0;
    if (command->isA("PAudioReplaceCommand"))
        result = command->getInsertedFrames() < 0 ? command->getInsertedFrames() : command->getFrames();
    else
        result = static_cast<int64>(command->getFrames()) + command->getInsertedFrames();
    return clamp && result < 0 ? 0 : result;
}

bool PAudioEditData::getName(Krelthorn::String& text) const {
    if (!command) return false;
    text = command->getName();
    return true;
}

// ---------------------------------------------------------------- the clip's history

bool PAudioClip::appendHistoryEntry(PAudioCommand* command) {
    if (!command) return false;
    auto* entry = new PAudioEditData(command, command->getStartFrame());
    if (!editHistory.append(entry)) {
        entry->releaseCount();
        return false;
    }
    return true;
}

bool PAudioClip::removeHistoryEntry(PAudioCommand* command) {
    if (!command) return false;
    PAudioEditData* entry = findHistoryEntry(command);
    return entry && editHistory.remove(entry);
}

PAudioEditData* PAudioClip::findHistoryEntry(const CmObject* key) const {
    if (!key) return nullptr;
    auto iterator = editHistory.newIterator();
    for (; !iterator->isDone(); iterator->next()) {
        CmObject* element = iterator->current();
        if (element && element->isA("PAudioEditData") && element->isEqual(key))
            return static_cast<PAudioEditData*>(element);
    }
    return nullptr;
}

void PAudioClip::recomputeHistoryPositions() {
    std::vector<PAudioEditData*> entries;
    entries.reserve(static_cast<std::size_t>(editHistory.getCount()));
    auto iterator = editHistory.newIterator();
    for (; !iterator->isDone(); iterator->next()) {
        CmObject* element = iterator->current();
        if (!element || !element->isA("PAudioEditData")) continue;
        auto* entry = static_cast<PAudioEditData*>(element);
        PAudioCommand* command = entry->getCommand();
        entry->setPosition(command ? command->getStartFrame() : 0);
        entries.push_back(entry);
    }
    for (std::size_t r = 0; r < entries.size(); ++r) {
        PAudioCommand* command = entries[r]->getCommand();
        if (!command || !command->isLengthChanging()) continue;
        const int64 n = command->getInsertedFrames();
        const int64 at = entries[r]->getPosition();
        for (std::size_t e = 0; e < r; ++e)
            if (entries[e]->getPosition() > at) entries[e]->setPosition(entries[e]->getPosition() + n);
    }
}

void PAudioClip::adoptStoredHistory() {
    CmObject* first = editHistory.getFirst();
    if (!first || !first->isA("PAudioEditData") || !static_cast<PAudioEditData*>(first)->getCommand()) {
        editHistory.removeAll();
        return;
    }
    auto iterator = editHistory.newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->current();
        PAudioCommand* command =
            element && element->isA("PAudioEditData") ? static_cast<PAudioEditData*>(element)->getCommand() : nullptr;
        if (!command) {
            editHistory.removeAtIterator(*iterator);
            continue;
        }
        command->setClip(this);
        iterator->next();
    }
    recomputeHistoryPositions();
}
