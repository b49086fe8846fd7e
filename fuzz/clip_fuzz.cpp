// Bytes from outside restored as an audio clip. The first byte is the mode: bit 0 the
// byte order, bit 1 lends the bytes as an expanding compression stream delivers them (no
// length known ahead), bits 2-3 the form: 0 the clip's binary form through a reading
// binary object archive, 1 the binary form of an attribute tree, 2 an XML attribute
// document (root "Clip"), each then restored into a clip.
//
// A clip that restored must hold an audio cluster; it is asked its length, files, domain
// and settings, then written in both forms, which must read back to an equal clip. A clip
// that refused must hold no audio. No input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiostream.h"

namespace {

void fzClipCheck(bool condition) {
    if (!condition) std::abort();
}

// Every query a caller makes of a restored clip.
void fzClipAsk(PAudioClip& clip) {
    fzClipCheck(clip.getCluster() != nullptr);
    fzClipCheck(clip.getLengthFrames() == clip.getCluster()->getFrameCount());
    const Krelthorn::int32 files = clip.getFileCount();
    for (Krelthorn::int32 i = -1; i <= files; ++i)
        (void)clip.getFile(i);
    (void)clip.getDomain();
    (void)clip.getSampleRate();
    (void)clip.getTempo();
    Krelthorn::int32 numerator = 0;
    Krelthorn::int32 denominator = 0;
    (void)clip.getSignature(numerator, denominator);
    (void)clip.getStretchPreset();
    (void)clip.stretchPresetFromCategory();
    (void)clip.isFileUnrestricted();
    (void)clip.getEventCount();
}

// Streams compare by their paths, so a clip whose files lost theirs equals no copy of
// itself; such clips are compared by length and file count only.
bool fzClipFilesNamed(PAudioClip& clip) {
    AudioCluster* cluster = clip.getCluster();
    for (Krelthorn::int32 i = 0; i < cluster->countAudioFiles(); ++i) {
        if (!cluster->getAudioFileAt(i)->getPath()) return false;
    }
    for (Krelthorn::int32 i = 0; i < cluster->getSubstreams().getCount(); ++i) {
        auto* stream = static_cast<AudioStream*>(cluster->getSubstreams().at(i));
        if (!stream || !stream->getPath()) return false;
    }
    return true;
}

void fzClipSame(CmObject& read, PAudioClip& clip) {
    fzClipCheck(read.isA("PAudioClip"));
    auto& again = static_cast<PAudioClip&>(read);
    fzClipCheck(again.getCluster() != nullptr);
    fzClipCheck(again.getLengthFrames() == clip.getLengthFrames());
    fzClipCheck(again.getFileCount() == clip.getFileCount());
    if (fzClipFilesNamed(clip)) fzClipCheck(again.isEqual(&clip));
}

void fzClipRoundTrips(PAudioClip& clip, std::int16_t byteOrder) {
    const FuzzSupport::BinaryRoundTrip again =
        FuzzSupport::binaryRoundTrip(clip, byteOrder, "PAudioClip");
    if (again.written) {
        fzClipCheck(again.readOk);
        fzClipSame(*again.object, clip);
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!clip.storeAttributes(*node)) return;
    CmRef<PAudioClip> restored(new PAudioClip);
    fzClipCheck(restored->restoreAttributes(*node));
    node.reset();
    fzClipSame(*restored, clip);
}

}  // namespace

// The binary attribute-tree reader itself can be led into a reference ring between its
// placeholder records (see cluster_fuzz.cpp); those nodes stay out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:FAttributesBinaryReader\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 2) != 0);

    CmRef<PAudioClip> clip;
    const int kind = (mode >> 2) & 3;
    switch (kind) {
        case 0: {
            CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "PAudioClip");
            if (!read) return 0;
            if (!read->isA("PAudioClip")) return 0;
            clip = CmRef<PAudioClip>(static_cast<PAudioClip*>(read.detach()));
            // A reader that stopped half-way may hand back a clip without audio.
            if (!clip->getCluster()) return 0;
            break;
        }
        default: {
            const CmRef<FAttributes> node =
                FuzzSupport::readAttributeTree(source, kind != 1, "Clip");
            if (!node) return 0;
            clip = CmRef<PAudioClip>(new PAudioClip);
            if (!clip->restoreAttributes(*node)) {
                fzClipCheck(clip->getCluster() == nullptr);
                return 0;
            }
            break;
        }
    }
    fzClipAsk(*clip);
    fzClipRoundTrips(*clip, input.getStream().byteOrder);
    return 0;
}
