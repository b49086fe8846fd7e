// The clip's file operations on real Wave files: minimizing to the ranges events use
// (checked by decoding the new file with libsndfile), copying into a new file with
// cancels and failures, freezing the process history, and the zero-crossing search.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fnpath.h"
#include "platform/ui/uidialogs.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudioreplacecommand.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kCfRate = 44100.0;
constexpr double kCfTicksPerSecond = 960.0;  // 480 a quarter at 120 beats per minute
constexpr int64 kCfGap = 2205;               // 0.05 s at 44.1 kHz

// A decoded Wave file.
struct CfDecoded {
    bool ok = false;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
    int64 frames() const { return channels > 0 ? static_cast<int64>(samples.size()) / channels : 0; }
};

CfDecoded cfDecode(const std::string& diskPath) {
    CfDecoded result;
    SF_INFO info{};
    SNDFILE* file = sf_open(diskPath.c_str(), SFM_READ, &info);
    if (!file) return result;
    result.channels = info.channels;
    result.rate = info.samplerate;
    result.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, result.samples.data(), info.frames);
    sf_close(file);
    result.ok = got == info.frames;
    return result;
}

// Writes interleaved 16-bit frames through the program's own file writer.
void cfWriteWave(const AclusTest::WaveFolder& files, const std::string& name, int16_t channels,
                 const std::vector<std::int16_t>& samples) {
    CmRef<FNPath> path = files.pathOf(name);
    CmRef<AudioFile> file(new AudioFile(path.get(), true));
    file->setChannels(channels);
    file->setSampleSize(16);
    file->setSampleFormat(kSampleFormatInteger);
    file->setSampleRate(static_cast<float>(kCfRate));
    file->fitFrameSize();
    AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
    ASSERT_NE(access, nullptr) << name;
    const auto frames = static_cast<int32>(samples.size() / static_cast<std::size_t>(channels));
    if (frames > 0) {
        EXPECT_EQ(access->write(frames, samples.data()), frames);
    }
    access->close();
    access->release();
}

std::vector<std::string> cfFolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pool behind the clip: its audio folder and whether the clip's file is its own.
class CfPool : public PPool {
public:
    explicit CfPool(FNPath* folder) : audioFolder(CmRef<FNPath>::share(folder)) {}
    FPath* getAudioFolder() override { return audioFolder.get(); }
    void assignClipVersion(PAudioClip*) override {}
    GTree* getTree() override { return nullptr; }
    GTreeEntry* findEntry(PMediaDescriptor*) override { return nullptr; }
    PMediaDescriptor* insertMedia(PMediaDescriptor*, GTreeEntry*) override { return nullptr; }
    bool renameMedia(PMediaDescriptor*, const char*, bool) override { return false; }
    bool isFileExclusive(PAudioClip*) override { return exclusive; }

    bool exclusive = true;

private:
    CmRef<FNPath> audioFolder;
};

// A hook that cancels once the progress reaches a value, and records what it was told.
class CfCancellingHook : public UProgressHook {
public:
    explicit CfCancellingHook(std::int32_t cancelAt) : cancelAt(cancelAt) {}
    void setProgress(std::int32_t value) override {
        UProgressHook::setProgress(value);
        last = value;
        if (cancelAt >= 0 && value >= cancelAt) cancel();
        if (onProgress && value > 0) onProgress(value);
    }
    void setMaximum(std::int32_t value) override { maximum = value; }
    void begin() override {
        ++begun;
        UProgressHook::begin();
    }
    void end() override {
        ++ended;
        UProgressHook::end();
    }
    std::int32_t cancelAt;
    std::function<void(std::int32_t)> onProgress;
    std::int32_t last = -1;
    std::int32_t maximum = -1;
    int begun = 0;
    int ended = 0;
};

// A clip over "take.wav" (16-bit mono, sample i = i as a 16-bit value), in a pool and a
// project: track "Audio" with part "Take" whose events use the clip.
class ClipFilesTest : public ::testing::Test {
protected:
    ClipFilesTest() {
        Platform::headlessDialogs().reset();
        PAudioClip::fileAnswers() = PAudioClip::FileAnswers();
    }
    ~ClipFilesTest() override {
        Platform::headlessDialogs().reset();
        PAudioClip::fileAnswers() = PAudioClip::FileAnswers();
        if (clip) {
            clip->setRoot(nullptr);
            clip->setPool(nullptr);
        }
        root = CmRef<MRoot>();
        clip = CmRef<PAudioClip>();
    }

