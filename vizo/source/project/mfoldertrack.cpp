#include "vizo/source/project/mfoldertrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcandidatelist.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpostcommands.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mtransfer.h"

CmClassRecord MFolderTrack::classRecord(
    "MFolderTrack", &MTrackEvent::classRecord, []() -> CmObject* { return new MFolderTrack; },
    static_cast<std::uint16_t>(sizeof(MFolderTrack)), MTrackEvent::kClassVersion);
CmClassRecord MFolderDataTrack::classRecord(
    "MFolderDataTrack", &MTrackEvent::classRecord, []() -> CmObject* { return new MFolderDataTrack; },
    static_cast<std::uint16_t>(sizeof(MFolderDataTrack)), MTrackEvent::kClassVersion);
CM_DEFINE_CLASS(MFolderDataEvent, MEvent);
CM_DEFINE_CLASS(MFolderRange, CmObject);
CM_DEFINE_CLASS(MFolderMapChache, CmObject);

namespace {

constexpr const char* kFldMsgUpdateState = "UpdateState";
constexpr const char* kFldMsgSelectNone = "Select None";
constexpr const char* kFldMsgFindObjects = "Find Objects";
constexpr const char* kFldArgToFind = "To Find";
constexpr const char* kFldArgResult = "Result";
constexpr const char* kFldArgExpandOnFind = "Expand On Find";
// setEventTime flag: no follow-up commands.
constexpr std::uint32_t kFldTimeNoFollowUp = 0x10;
// A 'Selc' range matches a folder part within this much at both ends.
constexpr double kFldSelectTolerance = 1e-4;

TranslatableText gFldFolderText{"Folder"};

// Not stored, not copied: what only this session knows.
constexpr std::uint16_t kFldTransient = MEvent::kOptionNotStored | MEvent::kOptionNotCopied;

Krelthorn::FUnknown* fldReceiver(CmObject* object) { return static_cast<Krelthorn::FUnknown*>(object); }

// The tracks of a list, in order, up to the first child that is no track.
std::vector<MEvent*> fldChildTracks(MDataNode* list) {
    std::vector<MEvent*> tracks;
    if (!list) return tracks;
    CmRef<MAccessor> reader(list->createAccessor(MAccessor::kRead));
    if (!reader) return tracks;
    reader->first();
    while (MEvent* child = reader->next()) {
        if (!child->isTrack()) break;
        tracks.push_back(child);
    }
    return tracks;
}

// Every track inside the list, depth first, bounded against lists a broken file makes
// hold themselves.
void fldCollectTracks(MDataNode* list, CmContainer& into, std::int32_t depth) {
    if (!list || depth > MDataNode::kMaxUseDepth) return;
    for (MEvent* track : fldChildTracks(list)) {
        into.add(track);
        MDataNode* node = track->getNode();
        if (node && node->isA("MTrackList")) fldCollectTracks(node, into, depth + 1);
    }
}

// Accepts the one object it looks for.
class FldObjectFilter : public MEventFilter {
public:
    explicit FldObjectFilter(CmObject* wanted) noexcept : object(wanted) {}
    bool accept(MEvent* event) override { return static_cast<CmObject*>(event) == object; }

private:
    CmObject* object;
};

// The member events' key: the wrapping sum of their addresses.
std::int64_t fldKeyOf(const MContextCandidateList& members) {
    std::uint64_t sum = 0;
    for (std::int32_t g = 0; g < members.groupCount(); ++g) {
        for (std::int32_t i = 0; i < members.countAt(g); ++i)
            sum += static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(members.candidateAt(g, i)));
    }
    return static_cast<std::int64_t>(sum);
}

// More muted members than unmuted ones.
bool fldMajorityMuted(const MContextCandidateList& members) {
    std::int32_t muted = 0;
    std::int32_t open = 0;
    for (std::int32_t g = 0; g < members.groupCount(); ++g) {
        for (std::int32_t i = 0; i < members.countAt(g); ++i) {
            MEvent* member = members.candidateAt(g, i);
            if (!member) continue;
            if (member->isMutedFlag())
                ++muted;
            else
                ++open;
        }
    }
    return muted > open;
}

// The track of a member group's context.
MEvent* fldGroupTrack(MContext* context) {
    if (!context) return nullptr;
    return context->getTrack() ? context->getTrack() : context->getEvent();
}

// The folder a folder strategy call works on: the context's folder track, or the folder
// of its folder data track; with a context whose event is that folder.
struct FldFolderTarget {
    MFolderTrack* folder = nullptr;
    CmRef<MContext> context;
    bool throughDataTrack = false;
};

FldFolderTarget fldResolveFolder(MContext* context) {
    FldFolderTarget target;
    if (!context) return target;
    MEvent* event = context->getEvent();
    if (event && event->isA("MFolderDataTrack")) {
        auto* data = static_cast<MFolderDataTrack*>(event);
        target.folder = data->getFolderTrack();
        target.throughDataTrack = true;
        if (MEditContext* folderContext = data->getFolderContext())
            target.context = CmRef<MContext>::share(folderContext);
    } else if (event && event->isA("MFolderTrack")) {
        target.folder = static_cast<MFolderTrack*>(event);
        target.context = CmRef<MContext>::share(context);
    }
    if (target.folder && !target.context) {
        MContext top(target.folder->getRoot(), target.folder->getContainerNode());
        target.context = CmRef<MContext>(new MContext(top, target.folder));
    }
    if (!target.folder) target.context.reset();
    return target;
}

// A copy of the track without its content (the caller's reference): the kind's empty
// copy, else a full copy emptied again (a track that owns a node has no empty copy of
// the event kind); none when neither can be made.
MTrackEvent* fldEmptyCopyOf(MTrackEvent& track) {
    MEvent* copied = track.copy(1);
    if (!copied) {
        copied = track.copy(0);
        MDataNode* node = copied ? copied->getNode() : nullptr;
        if (node && !node->isA("MTrackList")) {
            // Not in a project yet: nobody else can reach the copy's node.
            CmRef<MAccessor> writer(node->createAccessor(MAccessor::kUnlocked));
            if (writer) writer->removeAll();
        }
    }
    if (copied && !copied->isA("MTrackEvent")) {
        copied->releaseCount();
        return nullptr;
    }
    return static_cast<MTrackEvent*>(copied);
}

// Releases an accessor a range edit was given and does not use.
void fldDropAccessor(MAccessor* accessor) {
    if (accessor) accessor->releaseCount();
}

}  // namespace

// --- MFolderTrack ---

MFolderTrack::MFolderTrack() { setTrackFlagBits(kTrackExpanded, true); }

