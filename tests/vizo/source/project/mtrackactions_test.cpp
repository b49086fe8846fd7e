#include "vizo/source/project/mtrackactions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// A note: start, length, tag and priority survive the stored forms.
class TrkaNote : public PriorityTestEvent<TrkaNote> {
    CM_DECLARE_CLASS(TrkaNote, MEvent)
public:
    TrkaNote() = default;
    TrkaNote(double startTime, double lengthTime, std::int32_t eventTag = 0)
        : PriorityTestEvent<TrkaNote>(startTime, lengthTime, eventTag) {}
    TrkaNote(const TrkaNote& other) = default;
    void addFlags(std::uint32_t bits) { setFlagBits(bits, true); }
};
CM_DEFINE_CLASS(TrkaNote, MEvent);

// An event without extent (a marker).
class TrkaMarker : public PriorityTestEvent<TrkaMarker> {
    CM_DECLARE_CLASS(TrkaMarker, MEvent)
public:
    TrkaMarker() = default;
    explicit TrkaMarker(double startTime, std::int32_t eventTag = 0)
        : PriorityTestEvent<TrkaMarker>(startTime, 0.0, eventTag) {}
    TrkaMarker(const TrkaMarker& other) = default;
    bool isPointEvent() const override { return true; }
    void addFlags(std::uint32_t bits) { setFlagBits(bits, true); }
};
CM_DEFINE_CLASS(TrkaMarker, MEvent);

// A folder strategy that shows every event of its tracks as selected while the folder
// is selected.
class TrkaFolderMethods : public MEditMethods {
public:
    bool isSelectedThroughTrack(MEvent* track, MEvent* /*event*/, MContext* /*context*/) override {
        return track && track->isSelectedFlag();
    }
};

class TrkaFolder : public MTestFolderTrackEvent {
public:
    explicit TrkaFolder(const char* name) : MTestFolderTrackEvent(name) {}
    MEditMethods* getEditMethods() const override {
        static TrkaFolderMethods methods;
        return &methods;
    }
};

// Accepts the tracks whose name is not the refused one.
class TrkaNameFilter : public MEventFilter {
public:
    explicit TrkaNameFilter(std::string name) : refused(std::move(name)) {}
    bool accept(MEvent* event) override { return refused != event->getName(); }

private:
    std::string refused;
};

// Records the tracks it is applied to and answers from a list (true when exhausted).
class TrkaRecordingAction : public MTrackAction {
public:
    TrkaRecordingAction(bool test, std::vector<bool> answerList, MEventFilter* filter = nullptr)
        : MTrackAction(nullptr, 0.0, 1.0, test, filter), answers(std::move(answerList)) {}
    bool applyToTrack(MContext* context) override {
        treated.push_back(context->getEvent()->getName());
        const std::size_t index = treated.size() - 1;
        return index < answers.size() ? answers[index] : true;
    }
    std::vector<bool> answers;
    std::vector<std::string> treated;
};

using TrkaSpans = std::vector<std::pair<double, double>>;

}  // namespace

// Outside the anonymous namespace: the tests derive from it (unity builds would warn).
namespace {

struct TrkaEventRow {
    double start;
    double length;
    std::uint32_t flags;
};

struct TrkaEditCase {
    const char* label;
    std::vector<TrkaEventRow> events;
    double start;
    double length;
    bool answer;
    TrkaSpans after;  // when the answer is true
};

}  // namespace

class TrackActionTest : public ProcessorFixture {
protected:
    TrackActionTest() {
        root->activate();
        // Longer than any test's content, so that no edit makes the project grow (growing
        // is not undone and would show in the stored tracks).
        root->setLength(1000.0);
        track = addTrack("A");
    }
    ~TrackActionTest() override {
        MReplaceCommand::runEndOfChange(root.get());
        closeProcessor();
    }

    MTestTrackEvent* addTrack(const char* name) {
        auto* made = new MTestTrackEvent(name);
        EXPECT_TRUE(root->getNode()->addEvent(made));
        return made;
    }
    template <class Event>
    Event* add(MEvent* owner, Event* event, std::uint32_t flags = 0) {
        event->addFlags(flags);
        CmRef<MAccessor> writer(owner->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer->add(event));
        return event;
    }
    TrkaNote* note(double start, double length, std::uint32_t flags = 0, MEvent* owner = nullptr) {
        return add(owner ? owner : track, new TrkaNote(start, length), flags);
    }
    TrkaMarker* marker(double start, std::uint32_t flags = 0) {
        return add(track, new TrkaMarker(start), flags);
    }

