// The offline-process command over a clip of a real Wave file: execute, undo and redo
// of processes that keep, lengthen or overwrite the range, the failure paths, the stored
// "Process" block in both forms and the older binary forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audio/paudioprocesscommand.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audioprocess/paudioprocess.h"
#include "vizo/source/media/ppool.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// Reads `count` 16-bit frames of the cluster from `from`.
std::vector<std::int16_t> papcRead(AudioCluster& cluster, int64 from, int32 count) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count), -7777);
    AudioAccessStream* access = cluster.openAccess(kAudioAccessForReading);
    EXPECT_NE(access, nullptr);
    if (!access) return {};
    access->seek(from);
    const int32 got = access->read(count, samples.data());
    access->close();
    access->release();
    samples.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return samples;
}

std::vector<std::int16_t> papcAll(PAudioClip& clip) {
    return papcRead(*clip.getCluster(), 0, static_cast<int32>(clip.getLengthFrames()));
}

// A process of the tests: adds a constant to every sample of the range and, depending on
// its mode, writes extra frames, overwrites what follows, moves its range, fails or
// reports a bogus output length. It writes its output into a new file of the folder.
class PapcTestProcess : public PAudioProcess {
    CM_DECLARE_CLASS(PapcTestProcess, PAudioProcess)
public:
    enum Mode : int32 { kAdd, kLonger, kOverwrite, kMoveRange, kFail, kNegativeOutput };

    PapcTestProcess() : PAudioProcess("Test Add") {}
    PapcTestProcess(const PapcTestProcess&) = default;

    bool run(FPath* folder) override {
        ++runs;
        PAudioClip* clip = getClip();
        AudioCluster* cluster = clip ? clip->getCluster() : nullptr;
        if (!cluster || mode == kFail) return false;
        if (mode == kNegativeOutput) {
            setOutputFrames(-3);
            return true;
        }
        std::vector<std::int16_t> out = papcRead(*cluster, getStartFrame(), getNumFrames());
        for (auto& sample : out) sample = static_cast<std::int16_t>(sample + add);
        if (mode == kLonger || mode == kOverwrite)
            for (int32 i = 0; i < extra; ++i) out.push_back(static_cast<std::int16_t>(5000 + i));
        const auto count = static_cast<int32>(out.size());

        CmRef<AudioCluster> version(cluster->createNewVersion(folder, false));
        if (!version) return false;
        AudioAccessStream* access = version->createAccess(kAudioAccessForReadWrite);
        if (!access) return false;
        const int32 written = access->write(count, out.data());
        access->close();
        access->release();
        version->fitFirstSegmentToFile();
        if (written != count) return false;

        bool ok = false;
        if (mode == kLonger) {
            ok = cluster->removeRange(getStartFrame(), getNumFrames()) &&
                 cluster->insert(getStartFrame(), count, version.get());
        } else if (mode == kOverwrite) {
            ok = cluster->replaceRange(getStartFrame(), count, version.get());
            setOverwrite(true);
        } else {
            ok = cluster->replaceRange(getStartFrame(), count, version.get());
        }
        setOutputFrames(count);
        if (mode == kMoveRange) setSource(clip, getStartFrame() + 1, getNumFrames());
        return ok;
    }

    bool readBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        return PAudioProcess::readBinary(archive) && stream->readInt32(mode) &&
               stream->readInt32(extra) && stream->readInt32(add);
    }
    bool writeBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        return PAudioProcess::writeBinary(archive) && stream->writeInt32(mode) &&
               stream->writeInt32(extra) && stream->writeInt32(add);
    }

    static int runs;
    int32 mode = kAdd;
    int32 extra = 0;
    int32 add = 1000;
};

int PapcTestProcess::runs = 0;
CM_DEFINE_CLASS(PapcTestProcess, PAudioProcess);

// The pool behind the clip: only its audio folder matters to the command.
class PapcPool : public PPool {
public:
    explicit PapcPool(const FNPath& folder) : audioFolder(new FNPath(folder)) {}
    FPath* getAudioFolder() override { return audioFolder.get(); }
    void assignClipVersion(PAudioClip*) override {}
    GTree* getTree() override { return nullptr; }
    GTreeEntry* findEntry(PMediaDescriptor*) override { return nullptr; }
    PMediaDescriptor* insertMedia(PMediaDescriptor*, GTreeEntry*) override { return nullptr; }
    bool renameMedia(PMediaDescriptor*, const char*, bool) override { return false; }
    bool isFileExclusive(PAudioClip*) override { return true; }

private:
    CmRef<FNPath> audioFolder;
};

