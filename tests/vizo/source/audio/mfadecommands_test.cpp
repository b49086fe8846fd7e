#include "vizo/source/audio/mfadecommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"

namespace {

// A node that counts the write accessors asked of it and can refuse them.
class FadeCmdNode : public MListNode {
public:
    explicit FadeCmdNode(const char* name) : MListNode(name) {}
    MAccessor* createAccessor(std::int32_t mode) override {
        if (mode == MAccessor::kWrite) ++writeRequests;
        if (refuse && mode == MAccessor::kWrite) return nullptr;
        return MListNode::createAccessor(mode);
    }
    // Records each event whose range a command marks, with the content flag.
    bool extendByEvent(MEvent* event, bool flag) override {
        marked.push_back({event, flag});
        return MListNode::extendByEvent(event, flag);
    }
    void changed(std::int32_t message) override {
        messages.push_back(message);
        MListNode::changed(message);
    }
    int writeRequests = 0;
    bool refuse = false;
    std::vector<std::pair<MEvent*, bool>> marked;
    std::vector<std::int32_t> messages;
};

using FadeCmdMarks = std::vector<std::pair<MEvent*, bool>>;

// Everything a command of this family may change on an event.
struct FadeCmdSnapshot {
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    MInterpolator* fadeInCurve = nullptr;
    MInterpolator* fadeOutCurve = nullptr;
    MFadeIn* fadeInObject = nullptr;
    MFadeOut* fadeOutObject = nullptr;
    double inSplice = 0.0;
    double outSplice = 0.0;
    bool symmetric = true;
    MAudioEvent* next = nullptr;
    MAudioEvent* previous = nullptr;
    double snap = 0.0;
    float volume = 0.0f;
    MInterpolator* volumeCurve = nullptr;
};

FadeCmdSnapshot fadeCmdSnap(const MAudioEvent* e) {
    return {e->getFadeInLength(),   e->getFadeOutLength(),
            e->getFadeInCurve(),    e->getFadeOutCurve(),
            e->getFadeIn(),         e->getFadeOut(),
            e->getFadeInSplice(),   e->getFadeOutSplice(),
            e->isCrossfadeSymmetric(), e->getNextCrossfadePartner(),
            e->getPreviousCrossfadePartner(), e->getSnapPoint(),
            e->getVolume(),         e->getVolumeCurve()};
}

void fadeCmdExpectSame(const FadeCmdSnapshot& a, const FadeCmdSnapshot& b) {
    EXPECT_EQ(a.fadeIn, b.fadeIn);
    EXPECT_EQ(a.fadeOut, b.fadeOut);
    EXPECT_EQ(a.fadeInCurve, b.fadeInCurve);
    EXPECT_EQ(a.fadeOutCurve, b.fadeOutCurve);
    EXPECT_EQ(a.fadeInObject, b.fadeInObject);
    EXPECT_EQ(a.fadeOutObject, b.fadeOutObject);
    EXPECT_EQ(a.inSplice, b.inSplice);
    EXPECT_EQ(a.outSplice, b.outSplice);
    EXPECT_EQ(a.symmetric, b.symmetric);
    EXPECT_EQ(a.next, b.next);
    EXPECT_EQ(a.previous, b.previous);
    EXPECT_EQ(a.snap, b.snap);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.volumeCurve, b.volumeCurve);
}

MAudioEvent* fadeCmdEvent(double start, double length) {
    auto* event = new MAudioEvent;
    event->setStart(start);
    event->setLength(length);
    return event;
}

std::vector<CmObject*> fadeCmdList(const CmLinkedList& list) {
    std::vector<CmObject*> out;
    for (std::int32_t i = 0; i < list.getCount(); ++i) out.push_back(list.at(i));
    return out;
}

}  // namespace

// Three events in one node: a at 0..4, b at 3..7, c at 6..10 (seconds, no clip).
class FadeCommandTest : public ProcessorFixture {
protected:
    FadeCommandTest() {
        a = add(fadeCmdEvent(0.0, 4.0));
        b = add(fadeCmdEvent(3.0, 4.0));
        c = add(fadeCmdEvent(6.0, 4.0));
    }
    ~FadeCommandTest() override { closeProcessor(); }

    MAudioEvent* add(MAudioEvent* event) {
        EXPECT_TRUE(node->addEvent(event));  // the node holds the reference
        return event;
    }
    std::int32_t undoSteps() const { return processor.getUndoStack().getCount(); }

    CmRef<FadeCmdNode> node{new FadeCmdNode("events")};
    MAudioEvent* a = nullptr;
    MAudioEvent* b = nullptr;
    MAudioEvent* c = nullptr;
};

// --- class records ---------------------------------------------------------------------

