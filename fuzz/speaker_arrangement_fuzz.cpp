// Bytes from outside read as a speaker arrangement. The first byte picks the byte order
// (bit 0), whether the bytes arrive as from an expanding compression stream with no
// length known ahead (bit 1) and whether they are a whole object archive (bit 2) or the
// arrangement's own binary form read in place (bit 2 clear); the rest is the input. A
// read list is asked for its format, names and channel mask, then written again and
// read back, and stored in its attribute form and restored: both must give the same
// speakers in the same order. A failed in-place read leaves the list empty. No input may
// crash, overrun, leak, loop for ever or allocate what a count claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"

namespace {

bool fzSpkSameList(const ASpeakerArrangement& a, const ASpeakerArrangement& b) {
    if (a.getCount() != b.getCount()) return false;
    for (std::int32_t i = 0; i < a.getCount(); ++i)
        if (a.at(i)->getType() != b.at(i)->getType()) return false;
    return true;
}

void fzSpkAsk(const ASpeakerArrangement& arrangement) {
    const std::int32_t type = arrangement.getType();
    if (type < -1 || type > ASpeakerArrangement::kTypeLast || type == 29) std::abort();
    if ((type == -1) != (arrangement.getTypeName() == nullptr)) std::abort();
    std::uint32_t mask = 0;
    Krelthorn::String name;
    for (std::int32_t i = 0; i < arrangement.getCount(); ++i) {
        const ASpeakerProperty* speaker = arrangement.at(i);
        if (!speaker) std::abort();
        speaker->getShortName(name);
        speaker->getLongName(name);
        if (name.length() == 0) std::abort();
        mask |= speaker->getChannelMaskBit();
        // Each look-up walks the list; a few suffice.
        if (i < 64 && arrangement.indexOf(speaker->getType()) > i) std::abort();
    }
    if (mask != arrangement.getChannelMask()) std::abort();
    arrangement.nextFreeType();
}

void fzSpkRoundTrips(ASpeakerArrangement& arrangement, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (!arrangement.writeBinary(writer)) std::abort();
    }
    stream->rewind();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        ASpeakerArrangement again(15);
        if (!again.readBinary(reader) || !fzSpkSameList(arrangement, again)) std::abort();
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!arrangement.storeAttributes(*node)) std::abort();
    ASpeakerArrangement restored(15);
    if (!restored.restoreAttributes(*node) || !fzSpkSameList(arrangement, restored)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 2) != 0);

    if ((mode & 4) != 0) {
        CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "ASpeakerArrangement");
        if (!read) return 0;
        if (!read->isA("ASpeakerArrangement")) std::abort();
        auto& arrangement = static_cast<ASpeakerArrangement&>(*read);
        fzSpkAsk(arrangement);
        fzSpkRoundTrips(arrangement, input.getStream().byteOrder);
        return 0;
    }
    ASpeakerArrangement arrangement(28);
    bool ok = false;
    {
        FBinaryObjectArchive reader(source, false);
        ok = arrangement.readBinary(reader);
    }
    if (!ok && arrangement.getCount() != 0) std::abort();
    fzSpkAsk(arrangement);
    fzSpkRoundTrips(arrangement, input.getStream().byteOrder);
    return 0;
}