MFolderTrack::MFolderTrack(MRoot* root, const char* name)
    : MTrackEvent(CmRef<MDataNode>(new MTrackList(name)).get(), CmRef<MTrack>(new MTrack).get()) {
    setTrackFlagBits(kTrackExpanded, true);
    if (root) {
        if (MTrack* record = getTrackRecord()) record->setRoot(root);
    }
}

MFolderTrack::~MFolderTrack() {
    if (soloRegistered) {
        if (PSoloHandlerList* list = PSoloHandlerList::get()) list->removeHandler(this);
    }
}

MTrackList* MFolderTrack::getTrackList() const {
    MDataNode* node = getNode();
    return node && node->isA("MTrackList") ? static_cast<MTrackList*>(node) : nullptr;
}

MFolderDataTrack* MFolderTrack::getDataTrack() const {
    CmObject* data = getObjectAttributeById(kDataId, "MFolderDataTrack");
    return data ? static_cast<MFolderDataTrack*>(data) : nullptr;
}

void MFolderTrack::setExpanded(bool expanded, bool quiet) {
    if (isExpanded() == expanded) return;
    setTrackFlagBits(kTrackExpanded, expanded);
    if (quiet) return;
    if (MDataNode* node = getNode()) {
        node->addChangeFlags(kChangeExpanded);
        node->changed();
    }
    if (expanded) return;
    CmArray inside(0, 10);
    inside.setOwnership(kCmSharing);
    fldCollectTracks(getNode(), inside, 0);
    for (std::int32_t i = 0; i < inside.getCount(); ++i) {
        auto* track = static_cast<MEvent*>(inside.at(i));
        if (track->isSelectedFlag()) track->setSelected(false);
    }
    // The track list view would be told to refresh its rows; it does not exist yet.
}

void MFolderTrack::update(CmObject* changedObject, std::int32_t message) {
    if (changedObject) {
        MRoot* root = getRoot();
        const bool tempo = root && root->getTempoTrack() &&
                           changedObject == static_cast<CmObject*>(root->getTempoTrack());
        if (changedObject == getNode() || tempo) {
            if (MFolderDataTrack* data = getDataTrack()) {
                CmRef<MFolderDataTrack> kept = CmRef<MFolderDataTrack>::share(data);
                data->update(changedObject, message);
            }
        }
    }
    MTrackEvent::update(changedObject, message);
}

bool MFolderTrack::writeBinary(FBinaryArchive& archive) {
    setIntIdAttribute(kExpandedId, isExpanded() ? 1 : 0);
    setIntIdAttribute(kSoloId, static_cast<Krelthorn::int64>(getSoloState() & ~PSoloHandler::kMuted));
    const bool written = MTrackEvent::writeBinary(archive);
    removeAttributeById(kExpandedId);
    removeAttributeById(kSoloId);
    return written;
}

bool MFolderTrack::readBinary(FBinaryArchive& archive) {
    const bool read = MTrackEvent::readBinary(archive);
    Krelthorn::int64 value = 0;
    // A file without the member was written before folders could collapse.
    setTrackFlagBits(kTrackExpanded, !getIntAttributeById(kExpandedId, value) || value >= 1);
    if (getIntAttributeById(kSoloId, value)) setSoloState(static_cast<std::uint32_t>(value));
    removeAttributeById(kExpandedId);
    removeAttributeById(kSoloId);
    return read;
}

bool MFolderTrack::storeAttributes(FAttributes& attributes) {
    const bool stored = MTrackEvent::storeAttributes(attributes);
    attributes.setInt("Expanded", isExpanded() ? 1 : 0);
    attributes.setInt("Solo", static_cast<Krelthorn::int64>(getSoloState() & ~PSoloHandler::kMuted));
    return stored;
}

bool MFolderTrack::restoreAttributes(FAttributes& attributes) {
    const bool restored = MTrackEvent::restoreAttributes(attributes);
    Krelthorn::int64 value = 0;
    setTrackFlagBits(kTrackExpanded, attributes.getInt64("Expanded", value) && value >= 1);
    if (attributes.getInt64("Solo", value)) setSoloState(static_cast<std::uint32_t>(value));
    return restored;
}

std::int32_t MFolderTrack::handleMessage(FMessage* message) {
    if (!message) return MTrackEvent::handleMessage(message);
    if (message->hasName(kFldMsgUpdateState)) {
        for (MEvent* child : fldChildTracks(getNode())) child->handleMessage(message);
        return 1;
    }
    if (message->hasName(kFldMsgSelectNone)) {
        for (MEvent* child : fldChildTracks(getNode())) {
            if (child->handleMessage(message) == 1) continue;
            MDataNode* node = child->getNode();
            const std::int32_t count = node ? node->getEventCount() : 0;
            for (std::int32_t i = 0; i < count; ++i) {
                if (MEvent* event = node->getEvent(i)) event->setSelected(false);
            }
        }
        return 1;
    }
    if (message->hasName(kFldMsgFindObjects)) {
        CmObject* toFind = message->getObject(kFldArgToFind);
        CmObject* result = message->getObject(kFldArgResult);
        if (!toFind || !result || !toFind->isA("CmContainer") || !result->isA("CmContainer"))
            return 1;
        auto* wanted = static_cast<CmContainer*>(toFind);
        auto* found = static_cast<CmContainer*>(result);
        const bool expandOnFind = message->getInt(kFldArgExpandOnFind) > 0;
        auto expandWhenGrown = [&](std::int32_t before) {
            if (expandOnFind && !isExpanded() && found->getCount() > before) setExpanded(true, false);
        };
        for (MEvent* child : fldChildTracks(getNode())) {
            const std::int32_t before = found->getCount();
            if (child->handleMessage(message) == 1) {
                expandWhenGrown(before);
                continue;
            }
            MDataNode* node = child->getNode();
            const std::int32_t count = node ? node->getEventCount() : 0;
            for (std::int32_t i = 0; i < count; ++i) {
                MEvent* event = node->getEvent(i);
                if (!event) continue;
                for (std::unique_ptr<CmIterator> it = wanted->newIterator(); !it->isDone(); it->next()) {
                    FldObjectFilter filter(it->current());
                    if (MEvent::findEvent(event, &filter, true)) {
                        found->add(event);
                        break;
                    }
                }
            }
            expandWhenGrown(before);
        }
        return 1;
    }
    return MTrackEvent::handleMessage(message);
}

