// The audio command base on clips over real Wave files: how execute, undo and redo keep
// the clip's edit history and what they report, the undo record in both stored forms,
// the history entries, the clip's "Edit History" in both stored forms (also hostile
// ones) and the clip's replace-audio interface.

#include "vizo/source/audio/paudiocommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/noticecountinghub.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudioreplacecommand.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/pprojectedit.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {


// Sets the replaying flag for a scope and clears it again, also when a check fails.
class PacmdReplaying {
public:
    PacmdReplaying() { editHistoryReplaying = true; }
    ~PacmdReplaying() { editHistoryReplaying = false; }
    PacmdReplaying(const PacmdReplaying&) = delete;
    PacmdReplaying& operator=(const PacmdReplaying&) = delete;
};

std::vector<std::int16_t> pacmdSamplesOf(AudioStream* stream) {
    std::vector<std::int16_t> samples;
    if (!stream || stream->getFrameCount() <= 0) return samples;
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    EXPECT_NE(access, nullptr);
    if (!access) return samples;
    samples.resize(static_cast<std::size_t>(stream->getFrameCount()));
    access->seek(0);
    const int32 got = access->read(static_cast<int32>(samples.size()), samples.data());
    samples.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    access->close();
    access->release();
    return samples;
}

PAudioCommand* pacmdCommandAt(const PAudioClip& clip, int32 index) {
    CmObject* element = clip.getEditHistory().at(index);
    if (!element || !element->isA("PAudioEditData")) return nullptr;
    return static_cast<PAudioEditData*>(element)->getCommand();
}

class PAudioCommandTest : public ::testing::Test {
protected:
    static constexpr int32 kClipFrames = 2000;

    void SetUp() override {
        files.write16("clip.wav", kClipFrames, 1);
        files.write16("other.wav", 300, -500);
        clip = clipOver("clip.wav");
        original = pacmdSamplesOf(clip->getCluster());
        ASSERT_EQ(original.size(), static_cast<std::size_t>(kClipFrames));
    }

    CmRef<PAudioClip> clipOver(const char* name) {
        CmRef<FNPath> path = files.pathOf(name);
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }

    AudioStream* otherStream() {
        CmRef<AudioFile> file = files.open("other.wav");
        return new AudioCluster(file.get());
    }

    void clearReports(PAudioClip& target) {
        target.clearChangeFlags(0xFFFFFFFFu);
        target.resetExtent();
        hub.reset();
    }

