#include "vizo/source/project/mpostcommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"

namespace {

// A leaf event with a tag. It may keep its overlaps (answering the query with 1), refuse
// to be cut at one position, and remembers whether the query named the edit's events.
class PostNote : public PriorityTestEvent<PostNote> {
    CM_DECLARE_CLASS(PostNote, MEvent)
public:
    PostNote() = default;
    PostNote(double startTime, double lengthTime, std::int32_t noteTag)
        : PriorityTestEvent(startTime, lengthTime, noteTag) {}
    PostNote(const PostNote& other)
        : PriorityTestEvent(other), keepsOverlaps(other.keepsOverlaps), refusedCut(other.refusedCut) {}

    std::int32_t handleMessage(FMessage* message) override {
        if (message && message->hasName(MRemoveOverlapsPostCommand::kMsgShouldKeepOverlaps)) {
            ++queries;
            othersSeen.clear();
            CmObject* others = message->getObject(MRemoveOverlapsPostCommand::kArgOthers);
            if (others && others->isA("CmContainer"))
                for (auto it = static_cast<CmContainer*>(others)->newIterator(); !it->isDone();)
                    othersSeen.push_back(it->next());
            return keepsOverlaps ? 1 : 0;
        }
        return PriorityTestEvent::handleMessage(message);
    }
    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override {
        if (position == refusedCut) {
            left = right = nullptr;
            return false;
        }
        return MEvent::split(context, position, left, right);
    }

    bool keepsOverlaps = false;
    double refusedCut = -1.0;
    int queries = 0;
    std::vector<CmObject*> othersSeen;  // the "Others" of the last query
};

// Records the range deletion it is asked for and answers it with a removal of `victim`
// (and, when given, a post command of the preparer's).
class PostRangeStrategy : public MEditMethods {
public:
    bool deleteRange(MCommandPreparer* preparer, MContext* context, double start, double length,
                     bool testOnly, MAccessor* accessor, bool keepPositionLocked) override {
        ++calls;
        seenMacro = preparer->getMacro();
        seenTarget = preparer->getTarget();
        seenShuffle = preparer->isShuffle();
        seenContext = context;
        seenStart = start;
        seenLength = length;
        seenTestOnly = testOnly;
        seenAccessor = accessor;
        seenKeepLocked = keepPositionLocked;
        if (victim) preparer->addCommand(new MRemoveCommand(victim, context->getNode()));
        if (postVictim) preparer->addPostCommand(new MRemoveCommand(postVictim, context->getNode()));
        return victim != nullptr;
    }

    MEvent* victim = nullptr;
    MEvent* postVictim = nullptr;
    int calls = 0;
    MMacroCommand* seenMacro = nullptr;
    MRoot* seenTarget = nullptr;
    bool seenShuffle = true;
    MContext* seenContext = nullptr;
    double seenStart = -1.0;
    double seenLength = -1.0;
    bool seenTestOnly = true;
    MAccessor* seenAccessor = reinterpret_cast<MAccessor*>(1);
    bool seenKeepLocked = true;
};

// A track kind whose editing strategy is the test's.
class PostRangeTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(PostRangeTrack, MTrackEvent)
public:
    PostRangeTrack() = default;
    PostRangeTrack(const char* name, MEditMethods* methods)
        : MTrackEvent(CmRef<MDataNode>(new MListNode(name)).get(), CmRef<MTrack>(new MTrack).get()),
          strategy(methods) {}
    MEditMethods* getEditMethods() const override { return strategy ? strategy : MTrackEvent::getEditMethods(); }

private:
    MEditMethods* strategy = nullptr;
};

}  // namespace

CM_DEFINE_CLASS(PostNote, MEvent);
CmClassRecord PostRangeTrack::classRecord(
    "PostRangeTrack", &MTrackEvent::classRecord, []() -> CmObject* { return new PostRangeTrack; },
    static_cast<std::uint16_t>(sizeof(PostRangeTrack)), MTrackEvent::kClassVersion);

