#include "vizo/source/project/mcommandcompaction.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmptrcontainer.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mroot.h"

namespace {

MRoot* cptRootOf(CmObject* node) {
    return node && node->isA("MDataNode") ? static_cast<MDataNode*>(node)->getRoot() : nullptr;
}

enum class CptKind : std::uint8_t { kInsert, kRemove, kOther, kMacro };

// One sub-command, in the order the macro runs them (a nested macro's commands follow
// the nested macro's own record).
struct CptItem {
    MCommand* command = nullptr;
    CmObject* node = nullptr;   // the last node the command reports
    CmObject* event = nullptr;  // the last event the command reports
    std::int32_t macro = -1;        // the holding macro (index into the macro list)
    std::int32_t nextInMacro = -1;  // the next sub-command of the same macro
    std::int32_t nextOfEvent = -1;  // the next non-bare insert or remove of the same event
    std::int32_t partner = -1;      // the paired insert or remove
    std::int32_t anchor = -1;       // others: the latest insert or remove of the key before it
    std::int32_t eventCount = 0;    // inserts and removes: records of the event up to this one
    std::int32_t keyCount = 0;      // the same for its key
    CptKind kind = CptKind::kOther;
    bool bare = false;
    bool encloses = false;  // a pair with commands on the event between its two
    bool drop = false;
};

struct CptMacro {
    MMacroCommand* macro = nullptr;
    std::int32_t record = -1;  // its own item in the parent; -1 for the compacted macro
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::int32_t drops = 0;
};

// Per (node, event): the latest insert or remove, and how many records so far.
struct CptKeySlot {
    CmObject* node = nullptr;
    CmObject* event = nullptr;
    std::int32_t last = -1;
    std::int32_t count = 0;
};

// Per event: its non-bare inserts and removes in order, and how many records so far.
struct CptEventSlot {
    CmObject* event = nullptr;
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::int32_t count = 0;    // every record that reports the event
    std::int32_t members = 0;  // the non-bare inserts and removes
    std::int32_t inside = 0;   // other commands between a non-bare insert and its remove
    // Lay outside before the macro, and every non-bare insert and remove is paired.
    bool roundTrip = false;
    // A round trip that nothing else refers to: everything on the event can go.
    bool vanishes = false;
};

std::uint64_t cptMix(std::uint64_t value) noexcept {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::uint64_t cptAddress(const CmObject* object) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

// Open addressing with linear probing; sized once for every key the pass can meet, so
// it never grows and never fills.
template <class Slot>
class CptTable {
public:
    explicit CptTable(std::size_t keys) {
        std::size_t capacity = 16;
        while (capacity < 2 * keys + 1) capacity *= 2;
        slots.resize(capacity);
        mask = capacity - 1;
    }

    // The slot of the key, made empty when missing (only when `create`); null otherwise.
    Slot* find(CmObject* node, CmObject* event, bool create) {
        std::size_t index = cptMix(cptAddress(node) * 0x9e3779b97f4a7c15ULL ^ cptAddress(event)) & mask;
        for (;; index = (index + 1) & mask) {
            Slot& slot = slots[index];
            if (!slot.event) {
                if (!create) return nullptr;
                setKey(slot, node, event);
                return &slot;
            }
            if (sameKey(slot, node, event)) return &slot;
        }
    }
    std::vector<Slot>& all() noexcept { return slots; }

private:
    static void setKey(CptKeySlot& slot, CmObject* node, CmObject* event) {
        slot.node = node;
        slot.event = event;
    }
    static void setKey(CptEventSlot& slot, CmObject*, CmObject* event) { slot.event = event; }
    static bool sameKey(const CptKeySlot& slot, CmObject* node, CmObject* event) {
        return slot.node == node && slot.event == event;
    }
    static bool sameKey(const CptEventSlot& slot, CmObject*, CmObject* event) {
        return slot.event == event;
    }

    std::vector<Slot> slots;
    std::size_t mask = 0;
};

class CptPass {
public:
    explicit CptPass(MMacroCommand* top) : top(top) {}

    void run() {
        collect();
        // Found before anything is released: the node may belong to an event that goes
        // with the compaction (a new part whose notes came and went).
        historyRoot = cptRootOf(firstPairableNode());
        if (pairables == 0) return;  // nothing can cancel
        pair();
        if (!decide()) return;
        settleReferences();
        removeDropped();
        for (CmObject* event : releases) event->releaseCount();
    }

    // The project of the first insert's or remove's node, whose history may hold the
    // macro; none when that node belongs to no project.
    MRoot* getHistoryRoot() const noexcept { return historyRoot; }

private:
    // The node of the first insert or remove.
    CmObject* firstPairableNode() const {
        for (const CptItem& item : items)
            if ((item.kind == CptKind::kInsert || item.kind == CptKind::kRemove) && item.node)
                return item.node;
        return nullptr;
    }

    struct Frame {
        std::int32_t macro;
        std::unique_ptr<CmIterator> at;
    };

    // Every sub-command in the order the macro runs them: a nested macro is entered
    // where it stands.
    void collect() {
        CmPtrContainer nodeBox;
        CmPtrContainer eventBox;
        std::vector<Frame> stack;
        macros.push_back(CptMacro{top});
        stack.push_back(Frame{0, top->getCommands().newIterator()});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.at->isDone()) {
                stack.pop_back();
                continue;
            }
            auto* command = static_cast<MCommand*>(frame.at->next());
            const std::int32_t holder = frame.macro;  // `frame` may move below
            const auto index = static_cast<std::int32_t>(items.size());
            CptItem item;
            item.command = command;
            item.macro = holder;
            if (command->isA("MMacroCommand")) {
                item.kind = CptKind::kMacro;
                auto* nested = static_cast<MMacroCommand*>(command);
                macros.push_back(CptMacro{nested, index});
                stack.push_back(Frame{static_cast<std::int32_t>(macros.size() - 1),
                                      nested->getCommands().newIterator()});
            } else {
                // Cleared for each command: one that reports nothing keys on nothing.
                nodeBox.removeAll();
                eventBox.removeAll();
                command->collectAffected(&nodeBox, &eventBox);
                item.node = nodeBox.getElement();
                item.event = eventBox.getElement();
                if (command->isTypeOf("MInsertCommand"))
                    item.kind = CptKind::kInsert;
                else if (command->isTypeOf("MRemoveCommand"))
                    item.kind = CptKind::kRemove;
                if (item.kind != CptKind::kOther) {
                    item.bare = command->hasOption(MInsertCommand::kBare);
                    if (item.node && item.event) ++pairables;
                }
                if (item.event) ++withEvent;
            }
            items.push_back(item);
            CptMacro& owner = macros[static_cast<std::size_t>(holder)];
            if (owner.last >= 0)
                items[static_cast<std::size_t>(owner.last)].nextInMacro = index;
            else
                owner.first = index;
            owner.last = index;
        }
    }

