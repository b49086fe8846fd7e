#include "vizo/source/audiofile/audiomanipstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiomemorystream.h"
#include "vizo/source/audiofile/wavefilehandler.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A 16-bit mono memory stream whose frame i holds the value i.
CmRef<AudioMemoryStream> amant16BitSource(int32 frames) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    std::vector<int16> values(static_cast<std::size_t>(frames));
    for (int32 i = 0; i < frames; ++i) values[i] = static_cast<int16>(i);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    EXPECT_EQ(access->write(frames, values.data()), frames);
    access->seek(0);
    return stream;
}

// Writes frames first .. last with the values 1000 + frame.
void amantEdit(AudioAccessStream& access, int64 first, int64 last) {
    std::vector<int16> values;
    for (int64 f = first; f <= last; ++f) values.push_back(static_cast<int16>(1000 + f));
    ASSERT_EQ(access.seek(first), first);
    ASSERT_EQ(access.write(static_cast<int32>(values.size()), values.data()),
              static_cast<int32>(values.size()));
}

// What frame f of a stream edited over first .. last reads as.
int16 amantExpected(int64 f, int64 first, int64 last) {
    return static_cast<int16>(f >= first && f <= last ? 1000 + f : f);
}

}  // namespace

TEST(AudioManipStream, ReadTakesEditedFramesFromTheEditsAndTheRestFromTheSource) {
    struct Case {
        const char* label;
        int64 at;
        int32 frames;
    };
    const Case cases[] = {
        {"before the edits", 0, 50},        {"after the edits", 250, 50},
        {"edits cover its end", 50, 100},   {"edits cover all of it", 120, 50},
        {"edits cover its start", 150, 100}, {"edits lie inside it", 50, 200},
        {"ends on the first edit", 50, 51}, {"starts on the last edit", 199, 10},
    };
    CmRef<AudioMemoryStream> source = amant16BitSource(400);
    CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
    AudioAccessStream* access = manip->openAccess(kAudioAccessForReadWrite);
    ASSERT_NE(access, nullptr);
    amantEdit(*access, 100, 199);
    ASSERT_EQ(manip->getFirstEdited(), 100);
    ASSERT_EQ(manip->getLastEdited(), 199);
    for (const Case& c : cases) {
        std::vector<int16> read(static_cast<std::size_t>(c.frames), -1);
        ASSERT_EQ(access->seek(c.at), c.at) << c.label;
        EXPECT_EQ(access->read(c.frames, read.data()), c.frames) << c.label;
        for (int32 k = 0; k < c.frames; ++k)
            ASSERT_EQ(read[k], amantExpected(c.at + k, 100, 199)) << c.label << " frame " << k;
        // The source ends where the read ends.
        EXPECT_EQ(source->getPosition(), c.at + c.frames) << c.label;
        EXPECT_EQ(access->tell(), c.at + c.frames) << c.label;
    }
    // The edits never reach the source.
    std::vector<int16> plain(400);
    AudioAccessStream* direct = source->openAccess(0);
    direct->seek(0);
    ASSERT_EQ(direct->read(400, plain.data()), 400);
    for (int f = 0; f < 400; ++f) ASSERT_EQ(plain[f], f);
    access->close();
}

TEST(AudioManipStream, WritesWidenTheEditedRangeWithSilentGaps) {
    struct Case {
        const char* label;
        int64 first;
        int64 last;
        int64 rangeFirst;
        int64 rangeLast;
    };
    const Case cases[] = {
        {"after, with a gap", 300, 309, 100, 309},
        {"before, with a gap", 40, 49, 40, 199},
        {"over both ends", 90, 210, 90, 210},
        {"inside", 120, 129, 100, 199},
    };
    for (const Case& c : cases) {
        CmRef<AudioMemoryStream> source = amant16BitSource(400);
        CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
        AudioAccessStream* access = manip->openAccess(kAudioAccessForReadWrite);
        amantEdit(*access, 100, 199);
        amantEdit(*access, c.first, c.last);
        EXPECT_EQ(access->tell(), c.last + 1) << c.label;
        EXPECT_EQ(manip->getFirstEdited(), c.rangeFirst) << c.label;
        EXPECT_EQ(manip->getLastEdited(), c.rangeLast) << c.label;
        EXPECT_EQ(manip->getEdits().getSize(), (c.rangeLast - c.rangeFirst + 1) * 2) << c.label;
        std::vector<int16> read(400, -1);
        access->seek(0);
        ASSERT_EQ(access->read(400, read.data()), 400) << c.label;
        for (int64 f = 0; f < 400; ++f) {
            const bool written = (f >= 100 && f <= 199) || (f >= c.first && f <= c.last);
            const bool gap = !written && f >= c.rangeFirst && f <= c.rangeLast;
            const int16 expected = written ? static_cast<int16>(1000 + f)
                                           : (gap ? int16{0} : static_cast<int16>(f));
            ASSERT_EQ(read[f], expected) << c.label << " frame " << f;
        }
        access->close();
    }
}

