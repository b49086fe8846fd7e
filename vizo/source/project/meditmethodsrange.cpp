// The range and time edits of one track's events: insert time, delete time, delete
// range and split range.

#include "vizo/source/project/meditmethods.h"

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mshufflecommands.h"
#include "vizo/source/project/msplitcommand.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// The events to walk: the caller's accessor (taken over), else a read accessor over the
// context's node. Empty without either.
CmRef<MAccessor> mrngWalker(MContext* context, MAccessor* given) {
    if (given) return CmRef<MAccessor>(given);
    MDataNode* node = context ? context->getNode() : nullptr;
    return CmRef<MAccessor>(node ? node->createAccessor(MAccessor::kRead) : nullptr);
}

MRoot* mrngRootOf(MCommandPreparer* preparer, const MContext* context) {
    if (context && context->getRoot()) return context->getRoot();
    return preparer ? preparer->getTarget() : nullptr;
}

// Pieces of a grouped event also join the node of the event's virtual group.
void mrngJoinGroup(MCommandPreparer* preparer, MContext* context, MEvent* event, MEvent* piece) {
    if (!piece || (event->getFlags() & MEvent::kGroupMember) == 0) return;
    MRoot* root = mrngRootOf(preparer, context);
    MVirtualGroupEvent* group = root ? root->findVirtualGroupOf(event) : nullptr;
    if (group && group->getNode()) preparer->insertEventDirect(piece, group->getNode());
}

// Removes one event whose removal the caller has allowed already. A range edit treats
// each event by itself: a virtual-group member inside the range goes alone, while its
// partners elsewhere stay for their own tracks' turn (the preparer's plain removal would
// take the whole group, even members far outside the range).
void mrngRemove(MCommandPreparer* preparer, MContext* context, MEvent* event, bool keepPositionLocked) {
    preparer->removeEvent(event, context, keepPositionLocked, true);
}

// Replaces the event by one or two pieces (taking over their references).
void mrngReplace(MCommandPreparer* preparer, MContext* context, MEvent* event, MEvent* first,
                 MEvent* second) {
    auto* command = new MReplaceCommand(context->getNode(), event, first);
    if (second) command->addNewEvent(second);
    preparer->addCommand(command);
    mrngJoinGroup(preparer, context, event, first);
    mrngJoinGroup(preparer, context, event, second);
}

// The part of the event after the global position; none when the event refuses to be
// cut there.
MEvent* mrngTailAfter(MContext* context, MEvent* event, double position) {
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    if (!event->split(context, position, left, right)) return nullptr;
    releaseAndClear(left);
    return right;
}

// The same piece moved to start at the global `target`.
MEvent* mrngTailMovedTo(MContext* context, MEvent* event, double position, double target) {
    MEvent* right = mrngTailAfter(context, event, position);
    if (right) context->moveEventStart(right, target, false);
    return right;
}

void mrngMoveInside(MCommandPreparer* preparer, MContext* context, MEvent* event, double local) {
    preparer->addCommand(
        new MMoveInsideCommand(event, context->getNode(), local, event->getPriority(), -1));
}

// Whether a folder track that holds the context's track, at any depth, shows the event as
// selected.
bool mrngSelectedThroughFolders(MContext* context, MEvent* event) {
    MEvent* track = context->getTrack();
    MDataNode* holder = track ? track->getContainerNode() : nullptr;
    // A tree made cyclic by a broken file must not keep the walk going.
    for (std::int32_t depth = 0; holder && depth < MDataNode::kMaxUseDepth; ++depth) {
        MEvent* folder = nullptr;
        for (auto it = holder->getReferrers().newIterator(); !it->isDone();) {
            CmObject* referrer = it->next();
            if (referrer && referrer->isA("MEvent") && static_cast<MEvent*>(referrer)->isTrack()) {
                folder = static_cast<MEvent*>(referrer);
                break;
            }
        }
        if (!folder) return false;
        MEditMethods* methods = folder->getEditMethods();
        if (methods && methods->isSelectedThroughTrack(folder, event, context)) return true;
        holder = folder->getContainerNode();
    }
    return false;
}

}  // namespace

