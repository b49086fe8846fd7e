// The project root's operations over all of its tracks: search, content extent, unique
// track names, edit contexts, removal of events for good, mixer numbering, range copy
// and range paste.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/icontroller.h"
#include "frame/source/gui/uvalue.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootidentifiers.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mtransfer.h"
#include "vizo/source/studio/pstudio.h"

namespace {

// How often removeNodes delivers what its removal set off while more keeps coming.
constexpr int kRootOpsDeliveryRounds = 5;
constexpr const char* kRootOpsPasteDescription = "Paste";
constexpr const char* kRootOpsMixerIndexValue = "mixerIndex";

MTrackEvent* rootOpsTrackOf(MEvent* event) {
    return event && event->isA("MTrackEvent") ? static_cast<MTrackEvent*>(event) : nullptr;
}

// The events a node holds, in order, through a read accessor.
std::vector<MEvent*> rootOpsChildren(MDataNode* node) {
    std::vector<MEvent*> children;
    if (!node) return children;
    CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
    if (!walker) return children;
    walker->first();
    while (MEvent* child = walker->next()) children.push_back(child);
    return children;
}

// Stops the walk at the first event the filter accepts (every event without a filter).
class RootOpsFilterTask : public MTraversalTask {
public:
    explicit RootOpsFilterTask(MEventFilter* eventFilter) noexcept : filter(eventFilter) {}
    std::int32_t visit(MEvent* event, MContext* /*context*/) override {
        if (!event) return kSkip;
        if (filter && !filter->accept(event)) return kGoOn;
        found = event;
        return kStop;
    }
    MEvent* getFound() const noexcept { return found; }

private:
    MEventFilter* filter;
    MEvent* found = nullptr;
};

// The latest global end of the events of the tracks of one track list, folders entered
// with a context of their own.
void rootOpsContentEnd(MDataNode* trackList, const MContext& listContext, double& latest,
                       std::int32_t depth) {
    if (!trackList || depth > MGroupEvent::kMaxTrackDepth) return;
    for (MEvent* event : rootOpsChildren(trackList)) {
        if (!event->isTrack()) break;  // a track list holds nothing but tracks
        MContext trackContext(listContext, event);
        MTrackEvent* track = rootOpsTrackOf(event);
        if (track && track->isFolderTrack()) {
            rootOpsContentEnd(track->getNode(), trackContext, latest, depth + 1);
            continue;
        }
        for (MEvent* child : rootOpsChildren(event->getNode())) {
            const double end = child->isPointEvent() ? trackContext.eventStart(child)
                                                     : trackContext.eventEnd(child);
            latest = std::max(latest, end);
        }
    }
}

// Everything below the event (the event included), each once, into the identifier.
void rootOpsListForRemoval(MEvent* event, PNodesRemoveIdentifier& identifier) {
    CmArray below(0, 10);
    MEvent::collectEvents(event, nullptr, below, true);
    for (std::int32_t i = 0; i < below.getCount(); ++i) {
        auto* found = static_cast<MEvent*>(below.at(i));
        identifier.addEvent(found);
        identifier.addNode(found->getNode());
    }
}

// The mixer group of a track: its own 'TLID', else that of the nearest enclosing folder
// that has one; 0 when none has one or the value lies outside 0..9.
std::int32_t rootOpsMixerGroup(MTrackEvent* track) {
    Krelthorn::int64 value = 0;
    for (MTrackEvent* level = track; level; level = level->getParentFolder(false)) {
        if (level->getIntAttributeById(MRoot::kTrackGroupId, value)) break;
    }
    return value >= 0 && value <= 9 ? static_cast<std::int32_t>(value) : 0;
}

bool rootOpsTakesMixerNumber(MEvent* event) {
    MTrackEvent* track = rootOpsTrackOf(event);
    if (!track || track->isAutomationTrack() || !track->getTrackRecord()) return false;
    if ((track->getTrackFlags() & MTrackEvent::kTrackProjectWide) != 0) return false;
    Krelthorn::int64 hidden = 0;
    return !(track->getIntAttributeById(MRoot::kTrackHiddenId, hidden) && hidden >= 1);
}

// The value a skin shows as the channel's number, set on the record's mixer channel.
void rootOpsShowMixerNumber(MTrack* record, std::int32_t number) {
    PMixerChannel* channel = PMixerChannel::cast(record->getDevice());
    IController* controller = channel ? channel->getController() : nullptr;
    if (UValue* value = controller ? controller->getValue(kRootOpsMixerIndexValue) : nullptr)
        value->setInt(number);
}

// The global tracks, then the tracks of the root's own list, in order (borrowed).
std::vector<MEvent*> rootOpsTopLevelTracks(MRoot& root) {
    CmArray globals(0, 10);
    root.collectGlobalTracks(globals);
    std::vector<MEvent*> tracks;
    for (std::int32_t i = 0; i < globals.getCount(); ++i)
        tracks.push_back(static_cast<MEvent*>(globals.at(i)));
    for (MEvent* event : rootOpsChildren(root.getNode())) {
        if (!event->isTrack()) break;
        tracks.push_back(event);
    }
    return tracks;
}

std::vector<MTransferTrack*> rootOpsTransferTracks(const CmILinkedList& list) {
    std::vector<MTransferTrack*> tracks;
    for (CmILink* link = list.getHead(); link; link = link->getNextLink())
        tracks.push_back(static_cast<MTransferTrack*>(link));
    return tracks;
}

// A track kind's class test accepts the transfer's class name.
bool rootOpsAccepts(MEvent* target, const MTransferTrack* transfer) {
    return rootOpsTrackOf(target) && !transfer->getTrackClass().empty() &&
           target->isA(transfer->getTrackClass().c_str());
}

// The targets match the transfer tracks one to one, folders level by level.
bool rootOpsSameStructure(const std::vector<MEvent*>& targets,
                          const std::vector<MTransferTrack*>& transfers, std::int32_t depth) {
    if (targets.size() != transfers.size() || depth > MGroupEvent::kMaxTrackDepth) return false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!rootOpsAccepts(targets[i], transfers[i])) return false;
        MTrackEvent* target = rootOpsTrackOf(targets[i]);
        if (!target->isFolderTrack()) continue;
        if (!transfers[i]->isFolder()) return false;
        std::vector<MEvent*> inner;
        for (MEvent* event : rootOpsChildren(target->getNode())) {
            if (!event->isTrack()) break;
            inner.push_back(event);
        }
        const auto* folder = static_cast<const MTransferFolder*>(transfers[i]);
        if (!rootOpsSameStructure(inner, rootOpsTransferTracks(folder->getChildren()), depth + 1))
            return false;
    }
    return true;
}

