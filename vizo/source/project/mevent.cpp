#include "vizo/source/project/mevent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mdomaincommands.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"

CmClassRecord MEvent::classRecord("MEvent", &CmIDLink::classRecord, nullptr,
                                  static_cast<std::uint16_t>(sizeof(MEvent)),
                                  MEvent::kClassVersion);

namespace {

// The pending-change bits of a node that concern the event's range.
constexpr std::uint32_t kEventNodeEverything = 0x10;
constexpr std::uint32_t kEventNodeUnclipped = 0x80;
constexpr std::uint32_t kEventNodeContent = 0x01;
constexpr std::uint32_t kEventNodeChildren = 0x08;
constexpr std::uint32_t kEventNodeEventChanged = 0x20;

// The range reported when everything of a node changed, and the fallback end when the
// domains cannot be related (one day and a week of the default domain).
constexpr double kEventWholeRangeEnd = 864000.0;
constexpr double kEventFallbackEnd = 604800.0;

// An attribute entry takes at least its id and its flags.
constexpr Krelthorn::int64 kEventSmallestEntry = 6;

// Deeper trees than this are not searched: shared nodes of a broken file could loop.
constexpr std::int32_t kEventMaxSearchDepth = MDataNode::kMaxUseDepth;

FIntIDAttribute* eventCellAt(const CmOrderedArray& list, Krelthorn::int32 index) {
    return static_cast<FIntIDAttribute*>(list.at(index));
}

// The program's default time domain, where an event without a node counts.
TTimeDomain eventDefaultDomain() { return TTimeDomain(); }

// Visits `root`'s subtree in the order of the searches; stops when the visitor answers
// true, and then answers true itself.
template <class Visitor>
bool eventVisitChildren(MEvent* parent, bool depthFirst, std::int32_t depth, Visitor& visit) {
    if (depth >= kEventMaxSearchDepth || !parent->getNode()) return false;
    CmRef<MAccessor> accessor(parent->newChildAccessor(MAccessor::kUnlocked));
    if (!accessor) return false;
    if (depthFirst) {
        while (MEvent* child = accessor->next()) {
            if (visit(child)) return true;
            if (eventVisitChildren(child, true, depth + 1, visit)) return true;
        }
        return false;
    }
    CmArray children(0, 10);
    while (MEvent* child = accessor->next()) {
        if (!children.add(child)) return false;
        if (visit(child)) return true;
    }
    for (Krelthorn::int32 i = 0; i < children.getCount(); ++i) {
        if (eventVisitChildren(static_cast<MEvent*>(children.at(i)), false, depth + 1, visit))
            return true;
    }
    return false;
}

char eventAsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool mEventKindIs(const char* kind, const char* word) noexcept {
    if (!kind || !word) return false;
    for (; *kind && *word; ++kind, ++word) {
        if (eventAsciiLower(*kind) != eventAsciiLower(*word)) return false;
    }
    return *kind == *word;
}

std::uint32_t MEvent::outsideAttributeId(const char* name) noexcept {
    if (!name) name = "";
    if (std::strlen(name) == 4) {
        const std::uint32_t packed =
            static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(name[3])) << 24;
        return packed + 0x5A5A5A5Au;
    }
    std::uint32_t id = 0;
    for (const char* c = name; *c; ++c) {
        id = id * 4u + static_cast<std::uint32_t>(static_cast<std::int32_t>(
                           static_cast<signed char>(*c))) +
             5000u;
    }
    return id;
}

MEvent::MEvent(const MEvent& other)
    : CmIDLink(),
      MEventAttributeList(),
      Krelthorn::IProjectObject2(),
      flags(other.flags & ~kCopyClearedFlags) {
    const CmOrderedArray* source = other.getAttributeList();
    if (!source) return;
    for (Krelthorn::int32 i = 0; i < source->getCount(); ++i) {
        const FIntIDAttribute* cell = eventCellAt(*source, i);
        if (cell->getFlags() & FAttributeValue::kMarker2) continue;
        auto* copied = new FIntIDAttribute(*cell);
        if (!makeAttributeList().add(copied)) copied->releaseCount();
    }
}

// --- CmObject ---

Krelthorn::tresult MEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::IProjectObject2::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IProjectObject::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectObject2*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

std::int32_t MEvent::compare(const CmObject* other) const {
    if (!other || !other->isA("MEvent")) return 0;
    const double mine = getStart();
    const double theirs = static_cast<const MEvent*>(other)->getStart();
    if (mine < theirs) return -1;
    if (mine > theirs) return 1;
    return 0;
}

bool MEvent::leaveOwnNode() {
    // The archive enters an object before reading its body, so a back-reference inside
    // the node can name this very event: it would hold its own node alive. Only an event
    // already in some list can be in one below its node.
    MDataNode* own = getNode();
    if (!own || !isLinked()) return false;
    return own->takeOutOfSubtree(this);
}

void MEvent::exchangeNode(MDataNode*& held, MDataNode* newNode) {
    if (newNode == held) return;
    if (newNode) newNode->addRefCount();
    if (MDataNode* old = held) {
        held = nullptr;
        old->removeReferrer(this);
        old->releaseCount();
    }
    held = newNode;
    if (held) held->addReferrer(this);
}

