#include "vizo/source/audiofile/audiostream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fpath.h"
#include "tests/support/objectroundtrip.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A stream that only describes a format and may carry a path; it opens no access.
class AustFormatStream : public AudioStream {
public:
    AustFormatStream(int16 channels, int16 frameSize, float rate)
        : channels(channels), frameSize(frameSize), rate(rate) {}

    AudioAccessStream* createAccess(int32 /*flags*/) override { return nullptr; }
    AudioAccessStream* openAccess(int32 /*flags*/) override { return nullptr; }
    int16 getChannels() override { return channels; }
    int16 getFrameSize() override { return frameSize; }
    float getSampleRate() override { return rate; }
    FPath* getPath() override { return path.get(); }
    bool setPath(FPath* newPath) override {
        path = CmRef<FPath>::share(newPath);
        return true;
    }
    void makeReadOnly(bool on) { setReadOnly(on); }

private:
    int16 channels;
    int16 frameSize;
    float rate;
    CmRef<FPath> path;
};

// The short names of an arrangement's speakers, joined by spaces.
std::string austSpeakerNames(const ASpeakerArrangement& arrangement) {
    std::string names;
    for (int32 i = 0; i < arrangement.getCount(); ++i) {
        Krelthorn::String name;
        arrangement.at(i)->getShortName(name);
        if (!names.empty()) names += ' ';
        names += name.getText() ? name.getText() : "";
    }
    return names;
}

}  // namespace

