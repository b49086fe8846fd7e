// The undoable clip property, warp and event factor commands: exchange and undo, uniting
// of quick series, refused write access, the warp tabs' ownership and order.

#include "vizo/source/audio/pclipcommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/mdatanode.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int32 kClipCmdFrames = 44100;

// A pool that renames when told to, and records what it was asked.
class ClipCmdPool : public PPool {
public:
    FPath* getAudioFolder() override { return nullptr; }
    void assignClipVersion(PAudioClip*) override {}
    GTree* getTree() override { return nullptr; }
    GTreeEntry* findEntry(PMediaDescriptor*) override { return nullptr; }
    PMediaDescriptor* insertMedia(PMediaDescriptor* item, GTreeEntry*) override { return item; }
    bool renameMedia(PMediaDescriptor* item, const char* name, bool ask) override {
        asked.emplace_back(name ? name : "");
        askAllowed = ask;
        if (!accept) return false;
        item->setName(name);
        return true;
    }
    bool isFileExclusive(PAudioClip*) override { return true; }

    bool accept = true;
    bool askAllowed = false;
    std::vector<std::string> asked;
};

// A tab that counts its destructions.
class ClipCmdCountedTab : public PWarpTab {
public:
    ClipCmdCountedTab(double position, double warped, int* gone) noexcept
        : PWarpTab(position, warped), destroyed(gone) {}
    ~ClipCmdCountedTab() override { ++*destroyed; }

private:
    int* destroyed;
};

std::string clipCmdName(PAudioClip& clip) { return clip.getName().getText(); }

// The change bits the clip told its dependents while `action` ran (0: told nothing).
std::uint32_t clipCmdToldBits(PAudioClip& clip, const std::function<void()>& action) {
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    std::uint32_t bits = 0;
    bool told = false;
    {
        NodeWatching watching(&clip, watcher);
        action();
        FDependencies::getInstance()->flushDeferred();
    }
    for (const NodeSeen& seen : watcher.seen)
        if (seen.sender == &clip) {
            bits |= seen.mask;
            told = true;
        }
    return told ? (bits | 0x80000000u) : 0u;  // the top bit marks "told"
}

// Positions and warped positions of the scale's tabs, in list order.
std::vector<double> clipCmdTabs(const PAudioWarpScale& scale) {
    std::vector<double> values;
    for (int32 i = 0; i < scale.getTabCount(); ++i) {
        values.push_back(scale.getTab(i)->getPosition());
        values.push_back(scale.getTab(i)->getWarped());
    }
    return values;
}

bool clipCmdOrdered(const PAudioWarpScale& scale) {
    for (int32 i = 1; i < scale.getTabCount(); ++i)
        if (scale.getTab(i)->getPosition() < scale.getTab(i - 1)->getPosition() ||
            scale.getTab(i)->getWarped() < scale.getTab(i - 1)->getWarped())
            return false;
    return true;
}

}  // namespace

// A clip over a real Wave file (one second at 44.1 kHz), an audio part whose node holds
// an event of the clip, and the global action processor.
class ClipCommandTest : public ProcessorFixture {
protected:
    ClipCommandTest() {
        waves.write16("loop.wav", kClipCmdFrames);
        CmRef<FNPath> path = waves.pathOf("loop.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        other = CmRef<PAudioClip>(new PAudioClip(path.get()));
        part = CmRef<MAudioPartEvent>(new MAudioPartEvent("Take", TTimeDomain()));
        event = new MAudioEvent(clip.get());
        event->setLength(1000.0);
        EXPECT_TRUE(part->getNode()->addEvent(event));
        // A grid of 6/8 over two bars, so that every musical value has a place to live.
        clip->setSignature(6, 8);
        clip->setBarsAndBeats(2, 0);
    }
    ~ClipCommandTest() override {
        closeProcessor();
        FDependencies::getInstance()->flushDeferred();
    }

    void SetUp() override {
        ASSERT_NE(clip->getFirstFile(), nullptr);
        ASSERT_EQ(clip->getLengthFrames(), kClipCmdFrames);
    }

    MDataNode* node() { return part->getNode(); }

    // The clip follows its grid's pending changes now, so that a signature written by
    // an earlier case does not rework the bars and beats of the next one.
    void settleGrid() {
        if (PGridDefinition* grid = clip->getGridDefinition(false)) grid->changed(kCmChanged);
        FDependencies::getInstance()->flushDeferred();
    }

    // Gives the clip a scale with the tabs (position, warped pairs); borrowed back.
    PAudioWarpScale* giveScale(const std::vector<std::pair<double, double>>& tabs) {
        CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip.get()));
        for (const auto& [position, warped] : tabs) EXPECT_TRUE(scale->addTab(new PWarpTab(position, warped)));
        clip->setWarpScale(scale.get());
        return clip->getWarpScale();
    }

    AclusTest::WaveFolder waves;
    CmRef<PAudioClip> clip;
    CmRef<PAudioClip> other;
    CmRef<MAudioPartEvent> part;
    MAudioEvent* event = nullptr;  // held by the part's node
};

