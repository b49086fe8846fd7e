// Bytes from outside read as the binary form of a hitpoint: either as a whole object
// through a reading binary object archive (the class record in the bytes gives the class
// version) or straight into a hitpoint with the class version the mode byte picks. The
// first byte picks the byte order, the version, the way of reading and whether the
// stream tells its length; the second the edit state applied afterwards. What was read
// is then written again, cloned, filtered and edited in a clip's list. No input may
// crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/project/mlistnode.h"

namespace {

// Reports one class version for the hitpoint, as an archive that recorded it would.
class HitFuzzArchive : public FBinaryArchive {
public:
    HitFuzzArchive(FStream* stream, std::int32_t version)
        : FBinaryArchive(stream, false), version(version) {}
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
    std::int32_t getClassVersion(const char* className) override {
        return std::strcmp(className, "MHitPointEvent") == 0 ? version : 0;
    }

private:
    std::int32_t version;
};

void hitFuzzExercise(MHitPointEvent& hitpoint, std::uint16_t state) {
    {
        CmRef<FMemoryStream> out(new FMemoryStream);
        FBinaryObjectArchive writer(out.get(), true);
        writer.writeObject(&hitpoint);
    }
    CmRef<CmObject> cloned(hitpoint.clone());
    MValidHitPointFilter filter(hitpoint.getLevel(true));
    filter.accept(&hitpoint);
    (void)hitpoint.isEnabled();
    (void)hitpoint.isDisabled();
    (void)hitpoint.getLength();

    // The clone goes into a clip and is edited there, then back.
    CmRef<MListNode> clip(new MListNode("clip"));
    auto* inClip = static_cast<MHitPointEvent*>(cloned.detach());
    if (!clip->addEvent(inClip)) {
        inClip->releaseCount();
        return;
    }
    CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(inClip, clip.get(), state));
    command->executeWithoutUndo();
    if (command->isUndoable()) command->undoWithoutHistory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || !FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const auto state = static_cast<std::uint16_t>(data[1] & 0x0F);
    FuzzSupport::LentBytes lent(data + 2, size - 2);
    FMemoryStream& memory = lent.getStream();
    memory.byteOrder = (mode & 1) ? 1 : 0;
    FuzzSupport::ForwardOnlyStream forward(memory);
    FStream* stream = (mode & 8) ? static_cast<FStream*>(&forward) : &memory;
    if (mode & 16) {
        FBinaryObjectArchive archive(stream, false);
        CmRef<CmObject> read(archive.readObject("MHitPointEvent"));
        if (read && read->isA("MHitPointEvent"))
            hitFuzzExercise(*static_cast<MHitPointEvent*>(read.get()), state);
    } else {
        const std::int32_t version = (mode >> 1) & 3;  // 3: a later version than known
        HitFuzzArchive archive(stream, version);
        CmRef<MHitPointEvent> hitpoint(new MHitPointEvent);
        hitpoint->readBinary(archive);
        hitFuzzExercise(*hitpoint, state);
    }
    return 0;
}