    void makeClip(int32 frames, bool inPool = true, bool inProject = true) {
        if (clip) {
            clip->setRoot(nullptr);
            clip->setPool(nullptr);
        }
        root = CmRef<MRoot>();
        clip = CmRef<PAudioClip>();
        // A case before may have left the file write protected; without the superuser's
        // rights it could not be written again.
        std::error_code ignored;
        std::filesystem::permissions(disk(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
        files.write16("take.wav", frames);
        CmRef<FNPath> path = files.pathOf("take.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_EQ(clip->getLengthFrames(), frames);
        original = cfDecode(disk());
        ASSERT_TRUE(original.ok);
        audioFolder = CmRef<FNPath>(new FNPath("Audio", files.getFolderPath(), kPathFolder));
        pool = CmRef<CfPool>(new CfPool(audioFolder.get()));
        if (inPool) clip->setPool(pool.get());
        if (!inProject) return;
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(1000.0);
        auto* track = new MTestTrackEvent("Audio");
        ASSERT_TRUE(root->getNode()->addEvent(track));
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(0.0);
        part->setLength(500.0);
        ASSERT_TRUE(track->getNode()->addEvent(part));
        clip->setRoot(root.get());
    }

    MAudioEvent* addEvent(double offset, double length, double start = 1.0) {
        auto* event = new MAudioEvent(clip.get());
        event->setStart(start);
        event->setLength(length);
        event->setOffset(offset);
        EXPECT_TRUE(part->getNode()->addEvent(event));
        return event;
    }

    std::string disk(const std::string& name = "take.wav") const { return files.disk(name); }
    std::string folder() const { return std::filesystem::path(disk()).parent_path().string(); }

    // Frames 100 to 149 of the cluster become silence, as a process would leave them.
    void silenceInCluster() {
        AudioCluster* audio = clip->getCluster();
        ASSERT_NE(audio, nullptr);
        ASSERT_TRUE(audio->removeRange(100, 50));
        ASSERT_TRUE(audio->insert(100, 50, nullptr));
        ASSERT_EQ(audio->countSegments(), 3);
    }

    // The original audio of frames [from, to).
    std::vector<std::int16_t> originalFrames(int64 from, int64 to) const {
        return {original.samples.begin() + from, original.samples.begin() + to};
    }

    AclusTest::WaveFolder files;
    CfDecoded original;
    CmRef<FNPath> audioFolder;
    CmRef<CfPool> pool;
    CmRef<PAudioClip> clip;
    CmRef<MRoot> root;
    MAudioPartEvent* part = nullptr;  // held by the track's node
};

// ---------------------------------------------------------------- minimize

struct CfEventRange {
    double offset;
    double length;
    double newOffset;  // expected after minimizing
};

struct CfMinimizeCase {
    const char* label;
    int32 frames;
    std::vector<CfEventRange> events;
    std::vector<std::pair<int64, int64>> ranges;  // kept frames [start, end) of the old file
};

const std::vector<CfMinimizeCase>& cfMinimizeCases() {
    static const std::vector<CfMinimizeCase> cases = {
        {"touching events give one range 0-2001", 5000, {{0, 1000, 0}, {1000, 1000, 1000}}, {{0, 2001}}},
        {"far events at 44.1 kHz: 1001 + 1001 + a gap of 2205", 200000,
         {{0, 1000, 0}, {100000, 1000, 3206}}, {{0, 1001}, {100000, 101001}}},
        {"an identical event counts once, a contained one joins; the origin moves", 5000,
         {{500, 100, 0}, {500, 100, 0}, {520, 10, 20}}, {{500, 601}}},
        {"a range one frame after the other's end joins it", 5000,
         {{0, 1000, 0}, {1002, 100, 1002}}, {{0, 1103}}},
        {"two frames after it stays apart", 9000,
         {{0, 1000, 0}, {1003, 100, 1001 + kCfGap}}, {{0, 1001}, {1003, 1104}}},
        {"an event to the file's end keeps within the file", 5000, {{4000, 1000, 0}}, {{4000, 5000}}},
    };
    return cases;
}

TEST_F(ClipFilesTest, MinimizeKeepsTheUsedRangesAndMovesTheEvents) {
    for (const CfMinimizeCase& c : cfMinimizeCases()) {
        SCOPED_TRACE(c.label);
        makeClip(c.frames);
        std::vector<MAudioEvent*> events;
        for (const CfEventRange& range : c.events) events.push_back(addEvent(range.offset, range.length));
        // What each event played before.
        std::vector<std::vector<std::int16_t>> played;
        for (const CfEventRange& range : c.events)
            played.push_back(originalFrames(static_cast<int64>(range.offset),
                                            std::min<int64>(c.frames, static_cast<int64>(range.offset + range.length))));
        clip->addEvent(new MRegionMarker());
        const double originBefore = clip->getOriginTime();

        ASSERT_TRUE(clip->minimizeFile(true, nullptr, nullptr, nullptr));
        EXPECT_EQ(cfDecode(disk()).frames(), c.frames) << "testing changes nothing";
        ASSERT_TRUE(clip->minimizeFile(false, nullptr, nullptr, nullptr));

        std::vector<std::int16_t> expected;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            const std::vector<std::int16_t> kept = originalFrames(c.ranges[i].first, c.ranges[i].second);
            expected.insert(expected.end(), kept.begin(), kept.end());
            if (i + 1 < c.ranges.size()) expected.insert(expected.end(), static_cast<std::size_t>(kCfGap), 0);
        }
        const CfDecoded written = cfDecode(disk());
        ASSERT_TRUE(written.ok);
        EXPECT_EQ(written.rate, 44100);
        ASSERT_EQ(written.samples.size(), expected.size());
        EXPECT_EQ(written.samples, expected);
        EXPECT_EQ(clip->getLengthFrames(), static_cast<int64>(expected.size()));
        EXPECT_EQ(cfFolderEntries(folder()), std::vector<std::string>{"take.wav"})
            << "no second file is left";

        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(events[i]->getOffset(), c.events[i].newOffset);
            const auto from = static_cast<std::size_t>(events[i]->getOffset());
            ASSERT_LE(from + played[i].size(), written.samples.size());
            const std::vector<std::int16_t> now(written.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                written.samples.begin() +
                                                    static_cast<std::ptrdiff_t>(from + played[i].size()));
            EXPECT_EQ(now, played[i]) << "the event plays the same audio";
        }
        EXPECT_EQ(clip->getEventCount(), 0) << "child events are removed";
        EXPECT_DOUBLE_EQ(clip->getOriginTime(),
                         originBefore + static_cast<double>(c.ranges.front().first) / kCfRate);
    }
}

TEST_F(ClipFilesTest, MinimizeEmptiesTheUndoAndProcessHistories) {
    makeClip(50000);
    addEvent(100, 1000);
    CmRef<GAction> edit(new GAction("Edit", "Earlier"));
    edit->setPerformed(1);
    root->getActionProcessor()->record(edit.get());
    ASSERT_NE(root->getActionProcessor()->getLastUndoable(), nullptr);
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 0, 0, 0, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));

    ASSERT_TRUE(clip->minimizeFile(false, nullptr, nullptr, nullptr));
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
}

