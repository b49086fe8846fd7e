// Bytes from outside read as tracks through a reading binary object archive. The first
// byte picks the byte order (bit 0), whether the bytes arrive as from an expanding
// compression stream with no length known ahead (bit 1) and what is read (bits 2-3): a
// track list, a device-side track record (with its connection markers) or a track
// event (class versions 0 to 2); bit 4 reads a folder track instead, or with bit 5 a
// folder data track (one without a folder, as an archive makes it); bit 6 (bit 4 clear)
// reads a transpose track, or with bit 5 a transpose event; the rest is the archive. What was read is walked,
// written again and, when that write succeeds, read back, which must succeed too. No
// input may crash, overrun, leak, loop for ever or allocate what a count claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/mfoldertrack.h"
#include "vizo/source/transposetrack/mtransposeevent.h"
#include "vizo/source/transposetrack/mtransposetrack.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"

namespace {

// Every track of a list is reached once and knows the list as its container.
void fzTrkCheckList(MTrackList& list) {
    std::int32_t chained = 0;
    for (CmIDLink* link = list.getList().getHead(); link; link = link->getNextLink()) {
        if (static_cast<MEvent*>(link)->getContainerNode() != &list) std::abort();
        if (++chained > list.getCount()) std::abort();
    }
    if (chained != list.getCount()) std::abort();
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        if (!list.getAt(i)) std::abort();
    CmLinkedList tracks;
    MTrackEventCollector collector(tracks);
    visitNodeWithoutContext(collector, &list);
}

// Writes the object; when the write succeeds the bytes must read back as an object of
// the same class.
void fzTrkRoundTrip(CmObject& object, const char* className, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = writer.writeObject(&object) && writer.getError() == kArchiveOk;
    }
    if (!written) return;
    stream->rewind();
    CmRef<CmObject> again;
    {
        FBinaryObjectArchive reader(stream.get(), false);
        again = CmRef<CmObject>(reader.readObject(className));
        if (!again || reader.getError() != kArchiveOk) std::abort();
    }
    if (object.isA("MTrackList")) {
        if (!again->isA("MTrackList")) std::abort();
        auto& first = static_cast<MTrackList&>(object);
        auto& second = static_cast<MTrackList&>(*again);
        if (second.getCount() != first.getCount()) std::abort();
        fzTrkCheckList(second);
    }
}

// A folder never keeps its stored expanded and solo members in its attribute list; its
// tracks form a proper list; a data track without a folder builds no parts.
void fzTrkCheckFolder(CmObject& object) {
    if (object.isA("MFolderTrack")) {
        auto& folder = static_cast<MFolderTrack&>(object);
        if (folder.hasAttributeById(MFolderTrack::kExpandedId) || folder.hasAttributeById(MFolderTrack::kSoloId))
            std::abort();
        if (MTrackList* list = folder.getTrackList()) fzTrkCheckList(*list);
        if (folder.getDataTrack()) std::abort();
    } else if (object.isA("MFolderDataTrack")) {
        auto& data = static_cast<MFolderDataTrack&>(object);
        data.rebuild(true);
        data.rebuild(false);
        if (data.getFolderTrack()) std::abort();
        // Parts that came with the bytes stay as read; asking them must be safe.
        if (MDataNode* node = data.getNode())
            for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
                MEvent* part = node->getEvent(i);
                if (!part->getName()) std::abort();
                data.membersOf(part);
            }
    }
}

// A transpose track never keeps its stored bound mark in its attribute list; every event
// of its list is a transpose event with a length that is a number (the last one reaches
// the end of time).
void fzTrkCheckTranspose(CmObject& object) {
    if (!object.isA("MTransposeTrackEvent")) return;
    auto& track = static_cast<MTransposeTrackEvent&>(object);
    if (track.hasAttributeById(MTransposeTrackEvent::kBoundAttributeId)) std::abort();
    MDataNode* node = track.getNode();
    if (!node) return;
    const std::int32_t count = node->getEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        MEvent* event = node->getEvent(i);
        if (!event->isA("MTransposeEvent")) continue;
        const double length = event->getLength();
        if (length != length) std::abort();
        if (i + 1 == count && length != 16777215.0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    static const char* const kClasses[] = {"MTrackList", "MTrack", "MTrackEvent", "MTrackList"};
    const char* className = kClasses[(mode >> 2) & 3];
    if ((mode & 0x10) != 0) {
        className = (mode & 0x20) != 0 ? "MFolderDataTrack" : "MFolderTrack";
    } else if ((mode & 0x40) != 0) {
        className = (mode & 0x20) != 0 ? "MTransposeEvent" : "MTransposeTrackEvent";
    }
    CmRef<CmObject> read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), className);
    if (!read) return 0;
    if (read->isA("MTrackList")) fzTrkCheckList(static_cast<MTrackList&>(*read));
    fzTrkCheckFolder(*read);
    fzTrkCheckTranspose(*read);
    fzTrkRoundTrip(*read, className, input.getStream().byteOrder);
    return 0;
}