    // A clip with three executed entries: a replace by a stream, a deletion and an
    // insertion of silence, each named.
    void buildHistory(PAudioClip& target) {
        struct Step {
            int32 start, frames, inserted;
            bool stream;
            const char* name;
        };
        for (const Step& s : {Step{100, 50, 200, true, "Paste"}, Step{900, 300, 0, false, "Cut"},
                              Step{20, 0, 40, false, "Silence"}}) {
            CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(
                &target, s.start, s.frames, s.inserted, s.stream ? otherStream() : nullptr));
            command->setName(s.name);
            command->executeWithoutUndo();
            ASSERT_FALSE(command->hasOption(MCommand::kAbortMacro)) << s.name;
        }
    }

    // The history must hold the same commands as `reference`'s, handed to `target`, and
    // taking them back newest first must give the original audio.
    // `fresh`: read from stored bytes, so the commands are new objects (state 0); a tree
    // that was never written holds the very commands of the reference.
    void expectSameHistoryAndUndo(PAudioClip& target, PAudioClip& reference, bool fresh) {
        ASSERT_EQ(target.getEditHistory().getCount(), reference.getEditHistory().getCount());
        EXPECT_EQ(pacmdSamplesOf(target.getCluster()), pacmdSamplesOf(reference.getCluster()));
        for (int32 i = 0; i < target.getEditHistory().getCount(); ++i) {
            SCOPED_TRACE(i);
            auto* read = static_cast<PAudioReplaceCommand*>(pacmdCommandAt(target, i));
            auto* kept = static_cast<PAudioReplaceCommand*>(pacmdCommandAt(reference, i));
            ASSERT_NE(read, nullptr);
            ASSERT_TRUE(read->isA("PAudioReplaceCommand"));
            EXPECT_EQ(read->getClip(), &target);
            EXPECT_EQ(read == kept, !fresh);
            if (fresh) {
                EXPECT_EQ(read->getState(), MCommand::kStateNew);
            }
            EXPECT_STREQ(read->getName().getText(), kept->getName().getText());
            EXPECT_EQ(read->getStartFrame(), kept->getStartFrame());
            EXPECT_EQ(read->getFrames(), kept->getFrames());
            EXPECT_EQ(read->getInsertedFrames(), kept->getInsertedFrames());
            EXPECT_EQ(read->getFramesInserted(), kept->getFramesInserted());
            auto* readEntry = static_cast<PAudioEditData*>(target.getEditHistory().at(i));
            auto* keptEntry = static_cast<PAudioEditData*>(reference.getEditHistory().at(i));
            EXPECT_EQ(readEntry->getPosition(), keptEntry->getPosition());
        }
        while (target.getEditHistory().getCount() > 0) {
            PAudioCommand* newest = pacmdCommandAt(target, target.getEditHistory().getCount() - 1);
            ASSERT_NE(newest, nullptr);
            // Read back, the entry holds the only reference: the undo that removes the
            // entry must not pull the command away under itself. A failed undo would
            // keep the entry.
            if (fresh) {
                EXPECT_EQ(newest->getRefCount(), 1);
            }
            const int32 before = target.getEditHistory().getCount();
            newest->undoForHistory();
            ASSERT_EQ(target.getEditHistory().getCount(), before - 1);
        }
        EXPECT_EQ(pacmdSamplesOf(target.getCluster()), original);
    }

    AclusTest::WaveFolder files;
    NoticeCountingHub hub;
    CmRef<PAudioClip> clip;
    std::vector<std::int16_t> original;
};

// ---------------------------------------------------------------- history upkeep

TEST_F(PAudioCommandTest, ExecuteUndoRedoAddRemoveAndAddOneEntry) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
    };
    for (const Row& row : {Row{"same length", 100, 100}, Row{"longer", 10, 90}, Row{"deletion", 80, 0}}) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 300, row.frames, row.inserted, nullptr));
        const std::uint32_t lengthBit = row.frames != row.inserted ? PAudioClip::kChangeAudioReplaced : 0u;
        const std::uint32_t expectedBits =
            PAudioClip::kChangeHistoryCut | PAudioClip::kChangeAudioRange | lengthBit | MDataNode::kChangeContent;

        // The three steps as the action framework runs them.
        clearReports(*clip);
        command->executeWithoutUndo();
        ASSERT_EQ(clip->getEditHistory().getCount(), 1);
        EXPECT_EQ(clip->findHistoryEntry(command.get()), clip->getEditHistory().at(0));
        EXPECT_EQ(static_cast<PAudioEditData*>(clip->getEditHistory().at(0))->getPosition(), 300);
        EXPECT_EQ(clip->getChangeFlags(), expectedBits);
        EXPECT_EQ(hub.notices(), 1);

        clearReports(*clip);
        command->undoWithoutHistory();
        EXPECT_EQ(clip->getEditHistory().getCount(), 0);
        EXPECT_EQ(clip->findHistoryEntry(command.get()), nullptr);
        EXPECT_EQ(clip->getChangeFlags(), expectedBits);
        EXPECT_EQ(hub.notices(), 1);

        clearReports(*clip);
        command->redo();
        EXPECT_EQ(clip->getEditHistory().getCount(), 1);
        EXPECT_NE(clip->findHistoryEntry(command.get()), nullptr);
        EXPECT_EQ(hub.notices(), 1);

        command->undoWithoutHistory();
        EXPECT_EQ(clip->getEditHistory().getCount(), 0);
        EXPECT_EQ(pacmdSamplesOf(clip->getCluster()), original);
    }
}