// ---------------------------------------------------------------- class records

TEST(ClipCommandRecords, EveryCommandHasAnUnstoredVersionZeroRecordUnderMCommand) {
    const char* const names[] = {
        "MAudioClipRenameCommand",   "MAEDescriptionCommand",          "PAudioSignatureCommand",
        "PAudioBeatsCommand",        "PAudioLoopPointsCommand",        "PAudioSliceCommand",
        "PWarpScaleSetCommand",      "PWarpInsertTabCommand",          "PWarpRemoveTabCommand",
        "PWarpMoveTabCommand",       "PAudioPitchCommand",             "PAudioStretchCommand",
        "PAudioSetQuantizeCommand",  "PAudioClipTransposeLockCommand", "PAudioRootKeyCommand",
        "PAudioStretchPresetCommand"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CmClassRecord* record = findClassRecord(name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getVersion(), 0);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), "MCommand");
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_NE(made.get(), nullptr);
        EXPECT_STREQ(made->getClassName(), name);
        EXPECT_TRUE(made->isA(name));
        EXPECT_TRUE(made->isA("MCommand"));
        EXPECT_TRUE(made->isA("CmObject"));
        EXPECT_FALSE(made->isA("PClipPropertyCommand"));
        EXPECT_FALSE(made->isA("MGridCommand"));
        // An empty command changes nothing and leaves no undo step.
        auto* command = static_cast<MCommand*>(made.get());
        command->execute();
        EXPECT_FALSE(command->isUndoable());
    }
}

// ---------------------------------------------------------------- affected objects

TEST_F(ClipCommandTest, ClipCommandsNameTheClipAndEventCommandsTheNodeAndEvent) {
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        bool eventCommand;
    };
    const Case cases[] = {
        {"rename", [&] { return new MAudioClipRenameCommand(clip.get(), "x"); }, false},
        {"signature", [&] { return new PAudioSignatureCommand(clip.get(), 3, 4); }, false},
        {"beats", [&] { return new PAudioBeatsCommand(clip.get(), 2, 1); }, false},
        {"loop", [&] { return new PAudioLoopPointsCommand(clip.get(), 10, 20); }, false},
        {"slices", [&] { return new PAudioSliceCommand(clip.get(), nullptr); }, false},
        {"scale", [&] { return new PWarpScaleSetCommand(clip.get(), nullptr); }, false},
        {"insert", [&] { return new PWarpInsertTabCommand(clip.get(), new PWarpTab(1, 1)); }, false},
        {"remove", [&] { return new PWarpRemoveTabCommand(clip.get(), nullptr); }, false},
        {"move", [&] { return new PWarpMoveTabCommand(clip.get(), nullptr, 1, 1); }, false},
        {"quantize", [&] { return new PAudioSetQuantizeCommand(clip.get(), 2, 0.0f); }, false},
        {"lock", [&] { return new PAudioClipTransposeLockCommand(clip.get(), true); }, false},
        {"root key", [&] { return new PAudioRootKeyCommand(clip.get(), 3); }, false},
        {"preset",
         [&] {
             auto* made = new PAudioStretchPresetCommand;
             made->setClip(clip.get());
             return made;
         },
         false},
        {"description", [&] { return new MAEDescriptionCommand(event, node(), "d"); }, true},
        {"pitch", [&] { return new PAudioPitchCommand(event, node(), 2.0); }, true},
        {"stretch", [&] { return new PAudioStretchCommand(event, node(), 2.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        CmLinkedList nodes;
        CmLinkedList events;
        nodes.setOwnership(kCmReferencesOnly);
        events.setOwnership(kCmReferencesOnly);
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        if (c.eventCommand) {
            EXPECT_TRUE(nodes.contains(node()));
            ASSERT_EQ(events.getCount(), 1);
            EXPECT_TRUE(events.contains(static_cast<CmObject*>(event)));
        } else {
            EXPECT_TRUE(nodes.contains(clip.get()));
            EXPECT_EQ(events.getCount(), 0);
        }
        command->collectAffected(nullptr, nullptr);  // either list may be absent
    }
}

// ---------------------------------------------------------------- rename

TEST_F(ClipCommandTest, RenameGoesThroughThePoolAndARefusalReportsNoChange) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        CmRef<ClipCmdPool> pool(new ClipCmdPool);
        pool->accept = accept;
        clip->setPool(pool.get());
        clip->setName("Loop A");
        CmRef<MAudioClipRenameCommand> command(new MAudioClipRenameCommand(clip.get(), "Drums"));
        command->execute();
        ASSERT_EQ(pool->asked.size(), 1u);
        EXPECT_EQ(pool->asked[0], "Drums");
        EXPECT_TRUE(pool->askAllowed);
        EXPECT_EQ(command->isUndoable(), accept);
        EXPECT_EQ(clipCmdName(*clip), accept ? "Drums" : "Loop A");
        // The name found is kept either way.
        EXPECT_STREQ(command->getName().getText(), "Loop A");

        command->undo();
        ASSERT_EQ(pool->asked.size(), 2u);
        EXPECT_EQ(pool->asked[1], "Loop A");
        EXPECT_EQ(clipCmdName(*clip), "Loop A");
        clip->setPool(nullptr);
    }
}