    // A remove cancels the insert of the same event into the same node when nothing
    // but commands on the event in that node ran between them (the event stayed
    // there); an insert cancels the remove right before it when nothing on the event
    // ran between them at all. A move to another node, or an edit of the event while it
    // was out, keeps the pair. The counts of records per event and per key tell that
    // at once.
    void pair() {
        keys = std::make_unique<CptTable<CptKeySlot>>(pairables);
        events = std::make_unique<CptTable<CptEventSlot>>(withEvent);
        for (std::size_t i = 0; i < items.size(); ++i) {
            CptItem& item = items[i];
            const auto index = static_cast<std::int32_t>(i);
            if (item.kind == CptKind::kMacro || !item.event) continue;
            CptEventSlot& chain = *events->find(nullptr, item.event, true);
            if (item.kind == CptKind::kOther || !item.node) {
                if (item.node)
                    if (CptKeySlot* slot = keys->find(item.node, item.event, false)) {
                        item.anchor = slot->last;
                        ++slot->count;
                    }
                ++chain.count;
                continue;
            }
            CptKeySlot& slot = *keys->find(item.node, item.event, true);
            if (slot.last >= 0) {
                CptItem& earlier = at(slot.last);
                const std::int32_t sinceOnEvent = chain.count - earlier.eventCount;
                const std::int32_t sinceOnKey = slot.count - earlier.keyCount;
                const bool adjacent = earlier.kind == CptKind::kInsert ? sinceOnEvent == sinceOnKey
                                                                       : sinceOnEvent == 0;
                if (earlier.partner < 0 && earlier.kind != item.kind && adjacent) {
                    earlier.partner = index;
                    item.partner = slot.last;
                    earlier.encloses = item.encloses = sinceOnKey > 0;
                }
            }
            item.eventCount = ++chain.count;
            item.keyCount = ++slot.count;
            slot.last = index;
            if (!item.bare) {
                ++chain.members;
                if (chain.last >= 0)
                    at(chain.last).nextOfEvent = index;
                else
                    chain.first = index;
                chain.last = index;
            }
        }
    }