TEST_F(PAudioCommandTest, ReplayingLeavesTheHistoryAndTheDependentsAlone) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
    };
    CmRef<PAudioReplaceCommand> before(new PAudioReplaceCommand(clip.get(), 10, 5, 5, nullptr));
    before->executeWithoutUndo();
    ASSERT_EQ(clip->getEditHistory().getCount(), 1);
    for (const Row& row : {Row{"same length", 40, 40}, Row{"insertion", 0, 25}, Row{"deletion", 30, 0}}) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 500, row.frames, row.inserted, nullptr));
        const std::uint32_t expectedBits = PAudioClip::kChangeAudioRange |
                                           (row.frames != row.inserted ? PAudioClip::kChangeAudioReplaced : 0u);
        PacmdReplaying replaying;
        for (int step = 0; step < 2; ++step) {
            clearReports(*clip);
            if (step == 0)
                command->executeWithoutUndo();
            else
                command->undoWithoutHistory();
            EXPECT_EQ(clip->getEditHistory().getCount(), 1);
            EXPECT_EQ(clip->findHistoryEntry(command.get()), nullptr);
            EXPECT_EQ(hub.notices(), 0);
            EXPECT_EQ(clip->getChangeFlags() & ~MDataNode::kChangeContent, expectedBits);
            EXPECT_FALSE(clip->isBusy());
        }
        EXPECT_EQ(pacmdSamplesOf(clip->getCluster()).size(), original.size());
    }
}

TEST_F(PAudioCommandTest, UndoForHistoryLeavesTheCommandNewAndReady) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 0, 100, 0, nullptr));
    command->executeWithoutUndo();
    ASSERT_EQ(command->getState(), MCommand::kStatePerformed);
    command->undoForHistory();
    EXPECT_EQ(command->getState(), MCommand::kStateNew);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    EXPECT_EQ(pacmdSamplesOf(clip->getCluster()), original);
    // Executed again as a new command, it takes fresh undo data and a new entry.
    command->executeWithoutUndo();
    EXPECT_EQ(clip->getEditHistory().getCount(), 1);
    command->undoForHistory();
    EXPECT_EQ(pacmdSamplesOf(clip->getCluster()), original);
}

TEST_F(PAudioCommandTest, ReleaseUndoDataAndAffectedObjects) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 0, 100, 0, nullptr));
    command->executeWithoutUndo();
    ASSERT_NE(command->getUndoCluster(), nullptr);
    command->releaseUndoData();
    EXPECT_EQ(command->getState(), MCommand::kStateNew);
    EXPECT_EQ(command->getUndoCluster(), nullptr);

    CmLinkedList nodes;
    CmLinkedList events;
    command->collectAffected(&nodes, &events);
    ASSERT_EQ(nodes.getCount(), 1);
    EXPECT_EQ(nodes.at(0), clip.get());
    EXPECT_EQ(events.getCount(), 0);
    command->collectAffected(nullptr, nullptr);
}

// ---------------------------------------------------------------- history entries