struct CfRefusalCase {
    const char* label;
    bool inPool;
    bool exclusive;
    std::vector<CfEventRange> events;
    double stretch;  // of the first event
};

TEST_F(ClipFilesTest, MinimizeRefusesAndLeavesEverything) {
    const CfRefusalCase cases[] = {
        {"not in a pool", false, true, {{0, 100, 0}}, 1.0},
        {"no event uses the clip", true, true, {}, 1.0},
        {"another clip uses the file", true, false, {{0, 100, 0}}, 1.0},
        {"a stretched event of a linear clip", true, true, {{0, 100, 0}, {3000, 100, 0}}, 1.5},
        {"nothing would shrink", true, true, {{0, 3000, 0}, {2900, 2100, 0}}, 1.0},
    };
    for (const CfRefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        makeClip(5000, c.inPool);
        pool->exclusive = c.exclusive;
        std::vector<MAudioEvent*> events;
        for (const CfEventRange& range : c.events) events.push_back(addEvent(range.offset, range.length));
        if (!events.empty() && c.stretch != 1.0) events.front()->setStretchFactor(c.stretch);

        EXPECT_FALSE(clip->minimizeFile(true, nullptr, nullptr, nullptr));
        EXPECT_FALSE(clip->minimizeFile(false, nullptr, nullptr, nullptr));
        const CfDecoded after = cfDecode(disk());
        EXPECT_EQ(after.samples, original.samples);
        EXPECT_EQ(clip->getLengthFrames(), 5000);
        for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]->getOffset(), c.events[i].offset);
    }
}