namespace {

std::int32_t postRefCount(CmObject* object) {
    object->addRefCount();
    return static_cast<std::int32_t>(object->releaseCount());
}

// An active project with one track, its context, and the root's history as the
// program's processor for the project's life.
class PostProject {
public:
    explicit PostProject(MEditMethods* strategy = nullptr) {
        EXPECT_TRUE(root->activate());
        track = strategy ? static_cast<MTrackEvent*>(new PostRangeTrack("Bass", strategy))
                         : static_cast<MTrackEvent*>(new MTestTrackEvent("Bass"));
        EXPECT_TRUE(root->getNode()->addEvent(track));
        rootContext = CmRef<MContext>(new MContext(root.get()));
        context = CmRef<MContext>(new MContext(*rootContext, track));
        previousGlobal = GActionProcessorBase::getGlobalProcessor();
        GActionProcessorBase::setGlobalProcessor(root->getActionProcessor());
    }
    ~PostProject() {
        GActionProcessorBase::setGlobalProcessor(previousGlobal);
        root->getActionProcessor()->clear();
        // The root's post-change step, which the program's notice pump would run.
        MReplaceCommand::runEndOfChange(root.get());
        context = CmRef<MContext>();
        rootContext = CmRef<MContext>();
        root = CmRef<MRoot>();
    }
    PostProject(const PostProject&) = delete;
    PostProject& operator=(const PostProject&) = delete;

    MDataNode* node() const { return track->getNode(); }
    GActionProcessor* history() const { return root->getActionProcessor(); }

    // A note in the track (the track's node takes the reference).
    PostNote* place(std::int32_t tag, double start, double length) {
        auto* note = new PostNote(start, length, tag);
        EXPECT_TRUE(node()->addEvent(note));
        return note;
    }
    bool holds(const MEvent* event) const {
        for (std::int32_t i = 0; i < node()->getEventCount(); ++i)
            if (node()->getEvent(i) == event) return true;
        return false;
    }

    // The track's notes in node order as "tag@start+length", "*" marking a selected one.
    std::string layout() const {
        std::string text;
        for (std::int32_t i = 0; i < node()->getEventCount(); ++i) {
            auto* note = static_cast<PostNote*>(node()->getEvent(i));
            char item[80];
            std::snprintf(item, sizeof item, "%s%d@%g+%g%s", text.empty() ? "" : " ", note->getTag(),
                          note->getStart(), note->getLength(), note->isSelectedFlag() ? "*" : "");
            text += item;
        }
        return text;
    }

    // Inserts the notes and lists them in an overlap post command, as one undo step.
    MRemoveOverlapsPostCommand* insertWithOverlapRemoval(const std::vector<PostNote*>& notes,
                                                         bool selfOverlaps) {
        CmRef<MMacroCommand> edit(new MMacroCommand);
        auto* post = new MRemoveOverlapsPostCommand(context.get(), notes.front());
        post->setSelfOverlaps(selfOverlaps);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            edit->addCommand(new MInsertCommand(notes[i], node()));
            if (i > 0) post->addEvent(notes[i]);
        }
        edit->addCommand(post);
        edit->submit("Insert", root.get());
        return post;
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    MTrackEvent* track = nullptr;  // the root's track list holds it
    CmRef<MContext> rootContext;
    CmRef<MContext> context;

private:
    GActionProcessor* previousGlobal = nullptr;
};

struct PostNoteRow {
    std::int32_t tag;
    double start;
    double length;
    bool keepsOverlaps = false;
    bool sizeLocked = false;
    bool selected = false;
    double refusedCut = -1.0;
};

PostNote* makePostNote(const PostNoteRow& row) {
    auto* note = new PostNote(row.start, row.length, row.tag);
    note->keepsOverlaps = row.keepsOverlaps;
    note->refusedCut = row.refusedCut;
    if (row.sizeLocked) note->setLockFlags(MEvent::kSizeLocked);
    if (row.selected) note->setSelected(true);
    return note;
}

struct PostOverlapCase {
    const char* label;
    std::vector<PostNoteRow> existing;
    std::vector<PostNoteRow> inserted;  // in the order the edit lists them
    bool selfOverlaps;
    const char* before;  // the track before the edit
    const char* after;
};

// Runs the edit of each case, then checks that undo brings back exactly the events that
// were there, with their times, and that redo gives the same result again.
void runPostOverlapCases(const std::vector<PostOverlapCase>& cases) {
    for (const PostOverlapCase& c : cases) {
        SCOPED_TRACE(c.label);
        const int liveBefore = PostNote::live();
        {
            PostProject project;
            std::vector<MEvent*> originals;
            for (const PostNoteRow& row : c.existing) {
                PostNote* note = makePostNote(row);
                ASSERT_TRUE(project.node()->addEvent(note));
                originals.push_back(note);
            }
            std::vector<PostNote*> inserted;
            for (const PostNoteRow& row : c.inserted) inserted.push_back(makePostNote(row));
            ASSERT_EQ(project.layout(), c.before);

            project.insertWithOverlapRemoval(inserted, c.selfOverlaps);
            EXPECT_EQ(project.layout(), c.after);

            project.history()->undo();
            EXPECT_EQ(project.layout(), c.before);
            for (MEvent* original : originals) EXPECT_TRUE(project.holds(original));

            project.history()->redo();
            EXPECT_EQ(project.layout(), c.after);
        }
        EXPECT_EQ(PostNote::live(), liveBefore) << "events leaked or released too often";
    }
}

}  // namespace

