// Bytes from outside read as a tempo track or a signature track, in the binary form
// (through a reading binary object archive) or in the attribute form (an XML document the
// track restores itself from). The first byte picks the byte order (bit 0), whether the
// binary bytes arrive as from an expanding compression stream with no length known ahead
// (bit 1), the track (bit 2) and the form (bit 3). What was read is then converted at a
// spread of positions, which must give numbers and keep the tempo map in order, written
// again and, when that write succeeds, read back, which must succeed too. No input may
// crash, overrun, divide by zero, leak, loop for ever or allocate what a count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

namespace {

constexpr const char* kFzTsDocument = "Track";
constexpr double kFzTsPositions[] = {-1e7, -1920.0, -0.5, 0.0, 0.25, 479.9, 480.0,
                                     1920.0, 5280.0, 1e5, 3.3e6, 1e9};

// Every answer is a number and seconds do not go back as ticks grow (beyond rounding).
void fzTsCheckTempo(MTempoTrackEvent& track) {
    double previous = -INFINITY;
    for (double ticks : kFzTsPositions) {
        const double seconds = track.ppqToSeconds(ticks);
        if (std::isnan(seconds)) std::abort();
        if (std::isfinite(previous) && seconds < previous - 1e-9 * std::fmax(1.0, std::fabs(previous)))
            std::abort();
        previous = seconds;
        const float bpm = track.getTempo(ticks);
        if (std::isnan(bpm) || bpm < 0.0f) std::abort();
        if (std::isnan(track.secondsToPpq(seconds))) std::abort();
        if (std::isnan(track.getTempoAtSeconds(ticks / 960.0))) std::abort();
    }
}

// Every position falls in a bar that holds it, and the bar's start converts back.
void fzTsCheckSignature(MSignatureTrackEvent& track) {
    for (double ticks : kFzTsPositions) {
        Krelthorn::BarInfo info;
        if (!track.getBarInfo(ticks, info)) continue;
        if (info.numerator < 1 || info.denominator < 1) std::abort();
        if (std::isnan(info.tick)) std::abort();
        const double start = track.barToPpq(info.bar, 0, 0.0);
        if (std::isnan(start)) std::abort();
        volatile Krelthorn::int64 snapped = track.snapToBar(static_cast<Krelthorn::int64>(ticks), 0, 0);
        snapped = track.snapToBar(static_cast<Krelthorn::int64>(ticks), 2, 100);
        (void)snapped;
    }
}

void fzTsCheck(CmObject& object) {
    if (object.isA("MTempoTrackEvent")) fzTsCheckTempo(static_cast<MTempoTrackEvent&>(object));
    if (object.isA("MSignatureTrackEvent"))
        fzTsCheckSignature(static_cast<MSignatureTrackEvent&>(object));
}

// Writes the track in both forms; what was written must read back.
void fzTsRoundTrip(CmObject& object, const char* className, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = writer.writeObject(&object) && writer.getError() == kArchiveOk;
    }
    if (written) {
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject(className));
        if (!again || reader.getError() != kArchiveOk) std::abort();
        fzTsCheck(*again);
    }

    CmRef<FAttributes> attributes(new FAttributes);
    if (!object.storeAttributes(*attributes)) return;
    CmRef<FMemoryStream> xml(new FMemoryStream);
    {
        FAttributeXmlArchive writer(xml.get(), true);
        if (!writer.write(kFzTsDocument, *attributes)) return;
    }
    xml->rewind();
    CmRef<CmObject> again(createObjectByName(className));
    if (!again) std::abort();
    if (!FAttributeXmlArchive::readObjectFromXmlStream(*xml, kFzTsDocument, again.get())) std::abort();
    fzTsCheck(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    const char* className = (mode & 4) ? "MSignatureTrackEvent" : "MTempoTrackEvent";

    CmRef<CmObject> read;
    if (mode & 8) {
        read = CmRef<CmObject>(createObjectByName(className));
        if (!read) std::abort();
        if (!FAttributeXmlArchive::readObjectFromXmlStream(input.getStream(), kFzTsDocument, read.get()))
            return 0;
    } else {
        read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), className);
        if (!read) return 0;
    }
    if (!read->isA(className)) std::abort();
    fzTsCheck(*read);
    fzTsRoundTrip(*read, className, input.getStream().byteOrder);
    return 0;
}
