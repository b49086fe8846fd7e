// The replace command on clips over real Wave files: what execute and undo do to the
// audio (read back through the clip's cluster and, for the original, through libsndfile),
// what they report to the clip, its stored forms and its answers to the edit history.

#include "vizo/source/audio/paudioreplacecommand.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/noticecountinghub.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/project/mcommand.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {


// libsndfile: the reference reader for what lies in a Wave file.
std::vector<std::int16_t> parepSndfileSamples(const std::string& diskPath) {
    std::vector<std::int16_t> samples;
    SF_INFO info{};
    SNDFILE* file = sf_open(diskPath.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << "libsndfile cannot open " << diskPath;
    if (!file) return samples;
    EXPECT_EQ(info.channels, 1);
    samples.resize(static_cast<std::size_t>(info.frames));
    const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
    samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)));
    sf_close(file);
    return samples;
}

// Every frame of a 16-bit mono stream, read through its own access stream.
std::vector<std::int16_t> parepSamplesOf(AudioStream* stream) {
    std::vector<std::int16_t> samples;
    if (!stream) return samples;
    const int64 frames = stream->getFrameCount();
    if (frames <= 0) return samples;
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    EXPECT_NE(access, nullptr);
    if (!access) return samples;
    samples.resize(static_cast<std::size_t>(frames));
    access->seek(0);
    const int32 got = access->read(static_cast<int32>(frames), samples.data());
    samples.resize(static_cast<std::size_t>(std::max(got, 0)));
    access->close();
    access->release();
    return samples;
}

class PAudioReplaceCommandTest : public ::testing::Test {
protected:
    static constexpr int32 kClipFrames = 1000;
    static constexpr int32 kFirstSample = 100;
    static constexpr int32 kStreamFrames = 400;
    static constexpr int32 kStreamFirst = 20000;

    void SetUp() override {
        files.write16("original.wav", kClipFrames, kFirstSample);
        files.write16("insert.wav", kStreamFrames, kStreamFirst);
        CmRef<FNPath> path = files.pathOf("original.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_NE(clip->getCluster(), nullptr);
        ASSERT_EQ(clip->getLengthFrames(), kClipFrames);
        original = parepSndfileSamples(files.disk("original.wav"));
        ASSERT_EQ(original.size(), static_cast<std::size_t>(kClipFrames));
    }

    // A new reference to a stream over insert.wav.
    AudioStream* insertStream() {
        CmRef<AudioFile> file = files.open("insert.wav");
        return new AudioCluster(file.get());
    }

    std::vector<std::int16_t> clipSamples() { return parepSamplesOf(clip->getCluster()); }

    void clearReports() {
        clip->clearChangeFlags(0xFFFFFFFFu);
        clip->resetExtent();
        hub.reset();
    }

    AclusTest::WaveFolder files;
    NoticeCountingHub hub;
    CmRef<PAudioClip> clip;
    std::vector<std::int16_t> original;
};

// One replace: the range, the new frames and whether they come from insert.wav.
struct ParepCase {
    const char* label;
    int32 start;
    int32 frames;
    int32 inserted;
    bool stream;
};

const ParepCase kParepCases[] = {
    {"silence inserted into an empty range", 300, 0, 250, false},
    {"range deleted", 200, 150, 0, false},
    {"range replaced by fewer frames", 10, 300, 120, true},
    {"range replaced by more frames", 600, 40, 400, true},
    {"range replaced by as many frames", 0, 64, 64, true},
    {"range replaced by silence", 900, 100, 30, false},
};

TEST_F(PAudioReplaceCommandTest, ExecuteReplacesTheRangeAndUndoRestoresTheFile) {
    const std::vector<std::int16_t> streamed = parepSndfileSamples(files.disk("insert.wav"));
    ASSERT_EQ(streamed.size(), static_cast<std::size_t>(kStreamFrames));
    for (const ParepCase& c : kParepCases) {
        SCOPED_TRACE(c.label);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(
            clip.get(), c.start, c.frames, c.inserted, c.stream ? insertStream() : nullptr));

        // What the clip must hold afterwards, built from the two files as libsndfile reads them.
        std::vector<std::int16_t> expected(original.begin(), original.begin() + c.start);
        for (int32 i = 0; i < c.inserted; ++i)
            expected.push_back(c.stream ? streamed[static_cast<std::size_t>(i)] : std::int16_t{0});
        expected.insert(expected.end(), original.begin() + c.start + c.frames, original.end());

        clearReports();
        command->executeWithoutUndo();
        EXPECT_TRUE(command->hasOption(MCommand::kUndoable));
        EXPECT_FALSE(command->hasOption(MCommand::kAbortMacro));
        EXPECT_EQ(clip->getLengthFrames(), kClipFrames - c.frames + c.inserted);
        EXPECT_EQ(clipSamples(), expected);
        EXPECT_EQ(command->getInsertedFrames(), c.inserted - c.frames);
        // Equal counts change a range; anything else shifts the rest of the clip.
        EXPECT_EQ((clip->getChangeFlags() & PAudioClip::kChangeAudioReplaced) != 0, c.frames != c.inserted);
        EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeAudioRange, 0u);
        EXPECT_FALSE(clip->isBusy());