// --- MRemoveOverlapsPostCommand ---

TEST(RemoveOverlapsPostCommandTest, TrimsTheEventsAnInsertedEventOverlaps) {
    runPostOverlapCases({
        {"tail of an existing event is cut", {{1, 0, 10}}, {{2, 6, 4}}, false, "1@0+10", "1@0+6 2@6+4"},
        {"head of an existing event is cut", {{1, 5, 10}}, {{2, 0, 8}}, false, "1@5+10", "2@0+8 1@8+7"},
        {"an inner insert leaves head and tail pieces", {{1, 0, 10}}, {{2, 3, 2}}, false, "1@0+10",
         "1@0+3 2@3+2 1@5+5"},
        {"an existing event covered whole is removed", {{1, 3, 2}}, {{2, 0, 10}}, false, "1@3+2", "2@0+10"},
        {"an existing event on the same range is removed", {{1, 2, 4}}, {{2, 2, 4}}, false, "1@2+4", "2@2+4"},
        {"a point event inside is removed", {{1, 3, 0}}, {{2, 0, 10}}, false, "1@3+0", "2@0+10"},
        {"touching events stay", {{1, 0, 5}, {3, 8, 2}}, {{2, 5, 3}}, false, "1@0+5 3@8+2",
         "1@0+5 2@5+3 3@8+2"},
        {"an event that keeps its overlaps stays whole", {{1, 0, 10, true}}, {{2, 3, 2}}, false, "1@0+10",
         "1@0+10 2@3+2"},
        {"a size-locked event stays whole", {{1, 0, 10, false, true}}, {{2, 3, 2}}, false, "1@0+10",
         "1@0+10 2@3+2"},
        {"a gap between two inserts keeps its piece", {{1, 0, 10}}, {{2, 2, 1}, {3, 5, 1}}, false, "1@0+10",
         "1@0+2 2@2+1 1@3+2 3@5+1 1@6+4"},
        {"overlapping inserts cut as one range", {{1, 0, 10}}, {{2, 2, 2}, {3, 3, 2}}, false, "1@0+10",
         "1@0+2 2@2+2 3@3+2 1@5+5"},
        {"ranges around an event remove it once", {{1, 3, 2}}, {{2, 0, 4}, {3, 4, 3}}, false, "1@3+2",
         "2@0+4 3@4+3"},
        {"events beyond the inserts stay", {{1, 0, 1}, {3, 20, 5}}, {{2, 5, 5}}, false, "1@0+1 3@20+5",
         "1@0+1 2@5+5 3@20+5"},
    });
}

