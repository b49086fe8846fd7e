// Bytes from outside read as an audio clip's grid definition: in the binary form, either
// straight into the grid's reader or as an archived object (through a reading binary
// object archive), or in the attribute form (an XML document the grid restores itself
// from). The first byte picks the byte order (bit 0), whether the binary bytes arrive as
// from an expanding compression stream with no length known ahead (bit 1), the archived
// object instead of the bare reader (bit 2) and the attribute form (bit 3). What was read
// is converted between seconds and ticks and asked for lines and bars at a spread of
// positions, then written in both forms and read back, which must succeed. No input may
// crash, overrun, divide by zero, leak, search for ever or allocate what a count claims.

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
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/transport/imusicaltracks.h"

namespace {

constexpr const char* kFzGdDocument = "Grid";
constexpr const char* kFzGdClass = "PGridDefinition";
constexpr double kFzGdSeconds[] = {-1e9, -3.0, -0.001, 0.0, 1e-4, 0.37,  1.9999,   2.0,
                                   7.25, 61.0, 3600.0, 1e7, 1e12, 1e300, INFINITY, -INFINITY};
constexpr double kFzGdTicks[] = {-1e12,  -960.0, 0.0, 7.5,   480.0, 1919.9,
                                 1920.0, 5280.0, 1e6, 3.3e9, 1e15,  1e300};

// Whether every value of the grid is moderate, so that no sum of them can overflow into
// infinities (and their differences into NaN).
bool fzGdModerate(const PGridDefinition& grid) {
    if (std::fabs(grid.getOffset()) > 1e6) return false;
    for (const PGridDefinition::VariationMark& mark : grid.getVariations())
        if (std::fabs(mark.beatOffset) > 1e6 || std::fabs(mark.position) > 1e12) return false;
    for (const PGridDefinition::TempoMark& mark : grid.getTempoMarks())
        if (mark.scaling < 1e-6 || mark.scaling > 1e6) return false;
    return true;
}

void fzGdCheck(PGridDefinition& grid) {
    // The invariants every entry path keeps.
    if (grid.getNumerator() < 1 || grid.getDenominator() < 1 || grid.getDenominator() > 64 ||
        (grid.getDenominator() & (grid.getDenominator() - 1)) != 0)
        std::abort();
    if (!(grid.getTempo() >= 1.0f) || !std::isfinite(grid.getTempo())) std::abort();
    if (!(grid.getUpbeatTempo() >= 1.0f) || !std::isfinite(grid.getUpbeatTempo())) std::abort();
    if (grid.getBeats() < 1 || !std::isfinite(grid.getOffset())) std::abort();
    double previous = -INFINITY;
    for (const PGridDefinition::VariationMark& mark : grid.getVariations()) {
        if (!std::isfinite(mark.position) || !std::isfinite(mark.beatOffset) ||
            mark.position < previous)
            std::abort();
        previous = mark.position;
    }
    std::int32_t previousBar = -1;
    for (const PGridDefinition::TempoMark& mark : grid.getTempoMarks()) {
        if (mark.bar < 0 || mark.bar < previousBar || !(mark.scaling > 0.0) ||
            !std::isfinite(mark.scaling))
            std::abort();
        previousBar = mark.bar;
    }

    const bool moderate = fzGdModerate(grid);
    for (double seconds : kFzGdSeconds) {
        const double ticks = grid.secondsToTicks(seconds);
        if (moderate && std::isnan(ticks)) std::abort();
        const double back = grid.ticksToSeconds(ticks);
        if (moderate && std::isfinite(ticks) && std::isnan(back)) std::abort();
    }
    for (double ticks : kFzGdTicks) {
        const double seconds = grid.ticksToSeconds(ticks);
        if (moderate && std::isnan(seconds)) std::abort();
        Krelthorn::BarInfo info;
        if (!grid.getBarInfo(ticks, info)) std::abort();
        if (info.beat < 0 || info.beat >= grid.getNumerator()) std::abort();
        if (std::fabs(ticks) < 1e15 && info.barEnd <= info.barStart) std::abort();
        if (std::isnan(grid.barToPpq(info.bar, info.beat, info.tick))) std::abort();
        for (std::int32_t resolution = 0; resolution <= PGridDefinition::kMaxResolution;
             ++resolution) {
            const Krelthorn::int64 line = grid.lineIndex(ticks, resolution);
            const double at = grid.linePosition(line, resolution);
            if (moderate && std::fabs(ticks) < 1e9 && std::isnan(at)) std::abort();
            (void)grid.findVariation(line, resolution);
        }
    }
    Krelthorn::int32 bars = 0;
    Krelthorn::int32 beats = 0;
    grid.measureLength(44100.0, 44100 * 60, bars, beats);
    grid.measureLength(1e-3, 1000, bars, beats);
    (void)grid.getEffectiveTempo();
}

// Writes the grid in both forms; what was written must read back the same way.
void fzGdRoundTrip(PGridDefinition& grid, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = writer.writeObject(&grid) && writer.getError() == kArchiveOk;
    }
    if (written) {
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject(kFzGdClass));
        if (!again || reader.getError() != kArchiveOk || !again->isA(kFzGdClass)) std::abort();
        auto& read = static_cast<PGridDefinition&>(*again);
        if (read.getVariations().size() != grid.getVariations().size() ||
            read.getTempoMarks().size() != grid.getTempoMarks().size())
            std::abort();
    }

    CmRef<FAttributes> attributes(new FAttributes);
    if (!grid.storeAttributes(*attributes)) std::abort();
    CmRef<FMemoryStream> xml(new FMemoryStream);
    {
        FAttributeXmlArchive writer(xml.get(), true);
        if (!writer.write(kFzGdDocument, *attributes)) return;
    }
    xml->rewind();
    CmRef<CmObject> again(createObjectByName(kFzGdClass));
    if (!again) std::abort();
    if (!FAttributeXmlArchive::readObjectFromXmlStream(*xml, kFzGdDocument, again.get()))
        std::abort();
    fzGdCheck(static_cast<PGridDefinition&>(*again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    CmRef<CmObject> read;
    if (mode & 8) {
        read = FuzzSupport::readXmlObject(input.getStream(), kFzGdClass, kFzGdDocument);
        if (!read) return 0;
    } else if (mode & 4) {
        read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), kFzGdClass);
        if (!read) return 0;
    } else {
        CmRef<PGridDefinition> grid(new PGridDefinition);
        CmRef<PGridDefinition> before(static_cast<PGridDefinition*>(grid->clone()));
        FBinaryObjectArchive archive(input.getSource(mode & 2), false);
        if (!grid->readBinary(archive)) {
            // A failed read leaves the grid as it was.
            if (grid->getBeats() != before->getBeats() || grid->getTempo() != before->getTempo() ||
                !grid->getVariations().empty() || !grid->getTempoMarks().empty())
                std::abort();
            return 0;
        }
        read = CmRef<CmObject>(grid.detach());
    }
    if (!read->isA(kFzGdClass)) std::abort();
    auto& grid = static_cast<PGridDefinition&>(*read);
    fzGdCheck(grid);
    fzGdRoundTrip(grid, input.getStream().byteOrder);
    return 0;
}