TEST_F(ClipFilesTest, MinimizeCancelledOrToATargetKeepsTheOriginal) {
    // Cancelled on the first progress: the original stays, no new file is left.
    makeClip(200000);
    MAudioEvent* event = addEvent(100000, 20000);
    CfCancellingHook hook(1);
    EXPECT_FALSE(clip->minimizeFile(false, &hook, nullptr, nullptr));
    EXPECT_EQ(hook.begun, 1);
    EXPECT_EQ(hook.ended, 1);
    EXPECT_EQ(hook.getCancelFlag(), nullptr) << "the hook keeps no pointer to the finished operation";
    EXPECT_EQ(cfDecode(disk()).samples, original.samples);
    EXPECT_EQ(event->getOffset(), 100000.0);
    EXPECT_EQ(cfFolderEntries(folder()),
              std::vector<std::string>{"take.wav"});

    // To a target: the clip uses the target; the original file stays as it was.
    CmRef<FNPath> target = files.pathOf("small.wav");
    ASSERT_TRUE(clip->minimizeFile(false, nullptr, target.get(), nullptr));
    EXPECT_EQ(cfDecode(disk()).samples, original.samples);
    const CfDecoded small = cfDecode(disk("small.wav"));
    EXPECT_EQ(small.samples, originalFrames(100000, 120001));
    EXPECT_EQ(event->getOffset(), 0.0);
    ASSERT_NE(clip->getFile(0), nullptr);
    EXPECT_TRUE(clip->getFile(0)->isEqual(target.get()));
}

// Ticks of a musical clip to frames of the file through a warp scale's tabs (linear
// between tabs; two tabs extend their line), computed here independently of the clip.
double cfTicksToFrames(const PAudioWarpScale& scale, double ticks) {
    const int32 count = scale.getTabCount();
    int32 i = 0;
    while (i + 2 < count && scale.getTab(i + 1)->getWarped() <= ticks) ++i;
    const PWarpTab* a = scale.getTab(i);
    const PWarpTab* b = scale.getTab(i + 1);
    return a->getPosition() + (ticks - a->getWarped()) * (b->getPosition() - a->getPosition()) /
                                  (b->getWarped() - a->getWarped());
}

TEST_F(ClipFilesTest, MinimizeConvertsAMusicalClipsTicksToFileFrames) {
    for (const bool withScale : {false, true}) {
        SCOPED_TRACE(withScale ? "warp scale" : "tempo only");
        makeClip(300000);
        clip->setDomain(TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()));
        ASSERT_TRUE(clip->isMusical());
        // With a scale the audio's first 2 s fill one second of ticks, the rest plays at
        // its own speed.
        CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip.get()));
        scale->addTab(new PWarpTab(0.0, 0.0));
        scale->addTab(new PWarpTab(88200.0, 960.0));
        scale->addTab(new PWarpTab(300000.0, 960.0 + (300000.0 - 88200.0) / kCfRate * kCfTicksPerSecond));
        if (withScale) clip->setWarpScale(scale.get());
        auto toFrames = [&](double ticks) {
            return withScale ? cfTicksToFrames(*clip->getWarpScale(), ticks) : ticks * kCfRate / kCfTicksPerSecond;
        };

        // One event inside the first tab span, one later across the middle tab.
        const double ticks[2][2] = {{240.0, 240.0}, {720.0, 480.0}};
        std::vector<MAudioEvent*> events;
        std::vector<std::vector<std::int16_t>> played;
        std::vector<std::pair<int64, int64>> kept;
        for (const auto& t : ticks) {
            events.push_back(addEvent(t[0], t[1]));
            const double first = toFrames(t[0]);
            const double last = toFrames(t[0] + t[1]);
            kept.emplace_back(static_cast<int64>(std::floor(first)), static_cast<int64>(std::ceil(last)) + 1);
            played.push_back(originalFrames(static_cast<int64>(std::llround(first)), static_cast<int64>(std::llround(last))));
        }
        ASSERT_LT(kept[0].second + 1, kept[1].first) << "the fixture wants two ranges";

        ASSERT_TRUE(clip->minimizeFile(false, nullptr, nullptr, nullptr));
        const CfDecoded written = cfDecode(disk());
        ASSERT_TRUE(written.ok);
        std::vector<std::int16_t> expected = originalFrames(kept[0].first, kept[0].second);
        expected.insert(expected.end(), static_cast<std::size_t>(kCfGap), 0);
        const std::vector<std::int16_t> second = originalFrames(kept[1].first, kept[1].second);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(written.samples, expected) << "the ranges are file frames, not ticks";

        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            // The event's ticks, through the clip's mapping now, reach the same audio.
            const double first = toFrames(events[i]->getOffset());
            const double last = toFrames(events[i]->getOffset() + events[i]->getLength());
            ASSERT_GE(first, -0.5);
            const auto from = static_cast<std::size_t>(std::llround(first));
            const auto to = static_cast<std::size_t>(std::llround(last));
            ASSERT_LE(to, written.samples.size());
            const std::vector<std::int16_t> now(written.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                written.samples.begin() + static_cast<std::ptrdiff_t>(to));
            EXPECT_EQ(now, played[i]);
        }
    }
}