TEST(RemoveOverlapsPostCommandTest, SelfOverlapsAmongTheListedEventsAreClearedFirst) {
    runPostOverlapCases({
        {"the later event is cut at the earlier one's end", {}, {{1, 0, 4}, {2, 2, 4}}, true, "",
         "1@0+4 2@4+2"},
        {"listing order does not matter", {}, {{2, 2, 4}, {1, 0, 4}}, true, "", "1@0+4 2@4+2"},
        {"an event covered whole is removed", {}, {{1, 0, 10}, {2, 2, 3}}, true, "", "1@0+10"},
        {"an event ending with the earlier one is removed", {}, {{1, 0, 4}, {2, 2, 2}}, true, "", "1@0+4"},
        {"the second of two equal events is removed", {}, {{1, 0, 4}, {2, 0, 4}}, true, "", "1@0+4"},
        {"the cut piece stays selected", {}, {{1, 0, 4}, {2, 2, 4, false, false, true}}, true, "",
         "1@0+4 2@4+2*"},
        {"the running end spans several events", {}, {{1, 0, 10}, {2, 2, 2}, {3, 8, 4}}, true, "",
         "1@0+10 3@10+2"},
        {"a size-locked event is neither cut nor extends the end", {},
         {{1, 0, 4}, {2, 1, 10, false, true}, {3, 3, 4}}, true, "", "1@0+4 2@1+10 3@4+3"},
        {"without the switch they keep overlapping", {}, {{1, 0, 4}, {2, 2, 4}}, false, "", "1@0+4 2@2+4"},
        {"existing events are trimmed as well", {{9, 0, 20}}, {{1, 2, 4}, {2, 4, 4}}, true, "9@0+20",
         "9@0+2 1@2+4 2@6+2 9@8+12"},
    });
}

// A cut the event refuses leaves it whole, also when an earlier cut of it succeeded: a
// head piece alone would lose the tail.
TEST(RemoveOverlapsPostCommandTest, AnEventRefusingACutStaysWhole) {
    runPostOverlapCases({
        {"first cut refused", {{1, 0, 10, false, false, false, 3.0}}, {{2, 3, 2}}, false, "1@0+10",
         "1@0+10 2@3+2"},
        {"second cut refused", {{1, 0, 10, false, false, false, 5.0}}, {{2, 3, 2}}, false, "1@0+10",
         "1@0+10 2@3+2"},
        {"a refused head cut", {{1, 5, 10, false, false, false, 8.0}}, {{2, 0, 8}}, false, "1@5+10",
         "2@0+8 1@5+10"},
        {"a refused self cut", {}, {{1, 0, 4}, {2, 2, 4, false, false, false, 4.0}}, true, "",
         "1@0+4 2@2+4"},
    });
}

TEST(RemoveOverlapsPostCommandTest, TheKeepQueryNamesTheEditsEventsAndSkipsThem) {
    PostProject project;
    PostNote* existing = project.place(1, 0.0, 10.0);
    PostNote* far = project.place(3, 30.0, 2.0);
    auto* inserted = new PostNote(3.0, 2.0, 2);
    auto* second = new PostNote(6.0, 1.0, 4);
    project.insertWithOverlapRemoval({inserted, second}, false);

    EXPECT_EQ(existing->queries, 1);
    EXPECT_EQ(existing->othersSeen, (std::vector<CmObject*>{inserted, second}));
    EXPECT_EQ(inserted->queries, 0) << "the edit's own events are not asked";
    EXPECT_EQ(far->queries, 0) << "the walk ends behind the edit's events";
}

TEST(RemoveOverlapsPostCommandTest, RedoReplaysTheRecordedTrimsWhateverChangedMeanwhile) {
    PostProject project;
    PostNote* existing = project.place(1, 0.0, 10.0);
    project.insertWithOverlapRemoval({new PostNote(6.0, 4.0, 2)}, false);
    ASSERT_EQ(project.layout(), "1@0+6 2@6+4");

    project.history()->undo();
    ASSERT_EQ(project.layout(), "1@0+10");
    EXPECT_TRUE(project.holds(existing));
    // Worked out again, the trims would now take this event too.
    project.place(3, 7.0, 1.0);

    project.history()->redo();
    EXPECT_EQ(project.layout(), "1@0+6 2@6+4 3@7+1");
    project.history()->undo();
    EXPECT_EQ(project.layout(), "1@0+10 3@7+1");
    EXPECT_TRUE(project.holds(existing));
}

TEST(RemoveOverlapsPostCommandTest, FirstRunReleasesTheContextAndForgetsTheEvents) {
    PostProject project;
    project.place(1, 0.0, 10.0);
    const std::int32_t contextRefs = postRefCount(project.context.get());
    auto* inserted = new PostNote(2.0, 2.0, 2);
    CmRef<MRemoveOverlapsPostCommand> held;
    {
        MRemoveOverlapsPostCommand* post = project.insertWithOverlapRemoval({inserted}, false);
        held = CmRef<MRemoveOverlapsPostCommand>::share(post);
    }
    EXPECT_EQ(held->getContext(), nullptr);
    EXPECT_TRUE(held->getEvents().isEmpty());
    EXPECT_EQ(postRefCount(project.context.get()), contextRefs);
    EXPECT_EQ(held->getCount(), 1) << "one replacement recorded";
}

