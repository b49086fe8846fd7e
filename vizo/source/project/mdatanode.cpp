#include "vizo/source/project/mdatanode.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MDataNode, GModel);

namespace {

// How deep addUse / removeUse are nested on this thread right now, and whether a level
// beyond the cap was refused during the current outermost call.
thread_local std::int32_t mdatanodeUseDepth = 0;
thread_local bool mdatanodeUseRefused = false;

bool mdatanodeSameText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// Handles of the in-process form: the tracks' addresses, meaningful only inside this
// process while the copy runs.
std::uint64_t mdatanodeHandleOf(const void* track) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(track));
}

template <typename Track>
Track* mdatanodeTrackOf(std::uint64_t handle) {
    return reinterpret_cast<Track*>(static_cast<std::uintptr_t>(handle));
}

// The walk of takeOutOfSubtree. Nodes met before are skipped: shared parts would
// otherwise be walked once per way they are reached, and a loop until the depth cap.
bool mdatanodeTakeOut(MDataNode& node, MEvent* event,
                      std::unordered_set<const MDataNode*>& visited, std::int32_t depth) {
    if (depth >= MDataNode::kMaxUseDepth || !visited.insert(&node).second) return false;
    CmRef<MAccessor> children(node.createAccessor(MDataNode::kAccessNoLock));
    if (!children) return false;
    children->first();
    while (MEvent* child = children->next()) {
        if (child == event) {
            children.reset();  // no accessor stands on the list it changes
            if (node.removeEvent(event)) event->releaseCount();
            return true;
        }
        MDataNode* own = child->getNode();
        if (own && mdatanodeTakeOut(*own, event, visited, depth + 1)) return true;
    }
    return false;
}

bool mdatanodeFail(FBinaryArchive& archive) {
    if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return false;
}

}  // namespace

MDataNode::MDataNode(const char* nodeName) : GModel(nodeName) {}

MDataNode::MDataNode(const MDataNode& other)
    : GModel(other), flags(other.flags & kFlagCopied), root(other.root), domain(other.domain) {}

MDataNode::~MDataNode() = default;

void MDataNode::changed(std::int32_t message) { deferChanged(message); }

void MDataNode::deferChanged(std::int32_t message) {
    if (!root) {
        deferUpdate(message);
        return;
    }
    // A refused report (root built or being destroyed, no updater) is dropped whole, so
    // that nothing of it shows in a later notification.
    if (!root->noteNodeChanged(this, message)) afterChanged();
}

void MDataNode::afterChanged() {
    resetExtent();
    changeMask = 0;
}

void MDataNode::notifyDependents(std::int32_t message) {
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->signalChange(this, message);
}

void MDataNode::setName(const char* text) {
    if (mdatanodeSameText(name.getText(), text)) return;
    GModel::setName(text);
    addChangeFlags(kChangeName);
    changed(kCmChanged);
}

bool MDataNode::hasExtent() const { return rangeEnd >= rangeStart; }

// --- referrers ---

void MDataNode::addReferrer(MEvent* event) {
    if (event) referrers.append(static_cast<CmObject*>(event));
}

void MDataNode::removeReferrer(MEvent* event) {
    if (event) referrers.remove(static_cast<CmObject*>(event));
}

MEvent* MDataNode::getPrimaryReferrer() const {
    return static_cast<MEvent*>(referrers.getFirst());
}

bool MDataNode::isOwnedByTrack() const {
    const MEvent* owner = getPrimaryReferrer();
    return owner && owner->isTrack();
}

void MDataNode::notifyTrackReferrer() {
    if (!isOwnedByTrack()) return;
    getPrimaryReferrer()->update(this, kCmChanged);
}

// --- use count ---

bool MDataNode::addUse(MDataNode* holder) { return changeUse(holder, true); }

bool MDataNode::removeUse(MDataNode* holder) { return changeUse(holder, false); }

bool MDataNode::changeUse(MDataNode* holder, bool adding) {
    if (mdatanodeUseDepth >= kMaxUseDepth) {
        mdatanodeUseRefused = true;
        return false;
    }
    const bool outermost = mdatanodeUseDepth == 0;
    if (outermost) mdatanodeUseRefused = false;

    auto apply = [this, holder](bool add) {
        ++mdatanodeUseDepth;
        const std::int32_t increment = holder ? holder->useCount : 1;
        useCount += add ? increment : -increment;
        addChangeFlags(kChangeUse);
        changed(kCmChanged);
        // The children's nodes gain what reaching this node through the holder adds.
        const std::int32_t kept = useCount;
        useCount = increment;
        CmRef<MAccessor> children(createAccessor(kAccessRead));
        if (children) {
            children->first();
            while (MEvent* child = children->next()) {
                if (MDataNode* own = child->getNode()) {
                    if (add) {
                        own->addUse(this);
                    } else {
                        own->removeUse(this);
                    }
                }
            }
        }
        useCount = kept;
        --mdatanodeUseDepth;
    };

    apply(adding);
    if (!outermost) return !mdatanodeUseRefused;
    if (!mdatanodeUseRefused) return true;
    // Too deep (or a node nested in itself): walk the same tree back, which stops at the
    // same depth, so every count returns to what it was.
    apply(!adding);
    mdatanodeUseRefused = false;
    return false;
}