MEvent* MFolderTrack::copy(Krelthorn::int32 mode) {
    if (mode == 2) return nullptr;
    MTrack* record = getTrackRecord();
    CmRef<MFolderTrack> duplicate(
        new MFolderTrack(record ? record->getRoot() : getRoot(), mode == 0 ? getName() : nullptr));
    if (MDataNode* node = getNode()) {
        if (MDataNode* copied = duplicate->getNode()) copied->setDomain(node->getDomain());
    }
    // The attribute list as the event copy takes it: what may not be copied stays behind.
    if (const CmOrderedArray* source = getAttributeList()) {
        for (Krelthorn::int32 i = 0; i < source->getCount(); ++i) {
            auto* cell = static_cast<const FIntIDAttribute*>(source->at(i));
            if (!cell || (cell->getFlags() & FAttributeValue::kMarker2) != 0) continue;
            auto* copied = new FIntIDAttribute(*cell);
            if (!duplicate->makeAttributeList().add(copied)) copied->releaseCount();
        }
    }
    if (mode != 0) return duplicate.detach();
    duplicate->setExpanded(isExpanded(), true);
    MTrackList* target = duplicate->getTrackList();
    for (MEvent* child : fldChildTracks(getNode())) {
        MEvent* copied = child->copy(0);
        if (!copied) continue;
        if (!target || !target->addEvent(copied)) copied->releaseCount();
    }
    return duplicate.detach();
}

bool MFolderTrack::activate() {
    if (!soloRegistered) {
        if (PSoloHandlerList* list = PSoloHandlerList::get()) {
            list->addHandler(this);
            soloRegistered = true;
        }
    }
    // The folder's tracks come up with their folder, before its own record.
    if (MTrackList* list = getTrackList()) list->activateAll();
    return MTrackEvent::activate();
}

bool MFolderTrack::deactivate() {
    if (soloRegistered) {
        if (PSoloHandlerList* list = PSoloHandlerList::get()) list->removeHandler(this);
        soloRegistered = false;
    }
    const bool done = MTrackEvent::deactivate();
    if (MTrackList* list = getTrackList()) list->deactivateAll();
    return done;
}

void MFolderTrack::setSelected(bool on) {
    if (MFolderDataTrack* data = getDataTrack()) data->setSelected(on);
    MTrackEvent::setSelected(on);
}

void MFolderTrack::setTimeDomain(const TTimeDomain& domain) {
    MTrackEvent::setTimeDomain(domain);
    for (MEvent* child : fldChildTracks(getNode())) child->setTimeDomain(domain);
}

bool MFolderTrack::convertTimeDomain(MContext* /*context*/, MMacroCommand* /*macro*/,
                                     const TTimeDomain& /*domain*/, CmContainer* /*visited*/) {
    // A folder has no times of its own; its tracks convert themselves.
    return true;
}

MEditMethods* MFolderTrack::getEditMethods() const { return MFolderEditMethods::get(); }

bool MFolderTrack::isModifiable() const {
    if (!MTrackEvent::isModifiable()) return false;
    for (MEvent* child : fldChildTracks(getNode())) {
        if (child->isA("MTrackEvent") && !static_cast<MTrackEvent*>(child)->isModifiable()) return false;
    }
    return true;
}

bool MFolderTrack::canCopyTrack() const {
    if (!MTrackEvent::canCopyTrack()) return false;
    for (MEvent* child : fldChildTracks(getNode())) {
        if (child->isA("MTrackEvent") && !static_cast<MTrackEvent*>(child)->canCopyTrack()) return false;
    }
    return true;
}

bool MFolderTrack::isKind(const char* kind) {
    if (mEventKindIs(kind, "folder")) return true;
    return MTrackEvent::isKind(kind);
}

void MFolderTrack::soloStateChanged() { deferUpdate(); }

void MFolderTrack::muteStateChanged() { deferUpdate(); }

// --- MFolderDataTrack ---

MFolderDataTrack::MFolderDataTrack() = default;

MFolderDataTrack::MFolderDataTrack(MEditContext* context)
    : MTrackEvent(CmRef<MDataNode>(new MListNode(context && context->getContextEvent() ? context->getContextEvent()->getName()
                                                                                 : nullptr,
                                                 true))
                      .get(),
                  CmRef<MTrack>(new MTrack).get()),
      folderContext(context) {
    if (folderContext) folderContext->addRefCount();
    MFolderTrack* folder = getFolderTrack();
    if (!folder) return;
    folder->setObjectAttributeById(MFolderTrack::kDataId, this, 0, kFldTransient);
    setStart(folder->MTrackEvent::getStart());
    setLength(folder->MTrackEvent::getLength());
    MRoot* root = folderContext->getRoot();
    if (!root) root = folder->getRoot();
    setRoot(root);
    rebuild(true);
    if (root) setContainerNode(root->getNode());
    if (folder->isSelectedFlag()) MTrackEvent::setSelected(true);
}

MFolderDataTrack::~MFolderDataTrack() {
    leaveRecordClients();
    if (FMessenger* messenger = gMessenger) messenger->cancel(fldReceiver(this));
    // The node may outlive this track (a change queue still holds it): its parts must
    // not name a data track that is gone.
    if (MDataNode* own = getNode()) {
        for (std::int32_t i = 0; i < own->getEventCount(); ++i) {
            MEvent* event = own->getEvent(i);
            if (event && event->isA("MFolderDataEvent")) static_cast<MFolderDataEvent*>(event)->setDataTrack(nullptr);
        }
    }
    if (MFolderTrack* folder = getFolderTrack()) {
        if (folder->getDataTrack() == this) folder->removeAttributeById(MFolderTrack::kDataId);
    }
    if (MEditContext* held = folderContext) {
        folderContext = nullptr;
        held->releaseCount();
    }
}

MFolderTrack* MFolderDataTrack::getFolderTrack() const {
    MEvent* event = folderContext ? folderContext->getContextEvent() : nullptr;
    return event && event->isA("MFolderTrack") ? static_cast<MFolderTrack*>(event) : nullptr;
}

const char* MFolderDataTrack::getName() {
    MFolderTrack* folder = getFolderTrack();
    return folder ? folder->getName() : MTrackEvent::getName();
}

bool MFolderDataTrack::isLocked() const {
    MFolderTrack* folder = getFolderTrack();
    return folder ? folder->isLocked() : MTrackEvent::isLocked();
}

MEditMethods* MFolderDataTrack::getEditMethods() const { return MFolderEditMethods::get(); }

MTrackEvent* MFolderDataTrack::getParentFolder(bool outermost) {
    MFolderTrack* folder = getFolderTrack();
    return folder ? folder->getParentFolder(outermost) : nullptr;
}

void MFolderDataTrack::stopRecording(const TTime& /*time*/) {
    // Any thread: only the flag and a posted message; the UI thread does the rest.
    recordEnded.store(true, std::memory_order_release);
    if (FMessenger* messenger = gMessenger)
        messenger->post(fldReceiver(this), new FMessage(kMsgRebuild), true);
}

void MFolderDataTrack::leaveRecordClients() {
    if (!recordClient) return;
    recordClient = false;
    if (TGTransport* transport = TGTransport::get()) transport->removeRecordClient(this);
}