TEST(AudioStream, SampleSizeAndBitRateFollowFrameSizeChannelsAndRate) {
    struct Row {
        int16 channels, frameSize;
        float rate;
        int16 sampleSize;
        float bitRate;
    };
    const Row rows[] = {
        {2, 4, 44100.0F, 16, 1411200.0F}, {2, 6, 48000.0F, 24, 2304000.0F},
        {3, 8, 1000.0F, 16, 64000.0F},  // integer division: 8 / 3 = 2 bytes
        {0, 4, 44100.0F, 0, 1411200.0F},  {-2, 4, 44100.0F, 0, 1411200.0F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, frame " << row.frameSize);
        CmRef<AustFormatStream> stream(new AustFormatStream(row.channels, row.frameSize, row.rate));
        EXPECT_EQ(stream->getSampleSize(), row.sampleSize);
        EXPECT_FLOAT_EQ(stream->getBitRate(), row.bitRate);
    }
}

TEST(AudioStream, MarkAndReadOnlyAreSeparateFlags) {
    CmRef<AustFormatStream> stream(new AustFormatStream(1, 2, 44100.0F));
    EXPECT_FALSE(stream->hasMark());
    EXPECT_FALSE(stream->isReadOnly());
    stream->setMark(true);
    EXPECT_TRUE(stream->hasMark());
    EXPECT_FALSE(stream->isReadOnly());
    stream->makeReadOnly(true);
    stream->setMark(false);
    EXPECT_FALSE(stream->hasMark());
    EXPECT_TRUE(stream->isReadOnly());
}

TEST(AudioStream, AnswersItsInterfaceWithAReference) {
    CmRef<AustFormatStream> stream(new AustFormatStream(2, 4, 44100.0F));
    void* face = nullptr;
    ASSERT_EQ(stream->queryInterface(Krelthorn::IAudioStream::iid, &face), Krelthorn::kResultOk);
    auto* audio = static_cast<Krelthorn::IAudioStream*>(face);
    EXPECT_EQ(audio, static_cast<Krelthorn::IAudioStream*>(stream.get()));
    EXPECT_EQ(stream->getRefCount(), 2);
    EXPECT_EQ(audio->getChannels(), 2);
    // Without a path the interface answers none.
    EXPECT_EQ(audio->getPath(), nullptr);
    audio->release();
    EXPECT_EQ(objectFromUnknown(audio, "AudioStream"), stream.get());
}

TEST(AudioStream, StreamsAreEqualByTheirPaths) {
    CmRef<AustFormatStream> first(new AustFormatStream(2, 4, 44100.0F));
    CmRef<AustFormatStream> second(new AustFormatStream(1, 2, 22050.0F));
    // Without paths no two streams are equal, not even a stream and itself.
    EXPECT_FALSE(first->isEqual(second.get()));
    EXPECT_FALSE(first->isEqual(first.get()));
    EXPECT_EQ(first->compare(second.get()), 0);

    CmRef<FPath> path(new FPath("\\audio\\take 1.wav", kPathFile));
    CmRef<FPath> samePath(new FPath("\\audio\\take 1.wav", kPathFile));
    CmRef<FPath> otherPath(new FPath("\\audio\\take 2.wav", kPathFile));
    first->setPath(path.get());
    EXPECT_FALSE(first->isEqual(second.get()));
    EXPECT_EQ(first->compare(second.get()), 0);
    second->setPath(samePath.get());
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_EQ(first->compare(second.get()), 0);
    second->setPath(otherPath.get());
    EXPECT_FALSE(first->isEqual(second.get()));
    EXPECT_NE(first->compare(second.get()), 0);
    // A path is not a stream.
    EXPECT_FALSE(first->isEqual(path.get()));
    EXPECT_EQ(first->compare(path.get()), 0);
    EXPECT_FALSE(first->isEqual(nullptr));

    // The interface hands out the path's own interface.
    auto* face = static_cast<Krelthorn::IAudioStream*>(first.get());
    EXPECT_EQ(face->getPath(), static_cast<Krelthorn::IHostPath*>(path.get()));
    EXPECT_EQ(first->getFileType(), &path->getFileType());
    EXPECT_EQ(second.get()->getFileType(), &otherPath->getFileType());
    CmRef<AustFormatStream> pathless(new AustFormatStream(1, 2, 8000.0F));
    EXPECT_EQ(pathless->getFileType(), nullptr);
}

TEST(AudioStream, DefaultArrangementFollowsTheChannelCount) {
    struct Row {
        int16 channels;
        int32 type;
        const char* speakers;
    };
    const Row rows[] = {
        {1, 0, "M"},
        {2, 1, "L R"},
        {6, 15, "L R Ls Rs C Lfe"},
        {8, 22, "L R Lc Rc Ls Rs C Lfe"},
        {3, 6, "U1 U2 U3"},
        {5, 14, "U1 U2 U3 U4 U5"},
        {0, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        CmRef<AustFormatStream> stream(new AustFormatStream(row.channels, 2, 44100.0F));
        ASpeakerArrangement arrangement(1);
        EXPECT_TRUE(stream->getSpeakerArrangement(arrangement));
        EXPECT_EQ(austSpeakerNames(arrangement), row.speakers);
        if (row.channels == 1 || row.channels == 2 || row.channels == 6 || row.channels == 8) {
            EXPECT_EQ(arrangement.getType(), row.type);
        }
    }
}

TEST(AudioStream, BaseStoredFormsHoldNothing) {
    CmRef<AustFormatStream> stream(new AustFormatStream(2, 4, 44100.0F));
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(stream->storeAttributes(*attributes));
    EXPECT_TRUE(stream->restoreAttributes(*attributes));

    CmRef<FMemoryStream> memory(new FMemoryStream);
    {
        FBinaryObjectArchive writer(memory.get(), true);
        EXPECT_TRUE(stream->writeBinary(writer));
    }
    EXPECT_EQ(memory->getSize(), 0);
    memory->rewind();
    FBinaryObjectArchive reader(memory.get(), false);
    EXPECT_TRUE(stream->readBinary(reader));
    reader.setError(kArchiveReadFailed);
    EXPECT_FALSE(stream->readBinary(reader));
}

TEST(AudioStream, CreatedAccessorHasNoAccessWhenTheStreamOpensNone) {
    CmRef<AustFormatStream> stream(new AustFormatStream(2, 4, 44100.0F));
    Krelthorn::IAudioStreamAccessor* accessor = stream->createAccessor();
    ASSERT_NE(accessor, nullptr);
    EXPECT_FALSE(accessor->isOpen());
    EXPECT_EQ(accessor->getLength(), 0);
    accessor->release();
    EXPECT_EQ(stream->getRefCount(), 1);
}

// ---------------------------------------------------------------- AudioFormat

TEST(AudioFormat, MadeByNameIsAllZero) {
    CmRef<CmObject> made(createObjectByName("AudioFormat"));
    ASSERT_NE(made.get(), nullptr);
    auto* format = static_cast<AudioFormat*>(made.get());
    EXPECT_EQ(format->rate, 0.0F);
    EXPECT_EQ(format->sampleSize, 0);
    EXPECT_EQ(format->channels, 0);
}

TEST(AudioFormat, CloneAndBothStoredFormsKeepTheThreeValues) {
    CmRef<AudioFormat> format(new AudioFormat(96000.0F, 24, 6));
    CmRef<CmObject> copy(format->clone());
    auto* cloned = static_cast<AudioFormat*>(copy.get());
    EXPECT_EQ(cloned->rate, 96000.0F);
    EXPECT_EQ(cloned->sampleSize, 24);
    EXPECT_EQ(cloned->channels, 6);

    for (const int16 order : {int16{0}, int16{1}}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(format.get(), order, "AudioFormat");
        ASSERT_NE(read.get(), nullptr);
        auto* back = static_cast<AudioFormat*>(read.get());
        EXPECT_EQ(back->rate, 96000.0F);
        EXPECT_EQ(back->sampleSize, 24);
        EXPECT_EQ(back->channels, 6);
    }

    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(format->storeAttributes(*attributes));
    EXPECT_EQ(attributes->floatValue("rate"), 96000.0);
    AudioFormat restored;
    ASSERT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(restored.rate, 96000.0F);
    EXPECT_EQ(restored.sampleSize, 24);
    EXPECT_EQ(restored.channels, 6);
}

TEST(AudioFormat, BinaryFormIsRateThenSampleSizeThenChannelsInTheStreamsOrder) {
    CmRef<FMemoryStream> memory(new FMemoryStream);
    memory->byteOrder = 1;
    AudioFormat format(44100.0F, 16, 2);
    {
        FBinaryObjectArchive writer(memory.get(), true);
        ASSERT_TRUE(format.writeBinary(writer));
    }
    ASSERT_EQ(memory->getSize(), 8);
    const auto* bytes = static_cast<const std::uint8_t*>(memory->getData());
    // 44100.0f is 0x472C4400; then 16 and 2, most significant byte first.
    const std::vector<std::uint8_t> expected = {0x47, 0x2C, 0x44, 0x00, 0x00, 0x10, 0x00, 0x02};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), expected);
}