TEST(AudioManipStream, WritesAndReadsFailWithoutAnOpenSource) {
    CmRef<AudioMemoryStream> source = amant16BitSource(10);
    CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
    AudioAccessStream* made = manip->createAccess(kAudioAccessForReadWrite);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(manip->isSourceOpen());
    int16 frames[4] = {1, 2, 3, 4};
    EXPECT_EQ(made->write(4, frames), kAudioAccessFailed);
    EXPECT_EQ(made->read(4, frames), kAudioAccessFailed);
    EXPECT_EQ(made->seek(2), kAudioAccessFailed);
    EXPECT_EQ(made->tell(), kAudioAccessFailed);
    EXPECT_FALSE(manip->hasEdits());

    AudioAccessStream* access = manip->openAccess(kAudioAccessForReadWrite);
    EXPECT_EQ(access, made);
    // An edit before frame 0 has no place in the stream.
    source->openAccess(0)->seek(-3);
    EXPECT_EQ(access->write(4, frames), kAudioAccessFailed);
    EXPECT_EQ(access->write(-1, frames), kAudioAccessFailed);
    EXPECT_EQ(access->write(4, nullptr), kAudioAccessFailed);
    EXPECT_FALSE(manip->hasEdits());
    access->close();
}

TEST(AudioManipStream, OpenCountsAndTheLastCloseClosesTheSource) {
    CmRef<AudioMemoryStream> source = amant16BitSource(10);
    CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
    EXPECT_EQ(source->getRefCount(), 2);
    AudioAccessStream* first = manip->openAccess(kAudioAccessForReading);
    AudioAccessStream* second = manip->openAccess(kAudioAccessForReading);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manip->getOpenCount(), 2);
    EXPECT_TRUE(first->close());
    EXPECT_TRUE(manip->isSourceOpen());
    EXPECT_TRUE(second->close());
    EXPECT_FALSE(manip->isSourceOpen());
    EXPECT_EQ(manip->getOpenCount(), 0);
    EXPECT_TRUE(second->close());
    manip.reset();
    EXPECT_EQ(source->getRefCount(), 1);
}