// ---------------------------------------------------------------- copy to a new file

TEST_F(ClipFilesTest, CopyToNewFileCopiesTheLimitedRange) {
    makeClip(40000, false, false);
    struct Case {
        const char* label;
        int64 start;
        int64 count;
        int64 expectedCount;
    };
    const Case cases[] = {
        {"count 0 means the rest", 100, 0, 39900},
        {"a negative count means the rest", 100, -5, 39900},
        {"a count within the clip", 100, 20000, 20000},
        {"a count past the end is cut", 30000, 50000, 10000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "copy" + std::to_string(n++) + ".wav";
        CmRef<FNPath> target = files.pathOf(name);
        CfCancellingHook hook(-1);
        CmRef<AudioCluster> made(clip->copyToNewFile(target.get(), true, &hook, c.start, c.count, nullptr));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getFrameCount(), c.expectedCount);
        EXPECT_EQ(hook.maximum, c.expectedCount);
        EXPECT_EQ(hook.last, c.expectedCount);
        EXPECT_EQ(cfDecode(disk(name)).samples, originalFrames(c.start, c.start + c.expectedCount));
    }
    EXPECT_EQ(clip->copyToNewFile(files.pathOf("bad.wav").get(), false, nullptr, 40000, 10, nullptr), nullptr)
        << "a start at the end leaves nothing to copy";
    EXPECT_FALSE(std::filesystem::exists(disk("bad.wav")));
    // A file at the target stays as it was.
    files.write16("there.wav", 10, 300);
    const CfDecoded there = cfDecode(disk("there.wav"));
    EXPECT_EQ(clip->copyToNewFile(files.pathOf("there.wav").get(), false, nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(cfDecode(disk("there.wav")).samples, there.samples);
}

TEST_F(ClipFilesTest, FailedOrCancelledCopyLeavesNoNewFile) {
    makeClip(100000, false, false);
    const std::vector<std::string> before = cfFolderEntries(folder());

    // Cancelled after the first block, with and without a target.
    for (const bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget ? "target" : "new version");
        CmRef<FNPath> target = files.pathOf("cancelled.wav");
        CfCancellingHook hook(1);
        EXPECT_EQ(clip->copyToNewFile(withTarget ? target.get() : nullptr, false, &hook, 0, 0, nullptr), nullptr);
        EXPECT_EQ(hook.ended, 1);
        EXPECT_EQ(cfFolderEntries(folder()), before);
    }

    // The source is cut short while the copy runs: a read of no frames fails it.
    CfCancellingHook cutter(-1);
    const std::string source = disk();
    cutter.onProgress = [&source](std::int32_t) { std::filesystem::resize_file(source, 1000); };
    CmRef<FNPath> target = files.pathOf("short.wav");
    EXPECT_EQ(CmRef<AudioCluster>(clip->copyToNewFile(target.get(), false, &cutter, 0, 0, nullptr)).get(),
              nullptr);
    EXPECT_GT(cutter.last, 0) << "the copy had begun";
    EXPECT_FALSE(std::filesystem::exists(disk("short.wav")));
}

// ---------------------------------------------------------------- freeze

TEST_F(ClipFilesTest, FreezeWithoutHistoryWarnsWhenInteractive) {
    makeClip(1000);
    for (const int32 flags : {PAudioClip::kFileOpInteractive, 0}) {
        SCOPED_TRACE(flags);
        Platform::headlessDialogs().reset();
        EXPECT_TRUE(clip->freezeEdits(flags, nullptr, nullptr));
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        if (flags & PAudioClip::kFileOpInteractive) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, "File has not been edited!");
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(cfDecode(disk()).samples, original.samples);
    }
}