class AudioProcessCommandTest : public testing::Test {
protected:
    void SetUp() override { load("take.wav"); }
    void TearDown() override { clip->setPool(nullptr); }

    // A fresh clip over a new file of 1000 frames, in the pool.
    void load(const std::string& name) {
        editHistoryReplaying = false;
        if (clip) clip->setPool(nullptr);
        files.write16(name, 1000, 1);  // frame i holds i + 1
        CmRef<FNPath> path = files.pathOf(name);
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_EQ(clip->getLengthFrames(), 1000);
        pool = CmRef<PapcPool>(new PapcPool(files.getFolderPath()));
        clip->setPool(pool.get());
        original = papcAll(*clip);
        PapcTestProcess::runs = 0;
    }

    CmRef<PapcTestProcess> makeProcess(int32 mode, int32 start, int32 frames, int32 extra = 0) {
        CmRef<PapcTestProcess> process(new PapcTestProcess);
        process->mode = mode;
        process->extra = extra;
        process->setSource(clip.get(), start, frames);
        return process;
    }

    // The clip's audio as `original` with the range [start, start + frames) processed.
    std::vector<std::int16_t> processed(int32 start, int32 frames, int32 inserted) const {
        std::vector<std::int16_t> expected(original.begin(), original.begin() + start);
        for (int32 i = 0; i < frames; ++i)
            expected.push_back(static_cast<std::int16_t>(original[static_cast<std::size_t>(start + i)] + 1000));
        for (int32 i = 0; i < inserted; ++i) expected.push_back(static_cast<std::int16_t>(5000 + i));
        expected.insert(expected.end(), original.begin() + start + frames, original.end());
        return expected;
    }

    int32 historyCount() const { return clip->getEditHistory().getCount(); }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
    CmRef<PapcPool> pool;
    std::vector<std::int16_t> original;
};

// Runs a command the way the undo history does.
void papcExecute(MCommand& command) {
    command.execute();
    command.setState(MCommand::kStatePerformed);
}
void papcUndo(MCommand& command) {
    command.undo();
    command.setState(MCommand::kStateUndone);
}
void papcRedo(MCommand& command) {
    command.redo();
    command.setState(MCommand::kStatePerformed);
}

// A stored "Process" block from its parts.
std::vector<unsigned char> papcBlock(std::int32_t n, bool bigEndian, const std::string& name,
                                     bool withZero, const std::vector<unsigned char>& tail) {
    std::vector<unsigned char> bytes;
    bytes.reserve(4 + name.size() + 1 + tail.size());
    const auto value = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) {
        const int shift = 8 * (bigEndian ? 3 - i : i);
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    for (const char c : name) bytes.push_back(static_cast<unsigned char>(c));
    if (withZero) bytes.push_back(0);
    for (const unsigned char c : tail) bytes.push_back(c);
    return bytes;
}

// The archive part of a real stored form of the process, in the given byte order.
std::vector<unsigned char> papcArchiveBytes(PAudioProcess* process, bool bigEndian) {
    CmRef<FMemoryStream> block(PAudioProcessCommand::storeProcess(process, bigEndian));
    EXPECT_TRUE(block);
    if (!block) return {};
    const auto* bytes = static_cast<const unsigned char*>(block->getData());
    const std::size_t skip = 4 + std::strlen(process->getName()) + 1;
    return std::vector<unsigned char>(bytes + skip, bytes + block->getSize());
}

// A command whose process member is the given block in attribute form.
CmRef<PAudioProcessCommand> papcCommandWithBlock(const std::vector<unsigned char>& block) {
    FAttributes attributes;
    EXPECT_TRUE(attributes.setBinary(PAudioProcessCommand::kKeyProcess, block.data(),
                                     static_cast<Krelthorn::uint32>(block.size()), true));
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand);
    EXPECT_TRUE(command->restoreAttributes(attributes));
    return command;
}

std::int32_t papcHead(const void* data, bool bigEndian) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[bigEndian ? 3 - i : i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

}  // namespace

// --- execute, undo, redo --------------------------------------------------------------------