TEST(RemoveOverlapsPostCommandTest, ACommandThatNeverRunsReleasesItsContext) {
    PostProject project;
    const std::int32_t contextRefs = postRefCount(project.context.get());
    auto* inserted = new PostNote(2.0, 2.0, 2);
    {
        CmRef<MRemoveOverlapsPostCommand> post(new MRemoveOverlapsPostCommand(project.context.get(), inserted));
        EXPECT_EQ(postRefCount(project.context.get()), contextRefs + 1);
        CmRef<CmObject> copy(post->clone());
        EXPECT_EQ(postRefCount(project.context.get()), contextRefs + 2);
    }
    EXPECT_EQ(postRefCount(project.context.get()), contextRefs);
    inserted->releaseCount();
}

TEST(RemoveOverlapsPostCommandTest, ACopyBeforeTheFirstRunDoesTheSameWork) {
    PostProject project;
    project.place(1, 0.0, 10.0);
    auto* inserted = new PostNote(3.0, 2.0, 2);
    CmRef<MRemoveOverlapsPostCommand> original(new MRemoveOverlapsPostCommand(project.context.get(), inserted));
    original->setSelfOverlaps(true);
    CmRef<CmObject> cloned(original->clone());
    ASSERT_TRUE(cloned->isA("MRemoveOverlapsPostCommand"));
    auto* copy = static_cast<MRemoveOverlapsPostCommand*>(cloned.detach());
    EXPECT_EQ(copy->getContext(), project.context.get());
    EXPECT_TRUE(copy->getSelfOverlaps());
    EXPECT_EQ(copy->getEvents().getCount(), 1);

    CmRef<MMacroCommand> edit(new MMacroCommand);
    edit->addCommand(new MInsertCommand(inserted, project.node()));
    edit->addCommand(copy);
    edit->submit("Insert", project.root.get());
    EXPECT_EQ(project.layout(), "1@0+3 2@3+2 1@5+5");
}

TEST(RemoveOverlapsPostCommandTest, AnEmptyCommandRecordsNothing) {
    CmRef<CmObject> made(MRemoveOverlapsPostCommand::classRecord.create());
    ASSERT_TRUE(made && made->isA("MMacroCommand"));
    auto* command = static_cast<MRemoveOverlapsPostCommand*>(made.get());
    command->executeWithoutUndo();
    EXPECT_FALSE(command->isUndoable());
    EXPECT_TRUE(command->isEmpty());
}

TEST(RemoveOverlapsPostCommandTest, ThroughThePreparerTheTrimIsPartOfTheEdit) {
    PostProject project;
    project.place(1, 0.0, 10.0);
    auto* inserted = new PostNote(4.0, 2.0, 2);
    {
        MCommandPreparer preparer(project.root.get(), nullptr, false);
        preparer.insertEvent(inserted, project.context.get(), false);
        preparer.addPostCommand(new MRemoveOverlapsPostCommand(project.context.get(), inserted));
        ASSERT_TRUE(preparer.submit("Insert"));
    }
    EXPECT_EQ(project.layout(), "1@0+4 2@4+2 1@6+4");
    project.history()->undo();
    EXPECT_EQ(project.layout(), "1@0+10");
    project.history()->redo();
    EXPECT_EQ(project.layout(), "1@0+4 2@4+2 1@6+4");
}

// --- MRemoveRangePostCommand ---