bool MEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const auto stored = static_cast<Krelthorn::uint16>(flags & getStoredFlagsMask() & 0xFFFFu);
    if (!stream->writeUInt16(stored) || !stream->writeDouble(getStart()) ||
        !stream->writeDouble(getLength()) || !stream->writeDouble(getOffset())) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    if (!archive.writeObject(getNode())) return false;
    return writeAttributeList(archive);
}

bool MEvent::writeAttributeList(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // Entries kept out: not persistent, plain pointers and, in an in-process copy,
    // those marked not copied.
    Krelthorn::uint16 skipped = FAttributeValue::kMarker1 | FAttributeValue::kPointer;
    if (archive.isInProcessCopy()) skipped |= FAttributeValue::kMarker2;
    const CmOrderedArray* list = getAttributeList();
    const Krelthorn::int32 total = list ? list->getCount() : 0;
    Krelthorn::int32 count = 0;
    for (Krelthorn::int32 i = 0; i < total; ++i) {
        if ((eventCellAt(*list, i)->getFlags() & skipped) == 0) ++count;
    }
    if (!stream->writeInt32(count)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    for (Krelthorn::int32 i = 0; i < total; ++i) {
        FIntIDAttribute* cell = eventCellAt(*list, i);
        if ((cell->getFlags() & skipped) != 0) continue;
        if (!cell->writeBinary(archive)) {
            if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
            return false;
        }
    }
    return archive.getError() == kArchiveOk;
}

bool MEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::uint16 stored = 0;
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    if (!stream->readUInt16(stored) || !stream->readDouble(start) ||
        !stream->readDouble(length) || !stream->readDouble(offset)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    // Bits that are never written (selection, temporary, group member) cannot come from
    // a file.
    flags |= stored & getStoredFlagsMask();
    setStart(start);
    setLength(length);
    setOffset(offset);

    CmObject* node = archive.readObject("MDataNode");
    setNode(node ? static_cast<MDataNode*>(node) : nullptr);
    if (node) node->releaseCount();
    if (leaveOwnNode()) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    if (archive.getError() != kArchiveOk) return false;

    if (archive.getClassVersion("MEvent") < 1) return true;

    return readAttributeList(archive);
}

bool MEvent::readAttributeList(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::int32 count = 0;
    if (!stream->readInt32(count)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    // A count the rest of the stream cannot hold is refused before anything is made.
    FStoredCount entries(*stream, count, kEventSmallestEntry);
    if (!entries.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    if (CmOrderedArray* list = getAttributeList()) list->removeAll();
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        if (!entries.next()) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        CmRef<FIntIDAttribute> cell(new FIntIDAttribute);
        if (!cell->readBinary(archive)) {
            const std::int32_t error = archive.getError();
            if (error != kArchiveReadFailed && error != kArchiveObjectReadFailed) {
                if (error == kArchiveOk) archive.setError(kArchiveReadFailed);
                return false;
            }
            archive.setError(kArchiveOk);
            continue;
        }
        // An object of a class this program does not know reads as none: nothing to keep.
        if (cell->getType() == FAttributeValue::kObject && !cell->getObject()) continue;
        removeAttributeById(cell->getId());
        if (!makeAttributeList().add(cell.get())) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        (void)cell.detach();  // the list owns it now
    }
    return archive.getError() == kArchiveOk;
}

bool MEvent::storeAttributes(FAttributes& attributes) {
    if (!FArchiveFlags::isSet(FArchiveFlags::kSettingsOnly)) {
        const std::uint32_t stored = flags & getStoredFlagsMask() & 0xFFFFu;
        if (stored != 0) attributes.setInt("Flags", static_cast<Krelthorn::int64>(stored));
        attributes.setFloat("Start", getStart());
        attributes.setFloat("Length", getLength());
        const double offset = getOffset();
        if (offset != 0.0) attributes.setFloat("Offset", offset);
    }
    writeNode(attributes);
    attributes.storeAdditionalAttributes(*this, FAttributes::kAdditionalAttributes);
    return true;
}

bool MEvent::restoreAttributes(FAttributes& attributes) {
    if (FArchiveFlags::isSet(FArchiveFlags::kSettingsOnly)) {
        if (!getNode()) readNode(attributes);
        // Entries the event has already win.
        attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, true);
        return true;
    }
    Krelthorn::int64 stored = 0;
    if (attributes.getInt64("Flags", stored))
        flags |= static_cast<std::uint32_t>(stored) & getStoredFlagsMask() & 0xFFFFu;
    double value = 0.0;
    if (attributes.getDouble("Start", value)) setStart(value);
    if (attributes.getDouble("Length", value)) setLength(value);
    double offset = 0.0;
    if (!attributes.getDouble("Offset", offset)) offset = 0.0;
    setOffset(offset);
    readNode(attributes);
    attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, false);
    return true;
}

// --- the event's own operations ---

MEvent* MEvent::copy(Krelthorn::int32 mode) {
    switch (mode) {
        case 0:
            return static_cast<MEvent*>(clone());
        case 1:
            return getNode() ? nullptr : static_cast<MEvent*>(clone());
        case 2: {
            MEvent* copied = copy(1);
            if (copied && getNode()) copied->setNode(getNode());
            return copied;
        }
        default:
            return nullptr;
    }
}