TEST_F(AudioProcessCommandTest, ProcessOfTheSameLengthIsUndoneAndRedoneWithoutRunningAgain) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 100, 50);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    EXPECT_EQ(command->getClip(), clip.get());
    EXPECT_EQ(command->getStartFrame(), 100);
    EXPECT_EQ(command->getFrames(), 50);

    papcExecute(*command);
    EXPECT_TRUE(command->hasOption(MCommand::kUndoable));
    EXPECT_FALSE(command->hasOption(MCommand::kAbortMacro));
    EXPECT_EQ(papcAll(*clip), processed(100, 50, 0));
    EXPECT_EQ(command->getInsertedFrames(), 0);
    EXPECT_EQ(historyCount(), 1);
    ASSERT_NE(command->getUndoCluster(), nullptr);
    // The undo data covers the whole rest of the clip.
    EXPECT_EQ(command->getUndoCluster()->totalFrames(), 900);
    EXPECT_TRUE(command->isUndoable());
    EXPECT_FALSE(clip->isBusy());

    papcUndo(*command);
    EXPECT_EQ(papcAll(*clip), original);
    EXPECT_EQ(historyCount(), 0);
    ASSERT_NE(command->getRedoCluster(), nullptr);

    papcRedo(*command);
    EXPECT_EQ(papcAll(*clip), processed(100, 50, 0));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(PapcTestProcess::runs, 1);

    command->releaseUndoData();
    EXPECT_EQ(command->getUndoCluster(), nullptr);
    EXPECT_EQ(command->getRedoCluster(), nullptr);
    EXPECT_EQ(command->getState(), MCommand::kStateNew);
}

TEST_F(AudioProcessCommandTest, LengthChangingProcessesRoundTripThroughUndoAndRedo) {
    struct Case {
        const char* label;
        int32 mode;
        int32 start;
        int32 frames;
        int32 extra;
        int64 lengthAfter;
        bool overwrite;
    };
    const Case cases[] = {
        {"inserted", PapcTestProcess::kLonger, 200, 40, 25, 1025, false},
        {"overwriting inside", PapcTestProcess::kOverwrite, 200, 40, 25, 1000, true},
        // The undo cluster (start to the clip's end, 100 frames) is shorter than the
        // 150 frames written: undo puts back only its length.
        {"overwriting past the end", PapcTestProcess::kOverwrite, 900, 50, 100, 1050, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load("long" + std::to_string(++index) + ".wav");
        CmRef<PapcTestProcess> process = makeProcess(c.mode, c.start, c.frames, c.extra);
        CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
        papcExecute(*command);
        ASSERT_TRUE(command->hasOption(MCommand::kUndoable));
        EXPECT_EQ(command->getInsertedFrames(), c.extra);
        EXPECT_EQ(command->isOverwrite(), c.overwrite);
        EXPECT_EQ(clip->getLengthFrames(), c.lengthAfter);
        const std::vector<std::int16_t> after = papcAll(*clip);
        // The processed frames and the extra ones sit at the range.
        const std::vector<std::int16_t> head = processed(c.start, c.frames, c.extra);
        ASSERT_GE(after.size(), static_cast<std::size_t>(c.start + c.frames + c.extra));
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + c.start + c.frames + c.extra, head.begin()));

        papcUndo(*command);
        EXPECT_EQ(clip->getLengthFrames(), 1000);
        EXPECT_EQ(papcAll(*clip), original);
        EXPECT_EQ(historyCount(), 0);

        papcRedo(*command);
        EXPECT_EQ(papcAll(*clip), after);
        EXPECT_EQ(PapcTestProcess::runs, 1);
    }
}

TEST_F(AudioProcessCommandTest, RedoWithoutRedoClusterRunsTheProcessAgain) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 10, 20);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    papcExecute(*command);
    papcUndo(*command);
    command->releaseUndoData();  // as the edit history does when it discards undo data
    command->setState(MCommand::kStateUndone);
    papcRedo(*command);
    EXPECT_EQ(PapcTestProcess::runs, 2);
    EXPECT_EQ(papcAll(*clip), processed(10, 20, 0));
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(AudioProcessCommandTest, UndoWithoutUsableUndoClusterRestoresFromTheFirstFile) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kLonger, 300, 30, 10);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    papcExecute(*command);
    command->releaseUndoData();
    command->setState(MCommand::kStatePerformed);
    EXPECT_FALSE(command->isUndoable());  // frames > 0 and no undo cluster
    papcUndo(*command);
    EXPECT_EQ(papcAll(*clip), original);
}

