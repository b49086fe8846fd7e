#include "vizo/source/audio/paudiocliphistory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/ualert.h"
#include "frame/source/gui/uvalue.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audio/paudioprocesscommand.h"
#include "vizo/source/audio/pclipcommands.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audioprocess/paudioprocess.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/timeedit/twarpcontext.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// True when the action's command is the command, or a macro that holds it.
bool histActionHoldsCommand(GAction* action, MCommand* command, MMacroCommand** macroOut) {
    if (macroOut) *macroOut = nullptr;
    MCommand* held = MCommand::commandOf(action);
    if (!held || !command) return false;
    if (held == command) return true;
    if (held->isA("MMacroCommand")) {
        auto* macro = static_cast<MMacroCommand*>(held);
        if (macro->containsCommand(command)) {
            if (macroOut) *macroOut = macro;
            return true;
        }
    }
    return false;
}

// The action processor a clip's undo actions live in: the project root's, else the
// program-wide one.
GActionProcessorBase* histProcessorOf(PAudioClip& clip) {
    return MCommand::processorFor(clip.getRoot());
}

// Brackets a run of removals from an undo history, so that the edit menu is rebuilt
// once at the end rather than after every single removal.
class HistBulkChange {
public:
    explicit HistBulkChange(GActionProcessorBase* processor) : processor(processor) {
        if (processor && processor->hasMenuUpdates()) {
            wasOn = true;
            processor->setMenuUpdates(false, false);
        }
    }
    ~HistBulkChange() {
        if (processor && wasOn) processor->setMenuUpdates(true, true);
    }
    HistBulkChange(const HistBulkChange&) = delete;
    HistBulkChange& operator=(const HistBulkChange&) = delete;

private:
    GActionProcessorBase* processor = nullptr;
    bool wasOn = false;
};

// Deletes the undo action that holds nothing but the command (and follow-ups on the
// clip itself). An action whose macro also changed events elsewhere stays: deleting it
// would silently make those edits permanent.
void histDeleteUndoAction(GActionProcessorBase* processor, PAudioCommand* command) {
    if (!processor || !command) return;
    PRemoveCommandIdentifier identifier(command);
    GAction* action = processor->findAction(&identifier);
    if (action && !identifier.touchesOthers()) processor->removeAction(action);
}

// Whether the event is one of the clip's own child events. Not every event kind knows
// its container, so the clip's list decides for those that do not.
bool histEventOfClip(MEvent* event, PAudioClip* clip) {
    if (!event || !clip) return false;
    if (MDataNode* container = event->getContainerNode()) return container == static_cast<MDataNode*>(clip);
    for (int32 i = 0; i < clip->getEventCount(); ++i)
        if (clip->getEvent(i) == event) return true;
    return false;
}

bool histIsProcessCommand(const PAudioCommand* command) {
    return command && command->isA("PAudioProcessCommand");
}

// The span an entry's command covers in the clip's current audio for the affected
// range of a modification.
int64 histCommandSpan(const PAudioCommand* command) {
    if (!command) return 0;
    if (command->isOverwrite())
        return static_cast<int64>(command->getFrames()) + command->getInsertedFrames();
    return command->getFrames();
}

// Formats a question with the one "%s" of `format` replaced by `argument`.
std::string histFormat(const char* format, const char* argument) {
    std::string text(format);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument ? argument : "");
    return text;
}