// What every paste of one pasteRange call shares.
struct RootOpsPaste {
    MCommandPreparer& preparer;
    const MContext& rootContext;
    MRange range[2];
    std::uint32_t flags;
    std::int32_t value;
    MTransferGroupMap& groupMap;

    void into(MEvent* target, MContext* targetContext, MTransferTrack* transfer,
              std::uint32_t extraFlags) {
        CmRef<MContext> made;
        if (!targetContext) {
            made = CmRef<MContext>(new MContext(rootContext, target));
            targetContext = made.get();
        }
        MEditMethods* strategy = target->getEditMethods();
        if (!strategy) return;
        strategy->pasteRange(&preparer, targetContext, transfer, range, flags | extraFlags, value,
                             &groupMap);
    }
};

// A new track for a transfer track that found no target (the caller's reference): a
// duplicate of the transfer's template when it kept one, else a track of its class made
// by the class registry. It is named after the transfer, counts in its domain and gets
// an event list when its kind gave it no node. None for a class that is no track kind.
MTrackEvent* rootOpsNewTrackFor(const MTransferTrack& transfer) {
    CmRef<MEvent> made;
    if (MTrackEvent* pattern = transfer.getTrackTemplate())
        made = CmRef<MEvent>(pattern->copy(0));
    if (!made && !transfer.getTrackClass().empty()) {
        CmObject* object = createObjectByName(transfer.getTrackClass().c_str());
        if (object && !object->isA("MTrackEvent")) {
            object->releaseCount();
            object = nullptr;
        }
        made = CmRef<MEvent>(static_cast<MTrackEvent*>(object));
    }
    MTrackEvent* track = rootOpsTrackOf(made.get());
    if (!track) return nullptr;
    if (!track->getNode()) track->setNode(CmRef<MDataNode>(new MListNode(transfer.getName().c_str())).get());
    track->setName(transfer.getName().c_str());
    track->setTimeDomain(transfer.getDomain());
    return static_cast<MTrackEvent*>(made.detach());
}

}  // namespace

void MRoot::collectGlobalTracks(CmContainer& list) {
    // The score's tracks join here once the root holds them.
    if (tempoTrack) list.add(tempoTrack);
    if (signatureTrack) list.add(signatureTrack);
    // A marker track that lies in a track list is met there.
    if (markerTrack && !markerTrack->getContainerNode()) list.add(markerTrack);
}