TEST_F(AudioProcessCommandTest, DeactivatedCommandChangesNothing) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 10, 20);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    command->setDeactivated(true);
    command->execute();
    EXPECT_EQ(PapcTestProcess::runs, 0);
    EXPECT_EQ(papcAll(*clip), original);
    EXPECT_EQ(historyCount(), 0);
}

TEST_F(AudioProcessCommandTest, EditHistoryReplayLeavesTheListAlone) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 10, 20);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    editHistoryReplaying = true;
    papcExecute(*command);
    editHistoryReplaying = false;
    EXPECT_EQ(papcAll(*clip), processed(10, 20, 0));
    EXPECT_EQ(historyCount(), 0);
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeAudioRange, 0U);
}

// --- failures --------------------------------------------------------------------------------

TEST_F(AudioProcessCommandTest, FailuresLeaveTheAudioAndRecordNoStep) {
    struct Case {
        const char* label;
        int32 mode;
        int32 frames;
        bool inPool;
        bool failed;  // the failed option (an enclosing macro undoes what ran before)
    };
    const Case cases[] = {
        {"run fails", PapcTestProcess::kFail, 20, true, true},
        {"clip in no pool", PapcTestProcess::kAdd, 20, false, true},
        // The process changed the audio, then moved its range: the change is put back.
        {"process moved its range", PapcTestProcess::kMoveRange, 20, true, true},
        {"no frames", PapcTestProcess::kAdd, 0, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load("fail" + std::to_string(++index) + ".wav");
        if (!c.inPool) clip->setPool(nullptr);
        CmRef<PapcTestProcess> process = makeProcess(c.mode, 10, c.frames);
        CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
        command->execute();
        EXPECT_FALSE(command->hasOption(MCommand::kUndoable));
        EXPECT_EQ(command->hasOption(MCommand::kAbortMacro), c.failed);
        EXPECT_EQ(papcAll(*clip), original);
        EXPECT_EQ(clip->getLengthFrames(), 1000);
        EXPECT_EQ(historyCount(), 0);
        EXPECT_FALSE(clip->isBusy());
    }
    CmRef<PAudioProcessCommand> empty(new PAudioProcessCommand);
    empty->execute();
    EXPECT_FALSE(empty->hasOption(MCommand::kUndoable));
}

TEST_F(AudioProcessCommandTest, UndoWhoseRemovalFailsReportsFailureAndKeepsTheEntry) {
    // A process that reports fewer than no frames leaves a range that cannot be removed.
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kNegativeOutput, 10, 2);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    papcExecute(*command);
    ASSERT_EQ(command->getInsertedFrames(), -5);
    ASSERT_EQ(historyCount(), 1);
    command->undo();
    EXPECT_TRUE(command->hasOption(MCommand::kAbortMacro));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(papcAll(*clip), original);
    EXPECT_FALSE(clip->isBusy());
}

// --- the stored "Process" block ----------------------------------------------------------