TEST_F(ClipCommandTest, RenameOfAClipOutsideAPoolChangesNothing) {
    clip->setName("Loop A");
    CmRef<MAudioClipRenameCommand> command(new MAudioClipRenameCommand(clip.get(), "Drums"));
    command->execute();
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(clipCmdName(*clip), "Loop A");
    EXPECT_STREQ(command->getName().getText(), "Drums");
}

// ---------------------------------------------------------------- event commands

TEST_F(ClipCommandTest, DescriptionIsExchangedAndUndoneUnderWriteAccess) {
    event->setDescription("old");
    CmRef<MAEDescriptionCommand> command(new MAEDescriptionCommand(event, node(), "new"));
    command->execute();
    EXPECT_TRUE(command->isUndoable());
    EXPECT_STREQ(event->getDescription(), "new");
    command->undo();
    EXPECT_STREQ(event->getDescription(), "old");
    command->redo();
    EXPECT_STREQ(event->getDescription(), "new");

    // From no description to one and back to none.
    event->setDescription(nullptr);
    CmRef<MAEDescriptionCommand> fresh(new MAEDescriptionCommand(event, node(), "text"));
    fresh->execute();
    EXPECT_STREQ(event->getDescription(), "text");
    fresh->undo();
    EXPECT_EQ(event->getDescription(), nullptr);
}

