#include "frame/source/gui/gmacrocommand.h"

#include <unordered_set>
#include <vector>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ucontroller.h"

CM_DEFINE_CLASS(GMacroCommand, GCommand);

namespace {

bool gmacIsMacro(const CmObject* object) { return object && object->isA("GMacroCommand"); }

// Playbacks running inside each other now; a file may nest macros deeper than the
// stack could follow.
std::int32_t gmacPlaybackDepth = 0;

}  // namespace

// --- GMacroCommand ---

GMacroCommand::GMacroCommand() : GCommand(kCategory, "", "") { steps.setOwnership(kCmSharing); }

GMacroCommand::GMacroCommand(const char* name, const char* displayText)
    : GCommand(kCategory, name, displayText) {
    steps.setOwnership(kCmSharing);
}

GMacroCommand::GMacroCommand(const char* name, const UKeyCode& key)
    : GCommand(kCategory, name, key) {
    steps.setOwnership(kCmSharing);
}

GMacroCommand::GMacroCommand(const GMacroCommand& other) : GCommand(other), steps(other.steps) {}

bool GMacroCommand::reaches(const GCommand* command) const {
    if (!command) return false;
    // Each macro is looked into once: a macro may hold another one many times over.
    std::vector<const GMacroCommand*> pending{this};
    std::unordered_set<const GMacroCommand*> seen{this};
    while (!pending.empty()) {
        const GMacroCommand* macro = pending.back();
        pending.pop_back();
        for (auto it = macro->steps.newIterator(); !it->isDone();) {
            const CmObject* step = it->next();
            if (step == command) return true;
            if (!gmacIsMacro(step)) continue;
            const auto* inner = static_cast<const GMacroCommand*>(step);
            if (seen.insert(inner).second) pending.push_back(inner);
        }
    }
    return false;
}

bool GMacroCommand::insertStep(GCommand* command, std::int32_t index) {
    if (!command || command == this || index < 0 || index > steps.getCount()) return false;
    // A macro that reaches this one would play itself without end.
    if (gmacIsMacro(command) && static_cast<GMacroCommand*>(command)->reaches(this)) return false;
    return steps.insertAt(index, command);
}

bool GMacroCommand::addStep(GCommand* command) { return insertStep(command, steps.getCount()); }

bool GMacroCommand::removeStep(GCommand* command) { return command && steps.remove(command); }

bool GMacroCommand::removeStepAt(std::int32_t index) {
    if (index < 0 || index >= steps.getCount()) return false;
    return steps.removeAt(index);
}

bool GMacroCommand::removeStepByName(const char* category, const char* name) {
    GCommandManager* manager = GCommandManager::global();
    GCommand* command = manager ? manager->findCommand(category, name) : nullptr;
    return command && removeStep(command);
}

GCommand* GMacroCommand::stepAt(std::int32_t index) const {
    if (index < 0 || index >= steps.getCount()) return nullptr;
    return static_cast<GCommand*>(steps.at(index));
}

bool GMacroCommand::isRegistered(const GCommand* command) {
    if (!command) return false;
    const GCommandManager* manager = GCommandManager::global();
    if (!manager) return true;
    const CmLinkedList& categories = manager->getCategories();
    for (auto it = categories.newIterator(); !it->isDone();) {
        auto* category = static_cast<GCommandCategory*>(it->next());
        if (category->getName().compare(command->getCategory()) == 0 &&
            category->getCommands().contains(command)) {
            return true;
        }
    }
    return false;
}

std::int32_t GMacroCommand::fire(std::int32_t packedKey) {
    if (steps.isEmpty() || playing || gmacPlaybackDepth >= kMaxNesting) return 0;
    if (UDesktopPlanes* desktop = GRequestDispatch::getDesktop()) {
        if (desktop->getFirstWindowOfPlane(GRequestDispatch::kPlaneModal)) return 0;
    }

    // The steps as they stand now, each kept alive: a step may edit this list, remove
    // commands or remove this very macro.
    CmRef<GMacroCommand> self = CmRef<GMacroCommand>::share(this);
    std::vector<CmRef<GCommand>> playlist;
    playlist.reserve(static_cast<std::size_t>(steps.getCount()));
    for (auto it = steps.newIterator(); !it->isDone();) {
        playlist.push_back(CmRef<GCommand>::share(static_cast<GCommand*>(it->next())));
    }

    const bool outermost = GActionProcessorBase::getCollectingAction() == nullptr;
    if (outermost) {
        CmRef<GAction> collecting(new GAction(kCategory, getName().getText()));
        collecting->setTitle(getDisplayText().length() > 0 ? getDisplayText().getText()
                                                           : getName().getText());
        GActionProcessorBase::setCollectingAction(collecting.get());
    }

    playing = true;
    ++gmacPlaybackDepth;
    std::int32_t answer = 0;
    for (const CmRef<GCommand>& step : playlist) {
        if (!isRegistered(step.get())) continue;
        answer = step->fire(packedKey);
        if (answer == -1) break;
        // What the step posted or deferred is handled before the next step looks.
        if (gController) gController->doIdle();
    }
    --gmacPlaybackDepth;
    playing = false;

    if (outermost) {
        CmRef<GAction> collected =
            CmRef<GAction>::share(GActionProcessorBase::getCollectingAction());
        GActionProcessorBase* processor = GActionProcessorBase::getCollectingProcessor();
        GActionProcessorBase::setCollectingAction(nullptr);
        if (collected && !collected->getSubActions().isEmpty()) {
            collected->setPerformed(true);
            if (processor) processor->record(collected.get());
            answer = 1;
        }
    }
    return answer;
}

bool GMacroCommand::canFire(FMessage* /*message*/) {
    for (auto it = steps.newIterator(); !it->isDone();) {
        auto* step = static_cast<GCommand*>(it->next());
        if (isRegistered(step)) return step->canFire(nullptr);
    }
    return false;
}

// --- the command manager's macro operations ---

GCommand* GCommandManager::defineMacro(const char* name, const UKeyCode& key) {
    if (isFrozen() || !areMacrosEnabled()) return nullptr;
    const bool hasKey = key.character != 0 || key.key != 0 || key.modifiers != 0;
    if (GCommand* existing = findCommand(GMacroCommand::kCategory, name)) {
        if (hasKey) {
            existing->addKey(key);
            addKeyCommand(GMacroCommand::kCategory, name, key);
        }
        return existing;
    }
    GCommand* macro = addCommand(new GMacroCommand(name, key));
    if (!macro) return nullptr;
    addKeyCommand(GMacroCommand::kCategory, name, key);
    refreshMacroMenus();
    return macro;
}

GMacroCommand* GCommandManager::newMacro(const char* name, const char* displayText) {
    if (isFrozen() || !areMacrosEnabled()) return nullptr;
    if (GCommand* existing = findCommand(GMacroCommand::kCategory, name)) {
        return gmacIsMacro(existing) ? static_cast<GMacroCommand*>(existing) : nullptr;
    }
    GCommand* macro = addCommand(new GMacroCommand(name, displayText));
    if (!macro) return nullptr;
    refreshMacroMenus();
    return static_cast<GMacroCommand*>(macro);
}
