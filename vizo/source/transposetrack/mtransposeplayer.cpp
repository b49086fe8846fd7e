#include "vizo/source/transposetrack/mtransposeplayer.h"

#include <cmath>
#include <limits>
#include <utility>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/ucontroller.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"

CM_DEFINE_ABSTRACT_CLASS(MTransposePlayer, CmObject);

namespace {

// Gives a reference back. Objects of the project are destroyed on the UI thread: a
// reader on another thread hands its references there, since the UI thread may have
// dropped its own meanwhile.
void tpkHandBack(CmObject* held) noexcept {
    if (!held) return;
    UController* controller = gController;
    if (controller && !UController::isUiThread()) {
        controller->releaseLater(held);
        return;
    }
    held->releaseCount();
}

CmObject* tpkObjectOf(MTransposeTrackEvent* track) noexcept { return static_cast<MEvent*>(track); }

bool tpkIsRootKey(std::int32_t key) noexcept {
    return key >= 0 && key <= ITransposeContext::kHighestRootKey;
}

// Folds any 32-bit amount: the remainder keeps the pitch class and fits in 16 bits.
Krelthorn::int16 tpkFold(std::int32_t amount) noexcept {
    return foldToOctave(static_cast<Krelthorn::int16>(amount % 12));
}

// Root-key offset with 32-bit intermediates: part keys come from files.
Krelthorn::int16 tpkOffset(Krelthorn::int16 projectKey, Krelthorn::int16 partKey) noexcept {
    if (projectKey == ITransposeContext::kNoRootKey || partKey == ITransposeContext::kNoRootKey)
        return 0;
    return tpkFold(static_cast<std::int32_t>(projectKey) - partKey);
}

// The amount of a point: the event's amount plus the offset, folded when bound, then the
// part's own transposition; kept inside 16 bits.
Krelthorn::int16 tpkValue(std::int32_t amount, std::int32_t offset, std::int32_t extra,
                          bool bound) noexcept {
    std::int32_t value = amount + offset;
    if (bound) value = tpkFold(value);
    value += extra;
    if (value > std::numeric_limits<Krelthorn::int16>::max())
        value = std::numeric_limits<Krelthorn::int16>::max();
    if (value < std::numeric_limits<Krelthorn::int16>::min())
        value = std::numeric_limits<Krelthorn::int16>::min();
    return static_cast<Krelthorn::int16>(value);
}

bool tpkAppend(UTransposePointList& points, double time, Krelthorn::int16 transpose) {
    UTransposePoint point;
    point.transpose = transpose;
    point.time = time;
    return points.add(point);
}

const char* tpkAssignName() {
    static TranslatableText name{MTransposePlayer::kAssignDescription};
    return name.text();
}

Krelthorn::FUnknown* tpkCreateContext() {
    // Callers do not release it: no reference is added.
    return static_cast<ITransposeContext*>(&MTransposePlayer::program());
}

void tpkRegisterCreator() { MTransposePlayer::registerContextCreator(FHostClassTable::program()); }

bool tpkRegisterWithManager() {
    // Without a manager (a program that has none) there is nobody to listen to.
    if (MProject* manager = MProject::getInstance())
        MTransposePlayer::program().registerWithProjectManager(*manager);
    return true;
}

// The player is the transpose track's context from static initialisation on.
struct TpkInstaller {
    TpkInstaller() noexcept { mSetTransposeTrackContext(&MTransposePlayer::program()); }
};

const TpkInstaller tpkInstaller;
// Entered into the host class list when the application starts.
const FClassRegistrar tpkCreatorRegistrar(tpkRegisterCreator);
const FInitializer tpkManagerInitializer(&tpkRegisterWithManager, "MTransposePlayer");

}  // namespace

// ---------------------------------------------------------------- PlaybackView

MTransposePlayer::PlaybackView::PlaybackView(PlaybackView&& other) noexcept
    : track(std::exchange(other.track, nullptr)),
      root(std::exchange(other.root, nullptr)),
      rootKey(std::exchange(other.rootKey, kNoRootKey)) {}

MTransposePlayer::PlaybackView& MTransposePlayer::PlaybackView::operator=(PlaybackView&& other) noexcept {
    if (&other == this) return *this;
    reset();
    track = std::exchange(other.track, nullptr);
    root = std::exchange(other.root, nullptr);
    rootKey = std::exchange(other.rootKey, kNoRootKey);
    return *this;
}

MTransposePlayer::PlaybackView::~PlaybackView() { reset(); }

MTransposePlayer::PlaybackView MTransposePlayer::PlaybackView::share() const {
    PlaybackView copy;
    if (track) {
        tpkObjectOf(track)->addRefCount();
        copy.track = track;
    }
    if (root) {
        root->addRefCount();
        copy.root = root;
    }
    copy.rootKey = rootKey;
    return copy;
}