TEST_F(ClipCommandTest, EventCommandsWithoutWriteAccessChangeNothing) {
    CmRef<MDataNode> closed(new MDataNode("closed"));  // offers no accessor
    event->setDescription("old");
    event->setPitchFactor(1.5);
    event->setStretchFactor(0.5);
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"description", [&] { return new MAEDescriptionCommand(event, closed.get(), "new"); }},
        {"pitch", [&] { return new PAudioPitchCommand(event, closed.get(), 2.0); }},
        {"stretch", [&] { return new PAudioStretchCommand(event, closed.get(), 2.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(told, 0u);
        EXPECT_STREQ(event->getDescription(), "old");
        EXPECT_EQ(event->getPitchFactor(), 1.5);
        EXPECT_EQ(event->getStretchFactor(), 0.5);
    }
}

TEST_F(ClipCommandTest, AFactorOfOneIsRemovedFromTheEventAndUndoSetsTheFormerFactor) {
    struct Case {
        const char* label;
        std::uint32_t id;
        std::uint32_t clipBit;
        std::function<MCommand*(double)> make;
        std::function<void(double)> set;
    };
    const Case cases[] = {
        {"pitch", MAudioEvent::kPitchFactorId, 0x400000,
         [&](double f) { return new PAudioPitchCommand(event, node(), f); },
         [&](double f) { event->setPitchFactor(f); }},
        {"stretch", MAudioEvent::kStretchFactorId, 0x10000,
         [&](double f) { return new PAudioStretchCommand(event, node(), f); },
         [&](double f) { event->setStretchFactor(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.set(1.25);
        ASSERT_TRUE(event->hasAttributeById(c.id));
        CmRef<MCommand> command(c.make(1.0));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_TRUE(command->isUndoable());
        EXPECT_FALSE(event->hasAttributeById(c.id));
        EXPECT_EQ(told & c.clipBit, c.clipBit) << std::hex << told;
        command->undo();
        ASSERT_TRUE(event->hasAttributeById(c.id));
        EXPECT_EQ(event->getFloatAttributeById(c.id), 1.25);
        command->redo();
        EXPECT_FALSE(event->hasAttributeById(c.id));
    }
}

// ---------------------------------------------------------------- exchanges on the clip

TEST_F(ClipCommandTest, SignatureBeatsAndLoopPointsAreExchangedAndUndone) {
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        std::function<std::vector<int64>()> read;
        std::vector<int64> wanted;
    };
    const Case cases[] = {
        {"signature", [&] { return new PAudioSignatureCommand(clip.get(), 7, 8); },
         [&] {
             int32 n = 0;
             int32 d = 0;
             clip->getSignature(n, d);
             return std::vector<int64>{n, d};
         },
         {7, 8}},
        {"signature zeros", [&] { return new PAudioSignatureCommand(clip.get(), 0, 0); },
         [&] {
             int32 n = 0;
             int32 d = 0;
             clip->getSignature(n, d);
             return std::vector<int64>{n, d};
         },
         {4, 4}},
        {"beats", [&] { return new PAudioBeatsCommand(clip.get(), 3, 2); },
         [&] {
             int32 bars = -1;
             int32 beats = -1;
             clip->getBarsAndBeats(bars, beats);
             return std::vector<int64>{bars, beats};
         },
         {3, 2}},
        {"loop", [&] { return new PAudioLoopPointsCommand(clip.get(), 1000, 30000); },
         [&] {
             int64 left = -1;
             int64 right = -1;
             clip->getLoopRange(left, right);
             return std::vector<int64>{left, right};
         },
         {1000, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        settleGrid();
        const std::vector<int64> before = c.read();
        CmRef<MCommand> command(c.make());
        command->execute();
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(c.read(), c.wanted);
        command->undo();
        EXPECT_EQ(c.read(), before);
        command->redo();
        EXPECT_EQ(c.read(), c.wanted);
        command->undo();
    }
}

TEST_F(ClipCommandTest, SlicesAreExchangedWithTheSameListObjects) {
    CmRef<AiffRexData> slices(new AiffRexData(2));
    for (int32 i = 0; i < 2; ++i) {
        AiffRexSlice slice;
        slice.position = i * 20000;
        slice.length = 20000;
        ASSERT_TRUE(slices->addSlice(slice));
    }
    ASSERT_EQ(clip->getRexData(), nullptr);
    slices->addRefCount();  // the command takes over this one
    CmRef<PAudioSliceCommand> command(new PAudioSliceCommand(clip.get(), slices.get()));
    command->execute();
    EXPECT_EQ(clip->getRexData(), slices.get());
    EXPECT_EQ(command->getSlices(), nullptr);
    command->undo();
    EXPECT_EQ(clip->getRexData(), nullptr);
    EXPECT_EQ(command->getSlices(), slices.get());
    command->redo();
    EXPECT_EQ(clip->getRexData(), slices.get());
}

TEST_F(ClipCommandTest, WarpScaleIsExchangedAndUndoGivesBackTheSameObject) {
    PAudioWarpScale* first = giveScale({{0, 0}, {44100, 1920}});
    ASSERT_NE(first, nullptr);
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none);
        PAudioWarpScale* replacement = none ? nullptr : new PAudioWarpScale(clip.get());
        CmRef<PWarpScaleSetCommand> command(new PWarpScaleSetCommand(clip.get(), replacement));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_EQ(clip->getWarpScale(), replacement);
        EXPECT_EQ(command->getWarpScale(), first);
        EXPECT_EQ(told & PClipPropertyCommand::kChangeWarpScale, PClipPropertyCommand::kChangeWarpScale);
        command->undo();
        EXPECT_EQ(clip->getWarpScale(), first);
        EXPECT_EQ(command->getWarpScale(), replacement);
    }
}

TEST_F(ClipCommandTest, ACloneSharesWhatTheCommandKeepsAndCopiesStateAndOptions) {
    PAudioWarpScale* first = giveScale({{0, 0}});
    CmRef<PWarpScaleSetCommand> command(new PWarpScaleSetCommand(clip.get(), nullptr));
    command->execute();
    command->setState(MCommand::kStatePerformed);
    command->setOption(MCommand::kClassOption1, true);
    const std::int32_t count = first->getRefCount();
    CmRef<PWarpScaleSetCommand> copy(static_cast<PWarpScaleSetCommand*>(command->clone()));
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->getWarpScale(), first);
    EXPECT_EQ(first->getRefCount(), count + 1);
    EXPECT_EQ(copy->getState(), MCommand::kStatePerformed);
    EXPECT_EQ(copy->getOptions(), command->getOptions());
    EXPECT_EQ(copy->getClip(), clip.get());
    copy.reset();
    EXPECT_EQ(first->getRefCount(), count);

    CmRef<MAEDescriptionCommand> text(new MAEDescriptionCommand(event, node(), "copied"));
    CmRef<MAEDescriptionCommand> textCopy(static_cast<MAEDescriptionCommand*>(text->clone()));
    EXPECT_STREQ(textCopy->getText().getText(), "copied");
    EXPECT_NE(textCopy->getText().getText(), text->getText().getText());
    EXPECT_EQ(textCopy->getEvent(), event);
    EXPECT_EQ(textCopy->getNode(), node());
}

// ---------------------------------------------------------------- quantize

TEST_F(ClipCommandTest, QuantizeWithoutGridRemovesBothSettingsAndUndoBringsBackTheScale) {
    clip->setQuantize(3, 0.25f);
    PAudioWarpScale* former = giveScale({{0, 0}, {22050, 480}, {44100, 1920}});
    ASSERT_NE(former, nullptr);
    CmRef<PAudioSetQuantizeCommand> command(
        new PAudioSetQuantizeCommand(clip.get(), PAudioSetQuantizeCommand::kNoGrid, 0.0f));
    const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
    EXPECT_TRUE(command->isUndoable());
    EXPECT_FALSE((clip->indexOfAttribute("Quantization Grid") >= 0));
    EXPECT_FALSE((clip->indexOfAttribute("Quantization Swing") >= 0));
    EXPECT_NE(clip->getWarpScale(), former);
    EXPECT_EQ(command->getFormerWarpScale(), former);
    EXPECT_EQ(command->getGrid(), 3);
    EXPECT_EQ(command->getSwing(), 0.25f);
    EXPECT_EQ(told & 0x110000u, 0x110000u) << std::hex << told;

    PAudioWarpScale* built = clip->getWarpScale();
    command->undo();
    int32 grid = 0;
    float swing = 0.0f;
    clip->getQuantize(grid, swing);
    EXPECT_EQ(grid, 3);
    EXPECT_EQ(swing, 0.25f);
    EXPECT_EQ(clip->getWarpScale(), former);
    EXPECT_EQ(clipCmdTabs(*former), (std::vector<double>{0, 0, 22050, 480, 44100, 1920}));
    EXPECT_EQ(command->getFormerWarpScale(), built);

    // Redo builds the scale again from the grid.
    command->redo();
    EXPECT_FALSE((clip->indexOfAttribute("Quantization Grid") >= 0));
    EXPECT_NE(clip->getWarpScale(), former);
    EXPECT_EQ(command->getFormerWarpScale(), former);
}

// ---------------------------------------------------------------- root key and lock

TEST_F(ClipCommandTest, TheCurrentRootKeyReportsNoChange) {
    struct Case {
        int32 start;  // -1: none set
        int32 wanted;
        bool changes;
    };
    const Case cases[] = {
        {-1, -1, false}, {-1, 0xFFFF, false}, {5, 5, false},
        {5, 5 + 0x10000, false}, {5, 7, true}, {-1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.wanted);
        clip->setRootKey(c.start);
        ASSERT_EQ(clip->getRootKey(), c.start);
        CmRef<PAudioRootKeyCommand> command(new PAudioRootKeyCommand(clip.get(), c.wanted));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_EQ(command->isUndoable(), c.changes);
        EXPECT_EQ(told != 0, c.changes);
        EXPECT_EQ(clip->getRootKey(), c.changes ? c.wanted : c.start);
        if (!c.changes) continue;
        EXPECT_EQ(clip->intAttribute("RootKey"), c.wanted);
        EXPECT_EQ(command->getRootKey(), c.start);
        command->undo();
        EXPECT_EQ(clip->getRootKey(), c.start);
    }
}

TEST_F(ClipCommandTest, TransposeLockIsSetAndUndone) {
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start);
        clip->setTransposeLock(start);
        CmRef<PAudioClipTransposeLockCommand> command(new PAudioClipTransposeLockCommand(clip.get(), !start));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_EQ(clip->isTransposeLocked(), !start);
        EXPECT_EQ(told & 0x400000u, 0x400000u) << std::hex << told;
        command->undo();
        EXPECT_EQ(clip->isTransposeLocked(), start);
    }
}