MEvent* MRoot::collectEvents(MEventFilter* filter, bool withContexts, bool withGlobalTracks) {
    RootOpsFilterTask task(filter);
    CmRef<MContext> rootContext;
    if (withContexts) rootContext = CmRef<MContext>(new MContext(this));
    if (!visitNode(getNode(), rootContext.get(), task)) return task.getFound();
    if (!withGlobalTracks) return nullptr;
    CmArray globals(0, 10);
    collectGlobalTracks(globals);
    for (std::int32_t i = 0; i < globals.getCount(); ++i) {
        if (!visitEvent(static_cast<MEvent*>(globals.at(i)), rootContext.get(), task))
            return task.getFound();
    }
    return nullptr;
}

bool MRoot::runTrackAction(MTrackAction& action) {
    CmRef<MContext> top(new MContext(this));
    if (!visitNode(getNode(), top.get(), action)) return false;
    CmArray globals(0, 10);
    collectGlobalTracks(globals);
    for (std::int32_t i = 0; i < globals.getCount(); ++i) {
        if (!visitEvent(static_cast<MEvent*>(globals.at(i)), top.get(), action)) return false;
    }
    return true;
}

double MRoot::getContentEnd() {
    double latest = -std::numeric_limits<double>::infinity();
    MContext rootContext(this);
    rootOpsContentEnd(getNode(), rootContext, latest, 0);
    return latest;
}

bool MRoot::extendToContent() {
    const double end = getContentEnd();
    if (!(end > getLength())) return false;
    const double before = getLength();
    setLength(end + kContentMargin);
    return getLength() != before;
}

void MRoot::makeUniqueTrackName(MTrackEvent* track) {
    if (!track) return;
    // Tracks that exist once per project (the marker track among them) keep their names.
    if ((track->getTrackFlags() & MTrackEvent::kTrackProjectWide) != 0) return;
    mGiveUniqueName(this, track, Krelthorn::kCompareDefault);
}

MEditContext* MRoot::getContext(MEvent* event) {
    if (!event || !event->getNode()) return nullptr;
    {
        CmLinkedList live;
        if (MEditContext::contextsOfEvent(event, live)) {
            auto* first = static_cast<MEditContext*>(live.at(0));
            first->addRefCount();
            return first;
        }
    }
    // The events from the root's first level down to the event.
    std::vector<MEvent*> path;
    MRoot* root = nullptr;
    if (event->isA("MRoot")) {
        root = static_cast<MRoot*>(event);
    } else if (!event->getContainerNode()) {
        if (!event->isTrack()) return nullptr;
        root = event->getRoot();  // a global track: root > track
        path.push_back(event);
    } else {
        path.push_back(event);
        MDataNode* container = event->getContainerNode();
        for (std::int32_t depth = 0; container; ++depth) {
            if (depth > MDataNode::kMaxUseDepth) return nullptr;
            MEvent* owner = container->getPrimaryReferrer();
            if (!owner) return nullptr;
            if (owner->isA("MRoot")) {
                root = static_cast<MRoot*>(owner);
                break;
            }
            path.push_back(owner);
            container = owner->getContainerNode();
            if (!container && owner->isTrack()) root = owner->getRoot();  // in a global track
        }
    }
    if (!root) return nullptr;
    CmRef<MEditContext> context(new MEditContext(root));
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        context = CmRef<MEditContext>(new MEditContext(context.get(), *it));
    return context.detach();
}

MEditContext* MRoot::getNodeContext(MDataNode* node) {
    if (!node) return nullptr;
    if (MEditContext* made = MEditContext::findContextOfNode(node)) {
        made->addRefCount();
        return made;
    }
    return getContext(node->getPrimaryReferrer());
}