TEST(FadeCommandClassTest, RecordsCreateEmptyCommandsOfVersionZeroWithTheirBases) {
    struct Case {
        const char* name;
        const char* parent;
    };
    const Case cases[] = {
        {"MFadeInLengthCommand", "MCommand"},     {"MFadeOutLengthCommand", "MCommand"},
        {"MFadeInCurveCommand", "MCommand"},      {"MFadeOutCurveCommand", "MCommand"},
        {"MFadeInRemoveCommand", "MCommand"},     {"MFadeOutRemoveCommand", "MCommand"},
        {"MFadeInSpliceCommand", "MCommand"},     {"MFadeOutSpliceCommand", "MCommand"},
        {"MCrossfadeSymmetricCommand", "MCommand"}, {"MCrossFadeRemoveCommand", "MCommand"},
        {"MCrossFadePassCommand", "MCommand"},    {"MCrossFadeLinkCommand", "MCommand"},
        {"MSnapPointCommand", "MCommand"},        {"MVolumeCurveCommand", "MCommand"},
        {"MAudioVolumeCommand", "MCommand"},      {"MCrossfadeCommand", "MMacroCommand"},
        {"MCrossfadeCurveCommand", "MMacroCommand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<CmObject> made(createObjectByName(c.name));
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(c.name));
        EXPECT_STREQ(made->getClassName(), c.name);
        for (const char* base : {c.parent, "MCommand", "CmObject"}) EXPECT_TRUE(made->isA(base)) << base;
        // No level of its own between the command and its parent.
        EXPECT_FALSE(made->isA("MAudioEventCommandBase"));
        const CmClassRecord* record = made->getClassRecord();
        EXPECT_EQ(record->getVersion(), 0);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), c.parent);
        // An empty command changes nothing and leaves no undo step.
        auto* command = static_cast<MCommand*>(made.get());
        EXPECT_EQ(command->getState(), MCommand::kStateNew);
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        command->undoWithoutHistory();
    }
    CmRef<CmObject> single(createObjectByName("MFadeInLengthCommand"));
    EXPECT_FALSE(single->isA("MMacroCommand"));
}

// --- uniting ---------------------------------------------------------------------------

TEST_F(FadeCommandTest, ADragOfFadeLengthCommandsUnitesIntoOneUndoStep) {
    struct Case {
        const char* label;
        std::function<MCommand*(double)> make;
        std::function<double()> read;
    };
    const Case cases[] = {
        {"fade in", [&](double v) { return new MFadeInLengthCommand(a, node.get(), v); },
         [&] { return a->getFadeInLength(); }},
        {"fade out", [&](double v) { return new MFadeOutLengthCommand(a, node.get(), v); },
         [&] { return a->getFadeOutLength(); }},
        {"fade in splice", [&](double v) { return new MFadeInSpliceCommand(a, node.get(), v / 4.0); },
         [&] { return a->getFadeInSplice() * 4.0; }},
        {"snap point", [&](double v) { return new MSnapPointCommand(a, node.get(), v); },
         [&] { return a->getSnapPoint(); }},
        {"volume", [&](double v) { return new MAudioVolumeCommand(a, node.get(), static_cast<float>(v)); },
         [&] { return static_cast<double>(a->getVolume()); }},
    };
    a->setFadeInLength(0.5);
    a->setFadeOutLength(0.25);
    a->setFadeInSplice(0.1);
    a->setSnapPoint(0.75);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        processor.clear();
        clock.advance(10000);
        const double before = c.read();
        for (double value : {1.0, 1.5, 2.0}) {
            CmRef<MCommand> command(c.make(value));
            command->submit("Set Fade Length", nullptr);
            clock.advance(300);
        }
        EXPECT_EQ(c.read(), 2.0);
        ASSERT_EQ(undoSteps(), 1);
        processor.undo();
        EXPECT_EQ(c.read(), before);
        processor.redo();
        EXPECT_EQ(c.read(), 2.0);
    }
}