    static TrkaSpans spans(MEvent* owner) {
        TrkaSpans seen;
        MDataNode* node = owner->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            seen.emplace_back(node->getEvent(i)->getStart(), node->getEvent(i)->getLength());
        return seen;
    }
    bool walk(MTraversalTask& action) {
        CmRef<MContext> top(new MContext(root.get()));
        return visitNode(root->getNode(), top.get(), action);
    }
    GActionProcessor& history() { return *root->getActionProcessor(); }
    std::int32_t undoSteps() { return history().getUndoStack().getCount(); }
    CmRef<MContext> trackContext(MEvent* owner) {
        MContext top(root.get());
        return CmRef<MContext>(new MContext(top, owner));
    }

    // The stored form of the whole track list as XML bytes.
    std::string storedTracks() {
        CmRef<FAttributes> attributes(new FAttributes);
        EXPECT_TRUE(root->getNode()->storeAttributes(*attributes));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FAttributeXmlArchive writer(stream.get(), true);
            EXPECT_TRUE(writer.write("Tracks", *attributes));
        }
        return std::string(static_cast<const char*>(stream->getData()),
                           static_cast<std::size_t>(stream->getSize()));
    }

    // Submits, then checks the result, its undo and its redo.
    void submitAndCheck(MCommandPreparer& preparer, const TrkaSpans& before,
                        const TrkaSpans& after, const char* label) {
        const std::int32_t steps = undoSteps();
        EXPECT_TRUE(preparer.submit("Range Edit")) << label;
        EXPECT_EQ(undoSteps(), steps + 1) << label;
        EXPECT_EQ(spans(track), after) << label;
        history().undo();
        EXPECT_EQ(spans(track), before) << label << " (undo)";
        history().redo();
        EXPECT_EQ(spans(track), after) << label << " (redo)";
    }
    // One table row: the track holds the row's events, the action runs for real over the
    // row's range; an edit is submitted and checked with its undo and redo.
    template <class Action>
    void runCase(const TrkaEditCase& c) {
        clearTrack();
        for (const TrkaEventRow& e : c.events) note(e.start, e.length, e.flags);
        const TrkaSpans before = spans(track);
        MCommandPreparer preparer(root.get(), nullptr, false);
        Action action(&preparer, c.start, c.length, false);
        EXPECT_TRUE(walk(action)) << c.label;
        EXPECT_EQ(action.getResult(), c.answer) << c.label;
        if (preparer.isEmpty()) {
            EXPECT_EQ(c.after, before) << c.label;
            return;
        }
        submitAndCheck(preparer, before, c.after, c.label);
    }
    // A fresh start for the next case; the history goes first, so that no recorded move
    // of a released event unites with a new one made at the same address.
    void clearTrack() {
        history().clear();
        MDataNode* node = track->getNode();
        CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
        while (node->getEventCount() > 0) {
            MEvent* event = node->getEvent(0);
            ASSERT_TRUE(writer->remove(event));
            event->releaseCount();
        }
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    MTestTrackEvent* track = nullptr;  // the root list's
};


// --- the walk over the tracks ---

TEST_F(TrackActionTest, VisitEntersTrackListsSkipsOthersAndPassesOverLockedTracks) {
    TrkaNote plain(0.0, 1.0);
    MTestTrackEvent* locked = addTrack("Locked");
    locked->setLockFlags(MEvent::kPositionLocked);
    MTestTrackEvent* refused = addTrack("Refused");
    TrkaNameFilter filter("Refused");
    TrkaRecordingAction action(false, {true, true}, &filter);
    CmRef<MContext> top(new MContext(root.get()));
    struct Case {
        const char* label;
        MEvent* event;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"the root's track list is entered", root.get(), MTraversalTask::kGoOn},
        {"an event that is no track", &plain, MTraversalTask::kSkip},
        {"a locked track keeps only its automation", locked, MTraversalTask::kSkipChildren},
        {"a track the filter refuses", refused, MTraversalTask::kGoOn},
        {"a treated track that agrees goes on", track, MTraversalTask::kSkipChildren},
    };
    for (const Case& c : cases) EXPECT_EQ(action.visit(c.event, top.get()), c.answer) << c.label;
    EXPECT_EQ(action.treated, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(action.getResult());
}