bool MEvent::getChangedRange(double& start, double& end, bool withContent) {
    start = getStart();
    end = start;
    MDataNode* node = getNode();
    const std::uint32_t mask = node ? node->getChangeFlags() : 0;
    if (node && (mask & kEventNodeEverything)) {
        start = 0.0;
        end = kEventWholeRangeEnd;
        return true;
    }
    const bool unclipped = (mask & kEventNodeUnclipped) != 0;
    MDataNode* container = getContainerNode();
    if (!node || !container) {
        end = start + getLength();
        return true;
    }
    const TTimeDomain& own = node->getDomain();
    const TTimeDomain& outer = container->getDomain();
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    const bool hasRange = withContent && node->getExtent(rangeStart, rangeEnd);

    if (own.isSameAs(outer)) {
        end = start + getLength();
        if (hasRange) {
            const double shift = start - getOffset();
            rangeStart += shift;
            rangeEnd += shift;
            if (unclipped || (rangeStart > start && rangeStart < end)) start = rangeStart;
            if (unclipped || (rangeEnd > start && rangeEnd < end)) end = rangeEnd;
        }
        return true;
    }

    const bool bothLinear = own.getType() != 0 && outer.getType() != 0;
    const double eventStart = start;
    const double outerLength = TTimeDomain::convert(own, outer, getLength());
    const double fallbackEnd = TTimeDomain::convert(eventDefaultDomain(), outer, kEventFallbackEnd);
    if (hasRange) {
        if (bothLinear) {
            const double offset = getOffset();
            double newStart = TTimeDomain::convert(own, outer, rangeStart - offset) + eventStart;
            double newEnd = TTimeDomain::convert(own, outer, rangeEnd - offset) + eventStart;
            if (!unclipped) {
                if (newStart < eventStart) newStart = eventStart;
                if (newEnd > eventStart + outerLength) newEnd = eventStart + outerLength;
            }
            start = newStart;
            end = newEnd;
        } else {
            end = fallbackEnd;
        }
        return true;
    }
    if (withContent && mask == 0) return false;
    end = bothLinear ? eventStart + outerLength : fallbackEnd;
    return true;
}

bool MEvent::propagateChange(MDataNode* changedNode, CmContainer* nodesToNotify) {
    MDataNode* container = getContainerNode();
    if (!container || !changedNode) return false;
    const std::uint32_t mask = changedNode->getChangeFlags();
    if ((mask & kEventNodeChildren) && changedNode->isA("MTrackList"))
        container->addChangeFlags(kEventNodeChildren);
    if (mask & kEventNodeEventChanged) container->addChangeFlags(kEventNodeEventChanged);
    double start = 0.0;
    double end = 0.0;
    if (getChangedRange(start, end, true))
        container->extendExtent(start, end, (mask & kEventNodeContent) != 0);
    if (nodesToNotify && !nodesToNotify->contains(container)) nodesToNotify->add(container);
    return true;
}

bool MEvent::activate() {
    if (MDataNode* node = getNode()) node->connectChildren();
    return true;
}

bool MEvent::deactivate() {
    if (MDataNode* node = getNode()) node->disconnectChildren();
    return true;
}

bool MEvent::attachTo(MDataNode* container) {
    MDataNode* node = getNode();
    return node ? node->addUse(container) : true;
}

bool MEvent::detachFrom(MDataNode* container) {
    MDataNode* node = getNode();
    return node ? node->removeUse(container) : true;
}

void MEvent::setSelected(bool on) { setFlagBits(kSelected, on); }
void MEvent::setTemporary(bool on) { setFlagBits(kTemporary, on); }
void MEvent::setMuted(bool on) { setFlagBits(kMuted, on); }
void MEvent::setExtraState(bool on) { setFlagBits(kExtraState, on); }

bool MEvent::isEditable() const {
    if (isTemporary()) return false;
    MRoot* root = getRoot();
    // A leaf event has no node of its own; the pending edit of its project still
    // concerns it.
    if (!root) {
        MDataNode* container = getContainerNode();
        root = container ? container->getRoot() : nullptr;
    }
    if (!root) return true;
    // The root takes its lock only while it hands the macro out; asking the macro runs
    // without it.
    MMacroCommand* pending = root->getPendingMacro(false);
    if (!pending) return true;
    CmArray affected(0, 10);
    pending->collectAffected(nullptr, &affected);
    const bool editable = !affected.contains(this);
    root->releasePendingMacro(pending);
    return editable;
}

Krelthorn::int16 MEvent::getLane() const {
    return static_cast<Krelthorn::int16>(intAttributeById(kLaneId));
}

void MEvent::setLane(Krelthorn::int16 lane) { setIntIdAttribute(kLaneId, lane); }

void MEvent::setName(const char* text) {
    if (MDataNode* node = getNode()) node->setName(text);
}

const char* MEvent::getName() {
    MDataNode* node = getNode();
    if (!node) return nullptr;
    const char* text = node->getName().getText();
    return text ? text : "";
}

void MEvent::setRoot(MRoot* root) {
    if (MDataNode* node = getNode()) node->setRoot(root);
}