TEST_F(ClipCommandTest, StretchSettingsAreExchangedAndTheAbsentOnesComeBackAsDefaults) {
    CmRef<PAudioStretchPresetCommand> command(
        static_cast<PAudioStretchPresetCommand*>(createObjectByName("PAudioStretchPresetCommand")));
    ASSERT_NE(command.get(), nullptr);
    command->setClip(clip.get());
    command->setSettings(2, 2048, 0.5, 0.75);
    // The file's import gave the clip settings; without them the defaults count.
    for (const char* key : {"Stretch Preset", "Grain Size", "Warp Overlap", "Warp Variance"})
        clip->removeAttribute(key);
    const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
    EXPECT_EQ(told & 0x200000u, 0x200000u) << std::hex << told;
    EXPECT_EQ(clip->intAttribute("Stretch Preset"), 2);
    EXPECT_EQ(clip->getGrainSize(), 2048);
    EXPECT_EQ(clip->getWarpOverlap(), 0.5f);
    EXPECT_EQ(clip->getWarpVariance(), 0.75f);
    EXPECT_EQ(command->getPreset(), -1);
    EXPECT_EQ(command->getGrainSize(), 1740);
    EXPECT_EQ(command->getOverlap(), static_cast<double>(0.2f));
    EXPECT_EQ(command->getVariance(), 1.0);

    command->undo();
    EXPECT_EQ(clip->getStretchPreset(), -1);
    EXPECT_EQ(clip->getGrainSize(), 1740);
    EXPECT_EQ(clip->getWarpOverlap(), 0.2f);
    EXPECT_EQ(clip->getWarpVariance(), 1.0f);
}

// ---------------------------------------------------------------- uniting