TEST_F(PAudioCommandTest, EntryMatchesItselfOrItsCommandAndHoldsAReference) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 7, 3, 0, nullptr));
    CmRef<PAudioReplaceCommand> other(new PAudioReplaceCommand(clip.get(), 7, 3, 0, nullptr));
    CmRef<PAudioEditData> entry(new PAudioEditData(command.get(), 7));
    EXPECT_EQ(command->getRefCount(), 2);
    EXPECT_TRUE(entry->isEqual(entry.get()));
    EXPECT_TRUE(entry->isEqual(command.get()));
    EXPECT_FALSE(entry->isEqual(other.get()));
    EXPECT_FALSE(entry->isEqual(nullptr));
    {
        CmRef<PAudioEditData> copy(static_cast<PAudioEditData*>(entry->clone()));
        EXPECT_EQ(copy->getCommand(), command.get());
        EXPECT_EQ(copy->getPosition(), 7);
        EXPECT_EQ(command->getRefCount(), 3);
    }
    EXPECT_EQ(command->getRefCount(), 2);
    entry.reset();
    EXPECT_EQ(command->getRefCount(), 1);

    Krelthorn::String name;
    command->setName("Named");
    PAudioEditData named(command.get(), 0);
    ASSERT_TRUE(named.getName(name));
    EXPECT_STREQ(name.getText(), "Named");
    PAudioEditData empty;
    EXPECT_FALSE(empty.getName(name));
    EXPECT_EQ(empty.span(false), 0);
}

TEST_F(PAudioCommandTest, SpanOfAReplaceIsItsFramesOrItsNegativeInsertedFrames) {
    struct Row {
        int32 frames;
        int32 inserted;  // the command's inserted frames as an execute or undo left them
    };
    for (const Row& row : {Row{100, 0}, Row{100, 50}, Row{100, -60}, Row{0, 40}, Row{0, -40}}) {
        SCOPED_TRACE(row.frames * 1000 + row.inserted);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 0, row.frames, 0, nullptr));
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(node->setInt(PAudioCommand::kKeyInsertedFrames, row.inserted));
        ASSERT_TRUE(command->restoreAttributes(*node));
        ASSERT_EQ(command->getInsertedFrames(), row.inserted);
        PAudioEditData entry(command.get(), 0);
        const int64 expected = row.inserted < 0 ? row.inserted : row.frames;
        EXPECT_EQ(entry.span(false), expected);
        EXPECT_EQ(entry.span(true), expected < 0 ? 0 : expected);
    }
}

TEST_F(PAudioCommandTest, PositionsMoveByEachLaterLengthChangeInFront) {
    // (start, frames, frames inserted, overwrite) of each entry, oldest first; the
    // expected positions follow from applying every later length change in front.
    struct Entry {
        int32 start, frames, framesInserted;
        bool overwrite;
    };
    struct Row {
        const char* label;
        std::vector<Entry> entries;
        std::vector<int64> positions;
    };
    const Row rows[] = {
        {"insertion in front moves an earlier entry", {{1500, 10, 10, false}, {100, 0, 200, false}}, {1700, 100}},
        {"deletion in front moves it back", {{1500, 10, 10, false}, {100, 300, 0, false}}, {1200, 100}},
        {"change behind leaves it", {{100, 10, 10, false}, {1500, 0, 200, false}}, {100, 1500}},
        {"overwrite keeps the length", {{1500, 10, 10, false}, {100, 0, 200, true}}, {1500, 100}},
        {"each later change counts",
         {{1500, 10, 10, false}, {1000, 0, 100, false}, {50, 20, 0, false}},
         {1580, 980, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioClip> target = clipOver("clip.wav");
        for (const Entry& e : row.entries) {
            CmRef<PAudioReplaceCommand> command(
                new PAudioReplaceCommand(target.get(), e.start, e.frames, e.framesInserted, nullptr));
            CmRef<FAttributes> node(new FAttributes);
            ASSERT_TRUE(node->setInt(PAudioCommand::kKeyInsertedFrames, e.framesInserted - e.frames));
            ASSERT_TRUE(node->setInt(PAudioCommand::kKeyFlags, e.overwrite ? PAudioCommand::kFlagOverwrite : 0));
            ASSERT_TRUE(command->restoreAttributes(*node));
            ASSERT_TRUE(target->appendHistoryEntry(command.get()));
        }
        target->recomputeHistoryPositions();
        ASSERT_EQ(target->getEditHistory().getCount(), static_cast<int32>(row.positions.size()));
        for (std::size_t i = 0; i < row.positions.size(); ++i)
            EXPECT_EQ(static_cast<PAudioEditData*>(target->getEditHistory().at(static_cast<int32>(i)))->getPosition(),
                      row.positions[i])
                << i;
    }
}

TEST_F(PAudioCommandTest, EntryStoredFormsKeepTheCommand) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 30, 20, 10, nullptr));
    command->setName("Entry");
    CmRef<PAudioEditData> entry(new PAudioEditData(command.get(), 30));

    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(entry->storeAttributes(*node));
    ASSERT_TRUE(node->hasAttribute(PAudioEditData::kKeyCommand));
    CmRef<PAudioEditData> fromTree(new PAudioEditData);
    ASSERT_TRUE(fromTree->restoreAttributes(*node));
    EXPECT_EQ(fromTree->getCommand(), command.get());

    for (Krelthorn::int16 order : {0, 1}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(entry.get(), order, "PAudioEditData");
        ASSERT_TRUE(read);
        PAudioCommand* readCommand = static_cast<PAudioEditData*>(read.get())->getCommand();
        ASSERT_NE(readCommand, nullptr);
        EXPECT_TRUE(readCommand->isA("PAudioReplaceCommand"));
        EXPECT_STREQ(readCommand->getName().getText(), "Entry");
        EXPECT_EQ(readCommand->getFrames(), 20);
    }
}