// The clip's audio with frames 100 to 149 silenced, as a process would leave its cluster.
std::vector<std::int16_t> cfSilenced(std::vector<std::int16_t> samples) {
    for (std::size_t i = 100; i < 150; ++i) samples[i] = 0;
    return samples;
}

TEST_F(ClipFilesTest, FreezeWritesTheProcessedAudioAsAnswered) {
    struct Case {
        const char* label;
        std::vector<int32> answers;  // the scripted message boxes
        bool result;
        bool replaced;   // the old name holds the frozen audio
        bool newFile;    // a file in the pool's audio folder holds it
    };
    const Case cases[] = {
        {"replace", {1}, true, true, false},
        {"new file, sure", {2, 1}, true, false, true},
        {"new file, not sure", {2, 2}, false, false, false},
        {"cancel", {3}, false, false, false},
        {"closed", {0}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(std::filesystem::path(disk()).parent_path() / "Audio");
        makeClip(1000);
        silenceInCluster();
        CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 100, 50, 50, nullptr));
        ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
        Platform::headlessDialogs().reset();
        for (int32 answer : c.answers) Platform::headlessDialogs().scriptMessageBox(answer);

        EXPECT_EQ(clip->freezeEdits(PAudioClip::kFileOpInteractive, nullptr, nullptr), c.result);
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        ASSERT_EQ(asked.size(), c.answers.size());
        EXPECT_EQ(asked[0].text, "Replace original or create new file?");
        if (c.answers.size() > 1) {
            EXPECT_EQ(asked[1].text, "Are you sure? You can not undo this!");
        }

        const std::vector<std::int16_t> frozen = cfSilenced(original.samples);
        EXPECT_EQ(cfDecode(disk()).samples, c.replaced ? frozen : original.samples);
        EXPECT_EQ(clip->getEditHistory().getCount(), c.result ? 0 : 1);
        const std::string inAudio = (std::filesystem::path(disk()).parent_path() / "Audio" / "take.wav").string();
        EXPECT_EQ(std::filesystem::exists(inAudio), c.newFile);
        if (c.newFile) {
            EXPECT_EQ(cfDecode(inAudio).samples, frozen);
            EXPECT_NE(clip->getStatus() & PMediaDescriptor::kStatusCreated, 0u);
        }
        if (c.result) {
            EXPECT_EQ(clip->getCluster()->countSegments(), 1);
            EXPECT_EQ(clip->getLengthFrames(), 1000);
            EXPECT_EQ(cfFolderEntries(folder()).size(),
                      c.newFile ? 2u : 1u)
                << "no file is left besides the clip's";
        }
        clip->clearHistory();
    }
}

TEST_F(ClipFilesTest, FreezeOfAWriteProtectedFileAsksAndRemembers) {
    makeClip(1000);
    silenceInCluster();
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 100, 50, 50, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
    ASSERT_EQ(::chmod(disk().c_str(), 0444), 0);

    // Cancel: the protection comes back and nothing is remembered.
    Platform::headlessDialogs().scriptMessageBox(3, true);
    EXPECT_FALSE(clip->freezeEdits(0, nullptr, nullptr));
    struct stat info {};
    ASSERT_EQ(::stat(disk().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(PAudioClip::fileAnswers().rememberProtected);
    EXPECT_EQ(clip->getEditHistory().getCount(), 1);

    // Replace, remembered: the frozen audio takes the old name.
    Platform::headlessDialogs().reset();
    Platform::headlessDialogs().scriptMessageBox(1, true);
    EXPECT_TRUE(clip->freezeEdits(0, nullptr, nullptr));
    const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The file is write protected! Do you want to replace it anyway?");
    EXPECT_TRUE(PAudioClip::fileAnswers().rememberProtected);
    EXPECT_EQ(PAudioClip::fileAnswers().protectedAnswer, 1);
    EXPECT_EQ(cfDecode(disk()).samples, cfSilenced(original.samples));
}

TEST_F(ClipFilesTest, FreezeMovesAnUnsavedFileThatHoldsTheAudioAlready) {
    // The process left one segment over a file of its own that no document knows of.
    makeClip(1000);
    {
        CmRef<AudioFile> processed = files.write16("processed.wav", 1000, 7000);
        ASSERT_TRUE(clip->getCluster()->replaceRange(0, 1000, processed.get()));
    }
    const std::vector<std::int16_t> frozen = cfDecode(disk("processed.wav")).samples;
    ASSERT_EQ(frozen.size(), 1000u);
    ASSERT_EQ(clip->getCluster()->countSegments(), 1);
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 0, 1000, 1000, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));

    ASSERT_TRUE(clip->freezeEdits(0, nullptr, nullptr));
    EXPECT_EQ(cfDecode(disk()).samples, frozen) << "the old name holds the frozen audio";
    EXPECT_EQ(cfFolderEntries(folder()), std::vector<std::string>{"take.wav"}) << "moved, not copied";
    ASSERT_NE(clip->getFile(0), nullptr);
    EXPECT_EQ(std::string(clip->getFile(0)->getName().getText()), "take.wav");
    EXPECT_EQ(clip->getLengthFrames(), 1000);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    // Released, the clip's file stays: it is no temporary file any more.
    clip->setRoot(nullptr);
    clip->setPool(nullptr);
    clip = CmRef<PAudioClip>();
    EXPECT_TRUE(std::filesystem::exists(disk()));
}

