// Bytes from outside restored as the objects an audio track stores: audio events, audio
// parts and their part events, fades, crossfades and region markers, read one after the
// other from one archive. The first byte is the mode: bit 0 the byte order, bit 1 lends
// the bytes as an expanding compression stream delivers them (no length known ahead).
//
// Each object read is asked what a caller asks of it, then written again; what was
// written must read back as an object of the same class. No input may crash, overrun,
// leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/project/mdatanode.h"

namespace {

// Objects one input may hold; more add time, not cases.
constexpr int kFzAudioMaxObjects = 16;

void fzAudioCheck(bool condition) {
    if (!condition) std::abort();
}

// The queries callers make of a restored event.
void fzAudioAsk(CmObject& object) {
    if (object.isA("MAudioEvent")) {
        auto& event = static_cast<MAudioEvent&>(object);
        (void)event.getName();
        (void)event.getSyncPoint();
        (void)event.getFadeInLength();
        (void)event.getFadeOutLength();
        (void)event.fadeOutStart();
        (void)event.getPitchFactor();
        (void)event.getStretchFactor();
        (void)event.getNextCrossfadePartner();
        (void)event.getPreviousCrossfadePartner();
        (void)event.getTimeDomain();
    } else if (object.isA("MAudioPartEvent")) {
        auto& part = static_cast<MAudioPartEvent&>(object);
        (void)part.getName();
        (void)part.getZOrder();
        (void)part.getTopEvent(nullptr, part.getLength() / 2.0);
        if (MDataNode* node = part.getNode()) (void)node->getEventCount();
    } else if (object.isA("MEvent")) {
        auto& event = static_cast<MEvent&>(object);
        (void)event.getName();
        (void)event.getSyncPoint();
    }
}

void fzAudioRoundTrip(CmObject& object, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (!writer.writeObject(&object) || writer.getError() != kArchiveOk) return;
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> again(reader.readObject(object.getClassName()));
    fzAudioCheck(again && again->isTypeOf(object.getClassName()));
}

bool fzAudioWanted(const CmObject& object) {
    for (const char* name : {"MAudioEvent", "MAudioPartEvent", "MAudioPart", "MFade",
                             "MAutoFadeSetting", "MCrossFade", "MRegionMarker"})
        if (object.isA(name)) return true;
    return false;
}

}  // namespace

// The binary attribute-tree reader itself can be led into a reference ring between its
// placeholder records (see cluster_fuzz.cpp); those nodes stay out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:FAttributesBinaryReader\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    FStream* source = input.getSource((input.getMode() & 2) != 0);
    FBinaryObjectArchive archive(source, false);
    for (int i = 0; i < kFzAudioMaxObjects; ++i) {
        CmRef<CmObject> read(archive.readObject(nullptr));
        if (!read || archive.getError() != kArchiveOk) break;
        if (!fzAudioWanted(*read)) continue;
        fzAudioAsk(*read);
        fzAudioRoundTrip(*read, input.getStream().byteOrder);
    }
    return 0;
}