TEST(AudioFormat, BrokenBinaryFormsFailAndChangeNothing) {
    struct Row {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"empty", {}},
        {"rate only", {0x00, 0x44, 0x2C, 0x47}},
        {"one byte short", {0x00, 0x44, 0x2C, 0x47, 0x10, 0x00, 0x02}},
        {"rate not a number", {0x00, 0x00, 0xC0, 0x7F, 0x10, 0x00, 0x02, 0x00}},
        {"infinite rate", {0x00, 0x00, 0x80, 0x7F, 0x10, 0x00, 0x02, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FMemoryStream> memory(new FMemoryStream);
        if (!row.bytes.empty()) {
            ASSERT_TRUE(memory->writeRaw(row.bytes.data(), static_cast<int64>(row.bytes.size())));
        }
        memory->rewind();
        AudioFormat format(22050.0F, 8, 1);
        FBinaryObjectArchive reader(memory.get(), false);
        EXPECT_FALSE(format.readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
        EXPECT_EQ(format.rate, 22050.0F);
        EXPECT_EQ(format.sampleSize, 8);
        EXPECT_EQ(format.channels, 1);
    }
}

TEST(AudioFormat, AttributesMissingOrOutOfRangeAreRefused) {
    struct Row {
        const char* label;
        bool rate, sampleSize, channels;
        double rateValue;
        int64 sampleSizeValue, channelsValue;
    };
    const Row rows[] = {
        {"no rate", false, true, true, 0.0, 16, 2},
        {"no sample size", true, false, true, 48000.0, 16, 2},
        {"no channels", true, true, false, 48000.0, 16, 2},
        {"channels beyond 16 bits", true, true, true, 48000.0, 16, 40000},
        {"sample size below 16 bits", true, true, true, 48000.0, -40000, 2},
        {"rate beyond a float", true, true, true, 1e300, 16, 2},
        {"rate not a number", true, true, true, std::nan(""), 16, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FAttributes> attributes(new FAttributes);
        if (row.rate) attributes->setFloat("rate", row.rateValue);
        if (row.sampleSize) attributes->setInt("sampleSize", row.sampleSizeValue);
        if (row.channels) attributes->setInt("channels", row.channelsValue);
        AudioFormat format(22050.0F, 8, 1);
        EXPECT_FALSE(format.restoreAttributes(*attributes));
        EXPECT_EQ(format.rate, 22050.0F);
        EXPECT_EQ(format.sampleSize, 8);
        EXPECT_EQ(format.channels, 1);
    }
}