TEST_F(ClipFilesTest, FreezeToATargetMakesANewFileWithoutAsking) {
    makeClip(1000);
    silenceInCluster();
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 100, 50, 50, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
    CmRef<FNPath> target = files.pathOf("frozen.wav");

    ASSERT_TRUE(clip->freezeEdits(0, target.get(), nullptr));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    EXPECT_EQ(cfDecode(disk()).samples, original.samples);
    EXPECT_EQ(cfDecode(disk("frozen.wav")).samples, cfSilenced(original.samples));
    ASSERT_NE(clip->getFile(0), nullptr);
    EXPECT_TRUE(clip->getFile(0)->isEqual(target.get()));
    EXPECT_NE(clip->getStatus() & PMediaDescriptor::kStatusCreated, 0u);
}

TEST_F(ClipFilesTest, FreezeTakesARememberedNewFileAnswerForAProtectedFile) {
    makeClip(1000);
    silenceInCluster();
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 100, 50, 50, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
    ASSERT_EQ(::chmod(disk().c_str(), 0444), 0);
    PAudioClip::fileAnswers().rememberProtected = true;
    PAudioClip::fileAnswers().protectedAnswer = 2;

    ASSERT_TRUE(clip->freezeEdits(0, nullptr, nullptr));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(disk().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWUSR, 0u) << "the protected original is left alone";
    EXPECT_EQ(cfDecode(disk()).samples, original.samples);
    const std::string inAudio = (std::filesystem::path(folder()) / "Audio" / "take.wav").string();
    EXPECT_EQ(cfDecode(inAudio).samples, cfSilenced(original.samples));
}

TEST_F(ClipFilesTest, MinimizeOfAProtectedFileAsksOnceWhenRemembered) {
    struct Case {
        const char* label;
        int32 answer;
        bool tick;
        bool result;
    };
    const Case cases[] = {
        {"cancel puts the protection back", 2, false, false},
        {"closed puts the protection back", 0, true, false},
        {"replace, remembered", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        makeClip(50000);
        MAudioEvent* event = addEvent(20000, 1000);
        ASSERT_EQ(::chmod(disk().c_str(), 0444), 0);
        Platform::headlessDialogs().reset();
        Platform::headlessDialogs().scriptMessageBox(c.answer, c.tick);

        EXPECT_TRUE(clip->minimizeFile(true, nullptr, nullptr, nullptr)) << "testing asks nothing";
        EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
        EXPECT_EQ(clip->minimizeFile(false, nullptr, nullptr, nullptr), c.result);
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "The file is write protected! Do you want to replace it anyway?");
        EXPECT_EQ(PAudioClip::fileAnswers().minimizeConfirmed, c.result);
        struct stat info {};
        ASSERT_EQ(::stat(disk().c_str(), &info), 0);
        if (!c.result) {
            EXPECT_EQ(info.st_mode & S_IWUSR, 0u);
            EXPECT_EQ(cfDecode(disk()).samples, original.samples);
            EXPECT_EQ(event->getOffset(), 20000.0);
        } else {
            EXPECT_EQ(cfDecode(disk()).samples, originalFrames(20000, 21001));
            EXPECT_EQ(event->getOffset(), 0.0);
        }
    }
    // Remembered: the next protected file is replaced without a question.
    makeClip(50000);
    addEvent(100, 100);
    ASSERT_EQ(::chmod(disk().c_str(), 0444), 0);
    Platform::headlessDialogs().reset();
    EXPECT_TRUE(clip->minimizeFile(false, nullptr, nullptr, nullptr));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    EXPECT_EQ(cfDecode(disk()).samples, originalFrames(100, 201));
}