// ---------------------------------------------------------------- undo record

TEST_F(PAudioCommandTest, UndoRecordKeysAndMissingKeys) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 11, 22, 0, nullptr));
    command->executeWithoutUndo();
    command->setFlags(PAudioCommand::kFlagOverwrite | PAudioCommand::kFlagDeactivated);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(command->storeAttributes(*node));
    for (const char* key : {"Clip", "Undo", "Start Frame", "Frames", "Inserted Frames", "Flags"})
        EXPECT_TRUE(node->hasAttribute(key)) << key;
    EXPECT_EQ(node->intValue("Start Frame"), 11);
    EXPECT_EQ(node->intValue("Frames"), 22);
    EXPECT_EQ(node->intValue("Inserted Frames"), -22);
    EXPECT_EQ(node->intValue("Flags"), 3);

    // Without undo data there is no "Undo"; missing keys leave the members alone.
    CmRef<PAudioReplaceCommand> bare(new PAudioReplaceCommand(nullptr, 5, 6, 7, nullptr));
    CmRef<FAttributes> bareNode(new FAttributes);
    ASSERT_TRUE(bare->storeAttributes(*bareNode));
    EXPECT_FALSE(bareNode->hasAttribute("Undo"));
    EXPECT_FALSE(bareNode->hasAttribute("Clip"));
    CmRef<FAttributes> empty(new FAttributes);
    ASSERT_TRUE(empty->setInt("Frames", 99));
    ASSERT_TRUE(empty->setObject("Undo", new FNPath("x.wav", kPathFile), true));  // wrong class
    ASSERT_TRUE(bare->restoreAttributes(*empty));
    EXPECT_EQ(bare->getStartFrame(), 5);
    EXPECT_EQ(bare->getFrames(), 99);
    EXPECT_EQ(bare->getUndoCluster(), nullptr);
    EXPECT_EQ(bare->getClip(), nullptr);
}

// ---------------------------------------------------------------- the clip's stored history

TEST_F(PAudioCommandTest, ClipEditHistoryRoundTripsThroughTheAttributeTree) {
    buildHistory(*clip);
    ASSERT_EQ(clip->getEditHistory().getCount(), 3);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(clip->storeAttributes(*node));
    EXPECT_EQ(node->getQueueCount(PAudioClip::kEditHistoryMember), 3);

    CmRef<PAudioClip> again(new PAudioClip);
    ASSERT_TRUE(again->restoreAttributes(*node));
    expectSameHistoryAndUndo(*again, *clip, false);
}