std::int32_t MFolderDataTrack::handleMessage(FMessage* message) {
    if (!message) return 0;
    if (message->hasName(kMsgRebuild)) {
        if (recordEnded.exchange(false, std::memory_order_acq_rel)) {
            setFlagBits(kTemporary, false);
            leaveRecordClients();
        }
        rebuild(true);
        return 1;
    }
    if (message->hasName(kFldMsgSelectNone) || message->hasName(kFldMsgFindObjects)) {
        MFolderTrack* folder = getFolderTrack();
        return folder ? folder->handleMessage(message) : 0;
    }
    return 0;
}

void MFolderDataTrack::update(CmObject* changedObject, std::int32_t message) {
    MFolderTrack* folder = getFolderTrack();
    MRoot* root = getRoot();
    if (folder && changedObject && root) {
        if (root->getTempoTrack() && changedObject == static_cast<CmObject*>(root->getTempoTrack())) {
            if ((getTrackFlags() & kTrackMusical) != 0) rebuild(true);
            return;
        }
        MDataNode* list = folder->getNode();
        if (changedObject == list) {
            if ((root->getRootFlags() & MRoot::kRootManipulating) != 0) return;
            MDataNode* own = getNode();
            if (list->hasExtent() && list->getUseCount() > 0 &&
                (list->getChangeFlags() & MDataNode::kChangeTrackEvent) != 0) {
                rebuild(!(own && own->getChangeFlags() == kChangeMuteOnly));
            } else if ((list->getChangeFlags() & MDataNode::kChangeName) != 0 && own) {
                own->extendExtent(0.0, getLength(), false);
            }
            return;
        }
    }
    MTrackEvent::update(changedObject, message);
}

void MFolderDataTrack::collectTracks(CmContainer& container) const {
    MFolderTrack* folder = getFolderTrack();
    if (folder) fldCollectTracks(folder->getNode(), container, 0);
}

namespace {

using FldRanges = std::vector<CmRef<MFolderRange>>;

// Whether an event [s, e] joins the range [rs, re]: they overlap, and either one lies
// inside the other or the overlap is longer than the distance between their starts or
// between their ends.
bool fldJoins(double rs, double re, double s, double e) {
    if (!(s <= re && rs <= e)) return false;
    const double overlap = std::min(re, e) - std::max(rs, s);
    if (overlap <= 0.0) return false;
    const bool inside = (s >= rs && e <= re) || (rs >= s && re <= e);
    return inside || overlap > std::fabs(rs - s) || overlap > std::fabs(re - e);
}

void fldMerge(FldRanges& ranges, MEvent* event, MEditContext* context, double s, double e) {
    std::vector<std::size_t> joined;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (fldJoins(ranges[i]->start, ranges[i]->end, s, e)) joined.push_back(i);
    }
    if (joined.empty()) {
        auto* members = new MContextCandidateList(MContextCandidateList::kHoldsContexts);
        members->add(event, context);
        ranges.push_back(CmRef<MFolderRange>(new MFolderRange(s, e, members)));
        return;
    }
    MFolderRange& first = *ranges[joined.front()];
    first.start = std::min(first.start, s);
    first.end = std::max(first.end, e);
    first.getMembers()->add(event, context);
    for (std::size_t k = joined.size(); k-- > 1;) {
        MFolderRange& other = *ranges[joined[k]];
        first.start = std::min(first.start, other.start);
        first.end = std::max(first.end, other.end);
        first.getMembers()->takeAll(*other.getMembers());
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(joined[k]));
    }
}

// Whether the context's track keeps its times in musical time.
bool fldIsMusical(MContext* context) {
    MEvent* track = context->getEvent();
    if (track && track->isA("MFolderTrack")) {
        MFolderDataTrack* data = static_cast<MFolderTrack*>(track)->getDataTrack();
        if (data && (data->getTrackFlags() & MFolderDataTrack::kTrackMusical) != 0) return true;
    }
    return context->getDomain().getType() == 0;
}

}  // namespace

// The events of the context's node into the clusters; false as soon as a temporary event
// makes the data track wait for the end of recording.
static bool fldCollectRanges(MEditContext* context, FldRanges& ranges, bool& musical,
                             std::int32_t depth) {
    MDataNode* node = context->getNode();
    if (!node || depth > MDataNode::kMaxUseDepth) return true;
    std::vector<CmRef<MEditContext>> nested;
    {
        CmRef<MAccessor> reader(node->createAccessor(MAccessor::kRead));
        if (!reader) return true;
        reader->first();
        while (MEvent* child = reader->next()) {
            if (child->isTrack()) {
                nested.push_back(CmRef<MEditContext>(new MEditContext(context, child)));
                continue;
            }
            if (child->isTemporary()) return false;
            if (child->isPointEvent()) continue;
            fldMerge(ranges, child, context, context->eventStart(child), context->eventEnd(child));
        }
    }
    for (const CmRef<MEditContext>& track : nested) {
        if (fldIsMusical(track.get())) musical = true;
        if (!fldCollectRanges(track.get(), ranges, musical, depth + 1)) return false;
    }
    return true;
}

void MFolderDataTrack::rebuild(bool full) {
    MFolderTrack* folder = getFolderTrack();
    MDataNode* own = getNode();
    if (!folder || !own) return;
    if (!full) {
        for (std::int32_t i = 0; i < own->getEventCount(); ++i) {
            MEvent* event = own->getEvent(i);
            if (!event || !event->isA("MFolderDataEvent")) continue;
            auto* part = static_cast<MFolderDataEvent*>(event);
            MContextCandidateList* members = part->getMemberList();
            if (!members) continue;
            part->MEvent::setMuted(fldMajorityMuted(*members));
            own->extendExtent(part->getStart(), part->getStart() + part->getLength(), false);
        }
        own->clearChangeFlags(kChangeMuteOnly);
        own->changed();
        return;
    }
    if (isTemporary()) return;

    setTrackFlagBits(kTrackMusical, false);
    FldRanges ranges;
    bool musical = false;
    bool temporary = false;
    for (MEvent* track : fldChildTracks(folder->getNode())) {
        CmRef<MEditContext> context(new MEditContext(folderContext, track));
        if (fldIsMusical(context.get())) musical = true;
        if (!fldCollectRanges(context.get(), ranges, musical, 0)) {
            temporary = true;
            break;
        }
    }
    setTrackFlagBits(kTrackMusical, musical);

    if (temporary) {
        // The parts of the last rebuild stay until the recording ends.
        setFlagBits(kTemporary, true);
        if (!recordClient) {
            if (TGTransport* transport = TGTransport::get()) {
                transport->addRecordClient(this);
                recordClient = true;
            }
        }
        return;
    }

    std::vector<std::int64_t> selectedKeys;
    CmRef<CmObject> pasted = CmRef<CmObject>::share(getObjectAttributeById(kPastedRangeId, "MRange"));
    removeAttributeById(kPastedRangeId);
    const auto* pastedRange = static_cast<const MRange*>(pasted.get());
    CmRef<MAccessor> writer(own->createAccessor(MAccessor::kWrite));
    if (!writer) return;
    writer->first();
    while (MEvent* event = writer->next()) {
        if (event->isSelectedFlag() && event->isA("MFolderDataEvent"))
            selectedKeys.push_back(static_cast<MFolderDataEvent*>(event)->getKey());
    }
    writer->removeAll();
    for (const CmRef<MFolderRange>& range : ranges) {
        CmRef<MFolderDataEvent> part(new MFolderDataEvent);
        part->setDataTrack(this);
        part->setStart(range->start);
        part->setLength(range->end - range->start);
        MContextCandidateList* members = range->takeMembers();
        part->setKey(fldKeyOf(*members));
        if (fldMajorityMuted(*members)) part->MEvent::setMuted(true);
        part->setMemberList(members);
        const bool pastedHere = pastedRange &&
                                std::fabs(pastedRange->start - range->start) <= kFldSelectTolerance &&
                                std::fabs(pastedRange->end - range->end) <= kFldSelectTolerance;
        if (pastedHere || std::find(selectedKeys.begin(), selectedKeys.end(), part->getKey()) !=
                              selectedKeys.end())
            part->MEvent::setSelected(true);
        if (writer->add(part.get())) (void)part.detach();
    }
}

