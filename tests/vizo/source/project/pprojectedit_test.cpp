#include "vizo/source/project/pprojectedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/fakeoutsidecommand.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtransfer.h"

namespace {

class PedNote : public PriorityTestEvent<PedNote> {
    CM_DECLARE_CLASS(PedNote, MEvent)
public:
    PedNote() = default;
    PedNote(double startTime, double lengthTime) : PriorityTestEvent<PedNote>(startTime, lengthTime) {}
    PedNote(const PedNote& other) = default;
};
CM_DEFINE_CLASS(PedNote, MEvent);

// The strategy of the test tracks: takes notes unless told to refuse either test.
class PedMethods : public MEditMethods {
public:
    bool acceptsEvent(MEvent* event, MContext* /*context*/) override {
        ++accepts;
        return accept && event && event->isA("PedNote");
    }
    bool prepareEvent(MContext* /*context*/, MEvent* /*event*/) override {
        ++prepares;
        return prepare;
    }
    bool accept = true;
    bool prepare = true;
    int accepts = 0;
    int prepares = 0;
};

PedMethods& pedMethods() {
    static PedMethods methods;
    return methods;
}

class PedTrack : public MTestTrackEvent {
public:
    explicit PedTrack(const char* name) : MTestTrackEvent(name) {}
    MEditMethods* getEditMethods() const override { return &pedMethods(); }
};

// Asks the edit it is given for one outside command, through the interface a component
// sees, in the mode it is set to.
class PedEditListener : public IProjectEditListener {
public:
    PedEditListener(FakeOutsideCommand& command, Krelthorn::int32 editMode)
        : outside(command), mode(editMode) {}
    void projectEdited(MRoot* /*root*/, PProjectEdit* edit) override {
        Krelthorn::IProjectEdit2* face = edit;
        face->setEditMode(mode);
        face->addCommand(&outside);
    }
    FakeOutsideCommand& outside;
    Krelthorn::int32 mode;
};

}  // namespace

CM_DEFINE_CLASS(IntSetCommand, MCommand);

namespace {

using PedStarts = std::vector<double>;

constexpr double kPedNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

class ProjectEditTest : public ProcessorFixture {
protected:
    ProjectEditTest() {
        runClassRegistrars();  // the program does this at start-up
        pedMethods().accept = true;
        pedMethods().prepare = true;
        root->activate();
        // Longer than any content here, so that no edit makes the project grow.
        root->setLength(1000.0);
        trackA = addTrack("A");
        trackB = addTrack("B");
        rootContext = CmRef<MEditContext>(new MEditContext(root.get()));
        contextA = CmRef<MEditContext>(root->getContext(trackA));
        contextB = CmRef<MEditContext>(root->getContext(trackB));
        liveNotes = PedNote::live();
    }
    ~ProjectEditTest() override {
        edit.reset();
        rootContext.reset();
        contextA.reset();
        contextB.reset();
        MReplaceCommand::runEndOfChange(root.get());
        root->getActionProcessor()->clear();
        closeProcessor();
    }

    PedTrack* addTrack(const char* name) {
        auto* made = new PedTrack(name);
        EXPECT_TRUE(root->getNode()->addEvent(made));
        return made;
    }
    PedNote* note(MEvent* track, double start, double length = 1.0) {
        auto* made = new PedNote(start, length);
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer->add(made));
        return made;
    }
    static PedStarts starts(MEvent* track) {
        PedStarts seen;
        MDataNode* node = track->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) seen.push_back(node->getEvent(i)->getStart());
        return seen;
    }
    std::vector<std::string> trackNames() {
        std::vector<std::string> names;
        MDataNode* list = root->getNode();
        for (std::int32_t i = 0; i < list->getEventCount(); ++i) names.emplace_back(list->getEvent(i)->getName());
        return names;
    }

    // What a component holds: the interface parts the program hands out.
    Krelthorn::IProjectEdit2* face() { return edit.get(); }
    Krelthorn::FUnknown* project() { return static_cast<Krelthorn::IProjectObject2*>(root.get()); }
    static Krelthorn::FUnknown* asContext(MEditContext* context) {
        return static_cast<Krelthorn::IProjectContext*>(context);
    }
    static Krelthorn::FUnknown* asEvent(MEvent* event) { return static_cast<Krelthorn::IProjectObject2*>(event); }

    GActionProcessor& history() { return *root->getActionProcessor(); }
    std::int32_t rootSteps() { return history().getUndoStack().getCount(); }
    std::int32_t globalSteps() { return processor.getUndoStack().getCount(); }
    std::string lastTitle() {
        GAction* last = history().getLastUndoable();
        return last ? last->getTitle().getText() : "";
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    PedTrack* trackA = nullptr;  // the root list's
    PedTrack* trackB = nullptr;
    CmRef<MEditContext> rootContext;
    CmRef<MEditContext> contextA;
    CmRef<MEditContext> contextB;
    CmRef<PProjectEdit> edit{new PProjectEdit};
    int liveNotes = 0;
};