namespace {

// One kind of command in a quick series on one clip.
struct ClipCmdSeries {
    const char* label;
    std::function<MCommand*(PAudioClip*, int)> make;  // step 0, 1, 2 ...
    std::function<std::vector<double>(PAudioClip&)> read;
};

std::vector<ClipCmdSeries> clipCmdSeries() {
    return {
        {"signature", [](PAudioClip* c, int i) { return new PAudioSignatureCommand(c, 3 + i, 8); },
         [](PAudioClip& c) {
             int32 n = 0;
             int32 d = 0;
             c.getSignature(n, d);
             return std::vector<double>{double(n), double(d)};
         }},
        {"beats", [](PAudioClip* c, int i) { return new PAudioBeatsCommand(c, 2 + i, 1); },
         [](PAudioClip& c) {
             int32 bars = -1;
             int32 beats = -1;
             c.getBarsAndBeats(bars, beats);
             return std::vector<double>{double(bars), double(beats)};
         }},
        {"loop", [](PAudioClip* c, int i) { return new PAudioLoopPointsCommand(c, 100 * (i + 1), 40000); },
         [](PAudioClip& c) {
             int64 left = 0;
             int64 right = 0;
             c.getLoopRange(left, right);
             return std::vector<double>{double(left), double(right)};
         }},
        {"lock", [](PAudioClip* c, int i) { return new PAudioClipTransposeLockCommand(c, i % 2 == 0); },
         [](PAudioClip& c) { return std::vector<double>{c.isTransposeLocked() ? 1.0 : 0.0}; }},
        {"root key", [](PAudioClip* c, int i) { return new PAudioRootKeyCommand(c, 2 + i); },
         [](PAudioClip& c) { return std::vector<double>{double(c.getRootKey())}; }},
        {"stretch preset",
         [](PAudioClip* c, int i) {
             auto* made = new PAudioStretchPresetCommand;
             made->setClip(c);
             made->setSettings(i, 1000 + i, 0.25 + 0.125 * i, 0.5);
             return made;
         },
         [](PAudioClip& c) {
             return std::vector<double>{double(c.getStretchPreset()), double(c.getGrainSize()),
                                        c.getWarpOverlap(), c.getWarpVariance()};
         }},
        {"quantize", [](PAudioClip* c, int i) { return new PAudioSetQuantizeCommand(c, 1 + i, 0.0f); },
         [](PAudioClip& c) {
             int32 grid = 0;
             float swing = 0.0f;
             c.getQuantize(grid, swing);
             return std::vector<double>{double(grid), swing};
         }},
    };
}

}  // namespace

TEST_F(ClipCommandTest, ASeriesOnOneClipUnitesAndOneUndoReturnsToTheStart) {
    for (const ClipCmdSeries& series : clipCmdSeries()) {
        SCOPED_TRACE(series.label);
        settleGrid();
        const std::vector<double> start = series.read(*clip);
        CmRef<MCommand> first(series.make(clip.get(), 0));
        first->execute();
        const std::vector<double> afterFirst = series.read(*clip);
        EXPECT_NE(afterFirst, start);
        for (int step = 1; step <= 2; ++step) {
            CmRef<MCommand> next(series.make(clip.get(), step));
            next->execute();
            EXPECT_TRUE(first->uniteWith(next.get()));
        }
        const std::vector<double> end = series.read(*clip);
        first->undo();
        EXPECT_EQ(series.read(*clip), start);
        first->redo();
        EXPECT_EQ(series.read(*clip), end);
        first->undo();

        // Another clip is another target.
        CmRef<MCommand> elsewhere(series.make(other.get(), 1));
        EXPECT_FALSE(first->uniteWith(elsewhere.get()));
    }
}

TEST_F(ClipCommandTest, ASubmittedSeriesIsOneUndoStep) {
    for (const ClipCmdSeries& series : clipCmdSeries()) {
        SCOPED_TRACE(series.label);
        processor.clear();
        clock.advance(10000);
        settleGrid();
        const std::vector<double> start = series.read(*clip);
        for (int step = 0; step < 3; ++step) {
            CmRef<MCommand> command(series.make(clip.get(), step));
            command->submit("Change", nullptr);
            clock.advance(200);
        }
        const std::vector<double> end = series.read(*clip);
        EXPECT_NE(end, start);
        ASSERT_EQ(processor.getUndoStack().getCount(), 1);
        processor.undo();
        EXPECT_EQ(series.read(*clip), start);
        processor.redo();
        EXPECT_EQ(series.read(*clip), end);
        processor.undo();
    }
}

TEST_F(ClipCommandTest, EventFactorCommandsUniteOnlyOnTheSameEventAndNode) {
    auto* second = new MAudioEvent(clip.get());
    ASSERT_TRUE(node()->addEvent(second));
    CmRef<PAudioPitchCommand> first(new PAudioPitchCommand(event, node(), 2.0));
    CmRef<PAudioPitchCommand> same(new PAudioPitchCommand(event, node(), 3.0));
    CmRef<PAudioPitchCommand> otherEvent(new PAudioPitchCommand(second, node(), 3.0));
    CmRef<PAudioPitchCommand> otherNode(new PAudioPitchCommand(event, clip.get(), 3.0));
    EXPECT_TRUE(first->uniteWith(same.get()));
    EXPECT_FALSE(first->uniteWith(otherEvent.get()));
    EXPECT_FALSE(first->uniteWith(otherNode.get()));

    CmRef<PAudioStretchCommand> stretch(new PAudioStretchCommand(event, node(), 2.0));
    CmRef<PAudioStretchCommand> stretchSame(new PAudioStretchCommand(event, node(), 0.5));
    CmRef<PAudioStretchCommand> stretchOther(new PAudioStretchCommand(second, node(), 0.5));
    EXPECT_TRUE(stretch->uniteWith(stretchSame.get()));
    EXPECT_FALSE(stretch->uniteWith(stretchOther.get()));
}