bool MEvent::isInProject() {
    // Climbs through the owners of the containers; a loop of shared nodes in a broken
    // file ends at the depth cap.
    MEvent* event = this;
    for (std::int32_t depth = 0; depth < kEventMaxSearchDepth; ++depth) {
        MDataNode* container = event->getContainerNode();
        if (!container) {
            MDataNode* node = event->getNode();
            MRoot* root = node ? node->getRoot() : nullptr;
            return root && static_cast<MEvent*>(root) == event;
        }
        MEvent* owner = container->getPrimaryReferrer();
        if (!owner) return false;
        event = owner;
    }
    return false;
}

MAccessor* MEvent::newChildAccessor(Krelthorn::int32 mode) {
    MDataNode* node = getNode();
    return node ? node->createAccessor(mode) : nullptr;
}

TTimeDomain MEvent::getTimeDomain() const {
    MDataNode* node = getNode();
    return node ? node->getDomain() : eventDefaultDomain();
}

void MEvent::setTimeDomain(const TTimeDomain& domain) {
    if (MDataNode* node = getNode()) node->setDomain(domain);
}

bool MEvent::getOffsetLimits(CmObject* /*context*/, double& minimum, double& maximum) {
    minimum = std::numeric_limits<double>::lowest();
    maximum = std::numeric_limits<double>::max();
    return true;
}

namespace {

MContext* meventContextOf(CmObject* object) {
    return object && object->isA("MContext") ? static_cast<MContext*>(object) : nullptr;
}

}  // namespace

bool MEvent::getSizeLimits(CmObject* context, bool /*sizing*/, double& minStart, double& maxStart,
                           double& minEnd, double& maxEnd) {
    // How close start and end may come: an event never shrinks to nothing by sizing.
    constexpr double kLeast = 0.0001;
    // The farthest end the time line offers (100 days in seconds).
    constexpr double kLatestEnd = 8640000.0;
    const MContext* owner = meventContextOf(context);
    const double start = owner ? owner->eventStart(this) : getStart();
    const double end = owner ? owner->eventEnd(this) : getStart() + getLength();
    minStart = 0.0;
    maxStart = end - kLeast;
    minEnd = start + kLeast;
    maxEnd = kLatestEnd;
    return true;
}

void MEvent::trimStart(CmObject* context, double amount) {
    if (const MContext* owner = meventContextOf(context)) owner->shiftEventStart(this, amount);
}

void MEvent::trimEnd(CmObject* context, double amount) {
    if (const MContext* owner = meventContextOf(context)) owner->shortenEvent(this, amount);
}

bool MEvent::writeNode(FAttributes& attributes) {
    MDataNode* node = getNode();
    if (!node) return true;
    node->addRefCount();
    if (!attributes.setObject("Node", node, true)) {
        node->releaseCount();
        return false;
    }
    return true;
}

bool MEvent::readNode(FAttributes& attributes) {
    CmObject* node = attributes.getObject("Node", "MDataNode");
    setNode(node ? static_cast<MDataNode*>(node) : nullptr);
    if (node) node->releaseCount();
    return true;
}

CmObject* MEvent::getController() {
    if (CmObject* cached = getObjectAttributeById(kControllerId)) return cached;
    CmObject* made = FComponentRegistry::getInstance().createInstanceForObject(this, "EventController");
    if (!made) return nullptr;
    // The attribute takes over the reference; it is neither stored nor copied.
    if (!setObjectAttributeById(kControllerId, made, 1, kOptionNotStored | kOptionNotCopied)) {
        made->releaseCount();
        return nullptr;
    }
    return made;
}

// --- non-virtual ---

MRoot* MEvent::getRoot() const {
    MDataNode* node = getNode();
    return node ? node->getRoot() : nullptr;
}

bool MEvent::hasController() const { return getObjectAttributeById(kControllerId) != nullptr; }

bool MEvent::canDelete() const {
    return isEditable() && (flags & (kEditsLocked | kDeleteInhibited)) == 0;
}

void MEvent::setDeleteAllowed(bool on) { setFlagBits(kDeleteInhibited, !on); }

bool MEvent::canResize() const {
    return isEditable() && (flags & (kSizeLocked | kResizeInhibited)) == 0;
}

void MEvent::setResizeAllowed(bool on) { setFlagBits(kResizeInhibited, !on); }

bool MEvent::canMute() const { return (flags & (kEditsLocked | kMuteInhibited)) == 0; }

void MEvent::setMuteAllowed(bool on) { setFlagBits(kMuteInhibited, !on); }

void MEvent::setCopyAllowed(bool on) { setFlagBits(kCopyInhibited, !on); }

void MEvent::saveMuteState() { setFlagBits(kSavedMute, (flags & kMuted) != 0); }

void MEvent::restoreMuteState() { setMuted((flags & kSavedMute) != 0); }

void MEvent::collectEvents(MEvent* root, MEventFilter* filter, CmArray& result, bool depthFirst) {
    if (!root) return;
    auto visit = [&](MEvent* event) {
        if (!filter || filter->accept(event)) result.add(event);
        return false;
    };
    visit(root);
    eventVisitChildren(root, depthFirst, 0, visit);
}

MEvent* MEvent::findEvent(MEvent* root, MEventFilter* filter, bool depthFirst) {
    if (!root) return nullptr;
    MEvent* found = nullptr;
    auto visit = [&](MEvent* event) {
        if (filter && !filter->accept(event)) return false;
        found = event;
        return true;
    };
    if (visit(root)) return found;
    eventVisitChildren(root, depthFirst, 0, visit);
    return found;
}