bool MEditMethods::insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                              bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                              BarsOperation* /*barsOperation*/) {
    CmRef<MAccessor> walker = mrngWalker(context, accessor);
    if (!range || !context || !walker || (!testOnly && !preparer)) return false;
    const double c = range[1].start;
    const double d = range[1].end - range[1].start;
    const double ticks = range[0].end - range[0].start;
    if (!(d > 0.0)) return false;

    // A refusal comes before any command, so that a refused track adds nothing.
    walker->first();
    while (MEvent* event = walker->next()) {
        const double s = context->eventStart(event);
        const double e = context->eventEnd(event);
        const bool crossing = c > s && c < e;
        const bool behind = !crossing && s >= c;
        if (!crossing && !behind) continue;
        if (testOnly) return true;
        if (crossing && (event->getFlags() & MEvent::kEditsLocked) != 0) return false;
        if (behind && event->isPositionLocked()) return false;
    }
    if (testOnly) return false;

    const double localShift = context->globalToLocal(c + d) - context->globalToLocal(c);
    const bool musical = context->getDomain().isMusical();
    walker->first();
    while (MEvent* event = walker->next()) {
        const double s = context->eventStart(event);
        const double e = context->eventEnd(event);
        if (c > s && c < e) {
            MEvent* left = nullptr;
            MEvent* right = nullptr;
            if (!event->split(context, c, left, right)) continue;
            context->moveEventStart(right, c + d, false);
            preparer->addCommand(new MSplitCommand(context->getNode(), event, left, right));
        } else if (s >= c) {
            double local = 0.0;
            if (keepLocalDistance)
                local = event->getStart() + localShift;
            else if (musical)
                local = event->getStart() + ticks;
            else
                local = context->globalToLocal(s + d);
            mrngMoveInside(preparer, context, event, local);
        }
    }
    return true;
}

bool MEditMethods::deleteTime(MCommandPreparer* preparer, MContext* context, double start,
                              double length, bool testOnly, bool keepLocalDistance,
                              MAccessor* accessor, BarsOperation* /*barsOperation*/) {
    CmRef<MAccessor> walker = mrngWalker(context, accessor);
    if (!context || !walker || (!testOnly && !preparer)) return false;
    const double x = start;
    const double f = start + length;
    if (!(length > 0.0)) return false;

    const double localGap = context->globalToLocal(f) - context->globalToLocal(x);
    walker->first();
    while (MEvent* event = walker->next()) {
        if (!event->canDelete()) continue;
        const double s = context->eventStart(event);
        const double e = context->eventEnd(event);
        if (s >= f) {
            if (testOnly) return true;
            const double local = keepLocalDistance ? event->getStart() - localGap
                                                   : context->globalToLocal(s - length);
            mrngMoveInside(preparer, context, event, local);
        } else if (s < x && x < e) {
            if (testOnly) return true;
            MEvent* head = nullptr;
            MEvent* dropped = nullptr;
            if (!event->split(context, x, head, dropped)) continue;
            releaseAndClear(dropped);
            MEvent* tail = nullptr;
            if (e > f) {
                tail = mrngTailMovedTo(context, event, f, x);
                if (!tail) {
                    // The event refuses the second cut: it stays as it is.
                    releaseAndClear(head);
                    continue;
                }
            }
            mrngReplace(preparer, context, event, head, tail);
        } else if (x <= s && e <= f) {
            if (testOnly) return true;
            mrngRemove(preparer, context, event, false);
        } else if (s < f && f < e) {
            if (testOnly) return true;
            MEvent* tail = mrngTailMovedTo(context, event, f, x);
            if (tail) mrngReplace(preparer, context, event, tail, nullptr);
        }
    }
    return !testOnly;
}