TEST_F(TrackActionTest, WalkStopsWhereTheAnswerEqualsTestOnly) {
    addTrack("B");
    addTrack("C");
    struct Case {
        const char* label;
        bool test;
        std::vector<bool> answers;
        std::vector<std::string> treated;
        bool result;
    };
    const Case cases[] = {
        {"a real run stops at the first refusal", false, {true, false, true}, {"A", "B"}, false},
        {"a real run that nobody refuses treats all", false, {true, true, true}, {"A", "B", "C"}, true},
        {"a test run stops at the first change", true, {false, true, false}, {"A", "B"}, true},
        {"a test run without change treats all", true, {false, false, false}, {"A", "B", "C"}, false},
    };
    for (const Case& c : cases) {
        TrkaRecordingAction action(c.test, c.answers);
        EXPECT_EQ(walk(action), c.treated.size() == 3) << c.label;
        EXPECT_EQ(action.treated, c.treated) << c.label;
        EXPECT_EQ(action.getResult(), c.result) << c.label;
    }
}

TEST_F(TrackActionTest, TracksInsideAFolderAreTreatedAndTheFolderItselfIsEntered) {
    auto* folder = new TrkaFolder("F");
    ASSERT_TRUE(folder->addTrack(new MTestTrackEvent("inner")));
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    addTrack("last");
    TrkaRecordingAction action(false, {});
    EXPECT_TRUE(walk(action));
    EXPECT_EQ(action.treated, (std::vector<std::string>{"A", "inner", "last"}));
    // Without a context each track's own is made from its list.
    TrkaRecordingAction loose(false, {});
    EXPECT_TRUE(visitNodeWithoutContext(loose, root->getNode()));
    EXPECT_EQ(loose.treated, action.treated);
}

// --- insert time ---

TEST_F(TrackActionTest, InsertTimeMovesSplitsOrLeavesEachEvent) {
    const TrkaEditCase cases[] = {
        {"at an event's start it moves", {{10, 2, 0}}, 10, 5, true, {{15, 2}}},
        {"at its end it stays", {{10, 2, 0}}, 12, 5, true, {{10, 2}}},
        {"inside it is cut, the rest moved", {{10, 10, 0}}, 15, 5, true, {{10, 5}, {20, 5}}},
        {"earlier, crossing and later events", {{0, 4, 0}, {6, 4, 0}, {20, 1, 0}},
         8, 3, true, {{0, 4}, {6, 2}, {11, 2}, {23, 1}}},
        {"a position-locked event before the position stays", {{2, 2, MEvent::kPositionLocked}, {9, 1, 0}},
         5, 1, true, {{2, 2}, {10, 1}}},
    };
    for (const TrkaEditCase& c : cases) runCase<MInsertTimeAction>(c);
}

TEST_F(TrackActionTest, InsertTimeRefusalsChangeNothing) {
    const TrkaEditCase cases[] = {
        {"a position-locked event after the position", {{0, 2, 0}, {10, 2, MEvent::kPositionLocked}},
         5, 5, false, {}},
        {"an edits-locked event across the position", {{0, 2, 0}, {4, 4, MEvent::kEditsLocked}},
         5, 5, false, {}},
        {"no length", {{10, 2, 0}}, 5, 0, false, {}},
        {"a negative length", {{10, 2, 0}}, 5, -1, false, {}},
    };
    for (const TrkaEditCase& c : cases) {
        clearTrack();
        for (const TrkaEventRow& e : c.events) note(e.start, e.length, e.flags);
        const TrkaSpans before = spans(track);
        MCommandPreparer preparer(root.get(), nullptr, false);
        MInsertTimeAction action(&preparer, c.start, c.length, false);
        EXPECT_FALSE(walk(action)) << c.label << ": the walk stops at the refusing track";
        EXPECT_FALSE(action.getResult()) << c.label;
        EXPECT_TRUE(preparer.isEmpty()) << c.label << ": a refused track adds nothing";
        EXPECT_FALSE(preparer.submit("Insert Time")) << c.label;
        EXPECT_EQ(spans(track), before) << c.label;
    }
}