MContextCandidateList* MFolderDataTrack::getMembers(MContext* context, MEvent* event) {
    MEvent* track = context ? context->getEvent() : nullptr;
    if (!track || !track->isA("MFolderDataTrack")) return nullptr;
    return static_cast<MFolderDataTrack*>(track)->membersOf(event);
}

namespace {

// The members of [start, end]: every non-point event of the tracks below the context
// that lies wholly inside, with its track's context.
void fldGatherMembers(MEditContext* context, double start, double end, MContextCandidateList& into,
                      std::int32_t depth) {
    MDataNode* node = context->getNode();
    if (!node || depth > MDataNode::kMaxUseDepth) return;
    std::vector<CmRef<MEditContext>> nested;
    {
        CmRef<MAccessor> reader(node->createAccessor(MAccessor::kRead));
        if (!reader) return;
        reader->first();
        while (MEvent* child = reader->next()) {
            if (child->isTrack()) {
                nested.push_back(CmRef<MEditContext>(new MEditContext(context, child)));
                continue;
            }
            if (child->isPointEvent()) continue;
            const double s = context->eventStart(child);
            const double e = context->eventEnd(child);
            if (s >= start && s < end && e > start && e <= end) into.add(child, context);
        }
    }
    for (const CmRef<MEditContext>& track : nested) fldGatherMembers(track.get(), start, end, into, depth + 1);
}

}  // namespace

MContextCandidateList* MFolderDataTrack::membersOf(MEvent* folderEvent) {
    if (!folderEvent || !folderEvent->isA("MFolderDataEvent")) return nullptr;
    auto* part = static_cast<MFolderDataEvent*>(folderEvent);
    if (MContextCandidateList* members = part->getMemberList()) return members;
    MFolderTrack* folder = getFolderTrack();
    if (!folder) return nullptr;
    auto* members = new MContextCandidateList(MContextCandidateList::kHoldsContexts);
    const double start = part->getStart();
    const double end = start + part->getLength();
    for (MEvent* track : fldChildTracks(folder->getNode())) {
        CmRef<MEditContext> context(new MEditContext(folderContext, track));
        fldGatherMembers(context.get(), start, end, *members, 0);
    }
    part->setMemberList(members);
    return members;
}

MTransferTrack* MFolderDataTrack::copyParts(MContext* context, const CmContainer& folderEvents,
                                            std::int32_t mode, MTransferGroupMap* groupMap) {
    CmRef<MTransferTrack> result;
    double firstStart = 0.0;
    for (std::unique_ptr<CmIterator> it = folderEvents.newIterator(); !it->isDone(); it->next()) {
        CmObject* object = it->current();
        if (!object || !object->isA("MFolderDataEvent")) continue;
        auto* part = static_cast<MFolderDataEvent*>(object);
        const double start = context ? context->eventStart(part) : part->getStart();
        const double length = context ? context->eventLength(part) : part->getLength();
        CmRef<MTransferTrack> copied(MFolderEditMethods::get()->copyRange(
            context, start, length, MEditMethods::kCopyWhollyInside, mode, groupMap));
        if (!copied) continue;
        if (!result) {
            result = copied;
            firstStart = start;
            continue;
        }
        const double musicalDelta =
            context ? context->secondsToPpq(start) - context->secondsToPpq(firstStart) : 0.0;
        copied->shift(start - firstStart, musicalDelta);
        result->merge(copied.get());
    }
    return result.detach();
}