TEST(RemoveRangePostCommandTest, FirstRunAsksTheStrategyOnceIntoThisCommand) {
    PostRangeStrategy strategy;
    PostProject project(&strategy);
    PostNote* victim = project.place(1, 2.0, 1.0);
    PostNote* survivor = project.place(2, 8.0, 1.0);
    strategy.victim = victim;
    const std::int32_t contextRefs = postRefCount(project.context.get());

    CmRef<MRemoveRangePostCommand> post(new MRemoveRangePostCommand(project.context.get(), 1.5, 4.0));
    EXPECT_EQ(postRefCount(project.context.get()), contextRefs + 1);
    post->submit("Remove Range", project.root.get());

    EXPECT_EQ(strategy.calls, 1);
    EXPECT_EQ(strategy.seenMacro, post.get()) << "the strategy's commands land in the post command";
    EXPECT_EQ(strategy.seenTarget, project.root.get());
    EXPECT_FALSE(strategy.seenShuffle);
    EXPECT_EQ(strategy.seenContext, project.context.get());
    EXPECT_EQ(strategy.seenStart, 1.5);
    EXPECT_EQ(strategy.seenLength, 4.0);
    EXPECT_FALSE(strategy.seenTestOnly);
    EXPECT_EQ(strategy.seenAccessor, nullptr);
    EXPECT_FALSE(strategy.seenKeepLocked);
    EXPECT_FALSE(project.holds(victim));
    EXPECT_TRUE(project.holds(survivor));
    EXPECT_EQ(post->getContext(), nullptr);
    EXPECT_EQ(postRefCount(project.context.get()), contextRefs);

    project.history()->undo();
    EXPECT_TRUE(project.holds(victim));
    EXPECT_EQ(project.layout(), "1@2+1 2@8+1");
    project.history()->redo();
    EXPECT_FALSE(project.holds(victim));
    EXPECT_EQ(strategy.calls, 1) << "redo replays, it does not ask again";
}

TEST(RemoveRangePostCommandTest, ThePreparersPostCommandsRunAfterTheMainOnes) {
    PostRangeStrategy strategy;
    PostProject project(&strategy);
    strategy.victim = project.place(1, 2.0, 1.0);
    strategy.postVictim = project.place(2, 3.0, 1.0);
    CmRef<MRemoveRangePostCommand> post(new MRemoveRangePostCommand(project.context.get(), 0.0, 10.0));
    post->submit("Remove Range", project.root.get());

    EXPECT_EQ(project.layout(), "");
    ASSERT_EQ(post->getCount(), 2);
    auto* last = static_cast<MCommand*>(post->getCommands().at(1));
    EXPECT_TRUE(last->isA("MMacroCommand")) << "the folded post macro comes last";
    project.history()->undo();
    EXPECT_EQ(project.layout(), "1@2+1 2@3+1");
}

TEST(RemoveRangePostCommandTest, NothingToDeleteLeavesNoUndoStep) {
    PostRangeStrategy strategy;
    PostProject project(&strategy);
    project.place(1, 2.0, 1.0);
    CmRef<MRemoveRangePostCommand> post(new MRemoveRangePostCommand(project.context.get(), 5.0, 1.0));
    post->submit("Remove Range", project.root.get());
    EXPECT_EQ(strategy.calls, 1);
    EXPECT_FALSE(post->isUndoable());
    EXPECT_EQ(project.history()->getLastUndoable(), nullptr);
    EXPECT_EQ(project.layout(), "1@2+1");
}

TEST(RemoveRangePostCommandTest, CopiesHoldTheirOwnContextAndEmptyOnesDoNothing) {
    PostRangeStrategy strategy;
    PostProject project(&strategy);
    const std::int32_t contextRefs = postRefCount(project.context.get());
    {
        CmRef<MRemoveRangePostCommand> post(new MRemoveRangePostCommand(project.context.get(), 1.0, 2.0));
        CmRef<CmObject> cloned(post->clone());
        ASSERT_TRUE(cloned->isA("MRemoveRangePostCommand"));
        auto* copy = static_cast<MRemoveRangePostCommand*>(cloned.get());
        EXPECT_EQ(copy->getContext(), project.context.get());
        EXPECT_EQ(copy->getStart(), 1.0);
        EXPECT_EQ(copy->getLength(), 2.0);
        EXPECT_EQ(postRefCount(project.context.get()), contextRefs + 2);
    }
    EXPECT_EQ(postRefCount(project.context.get()), contextRefs);

    CmRef<CmObject> made(MRemoveRangePostCommand::classRecord.create());
    ASSERT_TRUE(made && made->isA("MCommand"));
    auto* empty = static_cast<MRemoveRangePostCommand*>(made.get());
    empty->executeWithoutUndo();
    EXPECT_EQ(strategy.calls, 0);
    EXPECT_FALSE(empty->isUndoable());
}