// --- Krelthorn::IProjectObject2 ---

bool MEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "track")) return isTrack();
    if (mEventKindIs(kind, "part")) return isPart();
    return false;
}

Krelthorn::int32 MEvent::getNodeChanges() {
    MDataNode* node = getNode();
    if (!node) return 0;
    const std::uint32_t mask = node->getChangeFlags();
    Krelthorn::int32 changes = 0;
    if (mask & 0x2) changes |= 0x1;
    if (mask & 0x4) changes |= 0x2;
    if (mask & 0x8) changes |= 0x4;
    if (node->hasExtent()) changes |= 0x8;
    if (mask & 0x1) changes |= 0x10;
    return changes;
}

Krelthorn::tresult MEvent::setAttribute(const char* name, TaggedValue& value, bool persistent) {
    const std::uint32_t id = outsideAttributeId(name);
    const Krelthorn::uint16 option = persistent ? 0 : (kOptionNotStored | kOptionNotCopied);
    switch (value.getType()) {
        case TaggedValue::kInteger:
            return setIntIdAttribute(id, value.getIntValue(), option) ? Krelthorn::kResultOk
                                                                      : Krelthorn::kInternalError;
        case TaggedValue::kFloat:
            return setFloatAttributeById(id, value.getFloatValue(), option)
                       ? Krelthorn::kResultOk
                       : Krelthorn::kInternalError;
        case TaggedValue::kText:
            return setIntIdStringAttribute(id, value.getText(), option) ? Krelthorn::kResultOk
                                                                        : Krelthorn::kInternalError;
        case TaggedValue::kInterface: {
            Krelthorn::FUnknown* unknown = value.getInterface();
            if (!unknown) return Krelthorn::kInvalidArgument;
            bool stored = false;
            if (CmObject* object = cmObjectBehind(unknown)) {
                stored = setObjectAttributeById(id, object, 1, option);
            } else {
                // A foreign object stays out of the stored forms unless persistent.
                FIntIDAttribute* cell = findAttributeCellById(id);
                if (!cell) {
                    cell = new FIntIDAttribute(id, persistent ? 0 : kOptionNotStored);
                    if (!makeAttributeList().add(cell)) {
                        cell->releaseCount();
                        cell = nullptr;
                    }
                }
                if (cell) {
                    cell->setInterface(unknown, FAttributeValue::kOwned);
                    stored = true;
                }
            }
            if (!stored) return Krelthorn::kInternalError;
            // The reference now belongs to the attribute.
            value.flags = static_cast<Krelthorn::uint16>(value.flags & ~TaggedValue::kOwned);
            return Krelthorn::kResultOk;
        }
        default:
            return Krelthorn::kNotImplemented;
    }
}

Krelthorn::tresult MEvent::getAttribute(const char* name, TaggedValue& value) {
    const FIntIDAttribute* cell = findAttributeCellById(outsideAttributeId(name));
    if (!cell) return Krelthorn::kResultFalse;
    if (cell->getFlags() & FAttributeValue::kInterface) {
        Krelthorn::FUnknown* unknown = cell->getInterface();
        if (!unknown) return Krelthorn::kResultFalse;
        value.setInterface(unknown, false);
        return Krelthorn::kResultOk;
    }
    switch (cell->getType()) {
        case FAttributeValue::kInteger:
            value.setInt(cell->getInt());
            return Krelthorn::kResultOk;
        case FAttributeValue::kFloat:
            value.setFloat(cell->getFloat());
            return Krelthorn::kResultOk;
        case FAttributeValue::kString:
            return value.setText(cell->getString()) ? Krelthorn::kResultOk
                                                    : Krelthorn::kInternalError;
        case FAttributeValue::kObject: {
            CmObject* object = cell->getObject();
            if (!object) return Krelthorn::kResultFalse;
            value.setInterface(object, false);
            return Krelthorn::kResultOk;
        }
        default:
            return Krelthorn::kNotImplemented;
    }
}

Krelthorn::tresult MEvent::hasAttribute(const char* name) {
    return hasAttributeById(outsideAttributeId(name)) ? Krelthorn::kResultOk
                                                      : Krelthorn::kResultFalse;
}

Krelthorn::tresult MEvent::removeAttribute(const char* name) {
    return removeAttributeById(outsideAttributeId(name)) ? Krelthorn::kResultOk
                                                         : Krelthorn::kResultFalse;
}

namespace {

// Undoable commands through a project edit need an edit context of the editors, which
// this model does not have yet: such a request is refused as missing its context.
// `apply` makes the change; one returning a result answers with it.
template <class Apply>
Krelthorn::tresult applyDirectEventEdit(const MEvent& event, Krelthorn::FUnknown* edit,
                                        Apply apply) {
    if (event.refusesInterfaceEdits()) return Krelthorn::kResultFalse;
    if (edit) return Krelthorn::kInvalidArgument;
    if constexpr (std::is_void_v<std::invoke_result_t<Apply>>) {
        apply();
        return Krelthorn::kResultOk;
    } else {
        return apply();
    }
}

}  // namespace

Krelthorn::tresult MEvent::setName(Krelthorn::FUnknown* /*context*/, const char* name,
                                   Krelthorn::FUnknown* edit) {
    return applyDirectEventEdit(*this, edit, [&] { setName(name); });
}