TEST_F(PAudioCommandTest, ClipEditHistoryRoundTripsThroughXml) {
    buildHistory(*clip);
    std::string xml;
    {
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(clip->storeAttributes(*node));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        FAttributeXmlArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.write("Clip", *node));
        xml.assign(static_cast<const char*>(stream->getData()), static_cast<std::size_t>(stream->getSize()));
    }
    ASSERT_NE(xml.find("PAudioReplaceCommand"), std::string::npos);
    CmRef<PAudioClip> again(new PAudioClip);
    {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(xml.data(), static_cast<int32>(xml.size()), nullptr);
        stream->rewind();
        CmRef<FAttributes> read(new FAttributes);
        FAttributeXmlArchive reader(stream.get(), false);
        ASSERT_TRUE(reader.read("Clip", *read));
        ASSERT_TRUE(again->restoreAttributes(*read));
    }
    expectSameHistoryAndUndo(*again, *clip, true);
}

TEST_F(PAudioCommandTest, ClipEditHistoryRoundTripsThroughTheBinaryArchive) {
    buildHistory(*clip);
    for (Krelthorn::int16 order : {0, 1}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(clip.get(), order, "PAudioClip");
        ASSERT_TRUE(read);
        expectSameHistoryAndUndo(*static_cast<PAudioClip*>(read.get()), *clip, true);
    }
}

TEST_F(PAudioCommandTest, StoredCommandsOfAnotherClipAreHandedToTheReadingClip) {
    // A command whose "Clip" is some other clip, as a hostile or damaged file may hold:
    // once that other clip is gone with the tree or the archive, the command must not
    // point at it.
    CmRef<PAudioClip> stranger = clipOver("other.wav");
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(stranger.get(), 10, 5, 0, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(command.get()));

    CmRef<PAudioClip> fromTree(new PAudioClip);
    {
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(clip->storeAttributes(*node));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FAttributeXmlArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.write("Clip", *node));
        }
        stream->rewind();
        CmRef<FAttributes> read(new FAttributes);
        FAttributeXmlArchive reader(stream.get(), false);
        ASSERT_TRUE(reader.read("Clip", *read));
        ASSERT_TRUE(fromTree->restoreAttributes(*read));
    }
    ASSERT_EQ(fromTree->getEditHistory().getCount(), 1);
    EXPECT_EQ(pacmdCommandAt(*fromTree, 0)->getClip(), fromTree.get());

    CmRef<CmObject> fromArchive = TestSupport::objectRoundTrip(clip.get(), 0, "PAudioClip");
    ASSERT_TRUE(fromArchive);
    auto* read = static_cast<PAudioClip*>(fromArchive.get());
    ASSERT_EQ(read->getEditHistory().getCount(), 1);
    EXPECT_EQ(pacmdCommandAt(*read, 0)->getClip(), read);
}

TEST_F(PAudioCommandTest, BinaryHistoryWithoutACommandFirstIsEmptied) {
    struct Row {
        const char* label;
        bool firstEmpty;
        int32 expected;
    };
    for (const Row& row : {Row{"first entry without command", true, 0}, Row{"later entry without command", false, 1}}) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioClip> source = clipOver("clip.wav");
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(source.get(), 10, 5, 0, nullptr));
        // Entries go straight into the list the clip writes: one without a command.
        auto& list = const_cast<CmLinkedList&>(source->getEditHistory());
        if (row.firstEmpty) list.append(new PAudioEditData(nullptr, 0));
        list.append(new PAudioEditData(command.get(), 10));
        if (!row.firstEmpty) list.append(new PAudioEditData(nullptr, 0));
        CmRef<CmObject> read = TestSupport::objectRoundTrip(source.get(), 0, "PAudioClip");
        ASSERT_TRUE(read);
        auto* again = static_cast<PAudioClip*>(read.get());
        EXPECT_EQ(again->getEditHistory().getCount(), row.expected);
        if (row.expected > 0) {
            EXPECT_EQ(pacmdCommandAt(*again, 0)->getClip(), again);
        }
    }
}

