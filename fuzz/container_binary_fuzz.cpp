// Bytes from outside read as a container of events through a reading binary object
// archive. The first byte picks the byte order (bit 0), whether the bytes arrive as from
// an expanding compression stream with no length known ahead (bit 1) and what is read
// (bits 2-3): an event list (a stored count, then the events as archived objects), a
// list node, a part event or a group event; the rest is the archive. A list that was
// read must be a consistent chain; it is then copied, written, read back, sorted into a
// second list and emptied. A list node must answer every event it counts; it and a part
// are written again. A group walks its tracks every way, takes a new length, is cloned
// and written again. With bit 4 of the first byte, a virtual group event (kinds 0 and 2)
// or a group event's virtual groups (kinds 1 and 3) are read instead: every member must
// carry the membership mark, the accessor must agree with the group both ways and through
// a filter, copies must share or not share as they should, and taking every group out of
// its group event and back, or every member out of its group, must clear and set the
// marks as it goes. No input
// may crash, overrun, leak, loop for ever or allocate what a count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventlist.h"
#include "vizo/source/project/mgroupevent.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mvirtualgroup.h"

// The event the seeds hold: a start and a vertical value.
class FzEvlEvent : public MEvent {
    CM_DECLARE_CLASS(FzEvlEvent, MEvent)
public:
    FzEvlEvent() = default;
    FzEvlEvent(const FzEvlEvent& other)
        : MEvent(other), start(other.start), length(other.length), vertical(other.vertical) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    Krelthorn::int32 getVertical() override { return vertical; }
    bool writeBinary(FBinaryArchive& archive) override {
        return MEvent::writeBinary(archive) && archive.getStream()->writeInt32(vertical);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return MEvent::readBinary(archive) && archive.getStream()->readInt32(vertical);
    }

private:
    double start = 0.0;
    double length = 0.0;
    Krelthorn::int32 vertical = 0;
};
CM_DEFINE_CLASS(FzEvlEvent, MEvent);

namespace {

// The chain is consistent both ways and as long as the count; a violation stops the
// fuzzer.
void fzEvlCheckChain(const MEventList& list) {
    std::int32_t chained = 0;
    CmIDLink* before = nullptr;
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink()) {
        if (link->getPreviousLink() != before || !link->isA("MEvent")) std::abort();
        before = link;
        if (++chained > list.getCount()) std::abort();
    }
    if (before != list.getTail() || chained != list.getCount()) std::abort();
}

void fzEvlExercise(MEventList& list) {
    fzEvlCheckChain(list);
    CmRef<MEventList> copy(static_cast<MEventList*>(list.clone()));
    if (copy->getCount() != list.getCount()) std::abort();

    // Written and read back, the events come again in the same number.
    CmRef<FMemoryStream> stream(new FMemoryStream);
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = list.writeBinary(writer);
    }
    if (written) {
        stream->rewind();
        CmRef<MEventList> again(new MEventList);
        again->setOwnership(kCmOwning);
        FBinaryObjectArchive reader(stream.get(), false);
        if (!again->readBinary(reader) || again->getCount() != list.getCount()) std::abort();
        fzEvlCheckChain(*again);
    }

    // Sorted insertion of the copy's events keeps the starts ascending when all are numbers
    // (one that is no number compares false both ways).
    CmRef<MEventList> sorted(new MEventList);
    sorted->setOwnership(kCmOwning);
    while (CmIDLink* link = copy->removeFirst()) {
        if (!sorted->insertSorted(static_cast<MEvent*>(link))) link->releaseCount();
    }
    fzEvlCheckChain(*sorted);
    bool numbers = true;
    for (CmIDLink* link = sorted->getHead(); link; link = link->getNextLink())
        if (std::isnan(static_cast<MEvent*>(link)->getStart())) numbers = false;
    for (CmIDLink* link = sorted->getHead(); numbers && link && link->getNextLink();
         link = link->getNextLink()) {
        const double here = static_cast<MEvent*>(link)->getStart();
        const double next = static_cast<MEvent*>(link->getNextLink())->getStart();
        if (here > next) std::abort();
    }
    list.copyFrom(*sorted);
    fzEvlCheckChain(list);
    list.removeAll();
    if (list.getCount() != 0 || list.getHead() != nullptr) std::abort();
}

// Writes the object again; whatever it answers, nothing may break.
void fzEvlWriteAgain(CmObject& object) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    writer.writeObject(&object);
}

void fzEvlExerciseNode(MListNode& node) {
    const std::int32_t count = node.getEventCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (!node.getEvent(i)) std::abort();
    fzEvlWriteAgain(node);
}

void fzEvlExerciseGroup(MGroupEvent& group) {
    for (int switches = 0; switches < 4; ++switches) {
        CmArray tracks;
        group.forEachTrack(tracks, (switches & 1) != 0, (switches & 2) != 0);
        for (std::int32_t i = 0; i < tracks.getCount(); ++i)
            if (!tracks.at(i) || !static_cast<MEvent*>(tracks.at(i))->isTrack()) std::abort();
    }
    group.setLength(group.getLength() + 1.0);
    // A clone shares the track list (the project root makes none).
    CmRef<CmObject> copy(group.clone());
    if (copy ? static_cast<MGroupEvent*>(copy.get())->getNode() != group.getNode() : !group.isA("MRoot"))
        std::abort();
    fzEvlWriteAgain(group);
}