Krelthorn::tresult MEvent::setSelected(Krelthorn::FUnknown* /*context*/, bool selected) {
    if (isSelectedFlag() == selected) return Krelthorn::kResultFalse;
    setSelected(selected);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MEvent::setMuted(Krelthorn::FUnknown* /*context*/, bool muted,
                                    Krelthorn::FUnknown* edit) {
    return applyDirectEventEdit(*this, edit, [&] { setMuted(muted); });
}

Krelthorn::tresult MEvent::setPriority(Krelthorn::FUnknown* /*context*/, Krelthorn::int32 priority,
                                       Krelthorn::FUnknown* edit) {
    return applyDirectEventEdit(*this, edit, [&] { setPriority(priority); });
}

Krelthorn::tresult MEvent::setVertical(Krelthorn::FUnknown* /*context*/, Krelthorn::int32 vertical,
                                       Krelthorn::FUnknown* edit) {
    return applyDirectEventEdit(*this, edit, [&] { setVertical(vertical); });
}

// Global times go through the editors' contexts, which do not exist yet: no context
// given from outside is usable, so getters answer -1 and setters refuse.
double MEvent::getStart(Krelthorn::FUnknown* /*context*/) { return -1.0; }
double MEvent::getLength(Krelthorn::FUnknown* /*context*/) { return -1.0; }
double MEvent::getEnd(Krelthorn::FUnknown* /*context*/) { return -1.0; }
double MEvent::getOffset(Krelthorn::FUnknown* /*context*/) { return -1.0; }

Krelthorn::tresult MEvent::setStart(Krelthorn::FUnknown* /*context*/, double /*start*/,
                                    Krelthorn::FUnknown* /*edit*/) {
    if (refusesInterfaceEdits()) return Krelthorn::kResultFalse;
    return Krelthorn::kInvalidArgument;
}

Krelthorn::tresult MEvent::setLength(Krelthorn::FUnknown* /*context*/, double /*length*/,
                                     Krelthorn::FUnknown* /*edit*/) {
    if (refusesInterfaceEdits()) return Krelthorn::kResultFalse;
    return Krelthorn::kInvalidArgument;
}

Krelthorn::tresult MEvent::setEnd(Krelthorn::FUnknown* /*context*/, double /*end*/,
                                  Krelthorn::FUnknown* /*edit*/) {
    if (refusesInterfaceEdits()) return Krelthorn::kResultFalse;
    return Krelthorn::kInvalidArgument;
}

Krelthorn::tresult MEvent::setOffset(Krelthorn::FUnknown* /*context*/, double /*offset*/,
                                     Krelthorn::FUnknown* /*edit*/) {
    if (refusesInterfaceEdits()) return Krelthorn::kResultFalse;
    return Krelthorn::kInvalidArgument;
}

Krelthorn::IProjectIterator* MEvent::newChildIterator() {
    MAccessor* accessor = newChildAccessor(MAccessor::kRead);
    return accessor ? static_cast<Krelthorn::IProjectIterator*>(accessor) : nullptr;
}

Krelthorn::IProjectObject* MEvent::getContainer() {
    MDataNode* container = getContainerNode();
    MEvent* owner = container ? container->getPrimaryReferrer() : nullptr;
    return owner ? static_cast<Krelthorn::IProjectObject2*>(owner) : nullptr;
}

Krelthorn::tresult MEvent::getColor(Krelthorn::int32& rgb) {
    Krelthorn::int64 value = 0;
    if (!getIntAttributeById(kColorId, value)) return Krelthorn::kResultFalse;
    rgb = static_cast<Krelthorn::int32>(value);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MEvent::setColor(Krelthorn::FUnknown* /*context*/, Krelthorn::int32 rgb,
                                    Krelthorn::FUnknown* edit) {
    return applyDirectEventEdit(*this, edit, [&] {
        removeAttributeById(kPaletteId);
        return setIntIdAttribute(kColorId, rgb) ? Krelthorn::kResultOk : Krelthorn::kInternalError;
    });
}

bool MEvent::getProperty(Krelthorn::int32 kind) {
    switch (kind) {
        case 0:
            return isLocked();
        case 1:
            return isPositionLocked();
        case 2:
            return isSizeLocked();
        case 3: {
            MRoot* root = getRoot();
            return root && static_cast<MEvent*>(root)->isTemporary();
        }
        case 4:
            return canResize();
        case 5:
            return canDelete();
        case 6:
            return canMute();
        case 7:
            return canCopy();
        case 8:
            return isTemporary();
        default:
            return false;
    }
}

// --- editing ---

namespace {

// A child that starts this close to a split position belongs to the right half.
constexpr double kEventSplitTolerance = 0.00001;

// Puts a piece into a new half's node at a global start, seen through that half's
// context. The node takes over the piece's reference; when it refuses, the piece is
// released and the answer is false.
bool eventPlaceChild(const MContext& halfContext, MDataNode* node, MEvent* piece,
                     double globalStart) {
    halfContext.moveEventStart(piece, globalStart, true);
    if (node->addEvent(piece)) return true;
    piece->releaseCount();
    return false;
}

void eventReleasePair(MEvent*& left, MEvent*& right) {
    if (left) left->releaseCount();
    if (right) right->releaseCount();
    left = nullptr;
    right = nullptr;
}

}  // namespace

MEditMethods* MEvent::getEditMethods() const { return MEditMethods::getDefault(); }

bool MEvent::split(MContext* context, double position, MEvent*& left, MEvent*& right) {
    left = nullptr;
    right = nullptr;
    if (!context) return false;
    const double start = context->eventStart(this);
    const double end = context->eventEnd(this);
    if (!(position > start && position < end)) return false;
    left = static_cast<MEvent*>(clone());
    right = static_cast<MEvent*>(clone());
    if (!left || !right) {
        eventReleasePair(left, right);
        return false;
    }
    context->setEventLength(left, position - start);
    context->shiftEventStart(right, position - start);
    MRoot* root = getRoot();
    for (MEvent* piece : {left, right}) {
        piece->setPriority(getPriority());
        piece->setRoot(root);
    }
    return true;
}

bool MEvent::splitContainer(MContext* context, double position, bool splitChildren,
                            MEventFilter* filter, MEvent*& left, MEvent*& right) {
    MDataNode* node = getNode();
    if (!node) return split(context, position, left, right);
    left = nullptr;
    right = nullptr;
    if (!context) return false;
    const double start = context->eventStart(this);
    const double end = context->eventEnd(this);
    if (!(position > start && position < end)) return false;

    MEvent* halves[2] = {nullptr, nullptr};
    for (MEvent*& half : halves) {
        CmObject* madeNode = node->getClassRecord()->create();
        CmObject* madeEvent = getClassRecord()->create();
        if (!madeNode || !madeEvent || !madeNode->isA("MDataNode") || !madeEvent->isA("MEvent")) {
            if (madeNode) madeNode->releaseCount();
            if (madeEvent) madeEvent->releaseCount();
            eventReleasePair(halves[0], halves[1]);
            return false;
        }
        auto* halfNode = static_cast<MDataNode*>(madeNode);
        half = static_cast<MEvent*>(madeEvent);
        halfNode->setDomain(node->getDomain());
        halfNode->setName(node->getName().getText());
        half->setNode(halfNode);
        halfNode->releaseCount();  // the half holds it now
        half->setFlags(flags & ~kCopyClearedFlags);
        half->setPriority(getPriority());
        half->setVertical(getVertical());
        if (const CmOrderedArray* source = getAttributeList()) {
            for (Krelthorn::int32 i = 0; i < source->getCount(); ++i) {
                const FIntIDAttribute* cell = eventCellAt(*source, i);
                // Entries marked not copied (the cached controller) stay with the event.
                if (cell->getFlags() & FAttributeValue::kMarker2) continue;
                auto* copied = new FIntIDAttribute(*cell);
                if (!half->makeAttributeList().add(copied)) copied->releaseCount();
            }
        }
    }
    left = halves[0];
    right = halves[1];
    MDataNode* leftNode = left->getNode();
    MDataNode* rightNode = right->getNode();
    if (!leftNode || !rightNode) {
        eventReleasePair(left, right);
        return false;
    }
    left->setStart(getStart());
    context->setEventLength(left, position - start);
    context->moveEventStart(right, position, false);
    context->setEventEnd(right, end);

    const CmRef<MContext> own(new MContext(*context, this));
    const CmRef<MContext> leftContext(new MContext(*context, left));
    const CmRef<MContext> rightContext(new MContext(*context, right));
    // A copy of the children first: pieces go into other nodes, never into this one,
    // but a child's split may still look at its neighbours.
    const std::int32_t count = node->getEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        MEvent* child = node->getEvent(i);
        if (!child) continue;
        const double childStart = own->eventStart(child);
        bool placed = true;
        if (childStart > position - kEventSplitTolerance) {
            auto* copied = static_cast<MEvent*>(child->clone());
            placed = copied && eventPlaceChild(*rightContext, rightNode, copied, childStart);
        } else if (splitChildren && own->eventEnd(child) > position + kEventSplitTolerance &&
                   (!filter || filter->accept(child))) {
            MEvent* leftPiece = nullptr;
            MEvent* rightPiece = nullptr;
            if (!child->split(own.get(), position, leftPiece, rightPiece)) {
                placed = false;
            } else {
                const bool leftPlaced = eventPlaceChild(*leftContext, leftNode, leftPiece, childStart);
                const bool rightPlaced =
                    eventPlaceChild(*rightContext, rightNode, rightPiece, position);
                placed = leftPlaced && rightPlaced;
            }
        } else {
            auto* copied = static_cast<MEvent*>(child->clone());
            placed = copied && eventPlaceChild(*leftContext, leftNode, copied, childStart);
        }
        if (!placed) {
            eventReleasePair(left, right);
            return false;
        }
    }
    MRoot* root = getRoot();
    left->setRoot(root);
    right->setRoot(root);
    return true;
}

bool MEvent::insertWithCommand(MEvent* event, const char* description) {
    MDataNode* node = getNode();
    if (!node || !event) return false;
    CmRef<MInsertCommand> command(new MInsertCommand(event, node));
    command->submit(description, getRoot());
    return true;
}

// --- time domain conversion ---

namespace {

// The node option that keeps the children in strictly rising order of start.
constexpr std::uint32_t kMevtStrictOrderFlag = MDataNode::kFlagCopied;

// Raises a start that is not after its predecessor's: by 1e-7, then each time by a
// tenth of the step before, until it lies after it. Where those steps are too small to
// count (large values) or cannot reach the predecessor, it goes just past it.
double mevtRaiseAfter(double start, double previous) {
    double step = 1e-7;
    for (int i = 0; i < 40 && start <= previous; ++i) {
        start += step;
        step /= 10.0;
    }
    if (start <= previous)
        start = std::max(previous + 1e-7,
                         std::nextafter(previous, std::numeric_limits<double>::infinity()));
    return start;
}

// A part whose node is also referred to from another container than `container`: its
// content cannot take two domains at once.
bool mevtSharedElsewhere(const MEvent* child, const MDataNode* container) {
    const MDataNode* own = child->getNode();
    if (!own || own->getReferrers().getCount() < 2) return false;
    for (std::unique_ptr<CmIterator> it = own->getReferrers().newIterator(); !it->isDone();
         it->next()) {
        if (static_cast<const MEvent*>(it->current())->getContainerNode() != container) return true;
    }
    return false;
}

// A size command that changes only the option bits given.
MSizeCommand* mevtSizeCommand(MEvent* event, MDataNode* container, double start, double length,
                              double offset, std::uint16_t bits) {
    auto* command = new MSizeCommand(event, container, start, length, offset, false);
    command->setOption(MSizeCommand::kChangeAll, false);
    command->setOption(bits, true);
    return command;
}

}  // namespace

bool MEvent::convertTimeDomain(MContext* context, MMacroCommand* macro, const TTimeDomain& domain,
                               CmContainer* visited) {
    MDataNode* own = getNode();
    if (!own || own->getDomain().isSameAs(domain)) return true;
    if (!macro) return false;
    // Without a context the children cannot be placed on the time line: only an empty
    // node converts.
    if (!context && own->getEventCount() > 0) return false;

    // A context handed in for the event itself already sees its children.
    const bool contextIsOwn = !context || context->getEvent() == this;
    CmRef<MContext> inner(!context       ? new MContext
                          : contextIsOwn ? new MContext(*context)
                                         : new MContext(*context, this));
    // The children count in the node's domain, whatever the context was made with.
    if (!inner->getDomain().isSameAs(own->getDomain())) inner->setDomain(own->getDomain());
    CmRef<MContext> converted(new MContext(*inner));
    converted->setDomain(domain);

    // The own length and offset: their global values re-expressed with the node
    // switched to the new domain for the time of the computation.
    if (!contextIsOwn) {
        const double globalLength = context->eventLength(this);
        const double globalOffset = context->eventOffset(this);
        if (globalLength != 0.0 || globalOffset != 0.0) {
            const TTimeDomain old = own->getDomain();
            own->setDomain(domain);
            const double length = context->eventLengthFromGlobal(this, globalLength);
            const double offset = context->offsetToEvent(this, globalOffset);
            own->setDomain(old);
            std::uint16_t bits = 0;
            if (globalLength != 0.0) bits |= MSizeCommand::kChangeLength;
            if (globalOffset != 0.0) bits |= MSizeCommand::kChangeOffset;
            MDataNode* container = context->getNode() ? context->getNode() : getContainerNode();
            macro->addCommand(mevtSizeCommand(this, container, getStart(), length, offset, bits));
        }
    }

    CmLinkedList ownVisited;
    if (!visited) visited = &ownVisited;
    if (visited->contains(own)) return true;
    visited->add(own);

    const bool strictOrder = (own->getFlags() & kMevtStrictOrderFlag) != 0;
    CmLinkedList parts;  // borrowed: the children live in the node
    double previous = 0.0;
    for (std::int32_t i = 0; i < own->getEventCount(); ++i) {
        MEvent* child = own->getEvent(i);
        if (!child) continue;
        if (child->isPart() && mevtSharedElsewhere(child, own)) return false;

        const double globalStart = inner->eventStart(child);
        double start = converted->globalToLocal(globalStart);
        if (strictOrder && i > 0 && start <= previous) start = mevtRaiseAfter(start, previous);
        previous = start;
        macro->addCommand(mevtSizeCommand(child, own, start, 0.0, 0.0, MSizeCommand::kChangeStart));

        if (!child->getNode() && !child->isPointEvent()) {
            const double globalLength = inner->eventLength(child);
            const double globalOffset = inner->eventOffset(child);
            if (globalLength != 0.0 || globalOffset != 0.0) {
                const double oldStart = child->getStart();
                child->setStart(start);
                const double length = converted->eventLengthFromGlobal(child, globalLength);
                const double offset = converted->offsetToEvent(child, globalOffset);
                child->setStart(oldStart);
                std::uint16_t bits = 0;
                if (globalLength != 0.0) bits |= MSizeCommand::kChangeLength;
                if (globalOffset != 0.0) bits |= MSizeCommand::kChangeOffset;
                macro->addCommand(mevtSizeCommand(child, own, start, length, offset, bits));
            }
        }
        if (child->isPart()) parts.add(child);
    }
    for (std::unique_ptr<CmIterator> it = parts.newIterator(); !it->isDone(); it->next()) {
        if (!static_cast<MEvent*>(it->current())->convertTimeDomain(inner.get(), macro, domain, visited))
            return false;
    }
    macro->addCommand(new MNodeDomainCommand(own, domain));
    return true;
}