        clearReports();
        command->undoWithoutHistory();
        EXPECT_FALSE(command->hasOption(MCommand::kAbortMacro));
        EXPECT_EQ(clipSamples(), original);
        EXPECT_EQ(command->getInsertedFrames(), c.frames - c.inserted);
        EXPECT_EQ(clip->getEditHistory().getCount(), 0);
        EXPECT_FALSE(clip->isBusy());

        // Redo runs execute again, from the kept undo data.
        command->redo();
        EXPECT_EQ(clipSamples(), expected);
        command->undoWithoutHistory();
        EXPECT_EQ(clipSamples(), original);
    }
}

TEST_F(PAudioReplaceCommandTest, InsertedSilenceMakesTheClipLongerByItsCount) {
    for (int32 count : {1, 37, 5000}) {
        SCOPED_TRACE(count);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 500, 0, count, nullptr));
        command->executeWithoutUndo();
        const std::vector<std::int16_t> now = clipSamples();
        ASSERT_EQ(now.size(), static_cast<std::size_t>(kClipFrames + count));
        EXPECT_TRUE(std::all_of(now.begin() + 500, now.begin() + 500 + count,
                                [](std::int16_t s) { return s == 0; }));
        EXPECT_TRUE(std::equal(original.begin() + 500, original.end(), now.begin() + 500 + count));
        command->undoWithoutHistory();
        EXPECT_EQ(clipSamples(), original);
    }
}

TEST_F(PAudioReplaceCommandTest, UndoReportsTheOldRangeAfterALongerExecute) {
    struct Row {
        int32 start;
        int32 frames;
        int32 inserted;
    };
    for (const Row& row : {Row{100, 10, 100}, Row{0, 300, 5}, Row{250, 0, 40}, Row{700, 50, 50}}) {
        SCOPED_TRACE(row.start);
        CmRef<PAudioReplaceCommand> command(
            new PAudioReplaceCommand(clip.get(), row.start, row.frames, row.inserted, nullptr));
        clearReports();
        command->executeWithoutUndo();
        double from = 0.0;
        double to = 0.0;
        ASSERT_TRUE(clip->getExtent(from, to));
        EXPECT_EQ(from, row.start);
        // The new extent of the range: its start plus the frames now in it.
        EXPECT_EQ(to, row.start + row.inserted);
        EXPECT_NE(clip->getChangeFlags() & MDataNode::kChangeContent, 0u);

        clearReports();
        command->undoWithoutHistory();
        ASSERT_TRUE(clip->getExtent(from, to));
        EXPECT_EQ(from, row.start);
        EXPECT_EQ(to, row.start + row.frames);
    }
}

TEST_F(PAudioReplaceCommandTest, UndoWithoutUsableUndoDataTakesTheFirstFile) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 300, 200, 10, insertStream()));
    command->executeWithoutUndo();
    // The kept audio is gone (as when its files were removed): the first file is read
    // at the same frame positions instead.
    command->releaseUndoData();
    command->setState(MCommand::kStatePerformed);
    EXPECT_EQ(command->getUndoCluster(), nullptr);
    command->undoWithoutHistory();
    EXPECT_FALSE(command->hasOption(MCommand::kAbortMacro));
    EXPECT_EQ(clipSamples(), original);
}

