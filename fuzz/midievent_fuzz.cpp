// Bytes from outside read as the binary form of a MIDI event: either as a whole object
// through a reading binary object archive (the class record in the bytes gives the class
// and its versions) or straight into an event of the kind the mode byte picks, with the
// class versions it picks. The first byte picks the byte order, the way of reading,
// whether the stream tells its length, and the versions; the second the kind. What was
// read must hold a channel of 0 to 15 (0xF0 for SysEx) and turn into a playback event
// without a data byte of 0x80 or more; it is then written, cloned and read back. No
// input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/pmidievent.h"

namespace {

void midiFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

// Reports chosen class versions for the MIDI event classes, as an archive that recorded
// them would.
class MidiFuzzArchive : public FBinaryArchive {
public:
    MidiFuzzArchive(FStream* stream, std::int32_t eventVersion, std::int32_t noteVersion)
        : FBinaryArchive(stream, false), eventVersion(eventVersion), noteVersion(noteVersion) {}
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
    std::int32_t getClassVersion(const char* className) override {
        if (std::strcmp(className, "MMidiEvent") == 0) return eventVersion;
        if (std::strcmp(className, "MMidiNote") == 0) return noteVersion;
        if (std::strcmp(className, "MEvent") == 0) return 1;
        return 0;
    }

private:
    std::int32_t eventVersion;
    std::int32_t noteVersion;
};

void midiFuzzExercise(MMidiEvent& event) {
    const bool sysex = event.isTypeOf("MMidiSysex");
    midiFuzzCheck(sysex ? event.getChannel() == MMidiEvent::kSysexChannel : event.getChannel() <= 15);
    CmRef<PMidiEvent> playback(event.createPlaybackEvent());
    if (playback && !sysex) {
        midiFuzzCheck(playback->getData1() < 0x80 && playback->getData2() < 0x80);
        midiFuzzCheck(playback->getOffVelocity() < 0x80);
        CmRef<MMidiEvent> back(MMidiEvent::createFromPlaybackEvent(*playback));
    }
    (void)event.getLength();
    (void)event.getNormalizedValue();

    CmRef<CmObject> cloned(event.clone());
    CmRef<FMemoryStream> out(new FMemoryStream);
    {
        FBinaryObjectArchive writer(out.get(), true);
        midiFuzzCheck(writer.writeObject(cloned.get()));
    }
    out->rewind();
    FBinaryObjectArchive reader(out.get(), false);
    CmRef<CmObject> again(reader.readObject("MMidiEvent"));
    midiFuzzCheck(again && again->isTypeOf(event.getClassName()));
    const auto& read = static_cast<MMidiEvent&>(*again);
    midiFuzzCheck(read.getChannelByte() == event.getChannelByte() &&
                  read.getData1Byte() == event.getData1Byte() &&
                  read.getData2Byte() == event.getData2Byte());
}

const char* const kMidiFuzzKinds[] = {"MMidiNote",       "MMidiPolyPressure", "MMidiAfterTouch",
                                      "MMidiProgramChange", "MMidiController", "MMidiPitchBend",
                                      "MMidiSysex",      "MChordEvent",       "MScaleEvent"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || !FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t kind = data[1];
    FuzzSupport::LentBytes lent(data + 2, size - 2);
    FMemoryStream& memory = lent.getStream();
    memory.byteOrder = (mode & 1) ? 1 : 0;
    FuzzSupport::ForwardOnlyStream forward(memory);
    FStream* stream = (mode & 2) ? static_cast<FStream*>(&forward) : &memory;
    if (mode & 4) {
        FBinaryObjectArchive archive(stream, false);
        CmRef<CmObject> read(archive.readObject("MMidiEvent"));
        if (read && read->isA("MMidiEvent")) midiFuzzExercise(static_cast<MMidiEvent&>(*read));
        return 0;
    }
    const char* className = kMidiFuzzKinds[kind % (sizeof(kMidiFuzzKinds) / sizeof(kMidiFuzzKinds[0]))];
    CmRef<CmObject> made(createObjectByName(className));
    if (!made || !made->isA("MMidiEvent")) return 0;
    auto* event = static_cast<MMidiEvent*>(made.get());
    MidiFuzzArchive archive(stream, (mode >> 3) & 3, (mode >> 5) & 1);
    if (event->readBinary(archive)) midiFuzzExercise(*event);
    return 0;
}