bool fzEvlMarked(const MEvent* event) { return (event->getFlags() & MEvent::kGroupMember) != 0; }

// Refuses every second event it is asked about.
class FzEvlEveryOther : public MEventFilter {
public:
    bool accept(MEvent* /*event*/) override { return (++asked & 1) != 0; }

private:
    std::uint32_t asked = 0;
};

void fzEvlExerciseVirtualGroup(MVirtualGroupEvent& groupEvent) {
    MVirtualGroup* group = groupEvent.getGroup();
    if (!group) std::abort();
    const std::int32_t count = group->getCount();
    CmRef<MAccessor> walk(groupEvent.newChildAccessor(MAccessor::kRead));
    if (!walk || walk->count() != count) std::abort();
    // Every member is marked, found where it stands and listed once.
    std::int32_t index = 0;
    walk->first();
    while (MEvent* member = walk->next()) {
        if (!fzEvlMarked(member) || walk->indexOf(member) != index || group->getAt(index) != member)
            std::abort();
        if (++index > count) std::abort();
    }
    if (index != count) std::abort();
    std::int32_t backwards = 0;
    walk->last();
    while (walk->previous())
        if (++backwards > count) std::abort();
    if (backwards != count) std::abort();
    FzEvlEveryOther filter;
    walk->setFilter(&filter);
    walk->first();
    while (walk->next()) {
    }
    walk->count();
    walk->setFilter(nullptr);

    groupEvent.setSelected(true);
    for (std::int32_t i = 0; i < count; ++i)
        if (!group->getAt(i)->isSelectedFlag()) std::abort();
    groupEvent.setSelected(false);

    CmRef<MEvent> empty(groupEvent.copy(1));
    if (!empty || !empty->getNode() || empty->getNode() == group || empty->getNode()->getEventCount() != 0)
        std::abort();
    CmRef<MEvent> shared(groupEvent.copy(2));
    if (!shared || shared->getNode() != group) std::abort();
    fzEvlWriteAgain(groupEvent);

    // Every member leaves, unmarked; the group ends empty.
    CmArray members;
    members.setOwnership(kCmSharing);  // the members may live only through the group
    for (std::int32_t i = 0; i < count; ++i) members.add(group->getAt(i));
    walk->removeAll();
    if (group->getCount() != 0) std::abort();
    for (std::int32_t i = 0; i < members.getCount(); ++i)
        if (fzEvlMarked(static_cast<MEvent*>(members.at(i)))) std::abort();
}

void fzEvlExerciseVirtualGroups(MGroupEvent& owner) {
    // Each group taken out and put back: its members lose the mark and get it again.
    CmArray groups;
    for (CmIDLink* link = owner.getVirtualGroups().getHead(); link; link = link->getNextLink())
        if (link->isA("MVirtualGroupEvent")) groups.add(link);
    for (std::int32_t i = 0; i < groups.getCount(); ++i) {
        auto* group = static_cast<MVirtualGroupEvent*>(static_cast<MEvent*>(groups.at(i)));
        MVirtualGroup* members = group->getGroup();
        if (!members || !owner.removeVirtualGroup(group)) std::abort();
        for (std::int32_t m = 0; m < members->getCount(); ++m) {
            if (fzEvlMarked(members->getAt(m))) std::abort();
            if (owner.findVirtualGroup(members->getAt(m)) == group) std::abort();
        }
        if (!owner.addVirtualGroup(group)) std::abort();
        for (std::int32_t m = 0; m < members->getCount(); ++m)
            if (!fzEvlMarked(members->getAt(m))) std::abort();
    }
    for (std::int32_t i = 0; i < groups.getCount(); ++i)
        fzEvlExerciseVirtualGroup(*static_cast<MVirtualGroupEvent*>(static_cast<MEvent*>(groups.at(i))));
    fzEvlWriteAgain(owner);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    FStream* source = input.getSource(mode & 2);
    const int kind = (mode >> 2) & 3;
    if (mode & 0x10) {
        const bool ofGroupEvent = (kind & 1) != 0;
        CmRef<CmObject> read =
            FuzzSupport::readArchivedObject(source, ofGroupEvent ? "MGroupEvent" : "MVirtualGroupEvent");
        if (!read) return 0;
        if (ofGroupEvent && read->isA("MGroupEvent"))
            fzEvlExerciseVirtualGroups(*static_cast<MGroupEvent*>(read.get()));
        else if (!ofGroupEvent && read->isA("MVirtualGroupEvent"))
            fzEvlExerciseVirtualGroup(*static_cast<MVirtualGroupEvent*>(read.get()));
        return 0;
    }
    if (kind == 3) {
        CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "MGroupEvent");
        if (read && read->isA("MGroupEvent")) fzEvlExerciseGroup(*static_cast<MGroupEvent*>(read.get()));
        return 0;
    }
    if (kind == 1 || kind == 2) {
        const char* className = kind == 1 ? "MListNode" : "MPartEvent";
        CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, className);
        if (!read) return 0;
        if (kind == 1 && read->isA("MListNode"))
            fzEvlExerciseNode(*static_cast<MListNode*>(read.get()));
        else
            fzEvlWriteAgain(*read);
        return 0;
    }
    CmRef<MEventList> list(new MEventList);
    list->setOwnership(kCmOwning);
    {
        FBinaryObjectArchive archive(source, false);
        list->readBinary(archive);
    }
    fzEvlExercise(*list);
    return 0;
}
