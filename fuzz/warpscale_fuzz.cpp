// Bytes from outside read as an audio warp scale: in the binary form (a whole object
// through a reading binary object archive, or the scale's own body read directly, as an
// older archive hands it over) or in the attribute form (an XML document the scale
// restores itself from). The first byte picks the byte order (bit 0), whether the
// binary bytes arrive as from an expanding compression stream with no length known ahead
// (bit 1), the attribute form (bit 2) and, for the binary form, the direct body read
// (bit 3). What was read is then pushed through both mappings and the nearest-tab search
// at a spread of positions, written in both forms and read back, which must succeed and
// keep every tab. No input may crash, overrun, leak, loop for ever or allocate what a
// count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/timeedit/twarpcontext.h"
#include "vizo/source/transport/ttime.h"

namespace {

constexpr const char* kFzWsDocument = "Clip";
constexpr const char* kFzWsClass = "PAudioWarpScale";
// Inserting keeps the list sorted one tab at a time; larger inputs only add time.
constexpr std::size_t kFzWsMaxInput = std::size_t{1} << 16;
constexpr double kFzWsPositions[] = {-1e12, -22050.0, -1.0, 0.0, 0.5, 150.0, 44100.0,
                                     66150.0, 88200.0, 1e7, 1e300, INFINITY, NAN};

bool fzWsAllNumbers(const PAudioWarpScale& scale) {
    for (Krelthorn::int32 i = 0; i < scale.getTabCount(); ++i) {
        const PWarpTab* tab = scale.getTab(i);
        if (std::isnan(tab->getPosition()) || std::isnan(tab->getWarped())) return false;
    }
    return true;
}

void fzWsCheck(PAudioWarpScale& scale) {
    const Krelthorn::int32 count = scale.getTabCount();
    for (Krelthorn::int32 i = 0; i < count; ++i)
        if (!scale.getTab(i) || scale.indexOfTab(scale.getTab(i)) != i) std::abort();
    // Without NaN positions the list is in ascending position order.
    if (fzWsAllNumbers(scale)) {
        for (Krelthorn::int32 i = 1; i < count; ++i)
            if (scale.getTab(i - 1)->getPosition() > scale.getTab(i)->getPosition()) std::abort();
    }
    TWarpContext samples;
    samples.setDomain(TTimeDomain(TTimeDomain::kSamples, 44100.0));
    TWarpContext seconds;
    seconds.setOrigin(TTime(TTimeDomain(), 2.5));
    for (double position : kFzWsPositions) {
        const Krelthorn::int32 nearest = scale.findNearestTab(position);
        if (nearest < 0 || (count > 0 && nearest >= count) || (count == 0 && nearest != 0)) std::abort();
        volatile double sink = scale.forward(position, samples);
        sink = scale.backward(position, samples);
        sink = scale.forward(position, seconds);
        sink = scale.backward(position, seconds);
        (void)sink;
    }
}

// Writes the scale in both forms; what was written must read back with every tab.
void fzWsRoundTrip(PAudioWarpScale& scale, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = writer.writeObject(&scale) && writer.getError() == kArchiveOk;
    }
    if (!written) std::abort();
    stream->rewind();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject(kFzWsClass));
        if (!again || reader.getError() != kArchiveOk) std::abort();
        if (static_cast<PAudioWarpScale*>(again.get())->getTabCount() != scale.getTabCount()) std::abort();
    }

    CmRef<FAttributes> attributes(new FAttributes);
    if (!scale.storeAttributes(*attributes)) std::abort();
    CmRef<FMemoryStream> xml(new FMemoryStream);
    {
        FAttributeXmlArchive writer(xml.get(), true);
        if (!writer.write(kFzWsDocument, *attributes)) std::abort();
    }
    xml->rewind();
    CmRef<PAudioWarpScale> again(new PAudioWarpScale);
    if (!FAttributeXmlArchive::readObjectFromXmlStream(*xml, kFzWsDocument, again.get())) std::abort();
    // Texts of numbers that are not finite need not come back as numbers.
    bool finite = true;
    for (Krelthorn::int32 i = 0; i < scale.getTabCount(); ++i)
        finite = finite && std::isfinite(scale.getTab(i)->getPosition()) &&
                 std::isfinite(scale.getTab(i)->getWarped());
    if (finite && again->getTabCount() != scale.getTabCount()) std::abort();
    fzWsCheck(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size) || size > kFzWsMaxInput) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    CmRef<PAudioWarpScale> read;
    if (mode & 4) {
        read = CmRef<PAudioWarpScale>(new PAudioWarpScale);
        if (!FAttributeXmlArchive::readObjectFromXmlStream(input.getStream(), kFzWsDocument, read.get()))
            return 0;
    } else if (mode & 8) {
        read = CmRef<PAudioWarpScale>(new PAudioWarpScale);
        FBinaryObjectArchive archive(input.getSource(mode & 2), false);
        // A failed read keeps the tabs read before the failure; they must hold up too.
        (void)read->readBinary(archive);
    } else {
        CmRef<CmObject> object = FuzzSupport::readArchivedObject(input.getSource(mode & 2), kFzWsClass);
        if (!object) return 0;
        if (!object->isA(kFzWsClass)) std::abort();
        read = CmRef<PAudioWarpScale>(static_cast<PAudioWarpScale*>(object.detach()));
    }
    fzWsCheck(*read);
    fzWsRoundTrip(*read, input.getStream().byteOrder);
    return 0;
}