// ---------------------------------------------------------------- replace audio

TEST_F(PAudioCommandTest, ReplaceAudioRefusesWrongArguments) {
    CmRef<PProjectEdit> direct(new PProjectEdit);
    ASSERT_EQ(direct->setEditMode(PProjectEdit::kDirect), Krelthorn::kResultOk);
    CmRef<PProjectEdit> edit(new PProjectEdit);
    CmRef<AudioStream> stream(otherStream());
    CmRef<FNPath> notAStream(new FNPath("x.wav", kPathFile));
    auto* streamFace = static_cast<CmObject*>(stream.get());
    auto* editFace = static_cast<CmObject*>(edit.get());
    struct Row {
        const char* label;
        int64 start, frames, inserted;
        Krelthorn::FUnknown* stream;
        Krelthorn::FUnknown* edit;
    };
    const Row rows[] = {
        {"no edit", 0, 10, 10, streamFace, nullptr},
        {"edit in direct mode", 0, 10, 10, streamFace, static_cast<CmObject*>(direct.get())},
        {"edit that is no project edit", 0, 10, 10, streamFace, static_cast<CmObject*>(notAStream.get())},
        {"no stream", 0, 10, 10, nullptr, editFace},
        {"stream that is no audio stream", 0, 10, 10, static_cast<CmObject*>(notAStream.get()), editFace},
        {"negative start", -1, 10, 10, streamFace, editFace},
        {"negative count", 0, -10, 10, streamFace, editFace},
        {"count beyond 32 bits", 0, int64{1} << 32, 10, streamFace, editFace},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(clip->replaceAudio(row.start, row.frames, row.inserted, row.stream, row.edit),
                  Krelthorn::kInvalidArgument);
        EXPECT_EQ(edit->getCommand(), nullptr);
        EXPECT_EQ(direct->getCommand(), nullptr);
    }
    EXPECT_EQ(pacmdSamplesOf(clip->getCluster()), original);
}

TEST_F(PAudioCommandTest, ReplaceAudioCollectsOrExecutesByTheEditsMode) {
    for (int32 mode : {PProjectEdit::kCollected, PProjectEdit::kExecuted}) {
        SCOPED_TRACE(mode);
        CmRef<PAudioClip> target = clipOver("clip.wav");
        CmRef<PProjectEdit> edit(new PProjectEdit);
        ASSERT_EQ(edit->setEditMode(mode), Krelthorn::kResultOk);
        CmRef<AudioStream> stream(otherStream());
        ASSERT_EQ(target->replaceAudio(100, 50, 120, static_cast<CmObject*>(stream.get()),
                                       static_cast<CmObject*>(edit.get())),
                  Krelthorn::kResultOk);
        MMacroCommand* macro = edit->getCommand();
        ASSERT_NE(macro, nullptr);
        ASSERT_EQ(macro->getCount(), 1);
        auto* command = static_cast<MCommand*>(macro->getCommands().at(0));
        ASSERT_TRUE(command->isA("PAudioReplaceCommand"));
        auto* replace = static_cast<PAudioReplaceCommand*>(command);
        EXPECT_EQ(replace->getClip(), target.get());
        EXPECT_EQ(replace->getStartFrame(), 100);
        EXPECT_EQ(replace->getFrames(), 50);
        EXPECT_EQ(replace->getFramesInserted(), 120);
        EXPECT_EQ(replace->getInsertedStream(), stream.get());
        if (mode == PProjectEdit::kCollected) {
            EXPECT_EQ(target->getLengthFrames(), kClipFrames);
            EXPECT_EQ(target->getEditHistory().getCount(), 0);
        } else {
            EXPECT_EQ(target->getLengthFrames(), kClipFrames + 70);
            EXPECT_EQ(target->getEditHistory().getCount(), 1);
            EXPECT_EQ(replace->getState(), MCommand::kStatePerformed);
        }
    }
}

}  // namespace