TEST_F(PAudioReplaceCommandTest, StepsThatCannotRunFailWithoutChangingTheClip) {
    struct Row {
        const char* label;
        int32 start;
        int32 frames;
        int32 inserted;
        bool stream;
    };
    const Row rows[] = {
        {"range past the end", 900, 200, 0, false},
        {"start past the end", kClipFrames + 1, 0, 10, false},
        {"negative start", -1, 10, 10, false},
        {"stream shorter than the frames to insert", 0, 10, kStreamFrames + 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(
            clip.get(), row.start, row.frames, row.inserted, row.stream ? insertStream() : nullptr));
        command->executeWithoutUndo();
        EXPECT_FALSE(command->hasOption(MCommand::kUndoable));
        EXPECT_TRUE(command->hasOption(MCommand::kAbortMacro));
        EXPECT_EQ(clipSamples(), original);
        EXPECT_EQ(clip->getEditHistory().getCount(), 0);
        EXPECT_FALSE(clip->isBusy());
    }
    // Without a clip there is nothing to change.
    CmRef<PAudioReplaceCommand> orphan(new PAudioReplaceCommand(nullptr, 0, 10, 0, nullptr));
    orphan->executeWithoutUndo();
    EXPECT_TRUE(orphan->hasOption(MCommand::kAbortMacro));
}

TEST_F(PAudioReplaceCommandTest, UndoThatCannotRestoreKeepsTheAudioAndTheEntry) {
    // Silence appended past the file's end, then a deletion inside that silence whose
    // undo data is released: the fallback, the first file at the same frames, holds
    // nothing there, so the undo must not take anything out.
    CmRef<PAudioReplaceCommand> append(new PAudioReplaceCommand(clip.get(), kClipFrames, 0, 500, nullptr));
    append->executeWithoutUndo();
    CmRef<PAudioReplaceCommand> cut(new PAudioReplaceCommand(clip.get(), kClipFrames + 200, 100, 0, nullptr));
    cut->executeWithoutUndo();
    ASSERT_FALSE(cut->hasOption(MCommand::kAbortMacro));
    ASSERT_EQ(clip->getEditHistory().getCount(), 2);
    const std::vector<std::int16_t> executed = clipSamples();
    ASSERT_EQ(executed.size(), static_cast<std::size_t>(kClipFrames + 400));

    cut->releaseUndoData();
    EXPECT_FALSE(cut->isUndoable());
    clearReports();
    cut->setState(MCommand::kStatePerformed);
    cut->undo();
    EXPECT_TRUE(cut->hasOption(MCommand::kAbortMacro));
    EXPECT_FALSE(cut->hasOption(MCommand::kUndoable));
    EXPECT_EQ(clipSamples(), executed);
    EXPECT_EQ(clip->getEditHistory().getCount(), 2);
    EXPECT_NE(clip->findHistoryEntry(cut.get()), nullptr);
    EXPECT_EQ(cut->getInsertedFrames(), -100);
    EXPECT_EQ(hub.notices(), 0);
    EXPECT_FALSE(clip->isBusy());

    // The other entry, whose undo data is intact, still goes back.
    append->undoWithoutHistory();
    EXPECT_FALSE(append->hasOption(MCommand::kAbortMacro));
    EXPECT_EQ(clip->getEditHistory().getCount(), 1);
}

TEST_F(PAudioReplaceCommandTest, DeactivatedCommandChangesNothing) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 10, 20, 0, nullptr));
    command->setDeactivated(true);
    clearReports();
    command->executeWithoutUndo();
    EXPECT_EQ(clipSamples(), original);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    EXPECT_EQ(clip->getChangeFlags(), 0u);
    EXPECT_EQ(hub.notices(), 0);
    command->undoWithoutHistory();
    EXPECT_EQ(clipSamples(), original);
    EXPECT_EQ(command->getInsertedFrames(), 0);
}

