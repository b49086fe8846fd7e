#include "vizo/source/project/mtrackactions.h"

#include "frame/source/base/ctarray.h"
#include "frame/source/base/finitializer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mrange.h"

namespace {

// The program-wide interpreter list: capacity 0, growth step 10. Made on first use and
// never destroyed, so that the shut-down terminator finds it whatever the order of
// static destruction.
CmTArray<MProjectActionInterpreter*>& mtacInterpreters() {
    static auto* list = new CmTArray<MProjectActionInterpreter*>(0, 10);
    return *list;
}

bool mtacRemoveInterpreters() {
    MProjectActionInterpreter::removeAll();
    return true;
}

const FTerminator mtacInterpreterTerminator(&mtacRemoveInterpreters, "MProjectActionInterpreter");

}  // namespace

// --- MTrackAction ---

MTrackAction::MTrackAction(MCommandPreparer* actionPreparer, double rangeStart, double rangeLength,
                           bool test, MEventFilter* filter) noexcept
    : preparer(actionPreparer), start(rangeStart), length(rangeLength), testOnly(test ? 1 : 0),
      trackFilter(filter) {}

std::int32_t MTrackAction::visit(MEvent* event, MContext* context) {
    if (!event) return kSkip;
    if (event->getNode() && event->getNode()->isA("MTrackList")) return kGoOn;
    if (!event->isTrack()) return kSkip;
    if (event->isLocked()) return kSkipChildren;
    if (trackFilter && !trackFilter->accept(event)) return kGoOn;

    CmRef<MContext> own;
    if (context) {
        own = CmRef<MContext>(new MContext(*context, event));
    } else {
        MContext parent(event->getRoot(), event->getContainerNode());
        own = CmRef<MContext>(new MContext(parent, event));
    }
    const bool answer = applyToTrack(own.get());
    result = answer ? 1 : 0;
    return result == testOnly ? kStop : kSkipChildren;
}

MEditMethods* MTrackAction::strategyOf(const MContext* context) {
    MEvent* track = context ? context->getTrack() : nullptr;
    if (!track && context) track = context->getEvent();
    MEditMethods* methods = track ? track->getEditMethods() : nullptr;
    return methods ? methods : MEditMethods::getDefault();
}

// --- the four actions ---

MTimeShiftAction::MTimeShiftAction(MCommandPreparer* actionPreparer, double rangeStart,
                                   double rangeLength, bool test, MEventFilter* filter,
                                   bool keepDistance, BarsOperation* bars) noexcept
    : MTrackAction(actionPreparer, rangeStart, rangeLength, test, filter),
      keepLocalDistance(keepDistance ? 1 : 0), barsOperation(bars) {}

bool MInsertTimeAction::applyToTrack(MContext* context) {
    MRange ranges[2];
    ranges[1] = MRange(start, start + length);
    if (context)
        ranges[0] = MRange(context->secondsToPpq(start), context->secondsToPpq(start + length));
    return strategyOf(context)->insertTime(preparer, context, ranges, testOnly != 0,
                                           keepLocalDistance != 0, nullptr, barsOperation);
}

bool MDeleteTimeAction::applyToTrack(MContext* context) {
    return strategyOf(context)->deleteTime(preparer, context, start, length, testOnly != 0,
                                           keepLocalDistance != 0, nullptr, barsOperation);
}

MDeleteRangeAction::MDeleteRangeAction(MCommandPreparer* actionPreparer, double rangeStart,
                                       double rangeLength, bool test, MEventFilter* filter,
                                       bool keepLocked) noexcept
    : MTrackAction(actionPreparer, rangeStart, rangeLength, test, filter),
      keepPositionLocked(keepLocked ? 1 : 0) {}

bool MDeleteRangeAction::applyToTrack(MContext* context) {
    return strategyOf(context)->deleteRange(preparer, context, start, length, testOnly != 0,
                                            nullptr, keepPositionLocked != 0);
}

MSplitRangeAction::MSplitRangeAction(MCommandPreparer* actionPreparer, double rangeStart,
                                     double rangeLength, bool test, MEventFilter* filter,
                                     bool onlySelected) noexcept
    : MTrackAction(actionPreparer, rangeStart, rangeLength, test, filter),
      selectedOnly(onlySelected ? 1 : 0) {}

bool MSplitRangeAction::applyToTrack(MContext* context) {
    return strategyOf(context)->splitRange(preparer, context, start, length, testOnly != 0,
                                           selectedOnly != 0, nullptr);
}

// --- project action interpreters ---

bool MProjectActionInterpreter::registerInterpreter(MProjectActionInterpreter* interpreter) {
    if (!interpreter) return false;
    return mtacInterpreters().add(interpreter);
}

std::int32_t MProjectActionInterpreter::interpretAction(CmObject* target, GAction* action,
                                                        std::uint8_t flag) {
    CmTArray<MProjectActionInterpreter*>& list = mtacInterpreters();
    for (std::int32_t i = 0; i < list.getCount(); ++i) {
        MProjectActionInterpreter* interpreter = *list.at(i);
        if (!interpreter) continue;
        if (const std::int32_t answer = interpreter->interpret(target, action, flag)) return answer;
    }
    return 0;
}

void MProjectActionInterpreter::removeAll() {
    CmTArray<MProjectActionInterpreter*>& list = mtacInterpreters();
    // Taken out before deletion, so that an interpreter's destructor never meets itself.
    while (list.getCount() > 0) {
        const std::int32_t last = list.getCount() - 1;
        MProjectActionInterpreter* interpreter = *list.at(last);
        list.removeAt(last);
        delete interpreter;
    }
}

std::int32_t MProjectActionInterpreter::countInterpreters() { return mtacInterpreters().getCount(); }