TEST(AudioManipStream, SourceThatRefusesToOpenGivesNoAccess) {
    CmRef<AudioFile> missing(new AudioFile(nullptr, false));
    CmRef<AudioManipStream> manip(new AudioManipStream(missing.get()));
    EXPECT_EQ(manip->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_FALSE(manip->isSourceOpen());
    CmRef<AudioManipStream> orphan(new AudioManipStream(nullptr));
    EXPECT_EQ(orphan->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_EQ(orphan->getChannels(), 1);
}

TEST(AudioManipStream, FormatAndLengthAreTheSources) {
    CmRef<AudioMemoryStream> source(new AudioMemoryStream);
    CmRef<FAttributes> form(new FAttributes);
    const std::vector<std::uint8_t> block(4 + 3 * 2, 0);
    form->setBinary("Data", block.data(), static_cast<Krelthorn::uint32>(block.size()), true);
    form->setInt("FrameCount", 3);
    form->setInt("Sample Size", 8);
    form->setInt("Channels", 2);
    form->setInt("Format", kSampleFormatUnsigned8);
    form->setFloat("Rate", 32000.0);
    ASSERT_TRUE(source->restoreAttributes(*form));
    CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
    EXPECT_EQ(manip->getChannels(), 2);
    EXPECT_EQ(manip->getSampleSize(), 8);
    EXPECT_EQ(manip->getFrameSize(), 2);
    EXPECT_EQ(manip->getSampleFormat(), kSampleFormatUnsigned8);
    EXPECT_FLOAT_EQ(manip->getSampleRate(), 32000.0F);
    EXPECT_EQ(manip->getFrameCount(), 3);
    // Nothing edited yet: the block holds one frame of zero bytes.
    EXPECT_EQ(manip->getEdits().getSize(), 2U);
    EXPECT_EQ(manip->getFirstEdited(), -1);
    EXPECT_EQ(manip->getLastEdited(), -1);
}

TEST(AudioManipStream, CloneSharesTheSourceAndCopiesTheEdits) {
    CmRef<AudioMemoryStream> source = amant16BitSource(50);
    CmRef<AudioManipStream> manip(new AudioManipStream(source.get()));
    AudioAccessStream* access = manip->openAccess(kAudioAccessForReadWrite);
    amantEdit(*access, 10, 19);
    CmRef<CmObject> copy(manip->clone());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isA("AudioManipStream"));
    auto* clone = static_cast<AudioManipStream*>(copy.get());
    EXPECT_EQ(source->getRefCount(), 3);
    EXPECT_EQ(clone->getSource(), source.get());
    EXPECT_FALSE(clone->isSourceOpen());
    EXPECT_EQ(clone->getFirstEdited(), 10);
    EXPECT_EQ(clone->getLastEdited(), 19);
    EXPECT_TRUE(clone->getEdits().isEqual(&manip->getEdits()));
    // Later edits of the original stay out of the clone.
    amantEdit(*access, 30, 31);
    EXPECT_EQ(clone->getLastEdited(), 19);
    access->close();
}

class AudioManipStreamOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        ASSERT_FALSE(folder.path().empty());
    }

    // A 16-bit mono Wave file whose frame i holds i.
    CmRef<AudioFile> writeFile(const char* name, int32 frames) {
        const FNPath parent = nativeFolderPath(folder.path());
        CmRef<FNPath> path(new FNPath(name, parent, kPathFile));
        {
            CmRef<AudioFile> file(new AudioFile(path.get(), true));
            file->setChannels(1);
            file->setSampleSize(16);
            file->setSampleRate(44100.0F);
            AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
            EXPECT_NE(access, nullptr);
            if (!access) return CmRef<AudioFile>();
            std::vector<int16> values(static_cast<std::size_t>(frames));
            for (int32 i = 0; i < frames; ++i) values[i] = static_cast<int16>(i);
            EXPECT_EQ(access->write(frames, values.data()), frames);
            access->close();
            access->release();
        }
        return CmRef<AudioFile>(new AudioFile(path.get(), false));
    }

    TestSupport::TempFolder folder{"manip-stream"};
};

TEST_F(AudioManipStreamOnDisk, ShortSourceReadFailsOnlyWhenTheEditsTakePart) {
    CmRef<AudioFile> file = writeFile("short.wav", 150);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->getFrameCount(), 150);
    CmRef<AudioManipStream> manip(new AudioManipStream(file.get()));
    AudioAccessStream* access = manip->openAccess(kAudioAccessForReadWrite);
    ASSERT_NE(access, nullptr);
    amantEdit(*access, 140, 145);
    std::vector<int16> read(20, -1);
    // Outside the edits the file's own short answer comes back.
    access->seek(146);
    EXPECT_EQ(access->read(20, read.data()), 4);
    EXPECT_EQ(read[0], 146);
    EXPECT_EQ(read[3], 149);
    // With the edits, the rest of the file is too short.
    access->seek(140);
    EXPECT_EQ(access->read(20, read.data()), AudioManipStream::kShortSourceRead);
    // Within the file the edits and the file's frames interleave as usual.
    access->seek(130);
    ASSERT_EQ(access->read(20, read.data()), 20);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(read[k], amantExpected(130 + k, 140, 145)) << k;
    EXPECT_TRUE(access->close());
    EXPECT_FALSE(manip->isSourceOpen());
}