// The sample rate of the clip's project, else the clip's own.
double histProjectRate(PAudioClip& clip) {
    if (MRoot* root = clip.getRoot()) {
        const double rate = root->getSampleRate();
        if (std::isfinite(rate) && rate > 0.0) return rate;
    }
    const double rate = clip.getSampleRate();
    return std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

// The audio events that use the clip and lie in its project, each with the context
// through which its node is seen (one reference each, released by the destructor).
class HistPlacedEvents {
public:
    explicit HistPlacedEvents(PAudioClip& clip) {
        if (!clip.getRoot()) return;
        const CmLinkedList& referrers = clip.getReferrers();
        for (auto it = referrers.newIterator(); !it->isDone();) {
            CmObject* object = it->next();
            if (!object || !object->isA("MAudioEvent")) continue;
            auto* event = static_cast<MAudioEvent*>(object);
            if (event->getClip() != &clip) continue;
            MDataNode* node = event->getContainerNode();
            if (!node || node->getRoot() != clip.getRoot()) continue;
            MContext* context = MContext::createForNode(node);
            if (!context) continue;
            items.push_back({event, node, context});
        }
    }
    ~HistPlacedEvents() {
        for (Item& item : items) item.context->releaseCount();
    }
    HistPlacedEvents(const HistPlacedEvents&) = delete;
    HistPlacedEvents& operator=(const HistPlacedEvents&) = delete;

    struct Item {
        MAudioEvent* event;
        MDataNode* node;
        MContext* context;
    };
    std::vector<Item> items;
};

// The clip's numbered marker of that id; null when there is none.
MMarkerEvent* histFindMarker(PAudioClip& clip, int32 id) {
    for (int32 i = 0; i < clip.getEventCount(); ++i) {
        MEvent* event = clip.getEvent(i);
        if (event && event->isA("MMarkerEvent") && static_cast<MMarkerEvent*>(event)->getIdValue() == id)
            return static_cast<MMarkerEvent*>(event);
    }
    return nullptr;
}

// Moves an event of the clip by a simple move command added to the list.
void histAddMove(CmLinkedList& list, MEvent* event, PAudioClip* clip, double start) {
    list.append(new MSimpleMoveCommand(event, clip, start));
}

// Finds the tab index of a sample position as the warp scale does: the last tab at or
// after it, 0 before the first tab or with fewer than two tabs, else the nearer of the
// two tabs around it (the lower one on a tie).
int32 histTabIndex(const PAudioWarpScale& scale, double position) {
    const int32 count = scale.getTabCount();
    if (count < 2) return 0;
    PWarpTab* last = scale.getTab(count - 1);
    if (last && position >= last->getPosition()) return count - 1;
    PWarpTab* first = scale.getTab(0);
    if (!first || position < first->getPosition()) return 0;
    for (int32 i = 0; i + 1 < count; ++i) {
        PWarpTab* lower = scale.getTab(i);
        PWarpTab* upper = scale.getTab(i + 1);
        if (!lower || !upper) return 0;
        if (position >= lower->getPosition() && position < upper->getPosition())
            return position - lower->getPosition() <= upper->getPosition() - position ? i : i + 1;
    }
    return count - 1;
}

// The warped time of a sample position: linear between the tabs, the line of the two
// nearest tabs extended beyond them; the position itself without two tabs.
double histWarpedTime(const PAudioWarpScale& scale, double position) {
    const int32 count = scale.getTabCount();
    if (count < 1) return position;
    if (count < 2) {
        PWarpTab* only = scale.getTab(0);
        return only ? only->getWarped() + position - only->getPosition() : position;
    }
    int32 lower = 0;
    while (lower + 2 < count && scale.getTab(lower + 1)->getPosition() <= position) ++lower;
    PWarpTab* a = scale.getTab(lower);
    PWarpTab* b = scale.getTab(lower + 1);
    const double width = b->getPosition() - a->getPosition();
    if (!(width != 0.0)) return a->getWarped();
    return a->getWarped() + (position - a->getPosition()) * (b->getWarped() - a->getWarped()) / width;
}

// The warp-tab commands that keep the tabs after a processed range on the same audio:
// tabs are pinned at both ends of the new range, those inside it go, and the later ones
// move by the inserted frames. Every index refers to the tabs before any command runs.
void histAddWarpFollowUps(PAudioClip& clip, CmLinkedList& list, int64 s, int64 f, int64 n) {
    PAudioWarpScale* scale = clip.getWarpScale();
    if (!scale) return;
    const int32 count = scale->getTabCount();
    if (count == 2 || count < 1) return;
    // Events do not carry a clip rate of their own in this build.
    const double g = 1.0;
    const double mappedOldEnd = histWarpedTime(*scale, static_cast<double>(s + f));
    const double mappedNewEnd = histWarpedTime(*scale, static_cast<double>(s + f + n));
    const double delta = mappedNewEnd - mappedOldEnd;

    const double p = static_cast<double>(s) * g;
    const double w = static_cast<double>(s + f + n) * g;
    int32 q = histTabIndex(*scale, p);
    int32 r = histTabIndex(*scale, w);
    auto tabAt = [scale](int32 index) -> PWarpTab* {
        return index >= 0 && index < scale->getTabCount() ? scale->getTab(index) : nullptr;
    };

    if (f + n > 0) {
        PWarpTab* tabQ = tabAt(q);
        if (tabQ && tabQ->getPosition() != p) {
            list.append(new PWarpInsertTabCommand(
                &clip, new PWarpTab(p, histWarpedTime(*scale, static_cast<double>(s)))));
            if (p > tabQ->getPosition()) ++q;
        }
        PWarpTab* tabR = tabAt(r);
        if (tabR && tabR->getPosition() != w) {
            list.append(new PWarpInsertTabCommand(&clip, new PWarpTab(w, mappedNewEnd)));
            if (tabR->getPosition() > w) --r;
        }
        if (n < 0) {
            const double oldEnd = static_cast<double>(s + f) * g;
            int32 b = histTabIndex(*scale, oldEnd);
            if (PWarpTab* tabB = tabAt(b); tabB && tabB->getPosition() > oldEnd) --b;
            for (int32 i = b; i > r; --i)
                if (PWarpTab* tab = tabAt(i)) list.append(new PWarpRemoveTabCommand(&clip, tab));
        }
    }
    for (int32 i = r; i >= q; --i)
        if (PWarpTab* tab = tabAt(i)) list.append(new PWarpRemoveTabCommand(&clip, tab));
    for (int32 i = r + 1; i < count; ++i) {
        if (PWarpTab* tab = tabAt(i))
            list.append(new PWarpMoveTabCommand(&clip, tab, tab->getPosition() + static_cast<double>(n) * g,
                                                tab->getWarped() + delta));
    }
}

// Gives the command a new process (of the kind and name, or its own one again) after the
// user confirmed and the process accepted its settings; `minimumLength` takes the
// process's result length. False, with the warning where one is due, when it cannot.
bool histModifyProcess(PAudioCommand& command, const char* processKindName,
                       const char* processName, int64& minimumLength) {
    if (!command.isA("PAudioProcessCommand")) {
        UAlert::warning("Modify not possible.");
        return false;
    }
    auto& processCommand = static_cast<PAudioProcessCommand&>(command);
    if (processKindName && *processKindName) {
        const std::string kindName(processKindName);
        if (kindName != "Process" && kindName != "Process Plugin") {
            UAlert::warning("Modify not possible.");
            return false;
        }
        const Krelthorn::String oldName = command.getName();
        const std::string question =
            histFormat("Are you sure you want to replace \"%s\" ?", oldName.getText());
        if (UAlert::ask(question.c_str(), "Replace", "No") != 1) return false;
        // Plug-in processes are not part of this build: none can be made for that kind.
        if (kindName != "Process") return false;
        CmRef<PAudioProcess> made(PAudioProcess::createByName(processName));
        if (!made) return false;
        made->setSource(command.getClip(), command.getStartFrame(), command.getFrames());
        if (!made->runDialog(false)) return false;
        processCommand.setProcess(made.get());
        minimumLength = made->getOutputFrames();
        return true;
    }
    PAudioProcess* own = processCommand.loadProcess();
    if (!own) {
        UAlert::warning("Modify not possible.");
        return false;
    }
    if (!own->getParameters()) {
        UAlert::warning("Modification of a process without parameter is not possible.");
        return false;
    }
    if (!own->runDialog(false)) return false;
    minimumLength = own->getOutputFrames();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- identifiers

bool PRemoveCommandIdentifier::matches(GAction* action) {
    MMacroCommand* macro = nullptr;
    if (!histActionHoldsCommand(action, command, &macro)) return false;
    if (macro) {
        CmLinkedList events;
        macro->collectAffected(nullptr, &events);
        for (auto it = events.newIterator(); !it->isDone();) {
            CmObject* object = it->next();
            if (!object || !object->isA("MEvent")) continue;
            if (!histEventOfClip(static_cast<MEvent*>(object), command->getClip())) othersTouched = true;
        }
    }
    return true;
}

bool PFindCommandIdentifier::matches(GAction* action) {
    return histActionHoldsCommand(action, command, nullptr);
}

bool MEventActionIdentifier::matches(GAction* action) {
    if (!action || !event) return false;
    if (MCommand* command = MCommand::commandOf(action)) {
        CmLinkedList events;
        command->collectAffected(nullptr, &events);
        if (events.contains(event)) return true;
    }
    for (auto it = action->getSubActions().newIterator(); !it->isDone();) {
        CmObject* sub = it->next();
        if (sub && sub->isA("GAction") && matches(static_cast<GAction*>(sub))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- the preference

namespace PAudioClipHistory {

namespace {
const char* const kHistPreferenceFolders[] = {"Editing", "Audio", nullptr};
const char* const kHistPreferenceLookup[] = {"Editing", "Audio", kRemoveMarkersName, nullptr};
}  // namespace

bool registerRemoveMarkersPreference() {
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    if (!manager || manager->findPreference(kHistPreferenceLookup)) return false;
    auto* entry = new GPreferenceValue(GPreferenceValue::kTypeOnOff, kRemoveMarkersName);
    // The value's tag is the four characters "Func", which its readers look for.
    if (UValue* value = entry->getValue()) value->setTag(0x46756E63);
    entry->setDefaultsLocation(kRemoveMarkersSection, kRemoveMarkersKey);
    entry->loadFromDefaults();
    return manager->addPreference(entry, kHistPreferenceFolders);
}

bool removeMarkersOnProcessing() {
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    GPreference* entry = manager ? manager->findPreference(kHistPreferenceLookup) : nullptr;
    if (!entry || !entry->isA("GPreferenceValue")) return false;
    UValue* value = static_cast<GPreferenceValue*>(entry)->getValue();
    return value && value->getInt() != 0;
}

}  // namespace PAudioClipHistory

namespace {

bool histRegisterPreference() {
    PAudioClipHistory::registerRemoveMarkersPreference();
    return true;
}

// The application makes the program's preference manager before the initializers run.
FInitializer histPreferenceInitializer(&histRegisterPreference, "PAudioClip Preferences");

}  // namespace

// ---------------------------------------------------------------- clearing

void PAudioClip::clearHistory() {
    if (editHistory.getCount() == 0) return;
    GActionProcessorBase* processor = histProcessorOf(*this);
    {
        HistBulkChange bulk(processor);
        for (auto it = editHistory.newIterator(); !it->isDone();) {
            CmObject* object = it->next();
            if (!object || !object->isA("PAudioEditData")) continue;
            histDeleteUndoAction(processor, static_cast<PAudioEditData*>(object)->getCommand());
        }
    }
    editHistory.removeAll();
    addChangeFlags(kChangeHistoryCut);
}

// ---------------------------------------------------------------- modifying an entry

bool PAudioClip::canModifyEntry(PAudioEditData* entry, int32 kind) {
    if (!entry || kind < kEntryRemove || kind > kEntryActivate) return false;
    PAudioCommand* command = entry->getCommand();
    if (!command || !command->isUndoable()) return false;
    if (kind == kEntryDeactivate && command->isDeactivated()) return false;
    if (kind == kEntryActivate && !command->isDeactivated()) return false;
    if (kind == kEntryModify && !histIsProcessCommand(command)) return false;

    const int32 index = editHistory.indexOf(entry);
    if (index < 0) return false;
    const bool last = index == editHistory.getCount() - 1;
    // Undoing the later entries around a change of length would leave them at the wrong
    // place in the audio, so such an entry can only be changed while it is the newest.
    if (command->isLengthChanging() && kind != kEntryActivate && !last) return false;
    for (int32 i = index + 1; i < editHistory.getCount(); ++i) {
        auto* later = static_cast<PAudioEditData*>(editHistory.at(i));
        PAudioCommand* laterCommand = later ? later->getCommand() : nullptr;
        if (!laterCommand || !laterCommand->isUndoable()) return false;
        if (!histIsProcessCommand(laterCommand) &&
            static_cast<int64>(laterCommand->getFrames()) + laterCommand->getInsertedFrames() != 0)
            return false;
    }
    return true;
}

bool PAudioClip::modifyEntry(CmObject* key, int32 kind, const char* processKindName,
                             const char* processName) {
    PAudioEditData* entry = findHistoryEntry(key);
    if (!entry) return false;
    if (!canModifyEntry(entry, kind)) {
        UAlert::warning(kind == kEntryRemove || kind == kEntryDeactivate ? "Remove not possible."
                                                                         : "Modify not possible.");
        return false;
    }
    // The entry and its command stay alive whatever the undo and redo below do to the list.
    CmRef<PAudioEditData> heldEntry(entry);
    entry->addRefCount();
    CmRef<PAudioCommand> command(entry->getCommand());
    command->addRefCount();

    if (kind == kEntryRemove) {
        Krelthorn::String name;
        std::string question;
        if (entry->getName(name) && name.length() > 0)
            question = histFormat("Are you sure you want to remove \"%s\" ?", name.getText());
        else
            question = "Are you sure? You can not undo this!";
        if (UAlert::ask(question.c_str(), "Remove", "No") != 1) return false;
    }

    int64 minimumLength = 0;
    if (kind == kEntryModify) {
        if (!histModifyProcess(*command, processKindName, processName, minimumLength))
            return false;
    }

    const bool lengthChanging = command->isLengthChanging();
    const int64 rangeStart = entry->getPosition();
    const int64 rangeLength = std::max(minimumLength, histCommandSpan(command.get()));

    {
        const bool wasReplaying = editHistoryReplaying;
        editHistoryReplaying = true;
        // Newest first: every entry after the one concerned that is not a process or
        // that overlaps the range is taken back, then run again in the original order.
        std::vector<CmRef<PAudioEditData>> redo;
        const int32 index = editHistory.indexOf(entry);
        for (int32 i = editHistory.getCount() - 1; i >= index && i >= 0; --i) {
            auto* current = static_cast<PAudioEditData*>(editHistory.at(i));
            PAudioCommand* currentCommand = current ? current->getCommand() : nullptr;
            if (!currentCommand) continue;
            const int64 position = current->getPosition();
            const int64 span = current->span(true);
            const bool overlaps =
                current == entry ||
                (position < rangeStart + rangeLength && rangeStart < position + span);
            if (!histIsProcessCommand(currentCommand) || overlaps) {
                currentCommand->undoForHistory();
                current->addRefCount();
                redo.insert(redo.begin(), CmRef<PAudioEditData>(current));
            }
        }
        if (kind == kEntryDeactivate) command->setDeactivated(true);
        if (kind == kEntryActivate) command->setDeactivated(false);
        for (CmRef<PAudioEditData>& again : redo) {
            if (again.get() == entry && (kind == kEntryRemove || kind == kEntryDeactivate)) continue;
            if (PAudioCommand* againCommand = again->getCommand()) againCommand->executeWithoutUndo();
        }
        editHistoryReplaying = wasReplaying;
    }

    std::vector<MEvent*> tracks;
    if (lengthChanging && getRoot()) {
        // The clip is shorter or longer now: no event may play past its end.
        const double clipLength = static_cast<double>(getLengthFrames());
        HistPlacedEvents placed(*this);
        for (HistPlacedEvents::Item& item : placed.items) {
            // Only a length in frames can be compared with the clip's; the musical
            // events of a tempo-synced clip follow through their warp instead.
            if (item.event->getTimeDomain().getType() != TTimeDomain::kSamples) continue;
            const double latestLength = clipLength - item.event->getOffset();
            if (item.event->getLength() <= latestLength) continue;
            CmRef<MLengthCommand> shorten(
                new MLengthCommand(item.event, item.node, std::max(0.0, latestLength)));
            shorten->executeWithoutUndo();
            if (MEvent* track = item.context->getTrack()) {
                if (std::find(tracks.begin(), tracks.end(), track) == tracks.end())
                    tracks.push_back(track);
            }
        }
    }

    GActionProcessorBase* processor = histProcessorOf(*this);
    if (kind == kEntryRemove) {
        removeHistoryEntry(command.get());
        addChangeFlags(kChangeHistoryCut);
        histDeleteUndoAction(processor, command.get());
    } else if (kind == kEntryModify && processor) {
        PFindCommandIdentifier identifier(command.get());
        if (GAction* action = processor->findAction(&identifier)) {
            const Krelthorn::String name = command->getName();
            action->setTitle(name.getText());
            processor->postEditMenuUpdate();
        }
    }

    if (MRoot* root = getRoot()) root->setModified();
    if (cluster) cluster->removeUnusedFiles();
    recomputeHistoryPositions();
    addChangeFlags(kChangeAudioRange);
    changed();
    for (MEvent* track : tracks) track->changed();
    return true;
}

// ---------------------------------------------------------------- rebuilding

bool PAudioClip::canReconstruct() {
    // The audio files do not record the unprocessed file they were made from in this
    // build, so there is no source to run the history again from.
    return false;
}

bool PAudioClip::reconstruct() { return canReconstruct(); }

// ---------------------------------------------------------------- "TestConstraints"

std::int32_t PAudioClip::testConstraints(FMessage* message) {
    if (!message) return 0;
    CmObject* object = message->getObject("Action");
    if (!object || !object->isA("GAction")) return 0;
    auto* action = static_cast<GAction*>(object);
    MCommand* actionCommand = MCommand::commandOf(action);
    if (!actionCommand) return 0;
    CmLinkedList found;
    actionCommand->collectCommands("PAudioCommand", found);
    PAudioCommand* command = nullptr;
    for (auto it = found.newIterator(); !it->isDone() && !command;) {
        CmObject* candidate = it->next();
        if (candidate && candidate->isA("PAudioCommand") &&
            static_cast<PAudioCommand*>(candidate)->getClip() == this)
            command = static_cast<PAudioCommand*>(candidate);
    }
    if (!command) return 0;

    const int64 s = command->getStartFrame();
    const int64 f = command->getFrames();
    const int64 n = command->isLengthChanging() ? command->getInsertedFrames() : 0;

    CmLinkedList followUps;  // owning until handed to the macro
    followUps.setOwnership(kCmOwning);

    // 1. Events of the project that play the clip past the processed position.
    if (action->getInt("Time Stretched") == 0 && getRoot() && n != 0 &&
        getReferrers().getCount() > 0) {
        const double rate = histProjectRate(*this);
        HistPlacedEvents placed(*this);
        for (HistPlacedEvents::Item& item : placed.items) {
            if (!(rate > 0.0)) break;
            MAudioEvent* event = item.event;
            TWarpContext warp;
            const bool warped = event->buildWarpContext(nullptr, warp);
            const double sSeconds = static_cast<double>(s) / rate;
            const double contentStart = item.context->eventContentStart(event);
            const double point = contentStart + (warped ? warp.forward(sSeconds) : sSeconds);
            const double end = item.context->eventEnd(event);
            if (!(end > point)) continue;
            double shift = static_cast<double>(n) / rate;
            PAudioWarpScale* scale = getWarpScale();
            if (warped && scale && scale->getTabCount() > 0) {
                const double magnitude =
                    warp.forward(static_cast<double>(s + (n < 0 ? -n : n)) / rate) - warp.forward(sSeconds);
                shift = n < 0 ? -magnitude : magnitude;
            }
            const double newEnd = end + shift;
            const double start = item.context->eventStart(event);
            if (start >= newEnd) {
                followUps.append(new MRemoveCommand(event, item.node));
            } else {
                const double length = item.context->eventLengthFromGlobal(event, newEnd - start);
                auto* size = new MSizeCommand(event, item.node, event->getStart(), length,
                                              event->getOffset(), false);
                size->setOption(MSizeCommand::kChangeStart | MSizeCommand::kChangeOffset, false);
                followUps.append(size);
            }
        }
    }

    // 2. Regions that reach into the processed position; the events are sorted by start.
    int32 following = 0;
    const int32 eventCount = getEventCount();
    for (; following < eventCount; ++following) {
        MEvent* event = getEvent(following);
        if (!event) continue;
        if (event->getStart() > static_cast<double>(s)) break;
        if (event->isKind("marker") || event->isA("MHitPointEvent")) continue;
        const double end = event->getStart() + event->getLength();
        if (end >= static_cast<double>(s - n))
            followUps.append(new MLengthCommand(event, this, event->getLength() + static_cast<double>(n)));
        else if (end > static_cast<double>(s))
            followUps.append(new MRemoveCommand(event, this));
    }

    // 3. A process that keeps the length leaves the rest alone unless the user wants the
    // markers of the processed range gone.
    if (n != 0 || PAudioClipHistory::removeMarkersOnProcessing()) {
        // 4. What lies inside the processed range goes (the numbered markers stay).
        // 5. Everything after the processed position moves with the audio.
        for (int32 i = following; i < eventCount; ++i) {
            MEvent* event = getEvent(i);
            // Exactly the numbered markers' class: they follow in steps of their own.
            if (!event || std::strcmp(event->getClassName(), "MMarkerEvent") == 0) continue;
            if (event->getStart() < static_cast<double>(s + f))
                followUps.append(new MRemoveCommand(event, this));
            else if (n != 0)
                histAddMove(followUps, event, this, event->getStart() + static_cast<double>(n));
        }
        if (n != 0) {
            // 6. The rhythm info follows a loop range the process cut into.
            if (PRhythmInfo* rhythm = getRhythmInfo(false)) {
                int64 left = 0;
                int64 right = 0;
                getLoopRange(left, right);
                const bool hasMeasure = rhythm->getBars() != 0 || rhythm->getBeats() != 0;
                const bool startInside = s > left && s < right;
                const bool endInside = s + f > left && s + f < right;
                const bool covers = s <= left && s + f >= right;
                if ((hasMeasure && (startInside || endInside)) || covers) {
                    const double rate = histProjectRate(*this);
                    rhythm->lengthFromTempo(rate, getLoopLength());
                }
            }
            // 7. The loop markers keep framing the same audio.
            MMarkerEvent* leftMarker = histFindMarker(*this, kMarkerLoopStart);
            MMarkerEvent* rightMarker = histFindMarker(*this, kMarkerLoopEnd);
            if (leftMarker && rightMarker) {
                int64 left = 0;
                int64 right = 0;
                getLoopRange(left, right);
                const int64 rangeEnd = s + f;
                if (left < s) {
                    if (right > rangeEnd)
                        histAddMove(followUps, rightMarker, this, static_cast<double>(right + n));
                    else if (right > s)
                        histAddMove(followUps, rightMarker, this, static_cast<double>(rangeEnd + n));
                } else if (left >= rangeEnd) {
                    histAddMove(followUps, leftMarker, this, static_cast<double>(left + n));
                    histAddMove(followUps, rightMarker, this, static_cast<double>(right + n));
                } else {
                    histAddMove(followUps, leftMarker, this, static_cast<double>(s));
                    histAddMove(followUps, rightMarker, this,
                                static_cast<double>(right >= rangeEnd ? right + n : rangeEnd + n));
                }
            }
            // 8. The sync point.
            if (MMarkerEvent* sync = histFindMarker(*this, kMarkerSyncPoint)) {
                const double position = sync->getStart();
                if (position > static_cast<double>(s)) {
                    if (position > static_cast<double>(s + f))
                        histAddMove(followUps, sync, this, position + static_cast<double>(n));
                    else
                        histAddMove(followUps, sync, this, static_cast<double>(s));
                }
            }
        }
    }

    // 9. The warp tabs after the range move with the audio.
    if (n != 0) histAddWarpFollowUps(*this, followUps, s, f, n);

    // 10. The follow-ups run after the process and are undone with it.
    if (followUps.getCount() > 0) {
        MMacroCommand* macro = nullptr;
        if (actionCommand->isA("MMacroCommand")) {
            macro = static_cast<MMacroCommand*>(actionCommand);
        } else if (actionCommand->getState() == MCommand::kStatePerformed) {
            macro = new MMacroCommand(action);
            macro->releaseCount();  // the action holds it now
        } else {
            macro = new MMacroCommand;
            actionCommand->addRefCount();
            macro->addCommand(actionCommand);
            const bool targetWasCommand = action->getTarget() == actionCommand;
            if (!action->setObject(MCommand::kActionCommand, macro, true)) {
                macro->releaseCount();
                return 1;
            }
            if (targetWasCommand) action->setTarget(macro);
        }
        const bool performed = macro->getState() == MCommand::kStatePerformed;
        while (followUps.getCount() > 0) {
            auto* followUp = static_cast<MCommand*>(followUps.getFirst());
            followUp->addRefCount();
            followUps.remove(followUp);
            if (performed) {
                if (!macro->appendPerformed(followUp)) followUp->releaseCount();
            } else {
                macro->addCommand(followUp);
            }
        }
    }
    return 1;
}