TEST_F(PAudioReplaceCommandTest, InsertedCountsSurviveBothStoredForms) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
        bool undone;
    };
    const Row rows[] = {
        {"deletion executed", 120, 0, false},
        {"deletion undone", 120, 0, true},
        {"insertion executed", 0, 77, false},
        {"insertion undone", 0, 77, true},
        {"longer replace undone", 5, 300, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<PAudioReplaceCommand> command(
            new PAudioReplaceCommand(clip.get(), 40, row.frames, row.inserted, insertStream()));
        command->setName("Cut");
        command->setFlags(PAudioCommand::kFlagOverwrite);
        command->executeWithoutUndo();
        if (row.undone) command->undoWithoutHistory();
        const int32 expectedInserted = row.undone ? row.frames - row.inserted : row.inserted - row.frames;
        ASSERT_EQ(command->getInsertedFrames(), expectedInserted);

        auto check = [&](PAudioReplaceCommand& read) {
            EXPECT_EQ(read.getStartFrame(), 40);
            EXPECT_EQ(read.getFrames(), row.frames);
            EXPECT_EQ(read.getFramesInserted(), row.inserted);
            EXPECT_EQ(read.getInsertedFrames(), expectedInserted);
            EXPECT_EQ(read.getFlags(), PAudioCommand::kFlagOverwrite);
            EXPECT_STREQ(read.getName().getText(), "Cut");
            ASSERT_EQ(read.getUndoCluster() != nullptr, row.frames > 0);
            if (row.frames > 0) {
                EXPECT_TRUE(read.getUndoCluster()->isEqual(command->getUndoCluster()));
            }
            ASSERT_NE(read.getInsertedStream(), nullptr);
            EXPECT_EQ(parepSamplesOf(read.getInsertedStream()), parepSamplesOf(command->getInsertedStream()));
        };

        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(command->storeAttributes(*node));
        CmRef<PAudioReplaceCommand> fromTree(new PAudioReplaceCommand);
        ASSERT_TRUE(fromTree->restoreAttributes(*node));
        check(*fromTree);
        EXPECT_EQ(fromTree->getClip(), clip.get());

        for (Krelthorn::int16 order : {0, 1}) {
            SCOPED_TRACE(order);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(command.get(), order, "PAudioReplaceCommand");
            ASSERT_TRUE(read);
            check(*static_cast<PAudioReplaceCommand*>(read.get()));
        }
    }
}

TEST_F(PAudioReplaceCommandTest, OlderArchivesSwapTheCountsAndCarryNoFlags) {
    struct Row {
        std::int32_t commandVersion;
        std::int32_t replaceVersion;
        bool flagsStored;
        bool swapped;
    };
    const Row rows[] = {
        {0, 0, false, true},
        {1, 0, true, true},
        {1, 1, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.commandVersion * 10 + row.replaceVersion);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(nullptr));  // clip
            ASSERT_TRUE(writer.writeObject(nullptr));  // undo cluster
            ASSERT_TRUE(stream->writeInt32(12));       // start frame
            ASSERT_TRUE(stream->writeInt32(34));       // frames (inserted in version 0)
            ASSERT_TRUE(stream->writeInt32(-22));      // inserted frames
            if (row.flagsStored) {
                ASSERT_TRUE(stream->writeInt16(PAudioCommand::kFlagDeactivated));
            }
            ASSERT_TRUE(writer.writeObject(nullptr));  // inserted stream
            ASSERT_TRUE(stream->writeInt32(56));       // frames inserted (frames in version 0)
            ASSERT_TRUE(stream->writeString("Old"));
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"PAudioCommand", row.commandVersion},
                                                  {"PAudioReplaceCommand", row.replaceVersion}});
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand);
        ASSERT_TRUE(command->readBinary(reader));
        EXPECT_EQ(command->getStartFrame(), 12);
        EXPECT_EQ(command->getFrames(), row.swapped ? 56 : 34);
        EXPECT_EQ(command->getFramesInserted(), row.swapped ? 34 : 56);
        EXPECT_EQ(command->getInsertedFrames(), -22);
        EXPECT_EQ(command->getFlags(), row.flagsStored ? PAudioCommand::kFlagDeactivated : 0);
        EXPECT_STREQ(command->getName().getText(), "Old");
    }
}