TEST_F(ClipCommandTest, CommandsThatNeverUniteRefuseEvenOnTheSameClip) {
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"rename", [&] { return new MAudioClipRenameCommand(clip.get(), "a"); }},
        {"description", [&] { return new MAEDescriptionCommand(event, node(), "a"); }},
        {"slices", [&] { return new PAudioSliceCommand(clip.get(), nullptr); }},
        {"insert", [&] { return new PWarpInsertTabCommand(clip.get(), nullptr); }},
        {"remove", [&] { return new PWarpRemoveTabCommand(clip.get(), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> a(c.make());
        CmRef<MCommand> b(c.make());
        EXPECT_FALSE(a->uniteWith(b.get()));
    }
}

// ---------------------------------------------------------------- warp tabs

TEST_F(ClipCommandTest, AnUndoneTabInsertReleasesItsTabOnceWhenDestroyed) {
    for (const bool undone : {true, false}) {
        SCOPED_TRACE(undone);
        PAudioWarpScale* scale = giveScale({{0, 0}, {44100, 1920}});
        int destroyed = 0;
        auto* tab = new ClipCmdCountedTab(22050, 960, &destroyed);
        CmRef<PWarpInsertTabCommand> command(new PWarpInsertTabCommand(clip.get(), tab));
        EXPECT_TRUE(command->ownsTab());
        command->execute();
        command->setState(MCommand::kStatePerformed);
        EXPECT_EQ(scale->indexOfTab(tab), 1);
        EXPECT_FALSE(command->ownsTab());
        if (undone) {
            command->undo();
            command->setState(MCommand::kStateUndone);
            EXPECT_EQ(scale->indexOfTab(tab), -1);
            EXPECT_EQ(scale->getTabCount(), 2);
            EXPECT_TRUE(command->ownsTab());
            EXPECT_EQ(destroyed, 0);
        }
        command.reset();
        EXPECT_EQ(destroyed, undone ? 1 : 0);
        clip->setWarpScale(nullptr);  // the scale goes with its tabs
        EXPECT_EQ(destroyed, 1);
    }
}

TEST_F(ClipCommandTest, UndoOfAnInsertIntoAReplacedScaleLeavesTheTabToThatScale) {
    int destroyed = 0;
    CmRef<PAudioWarpScale> old = CmRef<PAudioWarpScale>::share(giveScale({{0, 0}, {44100, 1920}}));
    auto* tab = new ClipCmdCountedTab(22050, 960, &destroyed);
    CmRef<PWarpInsertTabCommand> command(new PWarpInsertTabCommand(clip.get(), tab));
    command->execute();
    ASSERT_EQ(old->indexOfTab(tab), 1);
    giveScale({{0, 0}});  // another scale took the old one's place
    command->undo();
    EXPECT_FALSE(command->ownsTab());
    EXPECT_EQ(old->indexOfTab(tab), 1);
    command.reset();
    EXPECT_EQ(destroyed, 0);
    old.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ClipCommandTest, ARedoneTabRemovalReleasesItsTabOnceWhenDestroyed) {
    for (const bool redone : {true, false}) {
        SCOPED_TRACE(redone);
        int destroyed = 0;
        PAudioWarpScale* scale = giveScale({{0, 0}, {44100, 1920}});
        auto* tab = new ClipCmdCountedTab(22050, 960, &destroyed);
        ASSERT_TRUE(scale->addTab(tab));
        CmRef<PWarpRemoveTabCommand> command(new PWarpRemoveTabCommand(clip.get(), tab));
        EXPECT_FALSE(command->ownsTab());
        command->execute();
        EXPECT_EQ(scale->indexOfTab(tab), -1);
        EXPECT_TRUE(command->ownsTab());
        command->undo();
        EXPECT_EQ(scale->indexOfTab(tab), 1);
        EXPECT_FALSE(command->ownsTab());
        if (redone) {
            command->redo();
            EXPECT_EQ(scale->indexOfTab(tab), -1);
            EXPECT_EQ(destroyed, 0);
        }
        command.reset();
        EXPECT_EQ(destroyed, redone ? 1 : 0);
        clip->setWarpScale(nullptr);
        EXPECT_EQ(destroyed, 1);
    }
}

TEST_F(ClipCommandTest, TabCommandsWithoutAWarpScaleDoNothingAndKeepTheirTab) {
    clip->setWarpScale(nullptr);
    int destroyed = 0;
    {
        CmRef<PWarpInsertTabCommand> insert(
            new PWarpInsertTabCommand(clip.get(), new ClipCmdCountedTab(1, 1, &destroyed)));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { insert->execute(); });
        EXPECT_EQ(told, 0u);
        EXPECT_FALSE(insert->isUndoable());
        // Recorded as performed all the same: the tab still is the command's.
        insert->setState(MCommand::kStatePerformed);
        EXPECT_TRUE(insert->ownsTab());
    }
    EXPECT_EQ(destroyed, 1);

    PWarpTab loose(5, 5);
    CmRef<PWarpRemoveTabCommand> remove(new PWarpRemoveTabCommand(clip.get(), &loose));
    remove->execute();
    EXPECT_FALSE(remove->isUndoable());
    EXPECT_FALSE(remove->ownsTab());
    CmRef<PWarpMoveTabCommand> move(new PWarpMoveTabCommand(clip.get(), &loose, 7, 7));
    move->execute();
    EXPECT_FALSE(move->isUndoable());
    EXPECT_EQ(loose.getPosition(), 5.0);
}