TEST_F(TrackActionTest, InsertTimeHandsTheStrategyTicksAndSeconds) {
    // What the strategy is given, seen from a strategy of its own.
    struct Seen : MEditMethods {
        bool insertTime(MCommandPreparer*, MContext*, const MRange* range, bool, bool keep,
                        MAccessor* accessor, BarsOperation*) override {
            ticks = {range[0].start, range[0].end};
            seconds = {range[1].start, range[1].end};
            keepLocal = keep;
            withAccessor = accessor != nullptr;
            return true;
        }
        std::pair<double, double> ticks;
        std::pair<double, double> seconds;
        bool keepLocal = false;
        bool withAccessor = true;
    } seen;
    class OwnTrack : public MTestTrackEvent {
    public:
        OwnTrack(MEditMethods* own) : MTestTrackEvent("own"), methods(own) {}
        MEditMethods* getEditMethods() const override { return methods; }
        MEditMethods* methods;
    };
    auto* own = new OwnTrack(&seen);
    ASSERT_TRUE(root->getNode()->addEvent(own));
    CmRef<MContext> context = trackContext(own);
    MInsertTimeAction action(nullptr, 1.0, 0.5, false);
    EXPECT_TRUE(action.applyToTrack(context.get()));
    EXPECT_EQ(seen.seconds, (std::pair<double, double>{1.0, 1.5}));
    EXPECT_DOUBLE_EQ(seen.ticks.first, context->secondsToPpq(1.0));
    EXPECT_DOUBLE_EQ(seen.ticks.second, context->secondsToPpq(1.5));
    EXPECT_GT(seen.ticks.second, seen.ticks.first);
    EXPECT_TRUE(seen.keepLocal);
    EXPECT_FALSE(seen.withAccessor);
}

// --- delete time ---

TEST_F(TrackActionTest, DeleteTimeCutsMovesAndRemoves) {
    const TrkaEditCase cases[] = {
        {"across the whole range: head plus the rest moved to x", {{0, 20, 0}}, 5, 5, true,
         {{0, 5}, {5, 10}}},
        {"reaching in from the left", {{0, 8, 0}}, 5, 5, true, {{0, 5}}},
        {"inside is removed", {{6, 2, 0}}, 5, 5, true, {}},
        {"starting inside and leaving", {{7, 8, 0}}, 5, 5, true, {{5, 5}}},
        {"after the range moves earlier", {{12, 2, 0}}, 5, 5, true, {{7, 2}}},
        {"a position-locked event after it moves all the same", {{12, 2, MEvent::kPositionLocked}},
         5, 5, true, {{7, 2}}},
        {"an undeletable event stays where it is", {{6, 2, MEvent::kDeleteInhibited}, {12, 2, MEvent::kEditsLocked}},
         5, 5, true, {{6, 2}, {12, 2}}},
        {"before the range nothing changes", {{0, 5, 0}}, 5, 5, true, {{0, 5}}},
    };
    for (const TrkaEditCase& c : cases) runCase<MDeleteTimeAction>(c);
}