// ---------------------------------------------------------------- zero crossings

struct CfZeroCase {
    const char* label;
    std::vector<std::int16_t> samples;  // mono
    int64 position;
    int64 expected;
};

std::vector<std::int16_t> cfRamp(std::size_t size, std::int16_t value) { return std::vector<std::int16_t>(size, value); }

TEST_F(ClipFilesTest, ZeroCrossingFindsTheNearestCrossing) {
    std::vector<CfZeroCase> cases;
    cases.push_back({"digital silence gives the start", cfRamp(20000, 0), 1000, 1000});
    {
        // Loud negative, then positive from frame 3000; a zero at 500 behind.
        std::vector<std::int16_t> s = cfRamp(6000, -1000);
        for (std::size_t i = 3000; i < s.size(); ++i) s[i] = 1000;
        s[500] = 0;
        cases.push_back({"forward sign change is nearer", s, 2000, 3000});
        cases.push_back({"backward zero is nearer", s, 1200, 500});
        cases.push_back({"a tie goes backward", s, 1750, 500});
    }
    {
        // Low noise holding one level: silence, the position stays.
        std::vector<std::int16_t> s = cfRamp(6000, 20);
        for (std::size_t i = 0; i < s.size(); i += 2) s[i] = 22;
        s[5000] = 0;
        cases.push_back({"steady low noise is silence", s, 3000, 3000});
    }
    {
        // Positive only, never crossing: forward past the end counts as the position,
        // backward below 0 as 0; the position is nearer.
        std::vector<std::int16_t> s = cfRamp(9000, 1000);
        cases.push_back({"no crossing answers the position", s, 8000, 8000});
        cases.push_back({"a position beyond the clip", s, 12000, 12000});
    }
    for (const CfZeroCase& c : cases) {
        SCOPED_TRACE(c.label);
        cfWriteWave(files, "zero.wav", 1, c.samples);
        CmRef<FNPath> path = files.pathOf("zero.wav");
        CmRef<PAudioClip> mono(new PAudioClip(path.get()));
        ASSERT_EQ(mono->getLengthFrames(), static_cast<int64>(c.samples.size()));
        EXPECT_EQ(mono->findZeroCrossing(c.position), c.expected);
    }
}

TEST_F(ClipFilesTest, ZeroCrossingOfEightChannelsAfterStereoIsSafe) {
    // Stereo first, then a clip with more channels whose only crossing is in its last
    // channel; every block is read into a buffer of the call's own size.
    const int64 frames = 10000;
    std::vector<std::int16_t> stereo(static_cast<std::size_t>(frames * 2), -300);
    for (int64 i = 7000; i < frames; ++i) stereo[static_cast<std::size_t>(i * 2 + 1)] = 300;
    cfWriteWave(files, "stereo.wav", 2, stereo);
    std::vector<std::int16_t> eight(static_cast<std::size_t>(frames * 8), 500);
    for (int64 i = 0; i < 6000; ++i) eight[static_cast<std::size_t>(i * 8 + 7)] = -500;

    cfWriteWave(files, "eight.wav", 8, eight);
    CmRef<FNPath> stereoPath = files.pathOf("stereo.wav");
    CmRef<FNPath> eightPath = files.pathOf("eight.wav");
    CmRef<PAudioClip> first(new PAudioClip(stereoPath.get()));
    CmRef<PAudioClip> second(new PAudioClip(eightPath.get()));
    ASSERT_EQ(first->getChannelCount(), 2);
    ASSERT_EQ(second->getChannelCount(), 8);
    EXPECT_EQ(first->findZeroCrossing(5000), 7000);
    EXPECT_EQ(second->findZeroCrossing(5000), 6000);
    EXPECT_EQ(first->findZeroCrossing(6500), 7000);
}

TEST_F(ClipFilesTest, CopyRangeToClipboardIsNotAvailable) {
    makeClip(1000, false, false);
    for (const int64 count : {int64{0}, int64{-1}, int64{100}}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(clip->copyRangeToClipboard(0, count));
    }
}

}  // namespace