    // Marks what goes; whether anything does. A pair with commands between goes only
    // with every insert and remove of its event, when the event lay outside before and
    // after and no command that stays refers to it: then nothing can see what those
    // commands did to it. Anywhere else they ran on the event inside the node, and
    // without the pair they would not. A round trip that some remaining command still
    // refers to stays whole, so that the event stays held.
    bool decide() {
        for (const CptItem& item : items)
            if (item.kind == CptKind::kOther && item.anchor >= 0 && spanOpens(item.anchor))
                ++events->find(nullptr, item.event, false)->inside;
        for (CptEventSlot& chain : events->all()) {
            if (chain.first < 0) continue;
            chain.roundTrip = at(chain.first).kind == CptKind::kInsert;
            for (std::int32_t i = chain.first; i >= 0 && chain.roundTrip; i = at(i).nextOfEvent)
                chain.roundTrip = at(i).partner >= 0;
            chain.vanishes = chain.roundTrip && chain.count == chain.members + chain.inside &&
                             !holdsANamedNode(chain.event);
        }
        bool any = false;
        for (CptItem& item : items) {
            if (item.kind == CptKind::kMacro) continue;
            if (item.kind == CptKind::kOther) {
                item.drop = item.anchor >= 0 && spanOpens(item.anchor) && at(item.anchor).drop;
            } else if (item.partner >= 0) {
                if (item.bare) {
                    item.drop = !item.encloses;
                } else {
                    const CptEventSlot& chain = *events->find(nullptr, item.event, false);
                    item.drop = chain.vanishes || (!chain.roundTrip && !item.encloses);
                }
            }
            if (item.drop) {
                ++macros[static_cast<std::size_t>(item.macro)].drops;
                any = true;
            }
        }
        return any;
    }

    // Whether the event owns, at any depth, a node some command of the macro names.
    // Releasing it would free that node under the command (a new part whose notes were
    // edited inside it), so such an event never vanishes.
    bool holdsANamedNode(CmObject* event) {
        if (!pinnedKnown) {
            pinnedKnown = true;
            std::unordered_set<const CmObject*> seenNodes;
            for (const CptItem& item : items) {
                CmObject* node = item.node;
                for (std::int32_t depth = 0; node && node->isA("MDataNode") && depth < MDataNode::kMaxUseDepth;
                     ++depth) {
                    if (!seenNodes.insert(node).second) break;  // walked from here before
                    MEvent* owner = static_cast<MDataNode*>(node)->getPrimaryReferrer();
                    if (!owner) break;
                    pinned.insert(owner);
                    node = owner->getContainerNode();
                }
            }
        }
        return pinned.count(event) != 0;
    }

    // The record is a non-bare insert whose remove comes later.
    bool spanOpens(std::int32_t index) const {
        const CptItem& item = at(index);
        return item.kind == CptKind::kInsert && !item.bare && item.partner > index;
    }