TEST_F(TrackActionTest, DeleteTimeKeepsGroupedPiecesGroupedAndPartnersOutsideTheRange) {
    MTestTrackEvent* second = addTrack("B");
    TrkaNote* across = note(0, 20);
    TrkaNote* partner = note(0, 20, 0, second);
    TrkaNote* inside = note(6, 2);
    TrkaNote* later = note(30, 2, 0, second);
    MVirtualGroupEvent* spanning = root->createVirtualGroup("across");
    ASSERT_TRUE(spanning->getNode()->addEvent(across));
    ASSERT_TRUE(spanning->getNode()->addEvent(partner));
    MVirtualGroupEvent* split = root->createVirtualGroup("apart");
    ASSERT_TRUE(split->getNode()->addEvent(inside));
    ASSERT_TRUE(split->getNode()->addEvent(later));
    const std::string before = storedTracks();

    MCommandPreparer preparer(root.get(), nullptr, false);
    MDeleteTimeAction action(&preparer, 5, 5, false);
    EXPECT_TRUE(walk(action));
    ASSERT_TRUE(preparer.submit("Delete Time"));
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(track), (TrkaSpans{{0, 5}, {5, 10}}));
    EXPECT_EQ(spans(second), (TrkaSpans{{0, 5}, {5, 10}, {25, 2}}))
        << "the partner of the removed event lies outside the range: it only moves";
    // Heads with heads, tails with tails; the group of the removed event is gone.
    std::vector<std::vector<std::pair<double, double>>> groups;
    for (const std::vector<MEvent*>& members : listedVirtualGroups(*root)) {
        std::vector<std::pair<double, double>> seen;
        for (MEvent* member : members) seen.emplace_back(member->getStart(), member->getLength());
        groups.push_back(seen);
    }
    EXPECT_EQ(groups, (std::vector<std::vector<std::pair<double, double>>>{
                          {{0, 5}, {0, 5}}, {{5, 10}, {5, 10}}}));

    history().undo();
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(storedTracks(), before);
    // Order does not matter, membership does.
    std::vector<std::vector<MEvent*>> restored = listedVirtualGroups(*root);
    for (std::vector<MEvent*>& members : restored)
        std::sort(members.begin(), members.end(),
                  [](MEvent* a, MEvent* b) { return a->getStart() < b->getStart(); });
    std::sort(restored.begin(), restored.end(),
              [](const auto& a, const auto& b) { return a.front()->getStart() < b.front()->getStart(); });
    EXPECT_EQ(restored, (std::vector<std::vector<MEvent*>>{{across, partner}, {inside, later}}));
    history().redo();
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(second), (TrkaSpans{{0, 5}, {5, 10}, {25, 2}}));
    history().undo();
    MReplaceCommand::runEndOfChange(root.get());
}

// --- delete range ---

TEST_F(TrackActionTest, DeleteRangeRemovesContentAndMovesNothing) {
    struct Case {
        const char* label;
        std::vector<TrkaEventRow> notes;
        std::vector<double> markers;
        double start;
        double length;
        bool keepPositionLocked;
        TrkaSpans after;
    };
    const Case cases[] = {
        {"markers at both borders go, outside ones stay", {}, {4.0, 5.0, 7.0, 10.0, 11.0}, 5, 5, false,
         {{4, 0}, {11, 0}}},
        {"across the range: two pieces, nothing moves", {{0, 20, 0}}, {}, 5, 5, false, {{0, 5}, {10, 10}}},
        {"reaching in, inside, leaving", {{2, 5, 0}, {6, 2, 0}, {8, 4, 0}}, {}, 5, 5, false,
         {{2, 3}, {10, 2}}},
        {"a marker at the end after a note starting there", {{10, 3, 0}}, {10.0}, 5, 5, false, {{10, 3}}},
        {"keep position-locked: a locked event stays, an undeletable one goes",
         {{6, 1, MEvent::kPositionLocked}, {8, 1, MEvent::kDeleteInhibited}}, {}, 5, 5, true, {{6, 1}}},
        {"without it the undeletable one stays, the locked one goes",
         {{6, 1, MEvent::kPositionLocked}, {8, 1, MEvent::kDeleteInhibited}}, {}, 5, 5, false, {{8, 1}}},
        {"temporary events are left", {{6, 1, MEvent::kTemporary}}, {}, 5, 5, false, {{6, 1}}},
    };
    for (const Case& c : cases) {
        clearTrack();
        for (const TrkaEventRow& e : c.notes) note(e.start, e.length, e.flags);
        for (double at : c.markers) marker(at);
        const TrkaSpans before = spans(track);
        MCommandPreparer preparer(root.get(), nullptr, false);
        MDeleteRangeAction action(&preparer, c.start, c.length, false, nullptr, c.keepPositionLocked);
        EXPECT_TRUE(walk(action)) << c.label;
        EXPECT_TRUE(action.getResult()) << c.label;
        if (preparer.isEmpty()) {
            EXPECT_EQ(c.after, before) << c.label;
            continue;
        }
        submitAndCheck(preparer, before, c.after, c.label);
    }
}