// --- identity ---

TEST_F(ProjectEditTest, MadeThroughTheHostClassListByEitherIdentifier) {
    for (const auto* id : {Krelthorn::IProjectEdit::iid, Krelthorn::IProjectEdit2::iid}) {
        Krelthorn::FUnknown* made = createInstanceByUid(id);
        ASSERT_NE(made, nullptr);
        CmObject* object = objectFromUnknown(made, "PProjectEdit");
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->getClassName(), "PProjectEdit");
        EXPECT_EQ(static_cast<PProjectEdit*>(object)->getMode(), PProjectEdit::kCollected);

        void* first = nullptr;
        void* second = nullptr;
        EXPECT_EQ(made->queryInterface(Krelthorn::IProjectEdit::iid, &first), Krelthorn::kResultOk);
        EXPECT_EQ(made->queryInterface(Krelthorn::IProjectEdit2::iid, &second), Krelthorn::kResultOk);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, static_cast<void*>(made));
        EXPECT_EQ(object->getRefCount(), 3);
        static_cast<Krelthorn::FUnknown*>(first)->release();
        static_cast<Krelthorn::FUnknown*>(second)->release();

        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(made->queryInterface(Krelthorn::IProjectContext::iid, &none), Krelthorn::kNoInterface);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(made->release(), 0u);
    }
    EXPECT_TRUE(edit->isA("PProjectEdit") && edit->isA("CmObject"));
}

// --- modes and commit ---

TEST_F(ProjectEditTest, EmptyCommitDoesNothingInEveryMode) {
    for (Krelthorn::int32 mode : {0, 1, 2, 5}) {
        ASSERT_EQ(face()->setEditMode(mode), Krelthorn::kResultOk);
        EXPECT_EQ(face()->commitEdit(project(), "Nothing"), Krelthorn::kResultOk) << mode;
        EXPECT_EQ(face()->commitEdit(nullptr, nullptr), Krelthorn::kResultOk) << mode;
    }
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(globalSteps(), 0);
    EXPECT_EQ(edit->getCommand(), nullptr);
}

TEST_F(ProjectEditTest, ModeSwitchesFollowTheModeTheOpenEditBeganIn) {
    struct Case {
        const char* label;
        Krelthorn::int32 openIn;  // -1: no edit open
        Krelthorn::int32 current;
        Krelthorn::int32 wanted;
        Krelthorn::tresult answer;
        Krelthorn::int32 after;
    };
    const Krelthorn::tresult ok = Krelthorn::kResultOk;
    const Krelthorn::tresult refused = Krelthorn::kInvalidArgument;
    const Case cases[] = {
        {"nothing open: collect to perform", -1, 0, 1, ok, 1},
        {"nothing open: perform to collect", -1, 1, 0, ok, 0},
        {"nothing open: direct to perform", -1, 2, 1, ok, 1},
        {"nothing open: any integer", -1, 0, 9, ok, 9},
        {"nothing open: a negative one", -1, 1, -3, ok, -3},
        {"opened collecting: perform is refused", 0, 0, 1, refused, 0},
        {"opened collecting: direct is allowed", 0, 0, 2, ok, 2},
        {"opened collecting: the same mode", 0, 0, 0, ok, 0},
        {"opened collecting: an unknown mode is refused", 0, 0, 9, refused, 0},
        {"opened collecting, now direct: back to collecting", 0, 2, 0, ok, 0},
        {"opened collecting, now direct: perform is refused", 0, 2, 1, refused, 2},
        {"opened performing: collect is refused", 1, 1, 0, refused, 1},
        {"opened performing: direct is allowed", 1, 1, 2, ok, 2},
        {"opened performing, now direct: back to performing", 1, 2, 1, ok, 1},
        {"opened performing, now direct: collect is refused", 1, 2, 0, refused, 2},
    };
    for (const Case& c : cases) {
        CmRef<PProjectEdit> tested(new PProjectEdit);
        Krelthorn::IProjectEdit2* face = tested.get();
        FakeOutsideCommand outside;
        if (c.openIn >= 0) {
            ASSERT_EQ(face->setEditMode(c.openIn), ok) << c.label;
            ASSERT_EQ(face->addCommand(&outside), ok) << c.label;
            ASSERT_NE(tested->getCommand(), nullptr) << c.label;
            EXPECT_EQ(tested->getModeAtOpening(), c.openIn) << c.label;
        }
        ASSERT_EQ(face->setEditMode(c.current), ok) << c.label;
        EXPECT_EQ(face->setEditMode(c.wanted), c.answer) << c.label;
        EXPECT_EQ(tested->getMode(), c.after) << c.label;
        // The open edit is untouched by a refusal.
        EXPECT_EQ(tested->getCommand() != nullptr, c.openIn >= 0) << c.label;

        // Once committed, every mode is open again.
        ASSERT_EQ(face->setEditMode(PProjectEdit::kDirect), ok) << c.label;
        EXPECT_EQ(face->commitEdit(nullptr, "dropped"), ok) << c.label;
        EXPECT_EQ(face->setEditMode(c.openIn == 0 ? 1 : 0), ok) << c.label;
        tested.reset();
        EXPECT_EQ(outside.refs, 0) << c.label;
    }
    EXPECT_EQ(globalSteps(), 0);
}

