#include "vizo/source/project/pprojectedit.h"

#include <cmath>

#include "frame/source/base/fhostclasses.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/project/mtrackcommands.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtransfer.h"
#include "vizo/source/project/yevcommand.h"

CM_DEFINE_CLASS(PProjectEdit, CmObject);

namespace {

Krelthorn::FUnknown* pedCreate() {
    return static_cast<Krelthorn::IProjectEdit2*>(new PProjectEdit);
}

void pedRegister() {
    registerCreateFunction(Krelthorn::IProjectEdit::iid, pedCreate);
    registerCreateFunction(Krelthorn::IProjectEdit2::iid, pedCreate);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar pedRegistrar(pedRegister);

// The program's own object of that class behind an interface pointer; none for anything
// else. A component can answer any published identifier, the all-zero one included, with
// any pointer, so only the program's private identification is trusted.
template <class Object>
Object* pedUnwrap(Krelthorn::FUnknown* unknown, const char* className) {
    return static_cast<Object*>(objectFromUnknown(unknown, className));
}

// Entries called by components must not let an exception cross back into them.
template <class Body>
Krelthorn::tresult pedGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

bool pedFinite(double a, double b) noexcept { return std::isfinite(a) && std::isfinite(b); }

// The context's node when it is a track list; none otherwise.
MDataNode* pedTrackList(const MContext* context) {
    MDataNode* node = context ? context->getNode() : nullptr;
    return node && node->isA("MTrackList") ? node : nullptr;
}

// The event as a track when it is one of the program's track events.
MTrackEvent* pedTrackOf(MEvent* event) {
    return event && event->isA("MTrackEvent") ? static_cast<MTrackEvent*>(event) : nullptr;
}

// The preparer's main macro (made when missing) with one reference for the caller, once
// the preparer has folded its post macro into it.
template <class Fill>
MMacroCommand* pedPreparedMacro(MRoot* target, Fill&& fill) {
    CmRef<MMacroCommand> built;
    {
        MCommandPreparer preparer(target, nullptr, false);
        fill(preparer);
        built = CmRef<MMacroCommand>::share(preparer.getMacro());
    }
    return built.detach();
}

// Runs a time action made by `make` (given the preparer) over every track of the project
// and gives the prepared macro (one reference for the caller); none when a track refused.
// The walk stops at a refusing track, so what the tracks before it prepared would move
// only part of the project: it is dropped.
template <class Make>
MMacroCommand* pedTimeEditMacro(MRoot* root, Make&& make) {
    bool done = false;
    CmRef<MMacroCommand> built(pedPreparedMacro(root, [&](MCommandPreparer& preparer) {
        auto action = make(preparer);
        done = root->runTrackAction(action);
    }));
    return done ? built.detach() : nullptr;
}

}  // namespace

PProjectEdit::PProjectEdit(const PProjectEdit& other)
    : Krelthorn::IProjectEdit2(),
      CmObject(other),
      mode(other.mode),
      modeAtOpening(other.modeAtOpening),
      macro(other.macro) {
    if (macro) macro->addRefCount();
}

PProjectEdit::~PProjectEdit() {
    if (macro) macro->releaseCount();
}

Krelthorn::tresult PProjectEdit::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::IProjectEdit2::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IProjectEdit::iid))) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectEdit2*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// --- modes and commit ---