MEditContext* MFolderDataTrack::mapTrackPath(MEditContext* targetContext, MTrackEvent* sourceTrack,
                                             MCommandPreparer* preparer, CmContainer& cache) {
    if (!targetContext || !sourceTrack || !preparer) return nullptr;
    // The path from the folder being moved (the outermost one) down to the source track.
    std::vector<std::int32_t> path;
    std::vector<MEvent*> levels;  // the source's track at each level, top first
    MTrackEvent* outermost = sourceTrack->getParentFolder(true);
    MEvent* current = sourceTrack;
    for (std::int32_t guard = 0; current && guard < MDataNode::kMaxUseDepth; ++guard) {
        MDataNode* holder = current->getContainerNode();
        if (!holder) return nullptr;
        CmRef<MAccessor> reader(holder->createAccessor(MAccessor::kRead));
        if (!reader) return nullptr;
        path.insert(path.begin(), reader->indexOf(current));
        levels.insert(levels.begin(), current);
        MEvent* owner = holder->getPrimaryReferrer();
        if (!owner || owner == outermost || !owner->isTrack()) break;
        current = owner;
    }

    CmRef<MEditContext> levelContext = CmRef<MEditContext>::share(targetContext);
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        MEvent* parent = levelContext->getContextEvent();
        MDataNode* list = levelContext->getNode();
        if (!parent || !list || !list->isA("MTrackList")) return nullptr;
        const std::int32_t index = path[depth];
        const auto depthValue = static_cast<std::int32_t>(depth);

        MFolderMapChache* cached = nullptr;
        for (std::unique_ptr<CmIterator> it = cache.newIterator(); !it->isDone(); it->next()) {
            CmObject* entry = it->current();
            if (!entry || !entry->isA("MFolderMapChache")) continue;
            auto* candidate = static_cast<MFolderMapChache*>(entry);
            if (candidate->parent == parent && candidate->depth == depthValue && candidate->index == index) {
                cached = candidate;
                break;
            }
        }
        if (cached && cached->getContext()) {
            levelContext = CmRef<MEditContext>::share(cached->getContext());
            continue;
        }

        const bool last = depth + 1 == path.size();
        MEvent* source = levels[depth];
        MEvent* child = nullptr;
        {
            CmRef<MAccessor> reader(list->createAccessor(MAccessor::kRead));
            if (!reader) return nullptr;
            child = index >= 0 ? reader->at(index) : nullptr;
        }
        const bool fits = child && child->isTrack() &&
                          (last ? cmNameEquals(child->getClassName(), source->getClassName())
                                : child->isA("MFolderTrack"));
        if (!fits) {
            CmRef<MTrackEvent> made;
            if (last) {
                made = CmRef<MTrackEvent>(fldEmptyCopyOf(*sourceTrack));
                if (made) made->setName(sourceTrack->getName());
            } else {
                const char* name = source->getName();
                made = CmRef<MTrackEvent>(new MFolderTrack(levelContext->getRoot(),
                                                           name && *name ? name : gFldFolderText.text()));
            }
            if (!made) return nullptr;
            CmRef<MTrackEvent> kept = made;  // the command takes over one reference
            preparer->insertTrack(made.detach(), list, index, false);
            child = kept.get();
        }
        levelContext = CmRef<MEditContext>(new MEditContext(levelContext.get(), child));
        if (!fits) {
            auto* entry = new MFolderMapChache(parent, depthValue, index, levelContext.get());
            if (!cache.add(entry)) entry->releaseCount();
        }
    }
    return levelContext.detach();
}

// --- MFolderDataEvent ---

MFolderDataEvent::MFolderDataEvent(const MFolderDataEvent& other)
    : MEvent(other), key(other.key), start(other.start), length(other.length) {}

MFolderDataTrack* MFolderDataEvent::getDataTrack() const {
    CmObject* data = getObjectAttributeById(kParentId, "MFolderDataTrack");
    return data ? static_cast<MFolderDataTrack*>(data) : nullptr;
}

MContextCandidateList* MFolderDataEvent::getMemberList() const {
    CmObject* members = getObjectAttributeById(kMembersId, "MContextCandidateList");
    return members ? static_cast<MContextCandidateList*>(members) : nullptr;
}

void MFolderDataEvent::setMemberList(MContextCandidateList* members) {
    if (!members) {
        removeAttributeById(kMembersId);
        return;
    }
    if (!setObjectAttributeById(kMembersId, members, 1, kFldTransient)) members->releaseCount();
}

void MFolderDataEvent::setDataTrack(MFolderDataTrack* track) {
    setObjectAttributeById(kParentId, track, 0, kFldTransient);
}

bool MFolderDataEvent::isEditable() const {
    MFolderDataTrack* data = getDataTrack();
    return !data || !data->isTemporary();
}

const char* MFolderDataEvent::getName() {
    MFolderDataTrack* data = getDataTrack();
    MFolderTrack* folder = data ? data->getFolderTrack() : nullptr;
    if (!folder) return "Folder";
    return folder->getName();
}

// --- MFolderRange / MFolderMapChache ---

MFolderRange::MFolderRange(double rangeStart, double rangeEnd, MContextCandidateList* memberList) noexcept
    : start(rangeStart), end(rangeEnd), members(memberList) {}

MFolderRange::MFolderRange(const MFolderRange& other)
    : CmObject(other), start(other.start), end(other.end), members(other.members) {
    if (members) members->addRefCount();
}

MFolderRange::~MFolderRange() {
    if (members) members->releaseCount();
}

MContextCandidateList* MFolderRange::takeMembers() noexcept {
    MContextCandidateList* taken = members;
    members = nullptr;
    return taken;
}

MFolderMapChache::MFolderMapChache(MEvent* levelParent, std::int32_t levelDepth, std::int32_t levelIndex,
                                   MEditContext* levelContext)
    : parent(levelParent), depth(levelDepth), index(levelIndex), context(levelContext) {
    if (context) context->addRefCount();
}

MFolderMapChache::MFolderMapChache(const MFolderMapChache& other)
    : CmObject(other), parent(other.parent), depth(other.depth), index(other.index), context(other.context) {
    if (context) context->addRefCount();
}

MFolderMapChache::~MFolderMapChache() {
    if (context) context->releaseCount();
}

// --- MFolderEditMethods ---

MFolderEditMethods* MFolderEditMethods::get() {
    static MFolderEditMethods instance;
    return &instance;
}

bool MFolderEditMethods::acceptsEvent(MEvent* event, MContext* /*context*/) {
    return event && event->isA("MFolderDataEvent");
}

bool MFolderEditMethods::canMakeNodeUnique(MEvent* event) { return event && event->isA("MFolderDataEvent"); }

bool MFolderEditMethods::removeEvent(MCommandPreparer* preparer, MContext* context, MEvent* event) {
    if (!event || !event->isA("MFolderDataEvent") || !preparer) return false;
    MContextCandidateList* members = MFolderDataTrack::getMembers(context, event);
    if (!members) return true;
    for (std::int32_t g = 0; g < members->groupCount(); ++g) {
        MEditContext* groupContext = members->contextAt(g);
        MEvent* track = fldGroupTrack(groupContext);
        if (!track || track->isLocked()) continue;
        for (std::int32_t i = 0; i < members->countAt(g); ++i) {
            MEvent* member = members->candidateAt(g, i);
            if (member && preparer->removeEvent(member, groupContext, false, false)) member->setSelected(false);
        }
    }
    return true;
}

bool MFolderEditMethods::muteEvent(MCommandPreparer* preparer, MContext* context, MEvent* event, bool on) {
    if (!event || !event->isA("MFolderDataEvent")) return false;
    MContextCandidateList* members = MFolderDataTrack::getMembers(context, event);
    if (members) {
        for (std::int32_t g = 0; g < members->groupCount(); ++g) {
            MEditContext* groupContext = members->contextAt(g);
            MEvent* track = fldGroupTrack(groupContext);
            if (!track || track->isLocked()) continue;
            MEditMethods* strategy = track->getEditMethods();
            if (!strategy) continue;
            for (std::int32_t i = 0; i < members->countAt(g); ++i) {
                if (MEvent* member = members->candidateAt(g, i))
                    strategy->muteEvent(preparer, groupContext, member, on);
            }
        }
    }
    if (MFolderDataTrack* data = static_cast<MFolderDataEvent*>(event)->getDataTrack()) {
        if (MDataNode* node = data->getNode()) node->addChangeFlags(MFolderDataTrack::kChangeMuteOnly);
    }
    return true;
}