TEST_F(PAudioReplaceCommandTest, BrokenStoredFormsFailWithoutLeaks) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 5, 10, 20, insertStream()));
    command->setName("Broken");
    command->executeWithoutUndo();
    const std::vector<char> good = TestSupport::objectStoredBytes(command.get());
    auto readBack = [](const std::vector<char>& bytes, bool& ok) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(bytes.data(), static_cast<int32>(bytes.size()), nullptr);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PAudioReplaceCommand"));
        ok = read && reader.getError() == kArchiveOk;
    };
    bool ok = false;
    readBack(good, ok);
    ASSERT_TRUE(ok);
    for (std::size_t cut : {good.size() - 1, good.size() - 5, good.size() / 2, std::size_t{12}}) {
        SCOPED_TRACE(cut);
        readBack(std::vector<char>(good.begin(), good.begin() + static_cast<long>(cut)), ok);
        EXPECT_FALSE(ok);
    }
    // The name's stored length (the 4 bytes before "Broken") made huge, then negative.
    const std::string name = "Broken";
    const auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
    ASSERT_NE(at, good.end());
    const std::size_t lengthAt = static_cast<std::size_t>(at - good.begin()) - 4;
    for (unsigned char fill : {0x7F, 0xFF}) {
        std::vector<char> bytes = good;
        for (std::size_t i = 0; i < 4; ++i) bytes[lengthAt + i] = static_cast<char>(fill);
        readBack(bytes, ok);
        EXPECT_FALSE(ok);
    }
}

TEST_F(PAudioReplaceCommandTest, UndoableAndRedoableFollowWhatTheCommandHolds) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
        bool stream;
        bool streamGone;
        bool undoable;
        bool redoable;
    };
    const Row rows[] = {
        {"deletion", 50, 0, false, false, true, true},
        {"silence inserted", 0, 50, false, false, true, true},
        {"insertion from a stream", 0, 50, true, false, true, true},
        {"insertion from a stream that is gone", 0, 50, true, true, true, false},
        {"replace by a stream that is gone", 20, 50, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        AudioStream* stream = nullptr;
        if (row.stream) {
            files.write16("gone.wav", kStreamFrames, 7);
            CmRef<AudioFile> file = files.open("gone.wav");
            stream = new AudioCluster(file.get());
        }
        CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 0, row.frames, row.inserted, stream));
        command->executeWithoutUndo();
        ASSERT_FALSE(command->hasOption(MCommand::kAbortMacro));
        if (row.streamGone) std::remove(files.disk("gone.wav").c_str());
        EXPECT_EQ(command->isUndoable(), row.undoable);
        EXPECT_EQ(command->isRedoable(), row.redoable);
        command->undoWithoutHistory();
        EXPECT_EQ(clipSamples(), original);
    }
    // Without undo data only an empty range can be taken back.
    CmRef<PAudioReplaceCommand> bare(new PAudioReplaceCommand(clip.get(), 0, 10, 0, nullptr));
    EXPECT_FALSE(bare->isUndoable());
    CmRef<PAudioReplaceCommand> empty(new PAudioReplaceCommand(clip.get(), 0, 0, 10, nullptr));
    EXPECT_TRUE(empty->isUndoable());
}

TEST_F(PAudioReplaceCommandTest, CloneSharesWhatItHoldsAndUndoesLikeTheOriginal) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand(clip.get(), 100, 30, 60, insertStream()));
    command->setName("Paste");
    command->executeWithoutUndo();
    CmRef<PAudioReplaceCommand> copy(static_cast<PAudioReplaceCommand*>(command->clone()));
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->getState(), command->getState());
    EXPECT_EQ(copy->getOptions(), command->getOptions());
    EXPECT_EQ(copy->getClip(), clip.get());
    EXPECT_EQ(copy->getUndoCluster(), command->getUndoCluster());
    EXPECT_EQ(copy->getInsertedStream(), command->getInsertedStream());
    EXPECT_EQ(copy->getInsertedFrames(), 30);
    EXPECT_STREQ(copy->getName().getText(), "Paste");
    // The original goes for good; the copy keeps the shared objects alive.
    ASSERT_TRUE(clip->removeHistoryEntry(command.get()));
    command.reset();
    copy->undoWithoutHistory();
    EXPECT_EQ(clipSamples(), original);
}

}  // namespace
