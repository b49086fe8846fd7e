#include "vizo/source/project/mpostcommands.h"

#include <algorithm>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fmessage.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"

CM_DEFINE_CLASS(MRemoveOverlapsPostCommand, MMacroCommand);
CM_DEFINE_CLASS(MRemoveRangePostCommand, MMacroCommand);

namespace {

// Bounds that lie beyond any position of a project (120 hours).
constexpr double kPostFarPast = -432000.0;
constexpr double kPostFarFuture = 432000.0;

MEvent* postEventAt(CmObject* object) { return static_cast<MEvent*>(object); }

// The pieces an overlapped event is cut into, each holding the reference its split
// handed out; whatever is still listed is released when the list goes.
class PostPieces {
public:
    PostPieces() = default;
    PostPieces(const PostPieces&) = delete;
    PostPieces& operator=(const PostPieces&) = delete;
    ~PostPieces() { clear(); }

    void clear() {
        for (MEvent* piece : items) piece->releaseCount();
        items.clear();
    }
    void add(MEvent* piece) { items.push_back(piece); }
    // Takes the piece out of the list and releases it; nothing when it is not listed.
    void drop(MEvent* piece) {
        auto found = std::find(items.begin(), items.end(), piece);
        if (found == items.end()) return;
        items.erase(found);
        piece->releaseCount();
    }
    bool empty() const noexcept { return items.empty(); }
    MEvent* last() const { return items.back(); }
    // A replace command exchanging the event for the pieces, which it takes over.
    MReplaceCommand* replaceBy(MDataNode* node, MEvent* event) {
        auto* command = new MReplaceCommand(node, event, items.front());
        for (std::size_t i = 1; i < items.size(); ++i) command->addNewEvent(items[i]);
        items.clear();
        return command;
    }

private:
    std::vector<MEvent*> items;
};

// The first range of the list that ends at or after the position; the count when none
// does. The list is ascending and free of overlaps, so its ends ascend too, and no range
// ending before an event's start can cut or cover it.
std::int32_t postFirstRangeEndingFrom(const CmArray& ranges, double position) {
    std::int32_t low = 0;
    std::int32_t high = ranges.getCount();
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        double a = 0.0;
        double b = 0.0;
        getRangeAt(ranges, middle, a, b);
        if (b >= position)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

// --- MRemoveOverlapsPostCommand ---

MRemoveOverlapsPostCommand::MRemoveOverlapsPostCommand() = default;

MRemoveOverlapsPostCommand::MRemoveOverlapsPostCommand(MContext* editContext, MEvent* firstEvent)
    : context(editContext) {
    if (context) context->addRefCount();
    addEvent(firstEvent);
}

MRemoveOverlapsPostCommand::MRemoveOverlapsPostCommand(const MRemoveOverlapsPostCommand& other)
    : MMacroCommand(other), context(other.context), selfOverlaps(other.selfOverlaps),
      events(other.events) {
    if (context) context->addRefCount();
}

MRemoveOverlapsPostCommand::~MRemoveOverlapsPostCommand() { dropContext(); }

void MRemoveOverlapsPostCommand::addEvent(MEvent* event) {
    if (event) events.append(event);
}

void MRemoveOverlapsPostCommand::dropContext() {
    if (context) context->releaseCount();
    context = nullptr;
}

void MRemoveOverlapsPostCommand::execute() {
    if (state == kStateNew && context && context->getNode() && !events.isEmpty()) {
        if (selfOverlaps) removeSelfOverlaps();
        removeOverlapsWithOthers();
    }
    // Built once: from now on the recorded sub-commands are the command.
    events.removeAll();
    dropContext();
    MMacroCommand::execute();
}

void MRemoveOverlapsPostCommand::removeSelfOverlaps() {
    MDataNode* node = context->getNode();
    std::vector<MEvent*> ordered;
    ordered.reserve(static_cast<std::size_t>(events.getCount()));
    for (auto it = events.newIterator(); !it->isDone();) ordered.push_back(postEventAt(it->next()));
    const MContext* seen = context;
    std::stable_sort(ordered.begin(), ordered.end(), [seen](const MEvent* a, const MEvent* b) {
        return seen->eventStart(a) < seen->eventStart(b);
    });

    double runningEnd = kPostFarPast;
    for (MEvent* event : ordered) {
        if (event->isSizeLocked()) continue;  // kept by overlap removal
        const double start = context->eventStart(event);
        const double end = context->eventEnd(event);
        if (start < runningEnd) {
            // An event ending where the running end lies is covered whole as well: a
            // split there would find nothing to cut and leave the duplicate in place.
            if (end <= runningEnd) {
                addCommand(new MRemoveCommand(event, node));
            } else {
                MEvent* left = nullptr;
                MEvent* right = nullptr;
                if (event->split(context, runningEnd, left, right)) {
                    releaseAndClear(left);
                    if (right) {
                        if (event->isSelectedFlag()) right->setSelected(true);
                        addCommand(new MReplaceCommand(node, event, right));
                    } else {
                        addCommand(new MRemoveCommand(event, node));
                    }
                }
            }
        }
        runningEnd = std::max(runningEnd, end);
    }
}

void MRemoveOverlapsPostCommand::removeOverlapsWithOthers() {
    MDataNode* node = context->getNode();
    CmArray ranges(0, 0);
    initRangeList(ranges);
    double latestEnd = 0.0;
    double earliestStart = kPostFarFuture;
    std::vector<const CmObject*> listed;
    listed.reserve(static_cast<std::size_t>(events.getCount()));
    for (auto it = events.newIterator(); !it->isDone();) {
        CmObject* object = it->next();
        const MEvent* event = postEventAt(object);
        const double start = context->eventStart(event);
        const double end = context->eventEnd(event);
        addRangeToList(ranges, start, end);
        latestEnd = std::max(latestEnd, end);
        earliestStart = std::min(earliestStart, start);
        listed.push_back(object);
    }
    if (!(latestEnd > earliestStart)) return;
    std::sort(listed.begin(), listed.end());

    CmRef<FMessage> keepQuery(new FMessage(kMsgShouldKeepOverlaps));
    keepQuery->setObject(kArgOthers, &events, false);

    // The node's events are only collected under the read accessor: cutting them may
    // need access of its own, and nothing changes before the sub-commands run.
    std::vector<MEvent*> overlapped;
    {
        CmRef<MAccessor> walk(node->createAccessor(MAccessor::kRead));
        if (!walk) return;
        walk->first();
        while (MEvent* event = walk->next()) {
            if (context->eventStart(event) > latestEnd) break;  // ascending by start
            if (std::binary_search(listed.begin(), listed.end(), static_cast<const CmObject*>(event)))
                continue;
            if (event->isSizeLocked()) continue;
            if (context->eventEnd(event) < earliestStart) continue;
            if (event->handleMessage(keepQuery.get()) == 1) continue;
            overlapped.push_back(event);
        }
    }

    const std::int32_t rangeCount = ranges.getCount();
    PostPieces pieces;
    for (MEvent* event : overlapped) {
        const double eventStart = context->eventStart(event);
        const double eventEnd = context->eventEnd(event);
        MEvent* current = event;
        bool refused = false;
        for (std::int32_t i = postFirstRangeEndingFrom(ranges, eventStart); i < rangeCount && !refused; ++i) {
            double a = 0.0;
            double b = 0.0;
            getRangeAt(ranges, i, a, b);
            if (a > eventEnd) break;  // the ranges ascend: none reaches the event any more
            MEvent* left = nullptr;
            MEvent* right = nullptr;
            if (eventStart < a && a < eventEnd) {
                // The head before the range stays.
                if (!current->split(context, a, left, right)) {
                    refused = true;
                    break;
                }
                releaseAndClear(right);
                pieces.add(left);
                if (eventEnd > b) {
                    // And the rest behind it.
                    if (!current->split(context, b, left, right)) {
                        refused = true;
                        break;
                    }
                    releaseAndClear(left);
                    pieces.add(right);
                }
                pieces.drop(current);
                current = pieces.last();
            } else if (a <= eventStart && eventEnd <= b) {
                if (pieces.empty()) addCommand(new MRemoveCommand(event, node));
            } else if (eventStart < b && b < eventEnd) {
                // Only the tail behind the range stays.
                if (!current->split(context, b, left, right)) {
                    refused = true;
                    break;
                }
                pieces.drop(current);
                pieces.add(right);
                current = right;
                releaseAndClear(left);
            }
        }
        // An event that refuses a cut stays whole: the pieces made of it so far go.
        if (refused)
            pieces.clear();
        else if (!pieces.empty())
            addCommand(pieces.replaceBy(node, event));
    }
}

// --- MRemoveRangePostCommand ---

MRemoveRangePostCommand::MRemoveRangePostCommand() = default;

MRemoveRangePostCommand::MRemoveRangePostCommand(MContext* editContext, double rangeStart,
                                                 double rangeLength)
    : context(editContext), start(rangeStart), length(rangeLength) {
    if (context) context->addRefCount();
}

MRemoveRangePostCommand::MRemoveRangePostCommand(const MRemoveRangePostCommand& other)
    : MMacroCommand(other), context(other.context), start(other.start), length(other.length) {
    if (context) context->addRefCount();
}

MRemoveRangePostCommand::~MRemoveRangePostCommand() {
    if (context) context->releaseCount();
}

void MRemoveRangePostCommand::execute() {
    if (state == kStateNew && context) {
        if (MEditMethods* strategy = context->getTimeDomainProvider()) {
            // The strategy's commands land in this macro; the preparer's destructor
            // folds its post commands in behind them.
            MCommandPreparer preparer(context->getRoot(), this, false);
            strategy->deleteRange(&preparer, context, start, length, false, nullptr, false);
        }
        context->releaseCount();
        context = nullptr;
    }
    MMacroCommand::execute();
}