bool MFolderEditMethods::setEventTime(std::uint32_t flags, MEvent* event, MContext* context,
                                      MCommandPreparer* preparer, double position) {
    if (!event || !event->isA("MFolderDataEvent") || !context) return false;
    MContextCandidateList* members = MFolderDataTrack::getMembers(context, event);
    if (!members) return false;
    const bool atEnd = (flags & kTimeEnd) != 0;
    const double delta = position - (atEnd ? context->eventEnd(event) : context->eventStart(event));
    bool changed = false;
    for (std::int32_t g = 0; g < members->groupCount(); ++g) {
        MEditContext* groupContext = members->contextAt(g);
        MEvent* track = fldGroupTrack(groupContext);
        if (!track || track->isLocked()) continue;
        MEvent* chosen = nullptr;
        double chosenAt = 0.0;
        for (std::int32_t i = 0; i < members->countAt(g); ++i) {
            MEvent* member = members->candidateAt(g, i);
            if (!member || member->isSizeLocked() || member->isPointEvent()) continue;
            if ((flags & kTimeSize) == 0 && member->isPositionLocked()) continue;
            const double at = atEnd ? groupContext->eventEnd(member) : groupContext->eventStart(member);
            if (!chosen || (atEnd ? at > chosenAt : at < chosenAt)) {
                chosen = member;
                chosenAt = at;
            }
        }
        if (!chosen) continue;
        MEditMethods* strategy = track->getEditMethods();
        if (!strategy || !strategy->setEventTime(flags, chosen, groupContext, preparer, chosenAt + delta))
            continue;
        changed = true;
        // One follow-up per track cuts what the moved border now overlaps.
        if (preparer && (flags & kFldTimeNoFollowUp) == 0 && !chosen->refusesInterfaceEdits() &&
            strategy->deletesOverlaps())
            preparer->addPostCommand(new MRemoveOverlapsPostCommand(groupContext, chosen));
    }
    return changed;
}

bool MFolderEditMethods::insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                                    BarsOperation* barsOperation) {
    fldDropAccessor(accessor);
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder || target.folder->isExpanded() || !range) return false;
    const double start = range[1].start;
    MInsertTimeAction action(preparer, start, range[1].end - start, testOnly, nullptr, keepLocalDistance,
                             barsOperation);
    visitNode(target.folder->getNode(), target.context.get(), action);
    return action.getResult();
}

bool MFolderEditMethods::deleteTime(MCommandPreparer* preparer, MContext* context, double start,
                                    double length, bool testOnly, bool keepLocalDistance,
                                    MAccessor* accessor, BarsOperation* barsOperation) {
    fldDropAccessor(accessor);
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder || target.folder->isExpanded()) return false;
    MDeleteTimeAction action(preparer, start, length, testOnly, nullptr, keepLocalDistance, barsOperation);
    visitNode(target.folder->getNode(), target.context.get(), action);
    return action.getResult();
}

bool MFolderEditMethods::deleteRange(MCommandPreparer* preparer, MContext* context, double start,
                                     double length, bool testOnly, MAccessor* accessor,
                                     bool keepPositionLocked) {
    fldDropAccessor(accessor);
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder || target.folder->isExpanded()) return false;
    MDeleteRangeAction action(preparer, start, length, testOnly, nullptr, keepPositionLocked);
    visitNode(target.folder->getNode(), target.context.get(), action);
    return action.getResult();
}

bool MFolderEditMethods::splitRange(MCommandPreparer* preparer, MContext* context, double start,
                                    double length, bool testOnly, bool selectedOnly, MAccessor* accessor) {
    fldDropAccessor(accessor);
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder || !target.throughDataTrack || target.folder->isExpanded()) return false;
    MSplitRangeAction action(preparer, start, length, testOnly, nullptr, selectedOnly);
    visitNode(target.folder->getNode(), target.context.get(), action);
    return action.getResult();
}

bool MFolderEditMethods::cropToRange(MCommandPreparer* /*preparer*/, MContext* /*context*/, double /*start*/,
                                     double /*length*/, bool /*testOnly*/, MAccessor* accessor) {
    fldDropAccessor(accessor);
    return false;
}

bool MFolderEditMethods::glue(MCommandPreparer* preparer, const CmContainer& events, MContext* context) {
    // The members per track, in the order the tracks are met.
    std::vector<std::pair<MEditContext*, CmRef<CmArray>>> groups;
    for (std::unique_ptr<CmIterator> it = events.newIterator(); !it->isDone(); it->next()) {
        CmObject* object = it->current();
        if (!object || !object->isA("MFolderDataEvent")) continue;
        MContextCandidateList* members = MFolderDataTrack::getMembers(context, static_cast<MEvent*>(object));
        if (!members) continue;
        for (std::int32_t g = 0; g < members->groupCount(); ++g) {
            MEditContext* groupContext = members->contextAt(g);
            MEvent* track = fldGroupTrack(groupContext);
            if (!track) continue;
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& entry) {
                return fldGroupTrack(entry.first) == track;
            });
            if (found == groups.end()) {
                CmRef<CmArray> list(new CmArray(0, 10));
                list->setOwnership(kCmSharing);
                groups.emplace_back(groupContext, list);
                found = groups.end() - 1;
            }
            for (std::int32_t i = 0; i < members->countAt(g); ++i) {
                MEvent* member = members->candidateAt(g, i);
                if (member && (member->getFlags() & MEvent::kEditsLocked) == 0) found->second->add(member);
            }
        }
    }
    bool glued = false;
    for (auto& [groupContext, list] : groups) {
        if (MEditMethods::glue(preparer, *list, groupContext)) glued = true;
    }
    return glued;
}

MTransferTrack* MFolderEditMethods::copyRange(MContext* context, double start, double length,
                                              std::uint32_t flags, std::int32_t mode,
                                              MTransferGroupMap* groupMap) {
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder) return nullptr;
    CmRef<MTransferFolder> result(new MTransferFolder(target.context.get(), 0));
    bool any = false;
    std::int32_t index = 0;
    for (MEvent* child : fldChildTracks(target.folder->getNode())) {
        CmRef<MContext> childContext(new MContext(*target.context, child));
        MEditMethods* strategy = child->getEditMethods();
        MTransferTrack* transfer =
            strategy ? strategy->copyRange(childContext.get(), start, length, flags, mode, groupMap) : nullptr;
        if (transfer)
            any = true;
        else
            transfer = new MTransferTrack(childContext.get(), index, (flags & kCopyNoTemplate) == 0);
        transfer->setIndex(index++);
        if (!result->addChild(transfer)) transfer->releaseCount();
    }
    if (!any) return nullptr;
    return result.detach();
}

