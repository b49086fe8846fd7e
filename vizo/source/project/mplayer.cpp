#include "vizo/source/project/mplayer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/peventqueue.h"

CM_DEFINE_CLASS(MPlayContext, MContext);
CM_DEFINE_CLASS(MPlayer, CmObject);

namespace {

std::atomic<bool> gMPlayerRefreshSuspended{false};

// Nesting of tracks and folders the walks follow at most (a broken tree could loop).
constexpr int kMPlayerMaxDepth = MDataNode::kMaxUseDepth;

// The walks' comparisons: times within the tolerance count as equal, so that an event
// on a fill's border goes to exactly one fill.
bool mplayerBefore(double a, double b) { return a < b - MPlayer::kTimeTolerance; }
bool mplayerAfter(double a, double b) { return a > b + MPlayer::kTimeTolerance; }

MRoot* mplayerAsRoot(MEvent* event) {
    return event && event->isA("MRoot") ? static_cast<MRoot*>(event) : nullptr;
}

MTrackEvent* mplayerAsTrack(MEvent* event) {
    return event && event->isTrack() && event->isA("MTrackEvent") ? static_cast<MTrackEvent*>(event)
                                                                  : nullptr;
}

bool mplayerIsMidiTrack(MEvent* track) {
    MTrackEvent* trackEvent = mplayerAsTrack(track);
    return trackEvent && (trackEvent->getTrackFlags() & MTrackEvent::kTrackMidiKind) != 0;
}

double mplayerSeconds(const TTime& time) { return time.getValueIn(TTimeDomain()); }

double mplayerEternalNow() {
    TGTransport* transport = TGTransport::get();
    return transport ? transport->getEternalTime() : 0.0;
}

double mplayerToProject(double eternal) {
    TGTransport* transport = TGTransport::get();
    return transport ? transport->eternalToProject(eternal) : eternal;
}

// Cuts a playback event at the range's limit; the end stays a little before it so that
// the next slice's first event never overlaps it.
void mplayerCutAtLimit(PEvent* piece, const MPlayRange& range, double margin) {
    if (range.cutAtLimit && piece->getEndTime() > range.limit - margin)
        piece->setEndTime(range.limit - margin);
}

}  // namespace

// --- MPlayContext -------------------------------------------------------------------

MPlayContext::MPlayContext(MEvent* rootEvent) : MContext(mplayerAsRoot(rootEvent)) {
    if (rootEvent && !mplayerAsRoot(rootEvent)) attach(nullptr, rootEvent, nullptr);
}

// --- filters ------------------------------------------------------------------------

bool MCanPlayFilter::accept(MEvent* event) { return event && event->isAudible(); }

bool MEventNotRecording::accept(MEvent* event) { return event && !event->isTemporary(); }

bool MObjFilter::accept(MEvent* event) {
    if (!event || !object) return false;
    if (static_cast<CmObject*>(event) == object) return true;
    MDataNode* node = event->getNode();
    return node && static_cast<CmObject*>(node) == object;
}

// --- entries ------------------------------------------------------------------------