bool MDataNode::takeOutOfSubtree(MEvent* event) {
    if (!event) return false;
    std::unordered_set<const MDataNode*> visited;
    return mdatanodeTakeOut(*this, event, visited, 0);
}

// --- changed range ---

void MDataNode::extendExtent(double start, double end, bool flag) {
    if (start < rangeStart) rangeStart = start;
    if (end > rangeEnd) rangeEnd = end;
    if (flag) addChangeFlags(kChangeContent);
}

bool MDataNode::extendByEvent(MEvent* event, bool flag) {
    double start = 0.0;
    double end = 0.0;
    if (!event || !event->getChangedRange(start, end, false)) return false;
    extendExtent(start, end, flag);
    if (isOwnedByTrack()) addChangeFlags(kChangeTrackEvent);
    // The event base takes no part in the range it was given.
    return false;
}

bool MDataNode::getExtent(double& start, double& end) const {
    start = rangeStart;
    end = rangeEnd;
    return hasExtent();
}

void MDataNode::resetExtent() {
    rangeStart = kEmptyStart;
    rangeEnd = kEmptyEnd;
}

void MDataNode::markAllChanged(bool flag) { extendExtent(-1e100, 1e100, flag); }

void MDataNode::setDomain(const TTimeDomain& newDomain) { domain = newDomain; }

// --- root ---

void MDataNode::setRoot(MRoot* newRoot) {
    if (newRoot == root) return;
    // Taken off the old queue for a move between roots as well: the old updater would
    // otherwise tell a node that is no longer its root's, and the node's queued mark
    // would keep the new root from ever queueing it.
    if (root) root->forgetNode(this);
    afterChanged();
    root = newRoot;
    CmRef<MAccessor> children(createAccessor(kAccessNoLock));
    if (!children) return;
    children->first();
    while (MEvent* child = children->next())
        child->setRoot(newRoot);
}

// --- stored forms ---

bool MDataNode::writeBinary(FBinaryArchive& archive) {
    if (!GModel::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return mdatanodeFail(archive);
    bool written = false;
    if (!archive.isInProcessCopy()) {
        written = domain.writeBinary(archive);
    } else if (domain.isMusical()) {
        written = stream->writeInt32(domain.getType()) &&
                  stream->writeInt64(
                      static_cast<Krelthorn::int64>(mdatanodeHandleOf(domain.getTempoTrack()))) &&
                  stream->writeInt64(static_cast<Krelthorn::int64>(
                      mdatanodeHandleOf(domain.getSignatureTrack())));
    } else {
        written = stream->writeInt32(domain.getType()) &&
                  stream->writeDouble(1.0 / domain.getPeriod());
    }
    if (!written) return mdatanodeFail(archive);
    return archive.getError() == kArchiveOk;
}

bool MDataNode::readBinary(FBinaryArchive& archive) {
    if (!GModel::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return mdatanodeFail(archive);
    Krelthorn::int32 type = 0;
    if (!stream->readInt32(type)) return mdatanodeFail(archive);

    if (archive.isInProcessCopy()) {
        if (type == TTimeDomain::kMusical) {
            Krelthorn::int64 tempo = 0;
            Krelthorn::int64 signature = 0;
            if (!stream->readInt64(tempo) || !stream->readInt64(signature))
                return mdatanodeFail(archive);
            domain = TTimeDomain(
                mdatanodeTrackOf<Krelthorn::ITempoTrack>(static_cast<std::uint64_t>(tempo)),
                mdatanodeTrackOf<Krelthorn::ISignatureTrack>(
                    static_cast<std::uint64_t>(signature)));
        } else {
            double rate = 0.0;
            if (!stream->readDouble(rate)) return mdatanodeFail(archive);
            domain.setType(type, rate);
        }
        return archive.getError() == kArchiveOk;
    }

    // The domain's own form starts with the type just looked at.
    stream->seek(-4, Krelthorn::IBStream::kSeekCur);
    if (!domain.readBinary(archive)) {
        // A musical domain whose tracks cannot be found becomes seconds and the node is
        // still read; anything else is a broken form.
        if (type != TTimeDomain::kMusical || archive.getError() != kArchiveOk)
            return mdatanodeFail(archive);
    }
    return archive.getError() == kArchiveOk;
}

bool MDataNode::storeAttributes(FAttributes& attributes) {
    if (name.length() > 0 && !attributes.setString("Name", name, true)) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!domain.storeAttributes(*node)) return false;
    return attributes.setObject("Domain", node.detach(), true);
}

bool MDataNode::restoreAttributes(FAttributes& attributes) {
    Krelthorn::String text;
    if (attributes.getString("Name", text)) {
        name = text;
    } else {
        name = FString();
    }
    FAttributes* node = attributes.getSubAttributes("Domain");
    if (!node) return true;
    return domain.restoreAttributes(*node, &attributes);
}