void MRoot::removeNodes(const CmContainer& events) {
    CmRef<MRoot> keptRoot = CmRef<MRoot>::share(this);
    PNodesRemoveIdentifier identifier;
    std::vector<CmRef<MEvent>> removed;
    for (std::unique_ptr<CmIterator> it = events.newIterator(); !it->isDone(); it->next()) {
        auto* event = static_cast<MEvent*>(it->current());
        if (!event) continue;
        removed.push_back(CmRef<MEvent>::share(event));
        // Whatever lies below goes with the event: undo must not reach it either.
        rootOpsListForRemoval(event, identifier);
    }

    std::vector<CmRef<GAction>> takenActions;
    if (GActionProcessor* history = actionProcessor) {
        history->suspend(true);
        while (GAction* action = history->findAction(&identifier)) {
            CmRef<GAction> kept = CmRef<GAction>::share(action);
            if (!history->removeAction(action)) break;  // never search for it again
            takenActions.push_back(kept);
        }
        history->suspend(false);
    }

    for (const CmRef<MEvent>& event : removed) {
        MDataNode* container = event->getContainerNode();
        if (!container) continue;
        // Executed at once and released: the command's reference to the event goes too.
        CmRef<MRemoveCommand> removal(new MRemoveCommand(event.get(), container));
        removal->executeWithoutUndo();
    }

    setRootFlags(kRootRemovingNodes, true);
    for (int round = 0; round < kRootOpsDeliveryRounds; ++round) {
        FDependencies* registry = FDependencies::getInstance();
        if (registry) registry->flushDeferred();
        if (gMessenger) gMessenger->deliverPosted();
        const bool more = (registry && registry->countDeferred() > 0) ||
                          (gMessenger && gMessenger->isPending(nullptr));
        if (!more) break;
    }
    setRootFlags(kRootRemovingNodes, false);

    takenActions.clear();
    identifier.clear();
}

std::int32_t MRoot::renumberMixerChannels() {
    CmArray all(0, 10);
    forEachTrack(all, true, true);
    std::vector<MTrackEvent*> eligible;
    for (std::int32_t i = 0; i < all.getCount(); ++i) {
        auto* event = static_cast<MEvent*>(all.at(i));
        if (rootOpsTakesMixerNumber(event)) eligible.push_back(rootOpsTrackOf(event));
    }

    CmObject* settings = getRootSettings();
    const bool byGroup = settings && settings->isA("CmContainer") &&
                         static_cast<CmContainer*>(settings)->getCount() > 1;
    std::vector<MTrackEvent*> order;
    if (byGroup) {
        std::array<std::vector<MTrackEvent*>, 10> groups;
        for (MTrackEvent* track : eligible) groups[static_cast<std::size_t>(rootOpsMixerGroup(track))].push_back(track);
        for (std::size_t group = groups.size(); group-- > 0;)
            order.insert(order.end(), groups[group].begin(), groups[group].end());
    } else {
        order = eligible;
    }

    std::int32_t number = 1;
    CmTOrderedArray<MTrackSorter> sorted(0, 10);
    for (MTrackEvent* track : order) {
        MTrack* record = track->getTrackRecord();
        record->setMixerIndex(number++);
        sorted.add(MTrackSorter(record));
    }
    for (std::int32_t i = 0; i < sorted.getCount(); ++i)
        rootOpsShowMixerNumber(sorted.at(i)->getRecord(), i + 1);
    return number;
}

MTransferMatrix* MRoot::copyRange(double start, double end, std::uint32_t flags, std::int32_t value) {
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    MContext rootContext(this);
    matrix->setRange(start, end, &rootContext);
    matrix->setFlags(matrix->getFlags() | MTransferMatrix::kRangeCopy);
    MTransferGroupMap groupMap(matrix.get());

    const std::vector<MEvent*> sources = rootOpsTopLevelTracks(*this);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        MEvent* source = sources[i];
        CmRef<MContext> trackContext(new MContext(rootContext, source));
        // The strategy takes the range in global seconds and converts it itself.
        CmRef<MTransferTrack> transfer;
        if (MEditMethods* strategy = source->getEditMethods())
            transfer = CmRef<MTransferTrack>(strategy->copyRange(trackContext.get(), start, end - start,
                                                                 flags, value, &groupMap));
        if (!transfer) {
            const bool keepTemplate = (flags & MEditMethods::kCopyNoTemplate) == 0;
            transfer = CmRef<MTransferTrack>(new MTransferTrack(trackContext.get(), 0, keepTemplate));
        }
        transfer->setIndex(static_cast<std::int32_t>(i));
        if (matrix->addTrack(transfer.get())) (void)transfer.detach();
    }
    if (!matrix->getTracks().getHead()) return nullptr;
    return matrix.detach();
}