TEST_F(AudioProcessCommandTest, AttributeBlockIsBigEndianAndBinaryBlockLittleEndian) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kLonger, 10, 20, 7);
    process->add = 12;
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));

    FAttributes attributes;
    ASSERT_TRUE(command->storeAttributes(attributes));
    const int32 size = attributes.getBinarySize(PAudioProcessCommand::kKeyProcess);
    const auto* block = static_cast<const char*>(attributes.getBinaryBuffer(PAudioProcessCommand::kKeyProcess));
    ASSERT_NE(block, nullptr);
    const std::string name = "Test Add";
    ASSERT_GT(size, static_cast<int32>(4 + name.size() + 1));
    EXPECT_EQ(papcHead(block, true), static_cast<int32>(name.size() + 1));
    EXPECT_STREQ(block + 4, name.c_str());

    // Binary: write, read back; the block travels as it was written. Without the clip:
    // a clip read back would live only as long as the reader.
    command->setClip(nullptr);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(command.get()));
    }
    stream->rewind();
    CmRef<CmObject> read;
    {
        FBinaryObjectArchive reader(stream.get(), false);
        read = CmRef<CmObject>(reader.readObject("PAudioProcessCommand"));
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    auto* copy = static_cast<PAudioProcessCommand*>(read.get());
    ASSERT_TRUE(copy->holdsStoredProcess());
    EXPECT_STREQ(copy->getName().getText(), name.c_str());
    // A stored form is written byte for byte: the binary block shows its order.
    FAttributes again;
    ASSERT_TRUE(copy->storeAttributes(again));
    const void* binaryBlock = again.getBinaryBuffer(PAudioProcessCommand::kKeyProcess);
    ASSERT_NE(binaryBlock, nullptr);
    EXPECT_EQ(papcHead(binaryBlock, false), static_cast<int32>(name.size() + 1));

    // Both forms come back as the same process, handed the command's clip.
    CmRef<PAudioProcessCommand> fromAttributes(new PAudioProcessCommand);
    ASSERT_TRUE(fromAttributes->restoreAttributes(attributes));
    CmRef<PAudioProcessCommand> fromCopiedBlock(new PAudioProcessCommand);
    ASSERT_TRUE(fromCopiedBlock->restoreAttributes(again));
    for (PAudioProcessCommand* each : {fromAttributes.get(), copy, fromCopiedBlock.get()}) {
        each->setClip(clip.get());
        EXPECT_TRUE(each->isRedoable());
        PAudioProcess* live = each->loadProcess();
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->isA("PapcTestProcess"));
        auto* loaded = static_cast<PapcTestProcess*>(live);
        EXPECT_EQ(loaded->mode, PapcTestProcess::kLonger);
        EXPECT_EQ(loaded->extra, 7);
        EXPECT_EQ(loaded->add, 12);
        EXPECT_EQ(loaded->getClip(), clip.get());
        EXPECT_FALSE(each->holdsStoredProcess());
        EXPECT_EQ(each->loadProcess(), live);
    }
}

TEST_F(AudioProcessCommandTest, BinaryReaderDetectsABigEndianBlock) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 1, 2);
    process->add = -3;
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        CmRef<FMemoryStream> block(PAudioProcessCommand::storeProcess(process.get(), bigEndian));
        ASSERT_TRUE(block);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        CmRef<PAudioProcessCommand> blank(new PAudioProcessCommand);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(blank->PAudioCommand::writeBinary(writer));
            ASSERT_TRUE(block->writeBinary(writer));
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"PAudioProcessCommand", 2}, {"PAudioCommand", 1}});
        CmRef<PAudioProcessCommand> command(new PAudioProcessCommand);
        ASSERT_TRUE(command->readBinary(reader));
        PAudioProcess* live = command->loadProcess();
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(static_cast<PapcTestProcess*>(live)->add, -3);
    }
}