Krelthorn::tresult PProjectEdit::setEditMode(Krelthorn::int32 newMode) noexcept {
    if (newMode == mode) return Krelthorn::kResultOk;
    // A collection may be dropped (mode 2) or go on as it began, never change its kind.
    if (macro && newMode != kDirect && newMode != modeAtOpening) return Krelthorn::kInvalidArgument;
    mode = newMode;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult PProjectEdit::commitEdit(Krelthorn::FUnknown* project,
                                            const char* description) noexcept {
    return pedGuard([&] {
        if (!macro) return Krelthorn::kResultOk;
        MRoot* target = pedUnwrap<MRoot>(project, "MRoot");
        // Closed before it runs: a command that hands the edit more work opens a new one.
        CmRef<MMacroCommand> closing(takeCommand());
        if (mode == kCollected)
            closing->submitIfNotEmpty(description, target);
        else if (mode == kExecuted)
            closing->submitPerformed(description, target, true);
        return Krelthorn::kResultOk;
    });
}

// --- edits ---

Krelthorn::tresult PProjectEdit::insertEvent(Krelthorn::FUnknown* contextUnknown,
                                             Krelthorn::FUnknown* eventUnknown) noexcept {
    return pedGuard([&] {
        auto* context = pedUnwrap<MEditContext>(contextUnknown, "MEditContext");
        auto* event = pedUnwrap<MEvent>(eventUnknown, "MEvent");
        if (!context || !event) return Krelthorn::kInvalidArgument;
        // An event that lies in a node already cannot go in a second time, and the
        // refused insertion would let go of a reference the caller only borrowed.
        if (event->getContainerNode()) return Krelthorn::kInvalidArgument;
        if (event->isTrack()) {
            MDataNode* list = pedTrackList(context);
            MTrackEvent* track = pedTrackOf(event);
            if (!list || !track) return Krelthorn::kInvalidArgument;
            // Tempo and signature tracks live only as a root's global tracks: in a list
            // they would be walked twice, and the insertion would take over a reference
            // the component only borrowed from the project.
            if (track->isA("MTempoTrackEvent") || track->isA("MSignatureTrackEvent"))
                return Krelthorn::kInvalidArgument;
            // The root holds its marker track and keeps holding it: the insertion takes
            // a reference of its own instead of the caller's.
            MRoot* owner = context->getRoot();
            if (owner && static_cast<MEvent*>(owner->getMarkerTrack()) == event) track->addRefCount();
            addCommand(new MInsertTrackCommand(track, list, -1));
            return Krelthorn::kResultOk;
        }
        MDataNode* node = context->getNode();
        MEditMethods* strategy = context->getTimeDomainProvider();
        if (!node || !strategy || !strategy->acceptsEvent(event, context) ||
            !strategy->prepareEvent(context, event))
            return Krelthorn::kInvalidArgument;
        addCommand(new MInsertCommand(event, node));
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::removeEvent(Krelthorn::FUnknown* contextUnknown,
                                             Krelthorn::FUnknown* eventUnknown) noexcept {
    return pedGuard([&] {
        auto* context = pedUnwrap<MEditContext>(contextUnknown, "MEditContext");
        auto* event = pedUnwrap<MEvent>(eventUnknown, "MEvent");
        if (!context || !event) return Krelthorn::kInvalidArgument;
        if (event->isTrack()) {
            MDataNode* list = pedTrackList(context);
            MTrackEvent* track = pedTrackOf(event);
            if (!list || !track) return Krelthorn::kInvalidArgument;
            addCommand(new MRemoveTrackCommand(track, list));
            return Krelthorn::kResultOk;
        }
        MDataNode* node = context->getNode();
        if (!node) return Krelthorn::kInvalidArgument;
        addCommand(new MRemoveCommand(event, node));
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::moveEvent(Krelthorn::FUnknown* fromUnknown,
                                           Krelthorn::FUnknown* toUnknown,
                                           Krelthorn::FUnknown* eventUnknown) noexcept {
    return pedGuard([&] {
        auto* from = pedUnwrap<MEditContext>(fromUnknown, "MEditContext");
        auto* to = pedUnwrap<MEditContext>(toUnknown, "MEditContext");
        auto* event = pedUnwrap<MEvent>(eventUnknown, "MEvent");
        if (!from || !to || !event) return Krelthorn::kInvalidArgument;
        addCommand(pedPreparedMacro(from->getRoot(), [&](MCommandPreparer& preparer) {
            preparer.moveEvent(event, from, to, event->getStart(), 0);
        }));
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::moveTrack(Krelthorn::FUnknown* contextUnknown,
                                           Krelthorn::FUnknown* trackUnknown,
                                           Krelthorn::int32 index) noexcept {
    return pedGuard([&] {
        MDataNode* list = pedTrackList(pedUnwrap<MEditContext>(contextUnknown, "MEditContext"));
        auto* track = pedUnwrap<MTrackEvent>(trackUnknown, "MTrackEvent");
        if (!list || !track) return Krelthorn::kInvalidArgument;
        addCommand(new MMoveTrackCommand(track, list, index));
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::copyRange(Krelthorn::FUnknown* project, double start, double end,
                                           Krelthorn::FUnknown** matrix) noexcept {
    if (matrix) *matrix = nullptr;
    return pedGuard([&] {
        auto* root = pedUnwrap<MRoot>(project, "MRoot");
        if (!root || !matrix || !pedFinite(start, end)) return Krelthorn::kInvalidArgument;
        MTransferMatrix* copied = root->copyRange(start, end, 0, kRangeMode);
        if (!copied) return Krelthorn::kInternalError;
        *matrix = static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(copied));
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::pasteRange(Krelthorn::FUnknown* project, Krelthorn::FUnknown* matrixUnknown,
                                            double position, Krelthorn::int32 options) noexcept {
    return pedGuard([&] {
        auto* root = pedUnwrap<MRoot>(project, "MRoot");
        auto* matrix = pedUnwrap<MTransferMatrix>(matrixUnknown, "MTransferMatrix");
        if (!root || !matrix || !std::isfinite(position)) return Krelthorn::kInvalidArgument;
        CmRef<MMacroCommand> built(new MMacroCommand);
        root->pasteRange(built.get(), matrix, position, pasteFlagsFromOptions(options), kRangeMode);
        addCommand(built.detach());
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::insertTime(Krelthorn::FUnknown* project, double position,
                                            double length) noexcept {
    return pedGuard([&] {
        auto* root = pedUnwrap<MRoot>(project, "MRoot");
        if (!root || !pedFinite(position, length)) return Krelthorn::kInvalidArgument;
        MMacroCommand* built = pedTimeEditMacro(root, [&](MCommandPreparer& preparer) {
            return MInsertTimeAction(&preparer, position, length, false, nullptr, true, nullptr);
        });
        if (!built) return Krelthorn::kResultFalse;
        addCommand(built);
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::removeRange(Krelthorn::FUnknown* project, double start, double end,
                                             bool closeGap) noexcept {
    return pedGuard([&] {
        auto* root = pedUnwrap<MRoot>(project, "MRoot");
        if (!root || !pedFinite(start, end)) return Krelthorn::kInvalidArgument;
        const double length = end - start;
        MMacroCommand* built = nullptr;
        if (closeGap) {
            built = pedTimeEditMacro(root, [&](MCommandPreparer& preparer) {
                return MDeleteTimeAction(&preparer, start, length, false, nullptr, true, nullptr);
            });
        } else {
            built = pedTimeEditMacro(root, [&](MCommandPreparer& preparer) {
                return MDeleteRangeAction(&preparer, start, length, false, nullptr, false);
            });
        }
        if (!built) return Krelthorn::kResultFalse;
        addCommand(built);
        return Krelthorn::kResultOk;
    });
}

Krelthorn::tresult PProjectEdit::addCommand(Krelthorn::IProjectEditCommand* command) noexcept {
    return pedGuard([&] {
        addCommand(static_cast<MCommand*>(new YevCommand(command)));
        return Krelthorn::kResultOk;
    });
}

// --- inside the program ---

void PProjectEdit::addCommand(MCommand* command) {
    if (!command) return;
    CmRef<MCommand> held(command);
    switch (mode) {
        case kCollected:
            collect(held.detach());
            return;
        case kExecuted:
            held->executeWithoutUndo();
            // A command that did nothing (refused, or an outside edit that failed) must
            // not be undone with the step.
            if (held->isUndoable()) collect(held.detach());
            return;
        case kDirect:
            held->executeWithoutUndo();
            return;
        default:
            return;  // released unrun
    }
}

MMacroCommand* PProjectEdit::getCommand(bool create) {
    if (!macro && create) {
        macro = new MMacroCommand;
        modeAtOpening = mode;
    }
    return macro;
}

MMacroCommand* PProjectEdit::takeCommand() noexcept {
    MMacroCommand* held = macro;
    macro = nullptr;
    return held;
}

void PProjectEdit::setCommand(MCommand* command, std::int32_t newMode) {
    mode = newMode;
    if (command) collect(command);
}

std::uint32_t PProjectEdit::pasteFlagsFromOptions(Krelthorn::int32 options) noexcept {
    std::uint32_t flags = 0;
    for (int bit = 0; bit < 6; ++bit) {
        if ((static_cast<std::uint32_t>(options) & (1u << bit)) != 0) flags |= kPasteFlagForOption[bit];
    }
    return flags;
}

void PProjectEdit::collect(MCommand* command) {
    getCommand(true)->addCommand(command);
}