TEST_F(ClipCommandTest, ATabMoveWithANegativeKeptValueChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[] = {{-1.0, 500.0}, {10000.0, -0.5}, {-3.0, -3.0}, {nan, 10.0}};
    for (const auto& [position, warped] : cases) {
        SCOPED_TRACE(testing::Message() << position << ", " << warped);
        PAudioWarpScale* scale = giveScale({{0, 0}, {20000, 960}, {44100, 1920}});
        PWarpTab* tab = scale->getTab(1);
        const std::vector<double> before = clipCmdTabs(*scale);
        CmRef<PWarpMoveTabCommand> command(new PWarpMoveTabCommand(clip.get(), tab, position, warped));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(told, 0u);
        EXPECT_EQ(clipCmdTabs(*scale), before);
    }
}

TEST_F(ClipCommandTest, ATabMoveStaysBetweenItsNeighboursAndUndoRestoresIt) {
    struct Case {
        double position;
        double warped;
        double wantedPosition;
        double wantedWarped;
    };
    // Neighbours of the moved tab: (0, 0) and (44100, 1920).
    const Case cases[] = {
        {30000, 1200, 30000, 1200},  // inside
        {50000, 1000, 44100, 1000},  // past the next position
        {10000, 2500, 10000, 1920},  // past the next warped position
        {0, 0, 0, 0},                // onto the previous tab
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << ", " << c.warped);
        PAudioWarpScale* scale = giveScale({{0, 0}, {20000, 960}, {44100, 1920}});
        PWarpTab* tab = scale->getTab(1);
        CmRef<PWarpMoveTabCommand> command(new PWarpMoveTabCommand(clip.get(), tab, c.position, c.warped));
        const std::uint32_t told = clipCmdToldBits(*clip, [&] { command->execute(); });
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(told & PClipPropertyCommand::kChangeWarpScale, PClipPropertyCommand::kChangeWarpScale);
        EXPECT_EQ(tab->getPosition(), c.wantedPosition);
        EXPECT_EQ(tab->getWarped(), c.wantedWarped);
        EXPECT_EQ(scale->indexOfTab(tab), 1);
        EXPECT_TRUE(clipCmdOrdered(*scale));
        // A new tab between the first and the moved one still finds its sorted place.
        auto* added = new PWarpTab(tab->getPosition() / 2, tab->getWarped() / 2);
        ASSERT_TRUE(scale->addTab(added));
        EXPECT_GE(scale->indexOfTab(added), 1);
        EXPECT_LE(scale->indexOfTab(added), 2);
        EXPECT_TRUE(clipCmdOrdered(*scale));
        ASSERT_TRUE(scale->removeTab(added));
        command->undo();
        EXPECT_EQ(tab->getPosition(), 20000.0);
        EXPECT_EQ(tab->getWarped(), 960.0);
    }
}

TEST_F(ClipCommandTest, TabMovesUniteOnlyForTheSameTab) {
    PAudioWarpScale* scale = giveScale({{0, 0}, {20000, 960}, {44100, 1920}});
    CmRef<PWarpMoveTabCommand> first(new PWarpMoveTabCommand(clip.get(), scale->getTab(1), 21000, 970));
    CmRef<PWarpMoveTabCommand> same(new PWarpMoveTabCommand(clip.get(), scale->getTab(1), 22000, 980));
    CmRef<PWarpMoveTabCommand> otherTab(new PWarpMoveTabCommand(clip.get(), scale->getTab(2), 43000, 1900));
    CmRef<PWarpMoveTabCommand> otherClip(new PWarpMoveTabCommand(other.get(), scale->getTab(1), 22000, 980));
    EXPECT_TRUE(first->uniteWith(same.get()));
    EXPECT_FALSE(first->uniteWith(otherTab.get()));
    EXPECT_FALSE(first->uniteWith(otherClip.get()));
}