TEST_F(AudioProcessCommandTest, BrokenBlocksGiveNoProcessAndAreKept) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 1, 2);
    const std::vector<unsigned char> archive = papcArchiveBytes(process.get(), true);
    const std::string name = "Test Add";
    const auto n = static_cast<int32>(name.size() + 1);
    std::vector<unsigned char> cut = archive;
    cut.resize(cut.size() / 2);
    struct Case {
        const char* label;
        std::vector<unsigned char> block;
        bool nameShown;
    };
    const Case cases[] = {
        {"n is -1", papcBlock(-1, true, name, true, archive), false},
        {"n is 0", papcBlock(0, true, name, true, archive), false},
        {"n beyond the block", papcBlock(static_cast<int32>(4 + name.size() + 1 + archive.size()), true, name, true, archive), false},
        {"n huge", papcBlock(0x7fffffff, true, name, true, archive), false},
        {"name without zero", papcBlock(n, true, name, false, {}), false},
        {"only the head", papcBlock(n, true, "", false, {}), false},
        {"no archive", papcBlock(n, true, name, true, {}), true},
        {"cut archive", papcBlock(n, true, name, true, cut), true},
        {"archive of no process", papcBlock(n, true, name, true, {0, 0, 0, 0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<PAudioProcessCommand> command = papcCommandWithBlock(c.block);
        command->setClip(clip.get());
        EXPECT_EQ(command->loadProcess(), nullptr);
        EXPECT_FALSE(command->isRedoable());
        EXPECT_TRUE(command->holdsStoredProcess());
        EXPECT_STREQ(command->getName().getText(), c.nameShown ? name.c_str() : "");
        // The kept block is written back unchanged.
        FAttributes again;
        ASSERT_TRUE(command->storeAttributes(again));
        ASSERT_EQ(again.getBinarySize(PAudioProcessCommand::kKeyProcess), static_cast<int32>(c.block.size()));
        EXPECT_EQ(std::memcmp(again.getBinaryBuffer(PAudioProcessCommand::kKeyProcess), c.block.data(),
                              c.block.size()), 0);
        command->execute();
        EXPECT_FALSE(command->hasOption(MCommand::kUndoable));
        EXPECT_EQ(papcAll(*clip), original);
    }
    // The well-formed block of the same parts loads.
    CmRef<PAudioProcessCommand> good = papcCommandWithBlock(papcBlock(n, true, name, true, archive));
    EXPECT_NE(good->loadProcess(), nullptr);
}

TEST_F(AudioProcessCommandTest, StoringNeedsAProcessAndRestoringABlock) {
    CmRef<PAudioProcessCommand> none(new PAudioProcessCommand);
    FAttributes attributes;
    EXPECT_FALSE(none->storeAttributes(attributes));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_FALSE(none->writeBinary(writer));
    }
    FAttributes missing;
    EXPECT_FALSE(none->restoreAttributes(missing));
    FAttributes emptyBlock;
    ASSERT_TRUE(emptyBlock.setBinary(PAudioProcessCommand::kKeyProcess, "", 0, true));
    EXPECT_FALSE(none->restoreAttributes(emptyBlock));
    EXPECT_STREQ(none->getName().getText(), "");
}

// --- older binary forms ----------------------------------------------------------------------

TEST_F(AudioProcessCommandTest, VersionOneDropsTheExtraClusterAndVersionZeroKeepsItForRedo) {
    CmRef<PapcTestProcess> process(new PapcTestProcess);
    process->add = 44;
    CmRef<AudioFile> file = files.write16("redo.wav", 64, 3);
    CmRef<AudioCluster> cluster(new AudioCluster(file.get()));
    for (int32 version : {1, 0}) {
        SCOPED_TRACE(version);
        CmRef<PAudioProcessCommand> source(new PAudioProcessCommand(process.get()));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(source->PAudioCommand::writeBinary(writer));
            if (version == 1) {
                CmRef<FMemoryStream> block(PAudioProcessCommand::storeProcess(process.get(), false));
                ASSERT_TRUE(block->writeBinary(writer));
            } else {
                ASSERT_TRUE(writer.writeObject(process.get()));
            }
            ASSERT_TRUE(writer.writeObject(cluster.get()));
            ASSERT_TRUE(stream->writeInt32(0x5eed));  // whatever follows the command
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"PAudioProcessCommand", version}, {"PAudioCommand", 1}});
        CmRef<PAudioProcessCommand> command(new PAudioProcessCommand);
        ASSERT_TRUE(command->readBinary(reader));
        int32 after = 0;
        ASSERT_TRUE(stream->readInt32(after));
        EXPECT_EQ(after, 0x5eed);
        EXPECT_EQ(command->holdsStoredProcess(), version == 1);
        if (version == 1) {
            EXPECT_EQ(command->getRedoCluster(), nullptr);
        } else {
            ASSERT_NE(command->getRedoCluster(), nullptr);
            std::vector<std::int16_t> expected(64);
            for (int32 i = 0; i < 64; ++i) expected[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(3 + i);
            EXPECT_EQ(papcRead(*command->getRedoCluster(), 0, 64), expected);
        }
        PAudioProcess* live = command->loadProcess();
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(static_cast<PapcTestProcess*>(live)->add, 44);
    }
}

TEST_F(AudioProcessCommandTest, CloneSharesProcessAndClustersAndStaysIndependentInState) {
    CmRef<PapcTestProcess> process = makeProcess(PapcTestProcess::kAdd, 10, 20);
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand(process.get()));
    papcExecute(*command);
    papcUndo(*command);
    const std::int32_t before = process->getRefCount();
    CmRef<CmObject> cloned(command->clone());
    ASSERT_TRUE(cloned->isA("PAudioProcessCommand"));
    auto* copy = static_cast<PAudioProcessCommand*>(cloned.get());
    EXPECT_EQ(process->getRefCount(), before + 1);
    EXPECT_EQ(copy->getState(), MCommand::kStateUndone);
    EXPECT_EQ(copy->getRedoCluster(), command->getRedoCluster());
    EXPECT_EQ(copy->getUndoCluster(), command->getUndoCluster());
    EXPECT_EQ(copy->loadProcess(), process.get());
    EXPECT_EQ(copy->getStartFrame(), 10);
    cloned.reset();
    EXPECT_EQ(process->getRefCount(), before);
}