TEST_F(TrackActionTest, DeleteRangeWithoutLengthDoesNothing) {
    note(0, 20);
    marker(5);
    for (double length : {0.0, -2.0}) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        MDeleteRangeAction action(&preparer, 5, length, false);
        EXPECT_FALSE(walk(action)) << length;
        EXPECT_FALSE(action.getResult()) << length;
        EXPECT_TRUE(preparer.isEmpty()) << length;
    }
}

TEST_F(TrackActionTest, DeleteRangeInShuffleModeClosesTheGapOnce) {
    note(0, 5);
    note(5, 5);
    note(10, 5);
    note(15, 2);
    const TrkaSpans before = spans(track);
    MCommandPreparer preparer(root.get(), nullptr, true);
    MDeleteRangeAction action(&preparer, 5, 5, false);
    EXPECT_TRUE(walk(action));
    EXPECT_TRUE(preparer.isShuffle()) << "shuffle mode is back after the edit";
    submitAndCheck(preparer, before, {{0, 5}, {5, 5}, {10, 2}}, "shuffle");
}

// --- split range ---

TEST_F(TrackActionTest, SplitRangeCutsAtTheBordersItCrosses) {
    const TrkaEditCase cases[] = {
        {"across both borders", {{0, 20, 0}}, 5, 5, true, {{0, 5}, {5, 5}, {10, 10}}},
        {"no length: at the start only", {{0, 20, 0}}, 5, 0, true, {{0, 5}, {5, 15}}},
        {"across the end only", {{7, 8, 0}}, 5, 5, true, {{7, 3}, {10, 5}}},
        {"across the start only", {{2, 5, 0}}, 5, 5, true, {{2, 3}, {5, 2}}},
        {"edits-locked and inner events stay", {{0, 20, MEvent::kEditsLocked}, {6, 2, 0}}, 5, 5, true,
         {{0, 20}, {6, 2}}},
    };
    for (const TrkaEditCase& c : cases) runCase<MSplitRangeAction>(c);
    MCommandPreparer preparer(root.get(), nullptr, false);
    MSplitRangeAction negative(&preparer, 5, -1, false);
    EXPECT_FALSE(walk(negative));
    EXPECT_TRUE(preparer.isEmpty());
}

TEST_F(TrackActionTest, SplitRangeOfSelectedOnlyAlsoCutsEventsOfASelectedFolder) {
    auto* folder = new TrkaFolder("F");
    auto* inner = new MTestTrackEvent("inner");
    ASSERT_TRUE(folder->addTrack(inner));
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    note(0, 10);                                      // unselected, in no folder
    note(0, 10, MEvent::kSelected, inner);            // selected itself
    note(20, 10, 0, inner);                           // unselected, in the folder
    struct Case {
        const char* label;
        bool folderSelected;
        std::size_t innerPieces;
    };
    const Case cases[] = {
        {"folder unselected: only the selected event", false, 3},
        {"folder selected: the folder's events too", true, 4},
    };
    for (const Case& c : cases) {
        folder->setSelected(c.folderSelected);
        const TrkaSpans outer = spans(track);
        MCommandPreparer preparer(root.get(), nullptr, false);
        MSplitRangeAction action(&preparer, 5, 20, false, nullptr, true);
        EXPECT_TRUE(walk(action)) << c.label;
        ASSERT_TRUE(preparer.submit("Split")) << c.label;
        EXPECT_EQ(spans(track), outer) << c.label << ": the unselected loose event stays whole";
        EXPECT_EQ(spans(inner).size(), c.innerPieces) << c.label;
        history().undo();
        EXPECT_EQ(spans(inner), (TrkaSpans{{0, 10}, {20, 10}})) << c.label;
    }
}