    // No dropped command releases the event; the ones that remain hold it as a
    // macro built from them alone would.
    void settleReferences() {
        const bool performed = top->getState() == MCommand::kStatePerformed;
        for (CptItem& item : items)
            if (item.drop && item.bare) item.command->setOption(MCommand::kOwnsEvent, false);
        for (CptEventSlot& chain : events->all()) {
            if (chain.first < 0) continue;
            bool touched = false;
            for (std::int32_t i = chain.first; i >= 0 && !touched; i = at(i).nextOfEvent)
                touched = at(i).drop;
            if (!touched) continue;
            const CptItem& head = at(chain.first);
            const CptItem& tail = at(chain.last);
            // Outside before the macro with the first insert holding it; outside after
            // it with the last remove holding it.
            const bool ownedBefore =
                head.kind == CptKind::kInsert && head.command->hasOption(MCommand::kOwnsEvent);
            const bool ownedAfter =
                tail.kind == CptKind::kRemove && tail.command->hasOption(MCommand::kOwnsEvent);
            std::int32_t firstLeft = -1;
            std::int32_t lastLeft = -1;
            for (std::int32_t i = chain.first; i >= 0; i = at(i).nextOfEvent) {
                CptItem& item = at(i);
                item.command->setOption(MCommand::kOwnsEvent, false);
                if (item.drop) continue;
                if (firstLeft < 0) firstLeft = i;
                lastLeft = i;
            }
            if (firstLeft < 0) {
                // Everything cancelled: the macro's reference goes with it.
                if (performed ? ownedAfter : ownedBefore) releases.push_back(chain.event);
                continue;
            }
            if (at(firstLeft).kind == CptKind::kInsert)
                at(firstLeft).command->setOption(MCommand::kOwnsEvent, ownedBefore);
            if (at(lastLeft).kind == CptKind::kRemove)
                at(lastLeft).command->setOption(MCommand::kOwnsEvent, ownedAfter);
        }
    }

    // Nested macros come after their parent in the list, so walking it backwards
    // empties every nested macro before its parent is walked.
    void removeDropped() {
        for (auto m = static_cast<std::int32_t>(macros.size()) - 1; m >= 0; --m) {
            CptMacro& entry = macros[static_cast<std::size_t>(m)];
            if (entry.drops > 0) {
                std::int32_t cursor = entry.first;
                entry.macro->removeCommandsIf([this, &cursor](MCommand* command) {
                    if (cursor < 0) return false;
                    const CptItem& item = at(cursor);
                    cursor = item.nextInMacro;
                    return item.command == command && item.drop;
                });
            }
            // A macro that has not run yet may still fill itself when it does.
            if (entry.record >= 0 && entry.macro->isEmpty() &&
                entry.macro->getState() != MCommand::kStateNew) {
                CptItem& own = at(entry.record);
                own.drop = true;
                ++macros[static_cast<std::size_t>(own.macro)].drops;
            }
        }
    }

    CptItem& at(std::int32_t index) { return items[static_cast<std::size_t>(index)]; }
    const CptItem& at(std::int32_t index) const { return items[static_cast<std::size_t>(index)]; }

    MMacroCommand* top;
    std::vector<CptItem> items;
    std::vector<CptMacro> macros;
    std::size_t pairables = 0;
    std::size_t withEvent = 0;
    std::unique_ptr<CptTable<CptKeySlot>> keys;
    std::unique_ptr<CptTable<CptEventSlot>> events;
    std::vector<CmObject*> releases;
    MRoot* historyRoot = nullptr;
    std::unordered_set<const CmObject*> pinned;  // events owning a node a command names
    bool pinnedKnown = false;
};

// The newest action of the project's history, when it holds the macro, goes.
void cptForgetAction(MMacroCommand* macro, MRoot* root) {
    GActionProcessor* processor = root ? root->getActionProcessor() : nullptr;
    GAction* newest = processor ? processor->getLastUndoable() : nullptr;
    if (newest && MCommand::commandOf(newest) == macro) processor->removeAction(newest);
}

}  // namespace

void compactMacroCommand(MMacroCommand* macro) {
    if (!macro) return;
    MRoot* root = nullptr;
    {
        CptPass pass(macro);
        pass.run();
        root = pass.getHistoryRoot();
    }
    if (macro->getState() == MCommand::kStatePerformed && macro->isEmpty())
        cptForgetAction(macro, root);
}
