// Bytes from outside read as a marker track in the binary form, through a reading binary
// object archive. The first byte picks the byte order (bit 0) and whether the bytes
// arrive as from an expanding compression stream with no length known ahead (bit 1).
// What was read is then asked the marker questions (counts, free IDs, look-ups), its
// IDs are made unique, it is converted to linear time and back, written again and, when
// that write succeeds, read back, which must succeed too. No input may crash, overrun,
// leak, loop for ever or allocate what a count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/transport/ttime.h"

namespace {

constexpr const char* kFzMkClass = "MMarkerTrackEvent";
constexpr double kFzMkTimes[] = {-1e9, -1.0, 0.0, 0.5, 1.0, 60.0, 3600.0, 1e12};

// The answers stay within what the track holds.
void fzMkCheck(MMarkerTrackEvent& track) {
    MListNode* node = track.getMarkerNode();
    const std::int32_t events = node ? node->getEventCount() : 0;
    const std::int32_t points = track.getMarkerCount();
    const std::int32_t cycles = track.getCycleMarkerCount();
    if (points < 0 || cycles < 0 || points + cycles > events) std::abort();

    const std::int32_t nextPoint = track.nextFreeMarkerId();
    const std::int32_t nextCycle = track.nextFreeCycleMarkerId();
    if (nextPoint < 1 || nextPoint > events + 1 || !track.isMarkerIdFree(nextPoint)) std::abort();
    if (nextCycle < 1 || nextCycle > events + 1 || !track.isCycleMarkerIdFree(nextCycle)) std::abort();

    for (double time : kFzMkTimes) {
        for (bool backwards : {false, true}) {
            double found = time;
            if (track.findMarkerPosition(backwards, found) && std::isnan(found)) std::abort();
        }
        volatile bool at = track.isMarkerAt(time);
        (void)at;
    }
    double start = 0.0;
    double end = 0.0;
    if (track.getCycleMarker(1, start, end)) (void)track.findCycleMarker(start, end);
    (void)track.getMarkerPosition(1, start);
}

// After every marker was made unique, no two position markers (or cycle markers) share
// an ID. Locators keep the IDs they were read with.
void fzMkUnique(MMarkerTrackEvent& track) {
    MListNode* node = track.getMarkerNode();
    if (!node) return;
    std::vector<MMarkerEvent*> markers;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
        MEvent* event = node->getEvent(i);
        if (event && event->isA("MMarkerEvent")) markers.push_back(static_cast<MMarkerEvent*>(event));
    }
    for (MMarkerEvent* marker : markers) track.makeIdUnique(marker);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (markers[i]->isA("MCycleEvent")) continue;
        for (std::size_t j = i + 1; j < markers.size(); ++j) {
            if (cmNameEquals(markers[i]->getClassName(), markers[j]->getClassName()) &&
                markers[i]->getIdValue() == markers[j]->getIdValue())
                std::abort();
        }
    }
}

// Linear time and back through the track's own conversion, run as a macro.
void fzMkConvert(MMarkerTrackEvent& track) {
    MListNode* node = track.getMarkerNode();
    if (!node) return;
    const TTimeDomain original = node->getDomain();
    for (const TTimeDomain& domain : {TTimeDomain(TTimeDomain::kFps25), original}) {
        CmRef<MMacroCommand> macro(new MMacroCommand);
        if (!track.convertTimeDomain(nullptr, macro.get(), domain, nullptr)) return;
        macro->execute();
    }
}

// What was read writes again, and what was written reads back.
void fzMkRoundTrip(MMarkerTrackEvent& track, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (!writer.writeObject(&track) || writer.getError() != kArchiveOk) return;
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> again(reader.readObject(kFzMkClass));
    if (!again || reader.getError() != kArchiveOk || !again->isA(kFzMkClass)) std::abort();
    fzMkCheck(static_cast<MMarkerTrackEvent&>(*again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    CmRef<CmObject> read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), kFzMkClass);
    if (!read) return 0;
    if (!read->isA(kFzMkClass)) std::abort();
    auto& track = static_cast<MMarkerTrackEvent&>(*read);
    fzMkCheck(track);
    fzMkUnique(track);
    fzMkCheck(track);
    fzMkConvert(track);
    fzMkRoundTrip(track, input.getStream().byteOrder);
    return 0;
}