TEST_F(ProjectEditTest, CollectModeChangesNothingUntilTheCommitRecordsOneStep) {
    PedNote* kept = note(trackA, 2.0);
    CmRef<PedNote> made(new PedNote(6.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();  // taken over
    ASSERT_EQ(face()->removeEvent(asContext(contextA.get()), asEvent(kept)), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{2.0}));
    EXPECT_EQ(rootSteps(), 0);

    EXPECT_EQ(face()->commitEdit(project(), "Edit Notes"), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{6.0}));
    EXPECT_EQ(rootSteps(), 1);
    EXPECT_EQ(lastTitle(), "Edit Notes");
    EXPECT_EQ(edit->getCommand(), nullptr);

    history().undo();
    EXPECT_EQ(starts(trackA), (PedStarts{2.0}));
    history().redo();
    EXPECT_EQ(starts(trackA), (PedStarts{6.0}));
}

TEST_F(ProjectEditTest, PerformModeChangesAtOnceAndRecordsOneStepNamedByTheDescription) {
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    CmRef<PedNote> made(new PedNote(3.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    EXPECT_EQ(starts(trackA), (PedStarts{3.0}));
    ASSERT_EQ(face()->moveTrack(asContext(rootContext.get()), asEvent(trackB), 0), Krelthorn::kResultOk);
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(rootSteps(), 0);

    EXPECT_EQ(face()->commitEdit(project(), "Outside Edit"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 1);
    EXPECT_EQ(lastTitle(), "Outside Edit");
    EXPECT_EQ(globalSteps(), 0);
    // Recording does not run the edit a second time.
    EXPECT_EQ(starts(trackA), (PedStarts{3.0}));

    history().undo();
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B"}));
    history().redo();
    EXPECT_EQ(starts(trackA), (PedStarts{3.0}));
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ProjectEditTest, DirectModeChangesAtOnceOutsideTheHistory) {
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kDirect), Krelthorn::kResultOk);
    CmRef<PedNote> made(new PedNote(4.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextB.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    EXPECT_EQ(starts(trackB), (PedStarts{4.0}));
    EXPECT_EQ(edit->getCommand(), nullptr);
    EXPECT_EQ(face()->commitEdit(project(), "Direct"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(globalSteps(), 0);
}

TEST_F(ProjectEditTest, SwitchingToDirectDropsTheCollectedEditAtTheCommit) {
    CmRef<PedNote> made(new PedNote(4.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    EXPECT_EQ(PedNote::live(), liveNotes + 1);
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kDirect), Krelthorn::kResultOk);
    EXPECT_EQ(face()->commitEdit(project(), "Dropped"), Krelthorn::kResultOk);
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(PedNote::live(), liveNotes);  // the collected insertion let the note go
}

TEST_F(ProjectEditTest, AnUnknownModeReleasesWhatItIsGivenUnrun) {
    ASSERT_EQ(face()->setEditMode(7), Krelthorn::kResultOk);
    FakeOutsideCommand outside;
    EXPECT_EQ(face()->addCommand(&outside), Krelthorn::kResultOk);
    CmRef<PedNote> made(new PedNote(4.0, 1.0));
    EXPECT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    EXPECT_EQ(outside.executed, 0);
    EXPECT_EQ(outside.refs, 0);
    EXPECT_EQ(PedNote::live(), liveNotes);
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(edit->getCommand(), nullptr);
}

TEST_F(ProjectEditTest, DestroyingTheEditDropsWhatWasNotCommitted) {
    CmRef<PedNote> made(new PedNote(4.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    CmRef<CmObject> copy(edit->clone());  // shares the open edit
    auto* copied = static_cast<PProjectEdit*>(copy.get());
    EXPECT_EQ(copied->getCommand(), edit->getCommand());
    edit.reset();
    EXPECT_EQ(PedNote::live(), liveNotes + 1);  // the copy still holds the edit
    copy.reset();
    EXPECT_EQ(PedNote::live(), liveNotes);
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(rootSteps(), 0);
}

TEST_F(ProjectEditTest, ACommitWithoutAProjectGoesToTheProgramsHistory) {
    CmRef<PedNote> made(new PedNote(1.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    // A context is no project: the step goes to the program's history.
    EXPECT_EQ(face()->commitEdit(asContext(contextA.get()), "Elsewhere"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(globalSteps(), 1);
    EXPECT_EQ(starts(trackA), (PedStarts{1.0}));
}

// --- arguments ---

TEST_F(ProjectEditTest, WrongOrMissingArgumentsAreRefusedAndCollectNothing) {
    PedNote* placed = note(trackA, 2.0);
    CmRef<PedNote> loose(new PedNote(5.0, 1.0));
    CmRef<PedTrack> looseTrack(new PedTrack("C"));
    CmRef<MContext> plainContext(new MContext(root.get()));
    CmRef<MTransferMatrix> matrix(root->copyRange(0.0, 5.0, 0, 2));
    ASSERT_TRUE(matrix);
    Krelthorn::FUnknown* out = reinterpret_cast<Krelthorn::FUnknown*>(1);
    Krelthorn::FUnknown* a = asContext(contextA.get());
    Krelthorn::FUnknown* top = asContext(rootContext.get());
    Krelthorn::FUnknown* notAnEditContext = static_cast<CmObject*>(plainContext.get());
    Krelthorn::FUnknown* noteFace = asEvent(loose.get());
    Krelthorn::FUnknown* matrixFace = static_cast<CmObject*>(matrix.get());
    Krelthorn::IProjectEdit2* f = face();

    struct Case {
        const char* label;
        std::function<Krelthorn::tresult()> call;
    };
    const Case cases[] = {
        {"insert without a context", [&] { return f->insertEvent(nullptr, noteFace); }},
        {"insert without an event", [&] { return f->insertEvent(a, nullptr); }},
        {"insert into a context that is no edit context", [&] { return f->insertEvent(notAnEditContext, noteFace); }},
        {"insert of a context as the event", [&] { return f->insertEvent(a, top); }},
        {"insert of a track into a node that is no track list",
         [&] { return f->insertEvent(a, asEvent(looseTrack.get())); }},
        {"insert of a note the root's strategy does not take", [&] { return f->insertEvent(top, noteFace); }},
        {"insert of a note that lies in the project already",
         [&] { return f->insertEvent(asContext(contextB.get()), asEvent(placed)); }},
        {"insert of a track that lies in the track list already", [&] { return f->insertEvent(top, asEvent(trackB)); }},
        {"remove of a track from a node that is no track list", [&] { return f->removeEvent(a, asEvent(trackB)); }},
        {"remove without a context", [&] { return f->removeEvent(nullptr, asEvent(placed)); }},
        {"move without a target context", [&] { return f->moveEvent(a, nullptr, asEvent(placed)); }},
        {"move of a context", [&] { return f->moveEvent(a, asContext(contextB.get()), top); }},
        {"move from a context that is no edit context",
         [&] { return f->moveEvent(notAnEditContext, asContext(contextB.get()), asEvent(placed)); }},
        {"track move within a node that is no track list", [&] { return f->moveTrack(a, asEvent(trackA), 0); }},
        {"track move of a note", [&] { return f->moveTrack(top, asEvent(placed), 0); }},
        {"copy from a context", [&] { return f->copyRange(a, 0.0, 5.0, &out); }},
        {"copy without an out pointer", [&] { return f->copyRange(project(), 0.0, 5.0, nullptr); }},
        {"copy from not a number", [&] { return f->copyRange(project(), kPedNaN, 5.0, &out); }},
        {"paste of no matrix", [&] { return f->pasteRange(project(), nullptr, 0.0, 0); }},
        {"paste of the project as matrix", [&] { return f->pasteRange(project(), project(), 0.0, 0); }},
        {"paste into a context", [&] { return f->pasteRange(a, matrixFace, 0.0, 0); }},
        {"paste at infinity",
         [&] { return f->pasteRange(project(), matrixFace, std::numeric_limits<double>::infinity(), 0); }},
        {"insert time without a project", [&] { return f->insertTime(nullptr, 1.0, 1.0); }},
        {"insert time of not a number", [&] { return f->insertTime(project(), 1.0, kPedNaN); }},
        {"remove range from a track", [&] { return f->removeRange(asEvent(trackA), 0.0, 1.0, true); }},
        {"remove range to not a number", [&] { return f->removeRange(project(), 0.0, kPedNaN, false); }},
    };
    for (Krelthorn::int32 mode : {0, 1, 2}) {
        ASSERT_EQ(f->setEditMode(mode), Krelthorn::kResultOk);
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), Krelthorn::kInvalidArgument) << c.label << " in mode " << mode;
            EXPECT_EQ(edit->getCommand(), nullptr) << c.label << " in mode " << mode;
        }
    }
    EXPECT_EQ(out, nullptr);  // a refused copy leaves no stale pointer behind
    EXPECT_EQ(loose->getRefCount(), 1);  // a refused insertion takes no reference
    EXPECT_EQ(looseTrack->getRefCount(), 1);
    EXPECT_EQ(placed->getRefCount(), 1);  // still the project's own, and still there
    EXPECT_EQ(starts(trackA), (PedStarts{2.0}));
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(globalSteps(), 0);
}

TEST_F(ProjectEditTest, AComponentAnsweringEveryIdentifierWithItselfIsRefused) {
    FakeImpostor impostor;
    PedNote* placed = note(trackA, 2.0);
    Krelthorn::FUnknown* fake = &impostor;
    Krelthorn::FUnknown* a = asContext(contextA.get());
    Krelthorn::FUnknown* out = nullptr;
    Krelthorn::IProjectEdit2* f = face();
    const Krelthorn::tresult answers[] = {
        f->insertEvent(fake, asEvent(placed)),
        f->insertEvent(a, fake),
        f->removeEvent(a, fake),
        f->removeEvent(fake, asEvent(placed)),
        f->moveEvent(fake, a, asEvent(placed)),
        f->moveEvent(a, a, fake),
        f->moveTrack(fake, asEvent(trackA), 0),
        f->moveTrack(asContext(rootContext.get()), fake, 0),
        f->copyRange(fake, 0.0, 1.0, &out),
        f->pasteRange(project(), fake, 0.0, 0),
        f->pasteRange(fake, fake, 0.0, 0),
        f->insertTime(fake, 0.0, 1.0),
        f->removeRange(fake, 0.0, 1.0, true),
    };
    for (std::size_t i = 0; i < std::size(answers); ++i) EXPECT_EQ(answers[i], Krelthorn::kInvalidArgument) << i;
    EXPECT_EQ(edit->getCommand(), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_GT(impostor.queries, 0);
    EXPECT_EQ(impostor.refs, 0);

    // As the project of a commit it is no project: the step goes to the program's history.
    FakeOutsideCommand outside;
    ASSERT_EQ(f->addCommand(&outside), Krelthorn::kResultOk);
    EXPECT_EQ(f->commitEdit(fake, "Impostor"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 0);
    EXPECT_EQ(globalSteps(), 1);
    EXPECT_EQ(impostor.refs, 0);
    processor.clear();
    EXPECT_EQ(outside.refs, 0);
}

TEST_F(ProjectEditTest, TheStrategyMustAcceptBothWaysAndARefusalTakesNoReference) {
    struct Case {
        const char* label;
        bool accept;
        bool prepare;
        Krelthorn::tresult answer;
    };
    const Case cases[] = {
        {"both pass", true, true, Krelthorn::kResultOk},
        {"the event is not taken", false, true, Krelthorn::kInvalidArgument},
        {"the context is not prepared", true, false, Krelthorn::kInvalidArgument},
    };
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    for (const Case& c : cases) {
        pedMethods().accept = c.accept;
        pedMethods().prepare = c.prepare;
        CmRef<PedNote> made(new PedNote(8.0, 1.0));
        const Krelthorn::tresult answer = face()->insertEvent(asContext(contextB.get()), asEvent(made.get()));
        EXPECT_EQ(answer, c.answer) << c.label;
        if (answer == Krelthorn::kResultOk) {
            (void)made.detach();
            EXPECT_EQ(starts(trackB), (PedStarts{8.0})) << c.label;
        } else {
            EXPECT_EQ(made->getRefCount(), 1) << c.label;
            EXPECT_EQ(made->getContainerNode(), nullptr) << c.label;
        }
    }
    EXPECT_EQ(starts(trackB), (PedStarts{8.0}));
}

// --- tracks and moves ---

TEST_F(ProjectEditTest, TracksGoIntoAndOutOfTheTrackList) {
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    CmRef<PedTrack> made(new PedTrack("C"));
    ASSERT_EQ(face()->insertEvent(asContext(rootContext.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    ASSERT_EQ(face()->removeEvent(asContext(rootContext.get()), asEvent(trackA)), Krelthorn::kResultOk);
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"B", "C"}));
    ASSERT_EQ(face()->commitEdit(project(), "Tracks"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 1);

    history().undo();
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B"}));
    history().redo();
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(ProjectEditTest, TheProjectsMarkerTrackStaysHeldByTheRootWhenInserted) {
    MMarkerTrackEvent* marker = root->getMarkerTrack();
    ASSERT_NE(marker, nullptr);
    const std::int32_t before = marker->getRefCount();
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    // The component passes a borrowed pointer: the root's reference is not handed over.
    ASSERT_EQ(face()->insertEvent(asContext(rootContext.get()), asEvent(marker)), Krelthorn::kResultOk);
    EXPECT_EQ(root->getNode()->getEventCount(), 3);
    EXPECT_EQ(root->getNode()->getEvent(2), static_cast<MEvent*>(marker));
    ASSERT_EQ(face()->commitEdit(project(), "Show Markers"), Krelthorn::kResultOk);
    history().undo();
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B"}));
    history().clear();
    EXPECT_EQ(marker->getRefCount(), before);
    EXPECT_EQ(root->getMarkerTrack(), marker);
}

TEST_F(ProjectEditTest, TheProjectsTempoAndSignatureTracksCannotGoIntoTheTrackList) {
    // A component reaches both through the project and holds them borrowed.
    MTrackEvent* globals[] = {root->getTempoTrack(), root->getSignatureTrack()};
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    for (MTrackEvent* global : globals) {
        ASSERT_NE(global, nullptr);
        const std::int32_t before = global->getRefCount();
        EXPECT_EQ(face()->insertEvent(asContext(rootContext.get()), asEvent(global)), Krelthorn::kInvalidArgument);
        EXPECT_EQ(global->getRefCount(), before);
        EXPECT_EQ(global->getContainerNode(), nullptr);
    }
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(edit->getCommand(), nullptr);
    EXPECT_EQ(rootSteps(), 0);
}

TEST_F(ProjectEditTest, AnEventMovesBetweenContextsAtItsOwnStart) {
    PedNote* moved = note(trackA, 4.0);
    ASSERT_EQ(face()->moveEvent(asContext(contextA.get()), asContext(contextB.get()), asEvent(moved)),
              Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{4.0}));  // collected only
    ASSERT_EQ(face()->commitEdit(project(), "Move"), Krelthorn::kResultOk);
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(starts(trackB), (PedStarts{4.0}));
    EXPECT_EQ(rootSteps(), 1);
    history().undo();
    EXPECT_EQ(starts(trackA), (PedStarts{4.0}));
    EXPECT_TRUE(starts(trackB).empty());
}

// --- ranges and time ---

TEST_F(ProjectEditTest, PasteOptionsTranslateBitByBit) {
    struct Case {
        Krelthorn::int32 options;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {0x0, 0x0},     {0x1, 0x1},     {0x2, 0x10},    {0x4, 0x80},
        {0x8, 0x100},   {0x10, 0x800},  {0x20, 0x1000}, {0x3F, 0x1991},
        {0x40, 0x0},    {0x7FC0, 0x0},  {0x41, 0x1},    {-1, 0x1991},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PProjectEdit::pasteFlagsFromOptions(c.options), c.flags) << std::hex << c.options;
}

TEST_F(ProjectEditTest, CopyRangeHandsOutAMatrixThatPasteRangeInserts) {
    note(trackA, 2.0);
    Krelthorn::FUnknown* copied = nullptr;
    ASSERT_EQ(face()->copyRange(project(), 0.0, 5.0, &copied), Krelthorn::kResultOk);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(objectFromUnknown(copied, "MTransferMatrix"), nullptr);
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);

    // Option 0x20 pastes only into selected tracks, and none is selected.
    ASSERT_EQ(face()->pasteRange(project(), copied, 10.0, 0x20), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{2.0}));
    EXPECT_EQ(edit->getCommand(), nullptr);  // nothing was done, so nothing is kept

    ASSERT_EQ(face()->pasteRange(project(), copied, 10.0, 0), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{2.0, 12.0}));
    ASSERT_EQ(face()->commitEdit(project(), "Paste"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 1);
    history().undo();
    EXPECT_EQ(starts(trackA), (PedStarts{2.0}));
    EXPECT_EQ(copied->release(), 0u);
}

TEST_F(ProjectEditTest, CopyRangeOfAProjectWithoutTracksFails) {
    CmRef<MRoot> empty(new MRoot);  // the class registry's form: no track list, no tracks
    Krelthorn::FUnknown* copied = reinterpret_cast<Krelthorn::FUnknown*>(1);
    EXPECT_EQ(face()->copyRange(static_cast<Krelthorn::IProjectObject2*>(empty.get()), 0.0, 5.0, &copied),
              Krelthorn::kInternalError);
    EXPECT_EQ(copied, nullptr);
}

TEST_F(ProjectEditTest, InsertTimeMovesLaterEventsOnEveryTrack) {
    note(trackA, 5.0);
    note(trackA, 15.0);
    note(trackB, 12.0);
    // The marker track lies in no track list: it is reached as a global track.
    MMarkerTrackEvent* markers = root->getMarkerTrack();
    ASSERT_NE(markers, nullptr);
    ASSERT_EQ(markers->addMarker(15.0, 1), Krelthorn::kResultOk);
    history().clear();
    double marker = 0.0;
    ASSERT_TRUE(markers->getMarkerPosition(1, marker));
    EXPECT_NEAR(marker, 15.0, 1e-6);

    ASSERT_EQ(face()->insertTime(project(), 10.0, 4.0), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{5.0, 15.0}));
    ASSERT_EQ(face()->commitEdit(project(), "Insert Time"), Krelthorn::kResultOk);
    EXPECT_EQ(starts(trackA), (PedStarts{5.0, 19.0}));
    EXPECT_EQ(starts(trackB), (PedStarts{16.0}));
    ASSERT_TRUE(markers->getMarkerPosition(1, marker));
    EXPECT_NEAR(marker, 19.0, 1e-6);
    EXPECT_EQ(rootSteps(), 1);
    EXPECT_EQ(lastTitle(), "Insert Time");
    history().undo();
    EXPECT_EQ(starts(trackA), (PedStarts{5.0, 15.0}));
    EXPECT_EQ(starts(trackB), (PedStarts{12.0}));
    ASSERT_TRUE(markers->getMarkerPosition(1, marker));
    EXPECT_NEAR(marker, 15.0, 1e-6);
}

TEST_F(ProjectEditTest, InsertTimeThatATrackRefusesChangesNoTrackAtAll) {
    note(trackA, 15.0);
    // The second track holds a note behind the position that must not move: the walk
    // stops there, after the first track has been prepared.
    PedNote* locked = note(trackB, 12.0);
    locked->setLockFlags(MEvent::kPositionLocked);
    for (Krelthorn::int32 mode : {0, 1, 2}) {
        ASSERT_EQ(face()->setEditMode(mode), Krelthorn::kResultOk);
        EXPECT_EQ(face()->insertTime(project(), 10.0, 4.0), Krelthorn::kResultFalse) << mode;
        EXPECT_EQ(edit->getCommand(), nullptr) << mode;
        EXPECT_EQ(face()->commitEdit(project(), "Refused"), Krelthorn::kResultOk) << mode;
        EXPECT_EQ(starts(trackA), (PedStarts{15.0})) << mode;
        EXPECT_EQ(starts(trackB), (PedStarts{12.0})) << mode;
    }
    EXPECT_EQ(rootSteps(), 0);
}

TEST_F(ProjectEditTest, RemoveRangeClearsOrClosesTheGap) {
    struct Case {
        const char* label;
        double start;
        double end;
        bool closeGap;
        PedStarts afterA;
        PedStarts afterB;
        std::int32_t steps;
        Krelthorn::tresult answer = Krelthorn::kResultOk;
    };
    const Case cases[] = {
        {"closing the gap moves later events back by end - start", 10.0, 14.0, true, {2.0, 16.0}, {7.0}, 1},
        {"a wider gap", 10.0, 17.0, true, {2.0, 13.0}, {7.0}, 1},
        {"without closing, only the range is cleared", 10.0, 14.0, false, {2.0, 20.0}, {7.0}, 1},
        {"a range on the second track only", 6.0, 8.0, false, {2.0, 12.0, 20.0}, {}, 1},
        {"an empty range is refused and changes nothing", 14.0, 10.0, true, {2.0, 12.0, 20.0}, {7.0}, 0,
         Krelthorn::kResultFalse},
    };
    for (const Case& c : cases) {
        history().clear();
        MDataNode* nodes[] = {trackA->getNode(), trackB->getNode()};
        for (MDataNode* node : nodes) {
            CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
            while (node->getEventCount() > 0) {
                MEvent* gone = node->getEvent(0);
                ASSERT_TRUE(writer->remove(gone));
                gone->releaseCount();
            }
        }
        note(trackA, 2.0);
        note(trackA, 12.0);
        note(trackA, 20.0);
        note(trackB, 7.0);

        ASSERT_EQ(face()->removeRange(project(), c.start, c.end, c.closeGap), c.answer) << c.label;
        ASSERT_EQ(face()->commitEdit(project(), "Remove Range"), Krelthorn::kResultOk) << c.label;
        EXPECT_EQ(starts(trackA), c.afterA) << c.label;
        EXPECT_EQ(starts(trackB), c.afterB) << c.label;
        EXPECT_EQ(rootSteps(), c.steps) << c.label;
        if (c.steps == 0) continue;
        history().undo();
        EXPECT_EQ(starts(trackA), (PedStarts{2.0, 12.0, 20.0})) << c.label;
        EXPECT_EQ(starts(trackB), (PedStarts{7.0})) << c.label;
    }
}

// --- outside commands ---

TEST_F(ProjectEditTest, AnOutsideCommandJoinsTheStepAndIsUndoneAndRedone) {
    FakeOutsideCommand outside;
    int value = 0;
    outside.slot = &value;
    outside.newValue = 3;
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    ASSERT_EQ(face()->addCommand(&outside), Krelthorn::kResultOk);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(face()->commitEdit(project(), "Outside"), Krelthorn::kResultOk);
    EXPECT_EQ(outside.executed, 1);
    EXPECT_EQ(rootSteps(), 1);
    history().undo();
    EXPECT_EQ(value, 0);
    history().redo();
    EXPECT_EQ(value, 3);
    EXPECT_EQ(outside.undone, 1);
    EXPECT_EQ(outside.redone, 1);
    history().clear();
    EXPECT_EQ(outside.refs, 0);
}

TEST_F(ProjectEditTest, AFailingOrMissingOutsideCommandVoidsTheCollectedEdit) {
    struct Case {
        const char* label;
        bool withCommand;
        Krelthorn::tresult answer;
        bool throws;
    };
    const Case cases[] = {
        {"answers false", true, Krelthorn::kResultFalse, false},
        {"answers an error", true, Krelthorn::kInternalError, false},
        {"throws", true, Krelthorn::kResultOk, true},
        {"missing", false, Krelthorn::kResultOk, false},
    };
    for (const Case& c : cases) {
        FakeOutsideCommand outside;
        outside.answer = c.answer;
        outside.throws = c.throws;
        {
            CmRef<PedNote> made(new PedNote(3.0, 1.0));
            ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
            (void)made.detach();
        }
        EXPECT_EQ(face()->addCommand(c.withCommand ? &outside : nullptr), Krelthorn::kResultOk) << c.label;
        EXPECT_EQ(face()->commitEdit(project(), "Voided"), Krelthorn::kResultOk) << c.label;
        EXPECT_TRUE(starts(trackA).empty()) << c.label;  // the insertion before it was taken back
        EXPECT_EQ(rootSteps(), 0) << c.label;
        EXPECT_EQ(outside.undone, 0) << c.label;
        EXPECT_EQ(outside.refs, 0) << c.label;
        EXPECT_EQ(PedNote::live(), liveNotes) << c.label;
    }
}

TEST_F(ProjectEditTest, InPerformModeAFailedOutsideCommandIsNotUndoneWithTheStep) {
    FakeOutsideCommand failing;
    failing.answer = Krelthorn::kResultFalse;
    ASSERT_EQ(face()->setEditMode(PProjectEdit::kExecuted), Krelthorn::kResultOk);
    ASSERT_EQ(face()->addCommand(&failing), Krelthorn::kResultOk);
    EXPECT_EQ(edit->getCommand(), nullptr);
    EXPECT_EQ(failing.refs, 0);
    CmRef<PedNote> made(new PedNote(3.0, 1.0));
    ASSERT_EQ(face()->insertEvent(asContext(contextA.get()), asEvent(made.get())), Krelthorn::kResultOk);
    (void)made.detach();
    ASSERT_EQ(face()->commitEdit(project(), "Partly"), Krelthorn::kResultOk);
    EXPECT_EQ(rootSteps(), 1);
    history().undo();
    EXPECT_TRUE(starts(trackA).empty());
    EXPECT_EQ(failing.undone, 0);
}

TEST_F(ProjectEditTest, AnEditListenerAddsToTheUndoStepOfTheRootsAction) {
    struct Case {
        const char* label;
        Krelthorn::int32 mode;
        bool joins;
        Krelthorn::tresult answer = Krelthorn::kResultOk;
    };
    const Case cases[] = {
        {"collected: run when taken over", PProjectEdit::kCollected, true},
        {"performed: appended as it is", PProjectEdit::kExecuted, true},
        {"direct: run, but not part of the step", PProjectEdit::kDirect, false},
        // A failed follow-up leaves the user's own edit recorded as it was.
        {"collected and failing", PProjectEdit::kCollected, false, Krelthorn::kResultFalse},
        {"performed and failing", PProjectEdit::kExecuted, false, Krelthorn::kResultFalse},
    };
    for (const Case& c : cases) {
        history().clear();
        FakeOutsideCommand outside;
        int checked = 0;
        outside.slot = &checked;
        outside.newValue = 9;
        outside.answer = c.answer;
        const int done = c.answer == Krelthorn::kResultOk ? 9 : 0;
        PedEditListener listener(outside, c.mode);
        root->addEditListener(&listener);
        int edited = 0;
        CmRef<IntSetCommand> command(new IntSetCommand(&edited, 5));
        CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
        command->fillAction(action.get(), "Set", root.get());
        history().perform(action.get());
        root->removeEditListener(&listener);

        EXPECT_EQ(edited, 5) << c.label;
        EXPECT_EQ(checked, done) << c.label;
        EXPECT_EQ(outside.executed, 1) << c.label;
        EXPECT_EQ(rootSteps(), 1) << c.label;
        history().undo();
        EXPECT_EQ(edited, 0) << c.label;
        EXPECT_EQ(checked, c.joins ? 0 : done) << c.label;
        EXPECT_EQ(outside.undone, c.joins ? 1 : 0) << c.label;
        history().redo();
        EXPECT_EQ(edited, 5) << c.label;
        EXPECT_EQ(checked, done) << c.label;
        history().clear();
        action.reset();
        command.reset();
        EXPECT_EQ(outside.refs, 0) << c.label;
    }
}