bool MEditMethods::deleteRange(MCommandPreparer* preparer, MContext* context, double start,
                               double length, bool testOnly, MAccessor* accessor,
                               bool keepPositionLocked) {
    CmRef<MAccessor> walker = mrngWalker(context, accessor);
    if (!context || !walker || (!testOnly && !preparer)) return false;
    const double x = start;
    const double m = start + length;
    if (!(length > 0.0)) return false;

    // In shuffle mode the gap closes once, after every removal, instead of once per event.
    const bool shuffled = !testOnly && preparer->isShuffle();
    if (shuffled) {
        preparer->setShuffle(false);
        const double localStart = context->globalToLocal(x);
        preparer->addPostCommand(new MShuffleMoveVCommand(
            context->getNode(), localStart, localStart - context->globalToLocal(m), nullptr));
    }

    bool changes = false;
    walker->first();
    while (MEvent* event = walker->next()) {
        if (event->isTemporary()) continue;
        const double s = context->eventStart(event);
        if (s > m) break;
        const bool point = event->isPointEvent();
        // An extended event starting at the end lies outside; a point event there may
        // still follow it at the same start.
        if (!point && s >= m) continue;
        const bool takesPart = keepPositionLocked ? !event->isPositionLocked() : event->canDelete();
        if (!takesPart) continue;
        if (point) {
            if (s < x) continue;
            if (testOnly) {
                changes = true;
                break;
            }
            mrngRemove(preparer, context, event, keepPositionLocked);
            continue;
        }
        const double e = context->eventEnd(event);
        if (s < x && x < e) {
            if (testOnly) {
                changes = true;
                break;
            }
            MEvent* head = nullptr;
            MEvent* rest = nullptr;
            if (!event->split(context, x, head, rest)) continue;
            releaseAndClear(rest);
            MEvent* tail = nullptr;
            if (e > m) {
                tail = mrngTailAfter(context, event, m);
                if (!tail) {
                    releaseAndClear(head);
                    continue;
                }
            }
            mrngReplace(preparer, context, event, head, tail);
        } else if (x <= s && e <= m) {
            if (testOnly) {
                changes = true;
                break;
            }
            mrngRemove(preparer, context, event, keepPositionLocked);
        } else if (s < m && m < e) {
            if (testOnly) {
                changes = true;
                break;
            }
            MEvent* tail = mrngTailAfter(context, event, m);
            if (tail) mrngReplace(preparer, context, event, tail, nullptr);
        }
    }
    if (shuffled) preparer->setShuffle(true);
    return testOnly ? changes : true;
}

bool MEditMethods::splitRange(MCommandPreparer* preparer, MContext* context, double start,
                              double length, bool testOnly, bool selectedOnly,
                              MAccessor* accessor) {
    CmRef<MAccessor> walker = mrngWalker(context, accessor);
    if (!context || !walker || (!testOnly && !preparer)) return false;
    const double x = start;
    const double l = start + length;
    if (length < 0.0) return false;

    CmLinkedList splitEvents;  // borrowed: the events cut here
    CmLinkedList groups;       // borrowed: their virtual groups, once each
    MRoot* root = mrngRootOf(preparer, context);
    walker->first();
    while (MEvent* event = walker->next()) {
        if (!canSplit(event)) continue;
        const double s = context->eventStart(event);
        if (s >= l) break;
        const double e = context->eventEnd(event);
        if (testOnly) {
            if (x <= e && l >= s) return true;
            continue;
        }
        const bool crossesStart = x > s && x < e;
        const bool crossesEnd = !crossesStart && l > s && l < e;
        if (!crossesStart && !crossesEnd) continue;
        if (selectedOnly && !event->isSelectedFlag() && !mrngSelectedThroughFolders(context, event))
            continue;
        MSplitCommand* command = preparer->split(event, context, crossesStart ? x : l);
        if (!command) continue;
        if (crossesStart && l < e && length > 0.0) preparer->addSplitPosition(command, l);
        splitEvents.append(event);
        if ((event->getFlags() & MEvent::kGroupMember) == 0 || !root) continue;
        MVirtualGroupEvent* group = root->findVirtualGroupOf(event);
        if (group && !groups.contains(group)) groups.append(group);
    }
    if (testOnly) return false;

    // Grouped partners in this track that were not cut themselves are cut at the start, so
    // that their groups divide there too.
    for (auto it = groups.newIterator(); !it->isDone();) {
        MDataNode* members = static_cast<MVirtualGroupEvent*>(it->next())->getNode();
        if (!members) continue;
        for (std::int32_t i = 0; i < members->getEventCount(); ++i) {
            MEvent* member = members->getEvent(i);
            if (!member || splitEvents.contains(member)) continue;
            if (member->getContainerNode() != context->getNode()) continue;
            preparer->split(member, context, x);
        }
    }
    return true;
}