class MPlayer::Entry {
public:
    explicit Entry(MPlayer& entered) : player(entered) {
        player.lock.lock();
        if (player.entryDepth++ == 0) player.active = player.takeCurrentContext();
    }
    ~Entry() {
        MContext* held = nullptr;
        MRoot* heldRoot = nullptr;
        if (--player.entryDepth == 0) held = player.dropCurrentContext(heldRoot);
        player.lock.unlock();
        // Released after the lock: the last reference may take events, tracks and their
        // records with it, whose ends must not run under the player's lock.
        MPlayer::releaseHeld(held);
        MPlayer::releaseHeld(heldRoot);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    bool isActive() const noexcept { return player.active; }

private:
    MPlayer& player;
};

bool MPlayer::takeCurrentContext() {
    context.reset();
    contextRoot.reset();
    event = nullptr;
    MProject* manager = MProject::getInstance();
    if (!manager) return false;
    // Counted references taken under the manager's lock: the UI thread may replace the
    // current context, or close its root, while this entry runs on the timer thread.
    MEditContext* current = manager->acquireCurrentContext(&contextRoot);
    if (!current) return false;
    context.reset(current);
    event = current->MContext::getEvent();
    if (!event) event = current->getRoot();
    if (!event) return false;
    if (event == current->getRoot()) return true;

    // Up from the event to its track: through each container node's owner. The path is
    // read under the project's data lock, as the fills read it: the UI thread may be
    // editing the tree meanwhile.
    FRwLockScope dataLock(contextRoot ? &contextRoot->getDataLock() : nullptr, false);
    MEvent* walked = event;
    for (int depth = 0; !walked->isTrack(); ++depth) {
        MDataNode* container = walked->getContainerNode();
        if (!container || depth > kMPlayerMaxDepth) return false;
        MEvent* owner = container->getPrimaryReferrer();
        if (!owner || owner == current->getRoot()) return false;
        walked = owner;
    }
    return wantsTrack(walked);
}

MContext* MPlayer::dropCurrentContext(MRoot*& heldRoot) {
    event = nullptr;
    heldRoot = contextRoot.detach();
    return context.detach();
}

void MPlayer::releaseHeld(CmObject* held) {
    if (!held) return;
    // The last reference to a context may take a project root with it; roots are
    // destroyed on the UI thread, so a timer-thread entry hands it over there.
    // (Whether this reference is the last one can change under a test, so every
    // off-thread release goes there.)
    UController* controller = gController;
    if (controller && !UController::isUiThread()) {
        controller->releaseLater(held);
        return;
    }
    held->releaseCount();
}

bool MPlayer::checkActive() {
    Entry entry(*this);
    return entry.isActive();
}

// --- MPlayer ------------------------------------------------------------------------

MPlayer::MPlayer() = default;

MPlayer::~MPlayer() {
    // A pending deferred refresh would call a destroyed player.
    if ((flags.load() & kRefreshPending) != 0) {
        if (UController* controller = gController) controller->removeIdleClient(this);
    }
}

std::int32_t MPlayer::handleMessage(FMessage* message) {
    if (!message || !message->hasName(kMsgIdle)) return 0;
    // Stays an idle client and tries again at the next pass.
    if (isRefreshSuspended()) return 1;
    // The idle pass holds its lock while it calls: leaving first keeps the lock order
    // (idle lock, then the player's) of every other path.
    if (UController* controller = gController) controller->removeIdleClient(this);
    FLockGuard guard(lock);
    setFlags(kRefreshPending, false);
    refresh();
    return 1;
}

void MPlayer::setRefreshSuspended(bool on) noexcept { gMPlayerRefreshSuspended.store(on); }

bool MPlayer::isRefreshSuspended() noexcept { return gMPlayerRefreshSuspended.load(); }

MPlayFillState MPlayer::getFillState() {
    FLockGuard guard(lock);
    return fillState;
}

Krelthorn::int32 MPlayer::getTransformerRevision() {
    FLockGuard guard(lock);
    return transformerRevision;
}

// --- records ------------------------------------------------------------------------

void MPlayer::addTrack(MTrack* record) {
    if (!record) return;
    FLockGuard registering(registrationLock);
    bool first = false;
    {
        FLockGuard guard(lock);
        first = tracks.isEmpty() && !registered.load();
        if (!tracks.contains(record)) tracks.append(record);
    }
    if (first) registerWakeup();
}

void MPlayer::removeTrack(MTrack* record) {
    if (!record) return;
    FLockGuard registering(registrationLock);
    bool last = false;
    {
        FLockGuard guard(lock);
        tracks.remove(record);
        last = tracks.isEmpty() && !keepsRunning();
    }
    // Outside `lock`: the transport holds its own locks while it wakes this player.
    if (last) unregisterWakeup();
}

void MPlayer::markChanged(MTrack* record, bool atOnce) {
    if (!record) return;
    bool becomesIdleClient = false;
    {
        FLockGuard guard(lock);
        record->setRecordFlags(MTrack::kRefreshMark, true);
        if (atOnce) {
            refresh();
        } else if ((flags.fetch_or(kRefreshPending) & kRefreshPending) == 0) {
            becomesIdleClient = true;
        }
    }
    if (becomesIdleClient) {
        if (UController* controller = gController) controller->addIdleClient(this);
    }
}

bool MPlayer::hasTrack(MTrack* record) {
    FLockGuard guard(lock);
    return tracks.contains(record);
}

std::int32_t MPlayer::getTrackCount() {
    FLockGuard guard(lock);
    return tracks.getCount();
}

void MPlayer::flushAll() {
    FLockGuard guard(lock);
    for (auto it = tracks.newIterator(); !it->isDone();)
        static_cast<MTrack*>(it->next())->resetPlayback();
}

// --- registration -------------------------------------------------------------------

void MPlayer::registerWakeup() {
    FLockGuard registering(registrationLock);
    if (registered.load()) return;
    TGTransport* transport = TGTransport::get();
    if (!transport) return;
    transport->addTransportClient(this);
    const double period = wakeupPeriod();
    wakeupRegistration =
        period > 0.0 ? transport->addWakeupClient(this, kWakeupId, period) : nullptr;
    registeredWith = transport;
    registered.store(true);
}

void MPlayer::unregisterWakeup() {
    FLockGuard registering(registrationLock);
    if (!registered.load()) return;
    // The transport the player registered with, even when another was installed since.
    TGTransport* transport = registeredWith;
    transport->removeTransportClient(this);
    if (wakeupRegistration) transport->removeWakeupClient(wakeupRegistration);
    wakeupRegistration = nullptr;
    registeredWith = nullptr;
    registered.store(false);
}

// --- transport entries --------------------------------------------------------------

void MPlayer::wakeup(Krelthorn::int32 /*id*/, double /*time*/) {
    Entry entry(*this);
    if (!entry.isActive()) return;
    const double filled = fillState.filledTo.getValue();
    const double target = mplayerEternalNow() + lookAhead();

    // The cycle or play order changed under time already handed out: what the records
    // queued is wrong from here on.
    if (TGTransport::checkTransformerRevision(transformerRevision) &&
        std::fabs(mplayerToProject(filled) - fillState.filledToProject.getValue()) >
            kTransformerTolerance) {
        flushAll();
    }
    if (filled + wakeupPeriod() < target) fillRange(filled, target, fillState, 0);
}

bool MPlayer::prepareLocate(const TTime& time) {
    Entry entry(*this);
    if (!entry.isActive()) return true;
    const double at = mplayerSeconds(time);
    for (auto it = tracks.newIterator(); !it->isDone();)
        static_cast<MTrack*>(it->next())->clearQueue();

    MPlayContext chaseContext(*context);
    beforeChase(chaseContext);

    fillState.chaseTime = at;
    fillState.chasing = true;
    fillRange(0.0, at, fillState, 1);
    fillState.chasing = false;

    for (auto it = tracks.newIterator(); !it->isDone();)
        static_cast<MTrack*>(it->next())->locatedTo(at);

    fillState.filledToProject.setValue(at);
    fillRange(at, at + lookAhead(), fillState, 0);
    return true;
}

bool MPlayer::stop() {
    FLockGuard guard(lock);
    for (auto it = tracks.newIterator(); !it->isDone();)
        static_cast<MTrack*>(it->next())->reset();
    return true;
}

void MPlayer::fillTo(double time) {
    FLockGuard guard(lock);
    const double filled = fillState.filledTo.getValue();
    if (filled > time) return;
    fillRange(filled, std::max(time, filled + wakeupPeriod()), fillState, 0);
}

void MPlayer::refresh() {
    Entry entry(*this);
    MPlayFillState working = fillState;
    const double now = mplayerEternalNow();
    working.chaseTime = now;
    working.markedOnly = true;
    working.chasing = true;
    fillRange(0.0, now, working, 1);
    working.chasing = false;
    for (auto it = tracks.newIterator(); !it->isDone();) {
        auto* record = static_cast<MTrack*>(it->next());
        if ((record->getRecordFlags() & MTrack::kRefreshMark) != 0) record->locatedTo(now);
    }
    fillRange(now, fillState.filledTo.getValue(), working, 0);
    for (auto it = tracks.newIterator(); !it->isDone();)
        static_cast<MTrack*>(it->next())->setRecordFlags(MTrack::kRefreshMark, false);
}

// --- the walk -----------------------------------------------------------------------

void MPlayer::fillRange(double from, double to, MPlayFillState& state, std::int32_t pass) {
    Entry entry(*this);
    MPlayRange range;
    range.from = from;
    range.to = to;
    range.pass = pass;
    range.markedOnly = state.markedOnly;
    if (!walkRange(range)) return;
    state.filledTo.setValue(to);
    state.filledToProject.setValue(mplayerToProject(to));
}

bool MPlayer::walkRange(const MPlayRange& range) {
    Entry entry(*this);
    if (!entry.isActive()) return false;
    MPlayContext start(*context);
    walkFrom(start, range);
    return true;
}

void MPlayer::walkFrom(MContext& start, const MPlayRange& range) {
    // The project's data lock is taken shared once for the whole walk and the walk's
    // accessors take none: the same exclusion against edits as a read accessor per
    // level, without a lock round trip for every track and part of the project.
    MRoot* root = start.getRoot();
    FRwLockScope dataLock(root ? &root->getDataLock() : nullptr, false);
    if (start.getEvent() == event) {
        collect(start, range);
    } else if (mplayerAsRoot(event)) {
        MPlayContext rootContext(event);
        collect(rootContext, range);
    } else {
        MPlayContext child(start, event);
        collect(child, range);
    }
}

bool MPlayer::passesEditSolo(MEvent* played, MContext& levelContext) const {
    if ((flags.load() & kPlayAllNodes) != 0) return true;
    MDataNode* node = played->getNode();
    if (!node) return true;
    MRoot* root = levelContext.getRoot();
    if (!root || (root->getRootFlags() & MRoot::kRootEditSoloForAudio) == 0) return true;
    return (node->getFlags() & MDataNode::kFlagEditSolo) != 0;
}

bool MPlayer::passesMarked(const MPlayRange& range, MContext& levelContext) {
    if (!range.markedOnly) return true;
    MTrack* record = levelContext.getTrackModel();
    return record && (record->getRecordFlags() & MTrack::kRefreshMark) != 0;
}

void MPlayer::collect(MContext& levelContext, const MPlayRange& range) {
    collectLevel(levelContext, range, 0);
}

void MPlayer::collectLevel(MContext& levelContext, const MPlayRange& range, int depth) {
    MEvent* owner = levelContext.getEvent();
    if (!owner || depth > kMPlayerMaxDepth) return;
    CmRef<MAccessor> children(owner->newChildAccessor(MAccessor::kUnlocked));
    if (!children) return;
    MCanPlayFilter audible;
    MEventNotRecording notRecording;
    children->setFilter((flags.load() & kWalkNotRecording) != 0
                            ? static_cast<MEventFilter*>(&notRecording)
                            : static_cast<MEventFilter*>(&audible));
    MTrackEvent* levelTrack = mplayerAsTrack(levelContext.getTrack());
    if (levelTrack && levelTrack->isAutomationTrack())
        children->seek(levelContext.globalToLocal(range.from - kSeekLead));

    while (MEvent* child = children->next()) {
        const double s = levelContext.eventStart(child);
        if (!mplayerBefore(s, range.to)) break;
        if (child->isTrack()) {
            if (!wantsTrack(child)) continue;
            if (!mplayerBefore(s, range.from)) playTrack(child, levelContext, range);
            if (child->getNode()) {
                MPlayContext trackContext(levelContext, child);
                collectLevel(trackContext, range, depth + 1);
            }
            continue;
        }
        const double e = levelContext.eventEnd(child);
        if (!passesEditSolo(child, levelContext)) continue;
        if (child->isPart()) {
            if (e > range.from && s < range.to && child->getNode() &&
                passesMarked(range, levelContext))
                playPart(child, levelContext, range);
            continue;
        }
        if (mplayerAfter(e, range.from) && (range.firstSlice || !mplayerBefore(s, range.from)) &&
            passesMarked(range, levelContext)) {
            playEvent(child, levelContext, range);
        }
    }
}

void MPlayer::playTrack(MEvent* /*track*/, MContext& /*context*/, MPlayRange /*range*/) {}

PEvent* MPlayer::createPlaybackEvent(MContext& /*context*/, MEvent* /*event*/) { return nullptr; }

void MPlayer::deliver(const MPlayRange& /*range*/, MContext& levelContext, PEvent* piece) {
    if (MTrack* record = levelContext.getTrackModel()) record->insertEvent(piece);
}

bool MPlayer::playEvent(MEvent* played, MContext& levelContext, MPlayRange range) {
    CmRef<PEvent> piece(createPlaybackEvent(levelContext, played));
    if (!piece) return false;
    piece->setPlayerValue(static_cast<std::uint32_t>(range.pass));
    if (!piece->getSource()) piece->setSource(levelContext.getTrackModel());
    if (range.firstSlice && piece->getEndTime() > range.from && piece->getTime() < range.from)
        piece->trimStart(range.from - piece->getTime());
    mplayerCutAtLimit(piece.get(), range, 0.0);
    piece->setTime(piece->getTime() + range.offset);
    deliver(range, levelContext, piece.get());
    return true;
}

void MPlayer::deliverPiece(PEvent* piece, MEvent* part, MContext& partContext,
                           const MPlayRange& range) {
    mplayerCutAtLimit(piece, range, kSeekLead);
    piece->setTime(piece->getTime() + range.offset);
    if (!piece->getSource()) piece->setSource(part);
    piece->setPlayerValue(static_cast<std::uint32_t>(range.pass));
    deliver(range, partContext, piece);
}

bool MPlayer::playPart(MEvent* part, MContext& levelContext, MPlayRange range) {
    MPlayContext partContext(levelContext, part);
    const double a = levelContext.eventStart(part);
    const double b = levelContext.eventEnd(part);
    const bool midi = mplayerIsMidiTrack(partContext.getTrack());

    CmRef<MAccessor> children(part->newChildAccessor(MAccessor::kUnlocked));
    if (!children) return false;
    MCanPlayFilter audible;
    MEventNotRecording notRecording;
    children->setFilter((flags.load() & kWalkNotRecording) != 0
                            ? static_cast<MEventFilter*>(&notRecording)
                            : static_cast<MEventFilter*>(&audible));
    if (!range.firstSlice) children->seek(partContext.globalToLocal(range.from - kSeekLead));

    // Events before the range: only a first slice plays those that still sound.
    MEvent* child = children->next();
    for (; child; child = children->next()) {
        double s = partContext.eventStart(child);
        if (midi) {
            // MIDI content before its part's start never plays.
            if (mplayerBefore(s, a)) continue;
        } else {
            s = std::max(s, a);
        }
        if (!mplayerBefore(s, range.from)) break;
        if (!range.firstSlice) continue;
        const double e = partContext.eventEnd(child);
        if (e < a || !child->acceptsFilterMode(0) || !(s < range.from) ||
            !mplayerAfter(e, range.from))
            continue;
        CmRef<PEvent> piece(createPlaybackEvent(partContext, child));
        if (!piece) continue;
        piece->trimStart(range.from - piece->getTime());
        if (!child->isPointEvent()) {
            if (piece->getEndTime() > b) piece->setEndTime(b);
            if (piece->getTime() < a) piece->trimStart(a - piece->getTime());
        }
        deliverPiece(piece.get(), part, partContext, range);
    }

    // Events in the range.
    const double headLimit =
        a + ((flags.load() & kNoDelayAtPartStart) != 0 ? 0.0 : partContext.getTrackDelay());
    for (; child; child = children->next()) {
        const double s = partContext.eventStart(child);
        if (range.pass == 1) {
            if (range.to > b && !child->acceptsFilterMode(1)) continue;
            if (s < range.to && !child->acceptsFilterMode(0)) continue;
        }
        if (!mplayerBefore(s, range.to) || !mplayerBefore(s, b)) break;
        if (midi) {
            if (mplayerBefore(s, a)) continue;
        } else if (s < a && partContext.eventEnd(child) < a) {
            // (Only content starting before the part can end before it: the end costs
            // a length conversion, so it is asked only then.)
            continue;
        }
        CmRef<PEvent> piece(createPlaybackEvent(partContext, child));
        if (!piece) continue;
        if (!midi && piece->getEndTime() > b) piece->setEndTime(b);
        if (piece->getTime() < headLimit) piece->trimStart(headLimit - piece->getTime());
        if (piece->getDuration() < 0.0) continue;
        deliverPiece(piece.get(), part, partContext, range);
    }
    return true;
}

// --- searching a record's track -----------------------------------------------------

MPlayContext* MPlayer::contextForTrack(MTrack* record) {
    Entry entry(*this);
    if (!entry.isActive() || !record || !record->getRoot()) return nullptr;
    MRoot* root = record->getRoot();
    FRwLockScope dataLock(&root->getDataLock(), false);
    MPlayContext rootContext(root);
    MEvent* track = nullptr;
    MPlayContext* found = nullptr;
    return searchTrack(rootContext, record, true, track, found, 0) ? found : nullptr;
}

bool MPlayer::findTrack(MContext* from, MTrack* record, MEvent*& track,
                        MPlayContext*& parentContext) {
    track = nullptr;
    parentContext = nullptr;
    if (!from || !record) return false;
    FLockGuard guard(lock);
    MRoot* root = from->getRoot();
    FRwLockScope dataLock(root ? &root->getDataLock() : nullptr, false);
    MPlayContext start(*from);
    return searchTrack(start, record, false, track, parentContext, 0);
}

bool MPlayer::searchTrack(MContext& levelContext, MTrack* record, bool owned, MEvent*& track,
                          MPlayContext*& found, int depth) {
    MEvent* owner = levelContext.getEvent();
    if (!owner || depth > kMPlayerMaxDepth) return false;
    CmRef<MAccessor> children(owner->newChildAccessor(MAccessor::kUnlocked));
    if (!children) return false;
    while (MEvent* child = children->next()) {
        MTrackEvent* candidate = mplayerAsTrack(child);
        if (!candidate) continue;
        if ((!owned || ownsTrack(child)) && candidate->getTrackRecord() == record) {
            track = child;
            found = owned ? new MPlayContext(levelContext, child) : new MPlayContext(levelContext);
            return true;
        }
        MDataNode* node = child->getNode();
        if (wantsTrack(child) && node && node->getEventCount() > 0) {
            MPlayContext inner(levelContext, child);
            if (searchTrack(inner, record, owned, track, found, depth + 1)) return true;
        }
    }
    return false;
}