TEST_F(FadeCommandTest, OnlyValueCommandsOnTheSameEventAndNodeUnite) {
    CmRef<FadeCmdNode> otherNode(new FadeCmdNode("other"));
    using Make = std::function<MCommand*(MAudioEvent*, MDataNode*)>;
    struct Case {
        const char* label;
        Make make;
        bool unites;
    };
    const Case cases[] = {
        {"fade in length", [](MAudioEvent* e, MDataNode* n) { return new MFadeInLengthCommand(e, n, 1.0); }, true},
        {"fade out length", [](MAudioEvent* e, MDataNode* n) { return new MFadeOutLengthCommand(e, n, 1.0); }, true},
        {"fade in curve", [](MAudioEvent* e, MDataNode* n) { return new MFadeInCurveCommand(e, n, nullptr); }, true},
        {"fade out curve", [](MAudioEvent* e, MDataNode* n) { return new MFadeOutCurveCommand(e, n, nullptr); }, true},
        {"fade in splice", [](MAudioEvent* e, MDataNode* n) { return new MFadeInSpliceCommand(e, n, 0.2); }, true},
        {"fade out splice", [](MAudioEvent* e, MDataNode* n) { return new MFadeOutSpliceCommand(e, n, 0.2); }, true},
        {"snap", [](MAudioEvent* e, MDataNode* n) { return new MSnapPointCommand(e, n, 1.0); }, true},
        {"volume curve", [](MAudioEvent* e, MDataNode* n) { return new MVolumeCurveCommand(e, n, nullptr); }, true},
        {"volume", [](MAudioEvent* e, MDataNode* n) { return new MAudioVolumeCommand(e, n, 0.5f); }, true},
        {"symmetric", [](MAudioEvent* e, MDataNode* n) { return new MCrossfadeSymmetricCommand(e, n, 1); }, false},
        {"crossfade remove", [](MAudioEvent* e, MDataNode* n) { return new MCrossFadeRemoveCommand(e, n); }, false},
        {"pass", [&](MAudioEvent* e, MDataNode* n) { return new MCrossFadePassCommand(e, c, n); }, false},
        {"link", [&](MAudioEvent* e, MDataNode* n) { return new MCrossFadeLinkCommand(e, c, n); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> older(k.make(a, node.get()));
        CmRef<MCommand> same(k.make(a, node.get()));
        CmRef<MCommand> otherEvent(k.make(b, node.get()));
        CmRef<MCommand> elsewhere(k.make(a, otherNode.get()));
        EXPECT_EQ(older->uniteWith(same.get()), k.unites);
        EXPECT_FALSE(older->uniteWith(otherEvent.get()));
        EXPECT_FALSE(older->uniteWith(elsewhere.get()));
    }
    // The removal commands take the node from the event and never unite.
    CmRef<MCommand> removeIn(new MFadeInRemoveCommand(a));
    CmRef<MCommand> removeInAgain(new MFadeInRemoveCommand(a));
    EXPECT_FALSE(removeIn->uniteWith(removeInAgain.get()));
}

// --- nothing changed, refused access ----------------------------------------------------

TEST_F(FadeCommandTest, AnEqualValueMakesNoChangeAndTakesNoAccessor) {
    a->setFadeInLength(1.25);
    a->setFadeOutLength(0.75);
    a->setFadeInSplice(0.3);
    a->setFadeOutSplice(0.6);
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"fade in length", [&] { return new MFadeInLengthCommand(a, node.get(), 1.25); }},
        {"fade out length", [&] { return new MFadeOutLengthCommand(a, node.get(), 0.75); }},
        {"fade in length none", [&] { return new MFadeInLengthCommand(b, node.get(), 0.0); }},
        {"fade in splice", [&] { return new MFadeInSpliceCommand(a, node.get(), 0.3); }},
        {"fade out splice", [&] { return new MFadeOutSpliceCommand(a, node.get(), 0.6); }},
        {"symmetric", [&] { return new MCrossfadeSymmetricCommand(a, node.get(), 7); }},
        {"fade curve both none", [&] { return new MFadeInCurveCommand(b, node.get(), nullptr); }},
        {"volume curve both none", [&] { return new MVolumeCurveCommand(a, node.get(), nullptr); }},
        {"crossfade remove without partner", [&] { return new MCrossFadeRemoveCommand(a, node.get()); }},
        {"fade remove without fade", [&] { return new MFadeOutRemoveCommand(c); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        processor.clear();
        node->writeRequests = 0;
        const FadeCmdSnapshot before = fadeCmdSnap(a);
        CmRef<MCommand> command(k.make());
        command->submit("Set", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(node->writeRequests, 0);
        EXPECT_EQ(undoSteps(), 0);
        fadeCmdExpectSame(before, fadeCmdSnap(a));
    }
}

TEST_F(FadeCommandTest, RefusedAccessChangesNothingAndClearsTheChangedOption) {
    a->setFadeInLength(1.0);
    a->setFadeOutLength(1.0);
    b->setFadeInLength(1.0);
    a->linkCrossfade(b);
    node->refuse = true;
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"fade in length", [&] { return new MFadeInLengthCommand(a, node.get(), 2.0); }},
        {"fade out length", [&] { return new MFadeOutLengthCommand(a, node.get(), 0.0); }},
        {"fade in curve", [&] { return new MFadeInCurveCommand(a, node.get(), makeDefaultLinearFadeCurve(true, 1.0)); }},
        {"fade out curve", [&] { return new MFadeOutCurveCommand(a, node.get(), nullptr); }},
        {"fade in remove", [&] { return new MFadeInRemoveCommand(a); }},
        {"fade out remove", [&] { return new MFadeOutRemoveCommand(a); }},
        {"fade in splice", [&] { return new MFadeInSpliceCommand(a, node.get(), 0.1); }},
        {"fade out splice", [&] { return new MFadeOutSpliceCommand(a, node.get(), 0.9); }},
        {"symmetric", [&] { return new MCrossfadeSymmetricCommand(a, node.get(), 0); }},
        {"crossfade remove", [&] { return new MCrossFadeRemoveCommand(a, node.get()); }},
        {"pass", [&] { return new MCrossFadePassCommand(a, c, node.get()); }},
        {"link", [&] { return new MCrossFadeLinkCommand(a, c, node.get()); }},
        {"snap", [&] { return new MSnapPointCommand(a, node.get(), 3.0); }},
        {"volume curve", [&] { return new MVolumeCurveCommand(a, node.get(), makeDefaultLinearFadeCurve(true, 4.0)); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        node->writeRequests = 0;
        const FadeCmdSnapshot before = fadeCmdSnap(a);
        const FadeCmdSnapshot beforeB = fadeCmdSnap(b);
        const FadeCmdSnapshot beforeC = fadeCmdSnap(c);
        CmRef<MCommand> command(k.make());
        command->submit("Set", nullptr);
        EXPECT_EQ(node->writeRequests, 1);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(undoSteps(), 0);
        fadeCmdExpectSame(before, fadeCmdSnap(a));
        fadeCmdExpectSame(beforeB, fadeCmdSnap(b));
        fadeCmdExpectSame(beforeC, fadeCmdSnap(c));
    }
}

TEST_F(FadeCommandTest, AMacroDropsTheCommandWhoseAccessWasRefused) {
    CmRef<FadeCmdNode> refusing(new FadeCmdNode("refusing"));
    refusing->refuse = true;
    CmRef<MMacroCommand> macro(new MMacroCommand);
    auto* refused = new MFadeInLengthCommand(a, refusing.get(), 2.0);
    auto* granted = new MFadeOutLengthCommand(a, node.get(), 1.5);
    auto* refusedSnap = new MSnapPointCommand(b, refusing.get(), 1.0);
    ASSERT_TRUE(macro->addCommand(refused));
    ASSERT_TRUE(macro->addCommand(granted));
    ASSERT_TRUE(macro->addCommand(refusedSnap));
    macro->submit("Modify Fade Out", nullptr);
    ASSERT_EQ(macro->getCount(), 1);
    EXPECT_TRUE(macro->containsCommand(granted));
    EXPECT_EQ(a->getFadeInLength(), 0.0);
    EXPECT_EQ(a->getFadeOutLength(), 1.5);
    ASSERT_EQ(undoSteps(), 1);
    processor.undo();
    EXPECT_EQ(a->getFadeOutLength(), 0.0);

    // Every sub-command refused: the macro is empty and leaves no step.
    CmRef<MMacroCommand> allRefused(new MMacroCommand);
    allRefused->addCommand(new MFadeInLengthCommand(a, refusing.get(), 2.0));
    const std::int32_t steps = undoSteps();
    allRefused->submit("Modify Fade In", nullptr);
    EXPECT_TRUE(allRefused->isEmpty());
    EXPECT_FALSE(allRefused->isUndoable());
    EXPECT_EQ(undoSteps(), steps);
}

// --- lengths and curves ---------------------------------------------------------------------

TEST_F(FadeCommandTest, LengthZeroHidesTheCurveAndALaterLengthRestoresTheSameObject) {
    struct Case {
        const char* label;
        bool fadeIn;
    };
    for (const Case& k : {Case{"fade in", true}, Case{"fade out", false}}) {
        SCOPED_TRACE(k.label);
        MAudioEvent* e = k.fadeIn ? b : c;
        auto make = [&](double v) -> MCommand* {
            if (k.fadeIn) return new MFadeInLengthCommand(e, node.get(), v);
            return new MFadeOutLengthCommand(e, node.get(), v);
        };
        auto length = [&] { return k.fadeIn ? e->getFadeInLength() : e->getFadeOutLength(); };
        auto curve = [&] { return k.fadeIn ? e->getFadeInCurve() : e->getFadeOutCurve(); };

        CmRef<MCommand> create(make(2.0));
        create->executeWithoutUndo();
        ASSERT_TRUE(create->isUndoable());
        MInterpolator* const shape = curve();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(length(), 2.0);
        EXPECT_EQ(shape->getXMax(), 2.0);

        CmRef<MCommand> hide(make(0.0));
        hide->executeWithoutUndo();
        EXPECT_TRUE(hide->isUndoable());
        EXPECT_EQ(curve(), nullptr);
        EXPECT_EQ(length(), 0.0);

        CmRef<MCommand> show(make(3.0));
        show->executeWithoutUndo();
        EXPECT_EQ(curve(), shape);
        EXPECT_EQ(length(), 3.0);
        EXPECT_EQ(shape->getXMax(), 3.0);

        show->undoWithoutHistory();
        EXPECT_EQ(curve(), nullptr);
        hide->undoWithoutHistory();
        EXPECT_EQ(curve(), shape);
        EXPECT_EQ(length(), 2.0);
    }
}

TEST_F(FadeCommandTest, EachChangeMarksTheRangesOfTheEventsItChanged) {
    a->linkCrossfade(b);
    a->setFadeOutLength(1.0);
    b->setFadeInLength(1.0);
    a->setCrossfadeSymmetric(false);
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        FadeCmdMarks marks;
    };
    const Case cases[] = {
        // A fade-in reaches back to the previous partner, a fade-out on to the next one.
        {"fade in length", [&] { return new MFadeInLengthCommand(b, node.get(), 0.5); }, {{b, true}, {a, true}}},
        {"fade out length", [&] { return new MFadeOutLengthCommand(a, node.get(), 0.5); }, {{a, true}, {b, true}}},
        {"fade out length, no partner", [&] { return new MFadeOutLengthCommand(b, node.get(), 0.5); }, {{b, true}}},
        {"fade in curve", [&] { return new MFadeInCurveCommand(b, node.get(), nullptr); }, {{b, true}}},
        {"splice", [&] { return new MFadeInSpliceCommand(b, node.get(), 0.25); }, {{b, false}}},
        {"symmetric", [&] { return new MCrossfadeSymmetricCommand(a, node.get(), 1); }, {{a, true}, {b, true}}},
        {"snap", [&] { return new MSnapPointCommand(b, node.get(), 1.0); }, {{b, false}}},
        {"volume", [&] { return new MAudioVolumeCommand(c, node.get(), 0.5f); }, {{c, true}}},
        {"volume curve", [&] { return new MVolumeCurveCommand(c, node.get(), makeDefaultLinearFadeCurve(true, 1.0)); }, {{c, true}}},
        {"fade remove", [&] { return new MFadeOutRemoveCommand(a); }, {{a, true}}},
        {"pass", [&] { return new MCrossFadePassCommand(a, c, node.get()); }, {}},
        {"crossfade remove", [&] { return new MCrossFadeRemoveCommand(c, node.get()); }, {{c, true}, {b, true}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        node->marked.clear();
        CmRef<MCommand> command(k.make());
        command->executeWithoutUndo();
        ASSERT_TRUE(command->isUndoable());
        EXPECT_EQ(node->marked, k.marks);
    }
}

TEST_F(FadeCommandTest, ACurveCommandFitsTheNewCurveAndKeepsTheFormerForUndo) {
    struct Case {
        const char* label;
        bool fadeIn;
    };
    for (const Case& k : {Case{"fade in", true}, Case{"fade out", false}}) {
        SCOPED_TRACE(k.label);
        MAudioEvent* e = k.fadeIn ? a : c;
        auto curve = [&] { return k.fadeIn ? e->getFadeInCurve() : e->getFadeOutCurve(); };
        auto make = [&](MInterpolator* shape) -> MCommand* {
            if (k.fadeIn) return new MFadeInCurveCommand(e, node.get(), shape);
            return new MFadeOutCurveCommand(e, node.get(), shape);
        };
        // No fade yet: the event gets one built around the curve.
        MInterpolator* first = makeDefaultLinearFadeCurve(k.fadeIn, 1.5);
        CmRef<MCommand> give(make(first));
        give->executeWithoutUndo();
        ASSERT_TRUE(give->isUndoable());
        EXPECT_EQ(curve(), first);
        EXPECT_EQ(k.fadeIn ? e->getFadeInLength() : e->getFadeOutLength(), 1.5);

        // A curve of another extent takes the extent of the one it replaces.
        MInterpolator* second = makeDefaultLinearFadeCurve(k.fadeIn, 9.0);
        CmRef<MCommand> swap(make(second));
        swap->executeWithoutUndo();
        ASSERT_TRUE(swap->isUndoable());
        EXPECT_EQ(curve(), second);
        EXPECT_EQ(second->getXMax(), 1.5);
        swap->undoWithoutHistory();
        EXPECT_EQ(curve(), first);
        swap->redo();
        EXPECT_EQ(curve(), second);

        // None switches the fade off; undo brings the curve back.
        CmRef<MCommand> off(make(nullptr));
        off->executeWithoutUndo();
        ASSERT_TRUE(off->isUndoable());
        EXPECT_EQ(curve(), nullptr);
        off->undoWithoutHistory();
        EXPECT_EQ(curve(), second);
    }
}

TEST_F(FadeCommandTest, RemovingAFadeKeepsTheObjectAndUndoGivesTheSameOneBack) {
    struct Case {
        const char* label;
        bool fadeIn;
    };
    for (const Case& k : {Case{"fade in", true}, Case{"fade out", false}}) {
        SCOPED_TRACE(k.label);
        if (k.fadeIn)
            b->setFadeInLength(1.0);
        else
            b->setFadeOutLength(1.0);
        MFade* const fade = k.fadeIn ? static_cast<MFade*>(b->getFadeIn())
                                     : static_cast<MFade*>(b->getFadeOut());
        MInterpolator* const shape = fade->getCurve();
        auto held = [&] { return k.fadeIn ? static_cast<MFade*>(b->getFadeIn())
                                          : static_cast<MFade*>(b->getFadeOut()); };
        CmRef<MCommand> remove(k.fadeIn ? static_cast<MCommand*>(new MFadeInRemoveCommand(b))
                                        : static_cast<MCommand*>(new MFadeOutRemoveCommand(b)));
        remove->submit("Remove Fades", nullptr);
        ASSERT_TRUE(remove->isUndoable());
        EXPECT_EQ(held(), nullptr);
        EXPECT_EQ(fade->getRefCount(), 1);  // the command's reference only
        processor.undo();
        EXPECT_EQ(held(), fade);
        EXPECT_EQ(fade->getCurve(), shape);
        processor.redo();
        EXPECT_EQ(held(), nullptr);
        processor.undo();
        EXPECT_EQ(held(), fade);
        processor.clear();
    }
}

// --- crossfade link ---------------------------------------------------------------------

TEST_F(FadeCommandTest, RemovingACrossfadeZeroesSymmetricLengthsAndUndoRestoresLinkAndLengths) {
    struct Case {
        const char* label;
        bool symmetric;
    };
    for (const Case& k : {Case{"symmetric", true}, Case{"asymmetric", false}}) {
        SCOPED_TRACE(k.label);
        processor.clear();
        a->setCrossfadeSymmetric(k.symmetric);
        a->setFadeOutLength(1.0);
        b->setFadeInLength(0.75);
        a->linkCrossfade(b);
        CmRef<MCrossFadeRemoveCommand> remove(new MCrossFadeRemoveCommand(a, node.get()));
        EXPECT_EQ(remove->getPartner(), b);
        remove->submit("Remove Crossfade", nullptr);
        ASSERT_TRUE(remove->isUndoable());
        EXPECT_EQ(a->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(b->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(a->getFadeOutLength(), k.symmetric ? 0.0 : 1.0);
        EXPECT_EQ(b->getFadeInLength(), k.symmetric ? 0.0 : 0.75);

        processor.undo();
        EXPECT_EQ(a->getNextCrossfadePartner(), b);
        EXPECT_EQ(b->getPreviousCrossfadePartner(), a);
        EXPECT_EQ(a->getFadeOutLength(), 1.0);
        EXPECT_EQ(b->getFadeInLength(), 0.75);

        processor.redo();
        EXPECT_EQ(a->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(a->getFadeOutLength(), k.symmetric ? 0.0 : 1.0);
        processor.undo();
        EXPECT_EQ(a->getNextCrossfadePartner(), b);
    }
}

TEST_F(FadeCommandTest, SymmetricFlagSwapsAndUndoes) {
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start);
        a->setCrossfadeSymmetric(start);
        CmRef<MCommand> command(new MCrossfadeSymmetricCommand(a, node.get(), start ? 0 : 1));
        command->executeWithoutUndo();
        ASSERT_TRUE(command->isUndoable());
        EXPECT_EQ(a->isCrossfadeSymmetric(), !start);
        command->undoWithoutHistory();
        EXPECT_EQ(a->isCrossfadeSymmetric(), start);
    }
}

TEST_F(FadeCommandTest, PassingHandsTheLinkOverAndUndoPassesItBack) {
    // a -> c becomes b -> c; b takes a's fade-out length once.
    a->linkCrossfade(c);
    a->setFadeOutLength(0.8);
    b->setFadeOutLength(0.1);
    CmRef<MCrossFadePassCommand> pass(new MCrossFadePassCommand(a, b, node.get()));
    pass->submit("Crossfade", nullptr);
    ASSERT_TRUE(pass->isUndoable());
    EXPECT_EQ(a->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(b->getNextCrossfadePartner(), c);
    EXPECT_EQ(c->getPreviousCrossfadePartner(), b);
    EXPECT_EQ(b->getFadeOutLength(), 0.8);

    b->setFadeOutLength(0.6);  // changed since: undo and redo leave lengths alone
    processor.undo();
    EXPECT_EQ(a->getNextCrossfadePartner(), c);
    EXPECT_EQ(c->getPreviousCrossfadePartner(), a);
    EXPECT_EQ(b->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(a->getFadeOutLength(), 0.8);
    processor.redo();
    EXPECT_EQ(b->getNextCrossfadePartner(), c);
    EXPECT_EQ(b->getFadeOutLength(), 0.6);
}

TEST_F(FadeCommandTest, LinkingReplacesTheNextPartnerAndUndoLinksTheFormerBack) {
    struct Case {
        const char* label;
        bool hadPartner;
    };
    for (const Case& k : {Case{"with a partner", true}, Case{"without a partner", false}}) {
        SCOPED_TRACE(k.label);
        processor.clear();
        a->unlinkCrossfades();
        b->unlinkCrossfades();
        c->unlinkCrossfades();
        b->setFadeInLength(0.7);
        c->setFadeInLength(0.2);
        if (k.hadPartner) a->linkCrossfade(b);
        node->marked.clear();
        CmRef<MCrossFadeLinkCommand> link(new MCrossFadeLinkCommand(a, c, node.get()));
        link->submit("Crossfade", nullptr);
        ASSERT_TRUE(link->isUndoable());
        EXPECT_EQ(a->getNextCrossfadePartner(), c);
        EXPECT_EQ(c->getPreviousCrossfadePartner(), a);
        EXPECT_EQ(b->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(c->getFadeInLength(), k.hadPartner ? 0.7 : 0.2);
        // The former partner's range is marked only when there was one.
        const FadeCmdMarks expected = k.hadPartner ? FadeCmdMarks{{a, true}, {b, true}, {c, true}}
                                                   : FadeCmdMarks{{a, true}, {c, true}};
        EXPECT_EQ(node->marked, expected);

        processor.undo();
        EXPECT_EQ(a->getNextCrossfadePartner(), k.hadPartner ? b : nullptr);
        EXPECT_EQ(c->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(c->getFadeInLength(), k.hadPartner ? 0.7 : 0.2);
        processor.redo();
        EXPECT_EQ(a->getNextCrossfadePartner(), c);
    }
}

// --- values ---------------------------------------------------------------------------

TEST_F(FadeCommandTest, TheSnapPointCommandAlwaysReportsAChange) {
    struct Case {
        const char* label;
        double offset;
        double snap;
        double position;
        double undone;  // the snap point after undo
    };
    const Case cases[] = {
        {"equal position", 0.5, 2.0, 2.0, 2.0},
        {"new position", 0.5, 2.0, 3.0, 2.0},
        {"snap before the offset comes back as the offset", 1.0, 0.5, 3.0, 1.0},
        {"snap at the offset", 1.0, 1.0, 1.0, 1.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        processor.clear();
        clock.advance(10000);
        a->setOffset(k.offset);
        a->setSnapPoint(k.snap);
        CmRef<MCommand> command(new MSnapPointCommand(a, node.get(), k.position));
        command->submit("Move Snap Point", nullptr);
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(undoSteps(), 1);
        EXPECT_EQ(a->getSnapPoint(), k.position);
        processor.undo();
        EXPECT_EQ(a->getSnapPoint(), k.undone);
    }
}

TEST_F(FadeCommandTest, VolumeSwapsWithoutAccessAndTellsTheNode) {
    a->setVolume(0.5f);
    CmRef<MCommand> same(new MAudioVolumeCommand(a, node.get(), 0.5f));
    same->executeWithoutUndo();
    EXPECT_TRUE(same->isUndoable());  // no comparison
    node->messages.clear();
    CmRef<MCommand> louder(new MAudioVolumeCommand(a, node.get(), 2.0f));
    louder->executeWithoutUndo();
    EXPECT_EQ(a->getVolume(), 2.0f);
    EXPECT_EQ(node->messages, (std::vector<std::int32_t>{kCmChanged}));
    louder->undoWithoutHistory();
    EXPECT_EQ(a->getVolume(), 0.5f);
    EXPECT_EQ(node->messages.size(), 2u);
    EXPECT_EQ(node->writeRequests, 0);

    CmRef<MCommand> nowhere(new MAudioVolumeCommand(a, nullptr, 0.1f));
    nowhere->executeWithoutUndo();
    EXPECT_FALSE(nowhere->isUndoable());
    EXPECT_EQ(a->getVolume(), 0.5f);
}

TEST_F(FadeCommandTest, VolumeCurveIsGivenRemovedAndGivenBack) {
    MInterpolator* shape = makeDefaultLinearFadeCurve(true, 4.0);
    CmRef<MCommand> give(new MVolumeCurveCommand(a, node.get(), shape));
    give->submit("Modify Volume Curve", nullptr);
    ASSERT_TRUE(give->isUndoable());
    EXPECT_EQ(a->getVolumeCurve(), shape);
    clock.advance(10000);
    CmRef<MCommand> remove(new MVolumeCurveCommand(a, node.get(), nullptr));
    remove->submit("Remove Volume Curve", nullptr);
    ASSERT_TRUE(remove->isUndoable());
    EXPECT_EQ(a->getVolumeCurve(), nullptr);
    ASSERT_EQ(undoSteps(), 2);
    processor.undo();
    EXPECT_EQ(a->getVolumeCurve(), shape);
    processor.undo();
    EXPECT_EQ(a->getVolumeCurve(), nullptr);
    processor.redo();
    EXPECT_EQ(a->getVolumeCurve(), shape);
    // Without a node nothing is given.
    CmRef<MCommand> nowhere(new MVolumeCurveCommand(b, nullptr, makeDefaultLinearFadeCurve(true, 1.0)));
    nowhere->executeWithoutUndo();
    EXPECT_FALSE(nowhere->isUndoable());
    EXPECT_EQ(b->getVolumeCurve(), nullptr);
}

// --- affected objects and clones ------------------------------------------------------------

TEST_F(FadeCommandTest, EachCommandNamesItsNodeAndEvents) {
    a->linkCrossfade(b);
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        std::vector<CmObject*> events;
    };
    const Case cases[] = {
        {"length", [&] { return new MFadeInLengthCommand(a, node.get(), 1.0); }, {a}},
        {"fade remove", [&] { return new MFadeOutRemoveCommand(c); }, {c}},
        {"crossfade remove", [&] { return new MCrossFadeRemoveCommand(a, node.get()); }, {a, b}},
        {"pass", [&] { return new MCrossFadePassCommand(a, c, node.get()); }, {a, c}},
        {"link", [&] { return new MCrossFadeLinkCommand(a, c, node.get()); }, {a, b, c}},
        {"link without partner", [&] { return new MCrossFadeLinkCommand(c, a, node.get()); }, {c, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> command(k.make());
        CmLinkedList nodes;
        CmLinkedList events;
        nodes.setOwnership(kCmReferencesOnly);
        events.setOwnership(kCmReferencesOnly);
        command->collectAffected(&nodes, &events);
        EXPECT_EQ(fadeCmdList(nodes), (std::vector<CmObject*>{node.get()}));
        EXPECT_EQ(fadeCmdList(events), k.events);
        command->collectAffected(nullptr, nullptr);  // either list may be missing
    }
}

TEST_F(FadeCommandTest, AClonedCommandCopiesStateOptionsAndSharesItsObjects) {
    MInterpolator* shape = makeDefaultLinearFadeCurve(false, 2.0);
    CmRef<MFadeOutCurveCommand> curve(new MFadeOutCurveCommand(a, node.get(), shape));
    curve->setOption(MCommand::kClassOption1, true);
    curve->setState(MCommand::kStateUndone);
    CmRef<MFadeOutCurveCommand> copy(static_cast<MFadeOutCurveCommand*>(curve->clone()));
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->getState(), MCommand::kStateUndone);
    EXPECT_EQ(copy->getOptions(), curve->getOptions());
    EXPECT_EQ(copy->getCurve(), shape);
    EXPECT_EQ(copy->getEvent(), a);
    EXPECT_EQ(copy->getNode(), node.get());
    EXPECT_EQ(shape->getRefCount(), 2);
    copy = CmRef<MFadeOutCurveCommand>();
    EXPECT_EQ(shape->getRefCount(), 1);

    a->linkCrossfade(b);
    a->setFadeOutLength(0.5);
    CmRef<MCrossFadeRemoveCommand> remove(new MCrossFadeRemoveCommand(a, node.get()));
    remove->executeWithoutUndo();
    CmRef<MCrossFadeRemoveCommand> removeCopy(static_cast<MCrossFadeRemoveCommand*>(remove->clone()));
    EXPECT_EQ(removeCopy->getPartner(), b);
    EXPECT_EQ(removeCopy->getKeptFadeOutLength(), 0.5);
    removeCopy->undoWithoutHistory();  // the copy can take the change back
    EXPECT_EQ(a->getNextCrossfadePartner(), b);
    EXPECT_EQ(a->getFadeOutLength(), 0.5);

    b->setFadeInLength(1.0);
    CmRef<MFadeInRemoveCommand> take(new MFadeInRemoveCommand(b));
    take->executeWithoutUndo();
    MFade* fade = take->getRemovedFade();
    ASSERT_NE(fade, nullptr);
    CmRef<MFadeInRemoveCommand> takeCopy(static_cast<MFadeInRemoveCommand*>(take->clone()));
    EXPECT_EQ(takeCopy->getRemovedFade(), fade);
    EXPECT_EQ(fade->getRefCount(), 2);
}

// --- the crossfade macro ---------------------------------------------------------------------

// A root holding one audio part at 10 s; the events lie in the part's node.
class CrossfadeCommandTest : public ProcessorFixture {
protected:
    CrossfadeCommandTest() {
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(10.0);
        part->setLength(20.0);
        EXPECT_TRUE(root->getNode()->addEvent(part));
        CmRef<MContext> top(new MContext(root.get()));
        context = CmRef<MContext>(new MContext(*top, part));
        first = add(fadeCmdEvent(0.0, 4.0));
        second = add(fadeCmdEvent(3.0, 4.0));
        other = add(fadeCmdEvent(-1.0, 4.0));
    }
    ~CrossfadeCommandTest() override {
        closeProcessor();
        context = CmRef<MContext>();
        root = CmRef<MRoot>();
    }
    MAudioEvent* add(MAudioEvent* event) {
        EXPECT_TRUE(part->getNode()->addEvent(event));
        return event;
    }
    std::int32_t undoSteps() const { return processor.getUndoStack().getCount(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MContext> context;
    MAudioPartEvent* part = nullptr;
    MAudioEvent* first = nullptr;
    MAudioEvent* second = nullptr;
    MAudioEvent* other = nullptr;
};

TEST_F(CrossfadeCommandTest, CrossfadingTwoBareEventsGivesFadesOverTheOverlapAndUndoTakesAllBack) {
    ASSERT_EQ(context->getNode(), part->getNode());
    first->setCrossfadeSymmetric(false);
    CmRef<MCrossfadeCommand> command(new MCrossfadeCommand(first, second, context.get(), 1));
    EXPECT_EQ(command->getNode(), part->getNode());
    // Curve and length for each event, and the symmetric flag.
    EXPECT_EQ(command->getCount(), 5);
    CmRef<MCrossfadeCommand> copy(static_cast<MCrossfadeCommand*>(command->clone()));
    EXPECT_EQ(copy->getCount(), 5);
    EXPECT_EQ(copy->getFirst(), first);
    EXPECT_EQ(copy->getSecond(), second);
    EXPECT_EQ(copy->getNode(), part->getNode());
    EXPECT_EQ(copy->getOptions(), command->getOptions());
    command->submit("Crossfade", nullptr);
    ASSERT_TRUE(command->isUndoable());
    EXPECT_EQ(first->getNextCrossfadePartner(), second);
    EXPECT_EQ(second->getPreviousCrossfadePartner(), first);
    EXPECT_NE(first->getFadeOutCurve(), nullptr);
    EXPECT_NE(second->getFadeInCurve(), nullptr);
    EXPECT_DOUBLE_EQ(first->getFadeOutLength(), 1.0);
    EXPECT_DOUBLE_EQ(second->getFadeInLength(), 1.0);
    EXPECT_TRUE(first->isCrossfadeSymmetric());
    EXPECT_EQ(undoSteps(), 1);

    CmLinkedList nodes;
    CmLinkedList events;
    nodes.setOwnership(kCmReferencesOnly);
    events.setOwnership(kCmReferencesOnly);
    command->collectAffected(&nodes, &events);
    EXPECT_EQ(fadeCmdList(nodes), (std::vector<CmObject*>{part->getNode()}));
    EXPECT_EQ(fadeCmdList(events), (std::vector<CmObject*>{first, second}));

    processor.undo();
    EXPECT_EQ(first->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(second->getPreviousCrossfadePartner(), nullptr);
    EXPECT_EQ(first->getFadeOutCurve(), nullptr);
    EXPECT_EQ(second->getFadeInCurve(), nullptr);
    EXPECT_FALSE(first->isCrossfadeSymmetric());
    processor.redo();
    EXPECT_EQ(first->getNextCrossfadePartner(), second);
    EXPECT_DOUBLE_EQ(second->getFadeInLength(), 1.0);
}

TEST_F(CrossfadeCommandTest, ExistingFadesKeepTheirLengths) {
    first->setFadeOutLength(0.25);
    second->setFadeInLength(0.5);
    CmRef<MCrossfadeCommand> command(new MCrossfadeCommand(first, second, context.get(), 1));
    EXPECT_TRUE(command->isEmpty());  // nothing but the link
    command->submit("Crossfade", nullptr);
    EXPECT_TRUE(command->isUndoable());
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(first->getNextCrossfadePartner(), second);
    EXPECT_EQ(first->getFadeOutLength(), 0.25);
    EXPECT_EQ(second->getFadeInLength(), 0.5);
    processor.undo();
    EXPECT_EQ(first->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(first->getFadeOutLength(), 0.25);
}

TEST_F(CrossfadeCommandTest, EarlierLinksOfEitherEventAreRemovedFirstAndComeBackOnUndo) {
    // first -> other (a link to be replaced), other2 -> second.
    MAudioEvent* before = add(fadeCmdEvent(-3.0, 4.0));
    first->setFadeOutLength(0.25);
    first->linkCrossfade(other);
    before->linkCrossfade(second);
    second->setFadeInLength(0.5);
    CmRef<MCrossfadeCommand> command(new MCrossfadeCommand(first, second, context.get(), 0));
    command->submit("Crossfade", nullptr);
    ASSERT_TRUE(command->isUndoable());
    EXPECT_EQ(first->getNextCrossfadePartner(), second);
    EXPECT_EQ(other->getPreviousCrossfadePartner(), nullptr);
    EXPECT_EQ(before->getNextCrossfadePartner(), nullptr);
    // The replaced link brings a new fade-out length over the overlap.
    EXPECT_DOUBLE_EQ(first->getFadeOutLength(), 1.0);
    EXPECT_EQ(second->getFadeInLength(), 0.0);  // the symmetric removal of before's link

    processor.undo();
    EXPECT_EQ(first->getNextCrossfadePartner(), other);
    EXPECT_EQ(other->getPreviousCrossfadePartner(), first);
    EXPECT_EQ(before->getNextCrossfadePartner(), second);
    EXPECT_EQ(second->getPreviousCrossfadePartner(), before);
    EXPECT_EQ(first->getFadeOutLength(), 0.25);
    EXPECT_EQ(second->getFadeInLength(), 0.5);
}

TEST_F(CrossfadeCommandTest, WithoutAContextOrWithOneEventNothingIsDone) {
    struct Case {
        const char* label;
        MAudioEvent* one;
        MAudioEvent* two;
        MContext* through;
    };
    const Case cases[] = {
        {"no context", first, second, nullptr},
        {"same event", first, first, context.get()},
        {"no second", first, nullptr, context.get()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        CmRef<MCrossfadeCommand> command(new MCrossfadeCommand(k.one, k.two, k.through, 1));
        EXPECT_TRUE(command->isEmpty());
        command->submit("Crossfade", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(undoSteps(), 0);
        EXPECT_EQ(first->getNextCrossfadePartner(), nullptr);
    }
    // The curve macro has no behaviour of its own.
    CmRef<CmObject> curves(createObjectByName("MCrossfadeCurveCommand"));
    ASSERT_TRUE(curves);
    EXPECT_TRUE(static_cast<MMacroCommand*>(curves.get())->isEmpty());
}