bool MRoot::pasteRange(MMacroCommand* edit, MTransferMatrix* matrix, double position,
                       std::uint32_t flags, std::int32_t value) {
    if (!matrix) return true;
    CmRef<MTransferMatrix> keptMatrix = CmRef<MTransferMatrix>::share(matrix);
    MCommandPreparer preparer(this, edit, false);
    MContext rootContext(this);
    MTransferGroupMap groupMap(matrix);
    RootOpsPaste paste{preparer, rootContext, {matrix->ticksRange(), matrix->secondsRange()},
                       flags, value, groupMap};
    MTransferMatrix::moveSecondsTo(paste.range, position, &rootContext);
    const bool selectedOnly = (flags & kPasteSelectedTargetsOnly) != 0;

    const std::vector<MTransferTrack*> transfers = rootOpsTransferTracks(matrix->getTracks());
    std::vector<MEvent*> targets = rootOpsTopLevelTracks(*this);
    MDataNode* trackList = getNode();

    // A new track at the end of the track list, and the transfer pasted into it.
    auto pasteIntoNewTrack = [&](MTransferTrack* transfer, std::uint32_t extraFlags) {
        if (selectedOnly || transfer->isFolder() || !trackList || !trackList->isA("MTrackList"))
            return;
        MTrackEvent* track = rootOpsNewTrackFor(*transfer);
        if (!track) return;
        CmRef<MTrackEvent> kept = CmRef<MTrackEvent>::share(track);
        preparer.insertTrack(track, trackList, std::numeric_limits<std::int32_t>::max(), false);
        paste.into(track, nullptr, transfer, extraFlags);
    };

    if (rootOpsSameStructure(targets, transfers, 0)) {
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            if (selectedOnly && !targets[i]->isSelectedFlag()) continue;
            paste.into(targets[i], nullptr, transfers[i], 0);
        }
    } else if (trackList && trackList->getEventCount() > 0) {
        // Every plain track with its context, global tracks included, grouped by class.
        CmArray contexts(0, 10);
        contexts.setOwnership(kCmSharing);
        MGlobalTrackCollector collector(contexts);
        visitNode(trackList, &rootContext, collector);
        CmArray globals(0, 10);
        collectGlobalTracks(globals);
        for (std::int32_t i = 0; i < globals.getCount(); ++i)
            visitEvent(static_cast<MEvent*>(globals.at(i)), &rootContext, collector);
        std::vector<MContext*> candidates;
        for (std::int32_t i = 0; i < contexts.getCount(); ++i)
            candidates.push_back(static_cast<MContext*>(contexts.at(i)));
        std::vector<bool> used(candidates.size(), false);

        std::vector<std::string> classes;  // in the order the groups first appear
        for (MTransferTrack* transfer : transfers) {
            if (std::find(classes.begin(), classes.end(), transfer->getTrackClass()) == classes.end())
                classes.push_back(transfer->getTrackClass());
        }
        for (const std::string& className : classes) {
            for (MTransferTrack* transfer : transfers) {
                if (transfer->getTrackClass() != className) continue;
                std::size_t chosen = candidates.size();
                for (std::size_t k = 0; k < candidates.size(); ++k) {
                    MEvent* target = candidates[k]->getEvent();
                    if (used[k] || !cmNameEquals(target->getClassName(), className.c_str())) continue;
                    const char* targetName = target->getName();
                    if (targetName && transfer->getName() == targetName) {
                        chosen = k;
                        break;
                    }
                    if (chosen == candidates.size()) chosen = k;
                }
                if (chosen == candidates.size()) {
                    pasteIntoNewTrack(transfer, 0);
                    continue;
                }
                used[chosen] = true;
                MEvent* target = candidates[chosen]->getEvent();
                if (selectedOnly && !target->isSelectedFlag()) continue;
                paste.into(target, candidates[chosen], transfer, 0);
            }
        }
    } else {
        // In order, while a cursor walks the targets; a used target leaves the list.
        std::size_t cursor = 0;
        for (MTransferTrack* transfer : transfers) {
            std::size_t chosen = targets.size();
            if (cursor < targets.size() && rootOpsAccepts(targets[cursor], transfer)) {
                chosen = cursor;
            } else {
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    if (!rootOpsAccepts(targets[k], transfer)) continue;
                    const char* targetName = targets[k]->getName();
                    if (targetName && transfer->getName() == targetName) {
                        chosen = k;
                        break;
                    }
                    if (chosen == targets.size()) chosen = k;
                }
            }
            if (chosen == targets.size()) {
                // Folder tracks cannot be made yet: a folder transfer without a target
                // stays unpasted.
                pasteIntoNewTrack(transfer, kPasteIntoNewTrack);
                continue;
            }
            MEvent* target = targets[chosen];
            targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(chosen));
            if (chosen < cursor) --cursor;
            if (selectedOnly && !target->isSelectedFlag()) continue;
            paste.into(target, nullptr, transfer, 0);
        }
    }

    if (!edit) preparer.submit(kRootOpsPasteDescription);
    return true;
}