void MTransposePlayer::PlaybackView::reset() noexcept {
    // The root last: the track may still lie in its tree.
    tpkHandBack(tpkObjectOf(std::exchange(track, nullptr)));
    tpkHandBack(std::exchange(root, nullptr));
    rootKey = kNoRootKey;
}

// ---------------------------------------------------------------- MTransposePlayer

MTransposePlayer::MTransposePlayer() = default;

MTransposePlayer::~MTransposePlayer() {
    PlaybackView gone;
    {
        std::lock_guard<std::mutex> guard(viewLock);
        gone = std::move(published);
    }
}

MTransposePlayer& MTransposePlayer::program() {
    // Never freed: callers of the host class list do not release it, and code running
    // at exit may still ask it.
    static MTransposePlayer* const player = new MTransposePlayer;
    return *player;
}

bool MTransposePlayer::registerContextCreator(FHostClassTable& table) {
    return table.registerCreateFunction(ITransposeContext::iid, &tpkCreateContext);
}

bool MTransposePlayer::registerWithProjectManager(MProject& manager) {
    return manager.addProjectNotification(static_cast<Krelthorn::IProjectNotification*>(this)) ==
           Krelthorn::kResultOk;
}

Krelthorn::tresult MTransposePlayer::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, ITransposeContext::iid)) {
        addRefCount();
        *obj = static_cast<ITransposeContext*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// --- the relevant root and the root key ---

MRoot* MTransposePlayer::getRelevantRoot() const {
    if (MTransposeTrackEvent* track = published.track) return track->getRoot();
    MProject* manager = MProject::getInstance();
    return manager ? manager->getActiveRoot() : nullptr;
}

Krelthorn::int16 MTransposePlayer::readRootKey(const MRoot* root) {
    if (!root) return kNoRootKey;
    Krelthorn::int64 stored = 0;
    if (!root->getIntAttributeById(kRootKeyId, stored)) return kNoRootKey;
    // A file may hold anything: only a pitch class is a root key.
    return stored >= 0 && stored <= kHighestRootKey ? static_cast<Krelthorn::int16>(stored)
                                                    : kNoRootKey;
}

bool MTransposePlayer::setRootKey(Krelthorn::int16 key) {
    MRoot* root = getRelevantRoot();
    if (!root || (key != kNoRootKey && !tpkIsRootKey(key))) return false;
    if (key == kNoRootKey)
        root->removeAttributeById(kRootKeyId);
    else if (!root->setIntIdAttribute(kRootKeyId, key, 0))
        return false;
    publish();
    announceChange();
    invalidateTransposedTracks();
    return true;
}

Krelthorn::int16 MTransposePlayer::getRootKey() { return readRootKey(getRelevantRoot()); }

Krelthorn::int16 MTransposePlayer::getRootKeyOffset(Krelthorn::int16 partRootKey) {
    return tpkOffset(getRootKey(), partRootKey);
}

bool MTransposePlayer::isActive(bool withRootKey) {
    if (withRootKey && getRootKey() != kNoRootKey) return true;
    MTransposeTrackEvent* track = published.track;
    if (!track) return false;
    MTransposeTrackNode* node = track->getTransposeNode();
    return node && node->getEventCount() > 0;
}

// --- the transpose track ---

void MTransposePlayer::setTransposeTrack(MTransposeTrackEvent* track) {
    // The new view takes its references before the old one goes (the track may be the
    // same); the old one is given back after the lock.
    PlaybackView fresh;
    if (track) {
        tpkObjectOf(track)->addRefCount();
        fresh.track = track;
        if (MRoot* root = track->getRoot()) {
            root->addRefCount();
            fresh.root = root;
        }
        fresh.rootKey = readRootKey(fresh.root);
    } else {
        MProject* manager = MProject::getInstance();
        MRoot* active = manager ? manager->getActiveRoot() : nullptr;
        if (active && static_cast<Krelthorn::IProjectObject*>(active) == leaving) active = nullptr;
        fresh.rootKey = readRootKey(active);
    }
    std::lock_guard<std::mutex> guard(viewLock);
    std::swap(published, fresh);
}

void MTransposePlayer::publish() { setTransposeTrack(published.track); }

MTransposePlayer::PlaybackView MTransposePlayer::acquirePlaybackView() const {
    std::lock_guard<std::mutex> guard(viewLock);
    return published.share();
}

void MTransposePlayer::announceChange() { deferUpdate(kCmChanged); }

// --- transpose points ---

bool MTransposePlayer::getTransposePoints(const TTimeDomain& domain, double from, double to,
                                          Krelthorn::int16 extra, Krelthorn::int16 partRootKey,
                                          UTransposePointList& points) {
    const PlaybackView view = acquirePlaybackView();
    return fillTransposePoints(view, domain, from, to, extra, partRootKey, points);
}

bool MTransposePlayer::fillTransposePoints(const PlaybackView& view, const TTimeDomain& domain,
                                           double from, double to, Krelthorn::int16 extra,
                                           Krelthorn::int16 partRootKey, UTransposePointList& points) {
    if (!std::isfinite(from) || !std::isfinite(to)) return false;
    MTransposeTrackEvent* track = view.getTrack();
    const Krelthorn::int16 offset = tpkOffset(view.getRootKey(), partRootKey);
    if (offset == 0 && !track && extra == 0) return false;
    const bool bound = track && track->isBound();
    std::int32_t current = 0;
    bool emitted = false;

    if (track && !track->isMuted()) {
        MTransposeTrackNode* node = track->getTransposeNode();
        // The read accessor holds the root's lock shared for the walk.
        CmRef<MAccessor> reader(node ? node->createAccessor(MAccessor::kRead) : nullptr);
        if (!reader) return false;
        const TTimeDomain trackDomain = node->getDomain();
        const double f = TTimeDomain::convert(domain, trackDomain, from);
        const double g = TTimeDomain::convert(domain, trackDomain, to);
        reader->first();
        while (MEvent* event = reader->next()) {
            const double s = event->getStart();
            const std::int32_t amount = event->getTranspose();
            if (f < s && s < g) {
                // A change strictly inside the range.
                if (!emitted) {
                    if (!tpkAppend(points, from, tpkValue(current, offset, extra, bound))) return false;
                    emitted = true;
                }
                const double at = TTimeDomain::convert(trackDomain, domain, s);
                if (!tpkAppend(points, at, tpkValue(amount, offset, extra, bound))) return false;
            } else if (s < f || approxEqual(f, s, kSameTime)) {
                current = amount;
            } else if (s > g) {
                break;
            }
            // Otherwise it starts exactly at the range's end: not reported.
        }
        if (emitted) return true;
    }
    return tpkAppend(points, from, tpkValue(current, offset, extra, bound));
}

// --- rebuilding the transposed tracks ---

void MTransposePlayer::invalidateTransposedTracks() {
    MRoot* root = getRelevantRoot();
    if (!root) return;
    MTransposedTrackInvalidator invalidator;
    visitNode(root->getNode(), nullptr, invalidator);
}

std::int32_t MTransposedTrackInvalidator::visit(MEvent* event, MContext* /*context*/) {
    if (!event || !event->isTrack()) return kSkip;
    if (event->isKind("midi") || event->isKind("instrument") || event->isKind("audio")) {
        if (event->isA("MTrackEvent")) {
            static_cast<MTrackEvent*>(event)->trackRecordHook();
            ++invalidated;
        }
    }
    return kGoOn;
}

// --- the bulk root-key edit ---

bool MTransposePlayer::assignRootKeyToUnassigned(MRoot* root, Krelthorn::int16 key) {
    if (!root || !tpkIsRootKey(key)) return false;
    MCommandPreparer preparer(root, nullptr, false);
    MAssignRootKeyAction action(preparer, key);
    CmRef<MContext> rootContext(new MContext(root));
    visitNode(root->getNode(), rootContext.get(), action);
    return preparer.submit(tpkAssignName());
}

std::int32_t MAssignRootKeyAction::visit(MEvent* event, MContext* context) {
    if (!event) return kSkip;
    if (event->isTrack()) return kGoOn;
    MEvent* holder = context ? context->getEvent() : nullptr;
    MEditMethods* methods = holder ? holder->getEditMethods() : nullptr;
    if (!methods) return kGoOn;
    if (event->getRootKey() != ITransposeContext::kNoRootKey || event->ignoresGlobalTranspose())
        return kGoOn;
    return methods->setRootKey(&preparer, context, event, key) ? kGoOn : kSkip;
}

// --- project notifications ---

bool MTransposePlayer::forgetTrackOf(Krelthorn::IProjectObject* project) {
    MTransposeTrackEvent* track = published.track;
    MRoot* root = track ? track->getRoot() : nullptr;
    if (!root || !project || static_cast<Krelthorn::IProjectObject*>(root) != project) return false;
    setTransposeTrack(nullptr);
    return true;
}

Krelthorn::tresult MTransposePlayer::projectActivated(Krelthorn::IProjectObject* /*project*/) {
    leaving = nullptr;
    publish();
    announceChange();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTransposePlayer::projectDeactivated(Krelthorn::IProjectObject* project) {
    leaving = project;
    if (!forgetTrackOf(project)) publish();
    announceChange();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTransposePlayer::projectAdded(Krelthorn::IProjectObject* /*project*/) {
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTransposePlayer::projectRemoved(Krelthorn::IProjectObject* project) {
    leaving = project;
    if (forgetTrackOf(project))
        announceChange();
    else if (!published.track)
        publish();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTransposePlayer::canCloseProject(Krelthorn::IProjectObject* /*project*/) {
    return Krelthorn::kResultOk;
}