TEST_F(TrackActionTest, SplitRangeCutsUncutGroupPartnersOfItsTrackSoTheGroupDividesThere) {
    TrkaNote* crossing = note(0, 20);
    TrkaNote* partner = note(10, 5);  // crosses neither border
    MVirtualGroupEvent* group = root->createVirtualGroup("pair");
    ASSERT_TRUE(group->getNode()->addEvent(crossing));
    ASSERT_TRUE(group->getNode()->addEvent(partner));

    MCommandPreparer preparer(root.get(), nullptr, false);
    MSplitRangeAction action(&preparer, 5, 2, false);
    EXPECT_TRUE(walk(action));
    ASSERT_TRUE(preparer.submit("Split"));
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(track), (TrkaSpans{{0, 5}, {5, 2}, {7, 13}, {10, 5}}));
    // The partner (as its copy) stays grouped with the piece it overlaps most; the
    // pieces left alone lose their one-member groups.
    const std::vector<std::vector<MEvent*>> groups = listedVirtualGroups(*root);
    ASSERT_EQ(groups.size(), 1u);
    TrkaSpans members;
    for (MEvent* member : groups.front()) members.emplace_back(member->getStart(), member->getLength());
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (TrkaSpans{{7, 13}, {10, 5}}));

    history().undo();
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(track), (TrkaSpans{{0, 20}, {10, 5}}));
    ASSERT_EQ(listedVirtualGroups(*root).size(), 1u);
    EXPECT_EQ(listedVirtualGroups(*root).front().size(), 2u);
}

// --- test runs ---

TEST_F(TrackActionTest, TestRunsAnswerWhetherSomethingWouldChangeAndAddNothing) {
    struct Case {
        const char* label;
        int action;  // 0 insert time, 1 delete time, 2 delete range, 3 split range
        double start;
        double length;
        bool answer;
    };
    // One event [10, 20] on track A.
    const Case cases[] = {
        {"insert before it", 0, 5, 1, true},
        {"insert after it", 0, 25, 1, false},
        {"insert exactly at its end", 0, 20, 1, false},
        {"delete time before it", 1, 2, 1, true},
        {"delete time after it", 1, 25, 1, false},
        {"delete range over it", 2, 12, 2, true},
        {"delete range after it", 2, 21, 2, false},
        {"split inside it", 3, 12, 2, true},
        {"split after it", 3, 25, 2, false},
    };
    note(10, 10);
    MTestTrackEvent* second = addTrack("B");
    note(10, 10, 0, second);
    const std::string stored = storedTracks();
    for (const Case& c : cases) {
        MCommandPreparer preparer(root.get(), nullptr, true);
        bool walked = false;
        bool result = false;
        switch (c.action) {
            case 0: {
                MInsertTimeAction action(&preparer, c.start, c.length, true);
                walked = walk(action);
                result = action.getResult();
                break;
            }
            case 1: {
                MDeleteTimeAction action(&preparer, c.start, c.length, true);
                walked = walk(action);
                result = action.getResult();
                break;
            }
            case 2: {
                MDeleteRangeAction action(&preparer, c.start, c.length, true);
                walked = walk(action);
                result = action.getResult();
                break;
            }
            default: {
                MSplitRangeAction action(&preparer, c.start, c.length, true);
                walked = walk(action);
                result = action.getResult();
                break;
            }
        }
        EXPECT_EQ(result, c.answer) << c.label;
        EXPECT_EQ(walked, !c.answer) << c.label << ": a change ends the walk";
        EXPECT_TRUE(preparer.isEmpty()) << c.label;
        EXPECT_EQ(preparer.getPostMacro(false), nullptr) << c.label;
        EXPECT_TRUE(preparer.isShuffle()) << c.label;
        EXPECT_FALSE(preparer.submit("Test")) << c.label;
    }
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(storedTracks(), stored);
}

// --- one undo step over every track ---

TEST_F(TrackActionTest, EveryRealRunIsOneUndoStepThatRestoresTheStoredTracksExactly) {
    MTestTrackEvent* second = addTrack("B");
    MTestTrackEvent* third = addTrack("C");
    note(0, 20);
    note(30, 5);
    marker(12);
    note(8, 4, 0, second);
    note(16, 10, 0, second);
    note(5, 1, MEvent::kPositionLocked, third);

    struct Case {
        const char* label;
        int action;
    };
    const Case cases[] = {{"insert time", 0}, {"delete time", 1}, {"delete range", 2}, {"split range", 3}};
    for (const Case& c : cases) {
        const std::string before = storedTracks();
        const std::int32_t steps = undoSteps();
        MCommandPreparer preparer(root.get(), nullptr, false);
        bool result = false;
        switch (c.action) {
            case 0: {
                MInsertTimeAction action(&preparer, 10, 3, false);
                walk(action);
                result = action.getResult();
                break;
            }
            case 1: {
                MDeleteTimeAction action(&preparer, 10, 3, false);
                walk(action);
                result = action.getResult();
                break;
            }
            case 2: {
                MDeleteRangeAction action(&preparer, 10, 8, false);
                walk(action);
                result = action.getResult();
                break;
            }
            default: {
                MSplitRangeAction action(&preparer, 10, 8, false);
                walk(action);
                result = action.getResult();
                break;
            }
        }
        EXPECT_TRUE(result) << c.label;
        ASSERT_TRUE(preparer.submit(c.label)) << c.label;
        EXPECT_EQ(undoSteps(), steps + 1) << c.label;
        const std::string after = storedTracks();
        EXPECT_NE(after, before) << c.label;
        history().undo();
        EXPECT_EQ(storedTracks(), before) << c.label;
        history().redo();
        EXPECT_EQ(storedTracks(), after) << c.label;
        history().undo();
    }
}

