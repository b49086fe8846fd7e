#include "vizo/source/audioprocess/paudioprocess.h"

#include <atomic>
#include <cstdlib>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;

CM_DEFINE_ABSTRACT_CLASS(PAudioProcess, CmObject);

namespace {

constexpr const char* kPaprocName = "Name";
constexpr const char* kPaprocStartFrame = "StartFrame";
constexpr const char* kPaprocNumFrames = "NumFrames";

std::atomic<PAudioProcess::TempoSyncQuery> paprocTempoSyncQuery{nullptr};

}  // namespace

void PAudioProcess::setTempoSyncQuery(TempoSyncQuery query) noexcept {
    paprocTempoSyncQuery.store(query, std::memory_order_release);
}

PAudioProcess::TempoSyncQuery PAudioProcess::getTempoSyncQuery() noexcept {
    return paprocTempoSyncQuery.load(std::memory_order_acquire);
}

PAudioProcess* PAudioProcess::createByName(const char* name, FComponentRegistry* registry) {
    if (!name || !*name) return nullptr;
    FComponentRegistry& source = registry ? *registry : FComponentRegistry::getInstance();
    return static_cast<PAudioProcess*>(
        source.createInstanceOfKind("PAudioProcess", nullptr, kCategory, name));
}

PAudioProcess::PAudioProcess(const char* text) { setName(text); }

PAudioProcess::PAudioProcess(const PAudioProcess& other)
    : CmObject(other), clip(other.clip), startFrame(other.startFrame), numFrames(other.numFrames),
      outputFrames(other.outputFrames), overwrite(other.overwrite) {
    name.assign(other.name);
}

bool PAudioProcess::readBinary(FBinaryArchive& archive) {
    clip = nullptr;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    // A stored length of 0 is the empty name; readString answers null for it, and also
    // for a broken text, which the length tells apart.
    const Krelthorn::int64 before = stream->tell();
    char* text = stream->readString();
    if (!text) {
        stream->seek(before, 0);
        int32 length = -1;
        if (!stream->readInt32(length) || length != 0) return archive.failed();
    }
    int32 start = 0;
    int32 frames = 0;
    if (!stream->readInt32(start) || !stream->readInt32(frames)) {
        std::free(text);
        return archive.failed();
    }
    if (text)
        name.adoptBuffer(text);
    else
        name.assignChars("");
    startFrame = start;
    numFrames = frames;
    return true;
}

bool PAudioProcess::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeString(getName()) || !stream->writeInt32(startFrame) ||
        !stream->writeInt32(numFrames))
        return archive.failed();
    return true;
}

bool PAudioProcess::storeAttributes(FAttributes& attributes) {
    return attributes.setStringChars(kPaprocName, getName(), true) &&
           attributes.setInt(kPaprocStartFrame, startFrame) &&
           attributes.setInt(kPaprocNumFrames, numFrames);
}

bool PAudioProcess::restoreAttributes(FAttributes& attributes) {
    clip = nullptr;
    Krelthorn::String text;
    if (attributes.getString(kPaprocName, text)) name.assign(text);
    attributes.getInt32(kPaprocStartFrame, startFrame);
    attributes.getInt32(kPaprocNumFrames, numFrames);
    return true;
}

void PAudioProcess::setSource(PAudioClip* newClip, int32 start, int32 frames) {
    clip = newClip;
    startFrame = start;
    numFrames = frames;
}

bool PAudioProcess::runDialog(bool /*noPreview*/) { return true; }

bool PAudioProcess::checkApplicable(Krelthorn::String* message) {
    if (supportsTempoSync() || !clip) return true;
    const TempoSyncQuery query = paprocTempoSyncQuery.load(std::memory_order_acquire);
    if (!query || !query(clip)) return true;
    if (message) message->printf(kTempoSyncRefusal, getName());
    return false;
}