namespace {

// A new track for a transfer that found no target (the caller's reference); none when
// no kind can make one.
MTrackEvent* fldNewTrackFor(MTransferTrack& transfer, MRoot* root) {
    MEvent* made = nullptr;
    if (transfer.isFolder()) {
        made = new MFolderTrack(root, nullptr);
    } else if (MTrackEvent* model = transfer.getTrackTemplate()) {
        made = fldEmptyCopyOf(*model);
    }
    if (!made) made = createTrackFor(&transfer, root);
    if (!made && !transfer.getTrackClass().empty()) {
        CmObject* object = createObjectByName(transfer.getTrackClass().c_str());
        if (object && !object->isA("MTrackEvent")) {
            object->releaseCount();
            object = nullptr;
        }
        made = static_cast<MTrackEvent*>(object);
        if (made && !made->getNode()) made->setNode(CmRef<MDataNode>(new MListNode).get());
    }
    if (made && !made->isA("MTrackEvent")) {
        made->releaseCount();
        return nullptr;
    }
    auto* track = static_cast<MTrackEvent*>(made);
    if (!track) return nullptr;
    if (!transfer.getName().empty()) track->setName(transfer.getName().c_str());
    else if (transfer.isFolder()) track->setName(gFldFolderText.text());
    if (MDataNode* node = track->getNode()) {
        // A track made here counts in the transfer's domain kind, else the root's.
        if (root && root->getNode() && node->getDomain().getType() == TTimeDomain().getType() &&
            transfer.isMusical())
            node->setDomain(root->getNode()->getDomain());
    }
    return track;
}

}  // namespace

bool MFolderEditMethods::pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                                    const MRange* range, std::uint32_t flags, std::int32_t mode,
                                    MTransferGroupMap* groupMap) {
    if (!source || !source->isA("MTransferFolder") || !preparer) return false;
    FldFolderTarget target = fldResolveFolder(context);
    if (!target.folder) return false;
    MDataNode* list = target.folder->getNode();
    if (!list || !list->isA("MTrackList")) return false;
    std::vector<MEvent*> tracks = fldChildTracks(list);
    const std::vector<MEvent*> byIndex = tracks;
    MRoot* root = target.context->getRoot() ? target.context->getRoot() : target.folder->getRoot();

    auto* folderTransfer = static_cast<MTransferFolder*>(source);
    bool pasted = false;
    for (CmILink* link = folderTransfer->getChildren().getHead(); link; link = link->getNextLink()) {
        auto* transfer = static_cast<MTransferTrack*>(link);
        MEvent* chosen = nullptr;
        if ((flags & kPasteByIndex) != 0) {
            const std::int32_t at = transfer->getIndex();
            if (at >= 0 && static_cast<std::size_t>(at) < byIndex.size()) chosen = byIndex[static_cast<std::size_t>(at)];
            if (chosen && !cmNameEquals(chosen->getClassName(), transfer->getTrackClass().c_str())) chosen = nullptr;
        } else {
            std::size_t pick = tracks.size();
            if (!tracks.empty() && cmNameEquals(tracks.front()->getClassName(), transfer->getTrackClass().c_str())) {
                pick = 0;
            } else {
                for (std::size_t k = 0; k < tracks.size(); ++k) {
                    if (!cmNameEquals(tracks[k]->getClassName(), transfer->getTrackClass().c_str())) continue;
                    const char* name = tracks[k]->getName();
                    if (name && transfer->getName() == name) {
                        pick = k;
                        break;
                    }
                    if (pick == tracks.size()) pick = k;
                }
            }
            if (pick < tracks.size()) {
                chosen = tracks[pick];
                tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(pick));
            }
        }
        CmRef<MEvent> made;
        if (!chosen) {
            MTrackEvent* track = fldNewTrackFor(*transfer, root);
            if (!track) continue;
            made = CmRef<MEvent>::share(track);
            preparer->insertTrack(track, list, std::numeric_limits<std::int32_t>::max(), false);
            chosen = track;
        }
        if (chosen->isLocked()) continue;
        MEditMethods* strategy = chosen->getEditMethods();
        if (!strategy) continue;
        CmRef<MContext> trackContext(new MContext(*target.context, chosen));
        if (strategy->pasteRange(preparer, trackContext.get(), transfer, range, flags, mode, groupMap))
            pasted = true;
    }
    if (target.throughDataTrack && range) {
        auto* data = static_cast<MFolderDataTrack*>(context->getEvent());
        CmRef<MRange> pastedRange(new MRange(range[1].start, range[1].end));
        if (data->setObjectAttributeById(MFolderDataTrack::kPastedRangeId, pastedRange.get(), 1, kFldTransient))
            (void)pastedRange.detach();
    }
    return pasted;
}

bool MFolderEditMethods::isSelectedThroughTrack(MEvent* track, MEvent* event, MContext* /*context*/) {
    if (!track || !event || !track->isA("MFolderTrack")) return false;
    MFolderDataTrack* data = static_cast<MFolderTrack*>(track)->getDataTrack();
    MDataNode* node = data ? data->getNode() : nullptr;
    if (!node) return false;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
        MEvent* part = node->getEvent(i);
        MContextCandidateList* members = part ? data->membersOf(part) : nullptr;
        if (members && members->contains(event)) return part->isSelectedFlag();
    }
    return false;
}

// --- the track kind ---

MTrackEvent* MFolderTrackConstructor::create(CmObject* /*source*/, CmObject* context) {
    MRoot* root = context && context->isA("MRoot") ? static_cast<MRoot*>(context) : nullptr;
    return new MFolderTrack(root, gFldFolderText.text());
}

bool MFolderTrackConstructor::accepts(CmObject* source, CmObject* /*context*/) {
    return source && source->isA("MFolderDataEvent");
}

namespace {

constexpr Krelthorn::int32 kFldTrackClassFlags = 0x7FFFFFFF;

CmObject* fldCreateFolderComponent(CmObject* context, FComponentDescription* /*description*/) {
    MRoot* root = context && context->isTypeOf("MRoot") ? static_cast<MRoot*>(context) : nullptr;
    if (!root && context && context->isA("MRoot")) root = static_cast<MRoot*>(context);
    return new MFolderTrack(root, gFldFolderText.text());
}

bool fldRegisterAtStart() { return registerFolderTrackKind(); }

const FInitializer gFldKindInitializer(&fldRegisterAtStart, "MFolderTrack Kind");

}  // namespace

bool registerFolderTrackKind() {
    registerTrackConstructor(new MFolderTrackConstructor);
    FComponentRegistry::getInstance().registerClass("Track Class", "Folder", kFldTrackClassFlags,
                                                    &fldCreateFolderComponent);
    return true;
}