// --- project action interpreters ---

namespace {

struct TrkaInterpreterLog {
    std::vector<int> asked;
    int deleted = 0;
};

class TrkaInterpreter : public MProjectActionInterpreter {
public:
    TrkaInterpreter(TrkaInterpreterLog& sharedLog, int ownId, std::int32_t ownAnswer)
        : log(sharedLog), id(ownId), answer(ownAnswer) {}
    ~TrkaInterpreter() override { ++log.deleted; }
    std::int32_t interpret(CmObject* /*target*/, GAction* /*action*/, std::uint8_t flag) override {
        log.asked.push_back(id * 10 + flag);
        return answer;
    }
    TrkaInterpreterLog& log;
    int id;
    std::int32_t answer;
};

}  // namespace

TEST(ProjectActionInterpreters, FirstNonZeroAnswerInRegistrationOrder) {
    MProjectActionInterpreter::removeAll();
    TrkaInterpreterLog log;
    EXPECT_EQ(MProjectActionInterpreter::interpretAction(nullptr, nullptr, 1), 0) << "none registered";
    EXPECT_FALSE(MProjectActionInterpreter::registerInterpreter(nullptr));
    // More than one growth step of the list.
    const std::int32_t answers[] = {0, 0, 7, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(MProjectActionInterpreter::registerInterpreter(new TrkaInterpreter(log, i, answers[i])));
    EXPECT_EQ(MProjectActionInterpreter::countInterpreters(), 12);
    EXPECT_EQ(MProjectActionInterpreter::interpretAction(nullptr, nullptr, 1), 7);
    EXPECT_EQ(log.asked, (std::vector<int>{1, 11, 21})) << "stops at the first answer, flag passed";

    MProjectActionInterpreter::removeAll();
    EXPECT_EQ(log.deleted, 12);
    EXPECT_EQ(MProjectActionInterpreter::countInterpreters(), 0);
    EXPECT_EQ(MProjectActionInterpreter::interpretAction(nullptr, nullptr, 0), 0);
}

TEST_F(TrackActionTest, InsertTimeKeepsBothPiecesOfAGroupedEventGrouped) {
    MTestTrackEvent* second = addTrack("B");
    TrkaNote* across = note(0, 10);
    TrkaNote* partner = note(0, 10, 0, second);
    MVirtualGroupEvent* group = root->createVirtualGroup("pair");
    ASSERT_TRUE(group->getNode()->addEvent(across));
    ASSERT_TRUE(group->getNode()->addEvent(partner));
    const std::string before = storedTracks();

    MCommandPreparer preparer(root.get(), nullptr, false);
    MInsertTimeAction action(&preparer, 5, 2, false);
    EXPECT_TRUE(walk(action));
    ASSERT_TRUE(preparer.submit("Insert Time"));
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(track), (TrkaSpans{{0, 5}, {7, 5}}));
    EXPECT_EQ(spans(second), (TrkaSpans{{0, 5}, {7, 5}}));
    std::size_t members = 0;
    for (const std::vector<MEvent*>& listed : listedVirtualGroups(*root)) members += listed.size();
    EXPECT_EQ(members, 4u) << "every piece stays a group member";

    history().undo();
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(storedTracks(), before);
    history().redo();
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(spans(track), (TrkaSpans{{0, 5}, {7, 5}}));
    history().undo();
    MReplaceCommand::runEndOfChange(root.get());
}
