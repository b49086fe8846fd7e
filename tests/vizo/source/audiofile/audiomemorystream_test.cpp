#include "vizo/source/audiofile/audiomemorystream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "vizo/source/audiofile/audioaccessor.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

namespace {

using AmemtBytes = std::vector<uint8>;

// A block: the 4-byte header, then `frames` frames whose bytes count up from `seed`.
AmemtBytes amemtBlock(int64 frames, int64 frameSize, uint8 seed = 1) {
    AmemtBytes block(4 + static_cast<std::size_t>(frames * frameSize), 0);
    for (std::size_t i = 4; i < block.size(); ++i) block[i] = static_cast<uint8>(seed + i - 4);
    return block;
}

struct AmemtForm {
    int16 channels = 1;
    int16 sampleSize = 16;
    int32 format = kSampleFormatInteger;
    float rate = 44100.0F;
};

void amemtFill(FAttributes& attributes, const AmemtBytes& block, int64 frames,
               const AmemtForm& form) {
    attributes.setBinary("Data", block.data(), static_cast<uint32>(block.size()), true);
    attributes.setInt("FrameCount", frames);
    attributes.setInt("Sample Size", form.sampleSize);
    attributes.setInt("Channels", form.channels);
    attributes.setInt("Format", form.format);
    attributes.setFloat("Rate", form.rate);
}

// A stream of the form holding `frames` counting frames, restored as a project would.
CmRef<AudioMemoryStream> amemtMake(const AmemtForm& form, int64 frames) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    CmRef<FAttributes> attributes(new FAttributes);
    const int64 frameSize = form.channels * (form.sampleSize / 8);
    amemtFill(*attributes, amemtBlock(frames, frameSize), frames, form);
    EXPECT_TRUE(stream->restoreAttributes(*attributes));
    return stream;
}

AmemtBytes amemtRead(AudioAccessStream& access, int64 at, int32 frames, int64 frameSize) {
    AmemtBytes out(static_cast<std::size_t>(frames * frameSize), 0xEE);
    EXPECT_EQ(access.seek(at), at);
    EXPECT_EQ(access.read(frames, out.data()), frames);
    return out;
}

AmemtBytes amemtBlockOf(const AudioMemoryStream& stream) {
    const CmBuffer& data = stream.getData();
    return AmemtBytes(data.getData(), data.getData() + data.getSize());
}

}  // namespace

TEST(AudioMemoryStream, FreshStreamHasTheDefaultFormat) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    EXPECT_FLOAT_EQ(stream->getSampleRate(), 44100.0F);
    EXPECT_EQ(stream->getSampleSize(), 16);
    EXPECT_EQ(stream->getSampleFormat(), kSampleFormatInteger);
    EXPECT_EQ(stream->getChannels(), 1);
    EXPECT_EQ(stream->getFrameSize(), 2);
    EXPECT_EQ(stream->getFrameCount(), 0);
    EXPECT_EQ(stream->getFrameFormat(), kFrameFormatInterleaved);
    EXPECT_EQ(stream->createAccess(kAudioAccessForReadWrite), nullptr);
}

TEST(AudioMemoryStream, ReadAroundTheFramesPadsWithTheFormatsSilence) {
    struct Case {
        const char* label;
        AmemtForm form;
        uint8 silence;
    };
    const Case cases[] = {
        {"16-bit integer", {1, 16, kSampleFormatInteger, 44100.0F}, 0},
        {"8-bit offset", {1, 8, kSampleFormatUnsigned8, 44100.0F}, 128},
        {"8-bit signed", {1, 8, kSampleFormatInteger, 44100.0F}, 0},
        {"stereo float", {2, 32, kSampleFormatFloat, 48000.0F}, 0},
    };
    for (const Case& c : cases) {
        CmRef<AudioMemoryStream> stream = amemtMake(c.form, 10);
        const int64 frameSize = stream->getFrameSize();
        AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr) << c.label;
        const AmemtBytes read = amemtRead(*access, -5, 20, frameSize);
        const AmemtBytes block = amemtBlock(10, frameSize);
        for (int64 i = 0; i < 5 * frameSize; ++i) EXPECT_EQ(read[i], c.silence) << c.label << i;
        EXPECT_EQ(0, std::memcmp(read.data() + 5 * frameSize, block.data() + 4, 10 * frameSize))
            << c.label;
        for (int64 i = 15 * frameSize; i < 20 * frameSize; ++i)
            EXPECT_EQ(read[i], c.silence) << c.label << i;
        EXPECT_EQ(access->tell(), 15) << c.label;
        // Wholly outside, on either side.
        const AmemtBytes before = amemtRead(*access, -100, 3, frameSize);
        const AmemtBytes after = amemtRead(*access, 500, 3, frameSize);
        EXPECT_EQ(before, AmemtBytes(before.size(), c.silence)) << c.label;
        EXPECT_EQ(after, AmemtBytes(after.size(), c.silence)) << c.label;
        access->close();
        access->release();
    }
}

TEST(AudioMemoryStream, ReadsNeverPassTheBlockAtTheEndsOfThePositionRange) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 10);
    AudioAccessStream* access = stream->openAccess(0);
    AmemtBytes out(8, 0xEE);
    for (const int64 at : {std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max() - 1}) {
        access->seek(at);
        EXPECT_EQ(access->read(4, out.data()), 4);
        EXPECT_EQ(out, AmemtBytes(8, 0));
    }
    EXPECT_EQ(access->tell(), std::numeric_limits<int64>::max());
    EXPECT_EQ(access->read(-1, out.data()), kAudioAccessFailed);
    EXPECT_EQ(access->read(4, nullptr), kAudioAccessFailed);
    EXPECT_EQ(access->read(0, nullptr), 0);
}

TEST(AudioMemoryStream, WriteAtTenOfAnEmptyStreamGivesFifteenFrames) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    const int16 samples[5] = {100, -200, 300, -400, 500};
    EXPECT_EQ(access->seek(10), 10);
    EXPECT_EQ(access->write(5, samples), 5);
    EXPECT_EQ(access->tell(), 15);
    EXPECT_EQ(stream->getFrameCount(), 15);
    EXPECT_EQ(stream->getData().getSize(), 4U + 15U * 2U);

    int16 read[15];
    std::memset(read, 0x55, sizeof read);
    EXPECT_EQ(access->seek(0), 0);
    EXPECT_EQ(access->read(15, read), 15);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(read[i], 0) << i;
    EXPECT_EQ(0, std::memcmp(read + 10, samples, sizeof samples));
    const AmemtBytes block = amemtBlockOf(*stream);
    EXPECT_EQ(AmemtBytes(block.begin(), block.begin() + 4), AmemtBytes(4, 0));
}

TEST(AudioMemoryStream, WritesGrowOnlyWhenTheyReachPastTheEnd) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    std::vector<int16> first(10);
    for (int i = 0; i < 10; ++i) first[i] = static_cast<int16>(i + 1);
    ASSERT_EQ(access->write(10, first.data()), 10);
    const int16 inside[3] = {-1, -2, -3};
    access->seek(4);
    EXPECT_EQ(access->write(3, inside), 3);
    EXPECT_EQ(stream->getFrameCount(), 10);
    EXPECT_EQ(stream->getData().getSize(), 24U);
    int16 read[10];
    access->seek(0);
    ASSERT_EQ(access->read(10, read), 10);
    const int16 expected[10] = {1, 2, 3, 4, -1, -2, -3, 8, 9, 10};
    EXPECT_EQ(0, std::memcmp(read, expected, sizeof read));
}

TEST(AudioMemoryStream, WriteBeforeFrameZeroOrOfNothingWritesNothing) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 4);
    const AmemtBytes before = amemtBlockOf(*stream);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    const int16 samples[2] = {7, 7};
    access->seek(-1);
    EXPECT_EQ(access->write(2, samples), 0);
    EXPECT_EQ(access->tell(), -1);
    access->seek(2);
    EXPECT_EQ(access->write(0, samples), 0);
    EXPECT_EQ(access->write(-3, samples), kAudioAccessFailed);
    EXPECT_EQ(access->write(2, nullptr), kAudioAccessFailed);
    // A block beyond 4 GB cannot be had.
    access->seek(std::numeric_limits<int64>::max() / 4);
    EXPECT_EQ(access->write(2, samples), kAudioAccessFailed);
    EXPECT_EQ(amemtBlockOf(*stream), before);
    EXPECT_EQ(stream->getFrameCount(), 4);
}

TEST(AudioMemoryStream, FailedGrowthKeepsTheFramesHeld) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 6);
    const AmemtBytes before = amemtBlockOf(*stream);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    const int16 samples[4] = {1, 2, 3, 4};
    access->seek(5);
    failByteBufferAllocationsForTesting(1);
    EXPECT_EQ(access->write(4, samples), kAudioAccessFailed);
    failByteBufferAllocationsForTesting(0);
    EXPECT_EQ(amemtBlockOf(*stream), before);
    EXPECT_EQ(stream->getFrameCount(), 6);
    failByteBufferAllocationsForTesting(1);
    EXPECT_FALSE(stream->setFrameCount(100));
    failByteBufferAllocationsForTesting(0);
    EXPECT_EQ(amemtBlockOf(*stream), before);
    EXPECT_EQ(stream->getFrameCount(), 6);
}

TEST(AudioMemoryStream, SetFrameCountGrowsTheBlockButNeverShrinksIt) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 3);
    const AmemtBytes original = amemtBlockOf(*stream);
    EXPECT_TRUE(stream->setFrameCount(8));
    EXPECT_EQ(stream->getFrameCount(), 8);
    AmemtBytes grown = amemtBlockOf(*stream);
    ASSERT_EQ(grown.size(), 4U + 16U);
    EXPECT_EQ(AmemtBytes(grown.begin(), grown.begin() + 10), original);
    EXPECT_EQ(AmemtBytes(grown.begin() + 10, grown.end()), AmemtBytes(10, 0));

    EXPECT_TRUE(stream->setFrameCount(2));
    EXPECT_EQ(stream->getFrameCount(), 2);
    EXPECT_EQ(stream->getData().getSize(), 20U);
    // Frames beyond the count read as silence even though the block still has them.
    AudioAccessStream* access = stream->openAccess(0);
    const AmemtBytes read = amemtRead(*access, 0, 3, 2);
    EXPECT_EQ(AmemtBytes(read.begin() + 4, read.end()), AmemtBytes(2, 0));

    EXPECT_FALSE(stream->setFrameCount(-1));
    EXPECT_FALSE(stream->setFrameCount(std::numeric_limits<int64>::max() / 2));
    EXPECT_EQ(stream->getFrameCount(), 2);
}

TEST(AudioMemoryStream, OpenAccessHandsOutTheOneAccessPart) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 5);
    AudioAccessStream* first = stream->openAccess(kAudioAccessForReading);
    AudioAccessStream* second = stream->openAccess(kAudioAccessForReadWrite);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getStream(), stream.get());
    first->seek(3);
    EXPECT_EQ(second->tell(), 3);
    // Closing and releasing the part leaves the stream whole (ASan would see a delete).
    EXPECT_TRUE(first->close());
    first->release();
    EXPECT_EQ(second->tell(), 3);
    EXPECT_EQ(stream->getRefCount(), 1);
}

TEST(AudioMemoryStream, AccessorConvertsAndReleasesWithoutDeletingThePart) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    {
        AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
        const int16 samples[4] = {16384, -16384, 0, 8192};
        ASSERT_EQ(access->write(4, samples), 4);
    }
    auto* accessor = new AudioAccessor(stream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(accessor->isOpen());
    EXPECT_EQ(stream->getRefCount(), 2);
    ASSERT_TRUE(accessor->setSampleFormat(kSampleFormatFloat));
    ASSERT_TRUE(accessor->setSampleSize(32));
    float read[6] = {};
    accessor->setPosition(-1);
    EXPECT_EQ(accessor->read(6, read), 6);
    const float expected[6] = {0.0F, 0.5F, -0.5F, 0.0F, 0.25F, 0.0F};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(read[i], expected[i]) << i;
    accessor->release();
    EXPECT_EQ(stream->getRefCount(), 1);
    EXPECT_EQ(stream->getFrameCount(), 4);
}

TEST(AudioMemoryStream, AttributeFormKeepsFormatAndSamples) {
    CmRef<AudioMemoryStream> original = amemtMake({2, 24, kSampleFormatInteger, 96000.0F}, 7);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(original->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getBinarySize("Data"), 4 + 7 * 6);
    int64 frames = 0;
    EXPECT_TRUE(attributes->getInt64("FrameCount", frames));
    EXPECT_EQ(frames, 7);

    // The node travels through its own binary form, then restores a stream made by name.
    CmRef<CmObject> node = TestSupport::objectRoundTrip(attributes.get(), 0, "FAttributes");
    ASSERT_TRUE(node);
    CmRef<CmObject> made(createObjectByName("AudioMemoryStream"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("AudioMemoryStream"));
    auto* restored = static_cast<AudioMemoryStream*>(made.get());
    ASSERT_TRUE(restored->restoreAttributes(*static_cast<FAttributes*>(node.get())));
    EXPECT_EQ(restored->getChannels(), 2);
    EXPECT_EQ(restored->getSampleSize(), 24);
    EXPECT_EQ(restored->getFrameSize(), 6);
    EXPECT_EQ(restored->getSampleFormat(), kSampleFormatInteger);
    EXPECT_FLOAT_EQ(restored->getSampleRate(), 96000.0F);
    EXPECT_EQ(restored->getFrameCount(), 7);
    EXPECT_EQ(amemtBlockOf(*restored), amemtBlockOf(*original));
    EXPECT_TRUE(restored->isEqual(original.get()));
}

TEST(AudioMemoryStream, EmptyStreamStoresAFormThatRestores) {
    CmRef<AudioMemoryStream> empty(new AudioMemoryStream);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(empty->storeAttributes(*attributes));
    CmRef<AudioMemoryStream> restored(new AudioMemoryStream);
    EXPECT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_EQ(restored->getFrameCount(), 0);

    CmRef<CmObject> read = TestSupport::objectRoundTrip(empty.get(), 0, "AudioMemoryStream");
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<AudioMemoryStream*>(read.get())->getFrameCount(), 0);
}

TEST(AudioMemoryStream, BinaryFormKeepsFormatAndSamplesInEitherByteOrder) {
    for (const int16 order : {int16{0}, int16{1}}) {
        CmRef<AudioMemoryStream> original = amemtMake({1, 8, kSampleFormatUnsigned8, 22050.0F}, 33);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(original.get(), order, "AudioMemoryStream");
        ASSERT_TRUE(read) << order;
        ASSERT_TRUE(read->isA("AudioMemoryStream"));
        auto* restored = static_cast<AudioMemoryStream*>(read.get());
        EXPECT_EQ(restored->getSampleFormat(), kSampleFormatUnsigned8) << order;
        EXPECT_EQ(restored->getSampleSize(), 8) << order;
        EXPECT_EQ(restored->getChannels(), 1) << order;
        EXPECT_FLOAT_EQ(restored->getSampleRate(), 22050.0F) << order;
        EXPECT_EQ(restored->getFrameCount(), 33) << order;
        EXPECT_EQ(amemtBlockOf(*restored), amemtBlockOf(*original)) << order;
    }
}

TEST(AudioMemoryStream, RestoreRefusesFormsThatDoNotHoldTogether) {
    struct Case {
        const char* label;
        AmemtBytes block;
        int64 frames;
        AmemtForm form;
        const char* drop;  // an attribute left out
    };
    const AmemtForm plain;
    const Case cases[] = {
        {"frame count beyond the data", amemtBlock(10, 2), 11, plain, nullptr},
        {"data shorter than the header", AmemtBytes(3, 0), 0, plain, nullptr},
        {"no data", amemtBlock(10, 2), 10, plain, "Data"},
        {"negative frame count", amemtBlock(10, 2), -1, plain, nullptr},
        {"huge frame count", amemtBlock(10, 2), std::numeric_limits<int64>::max() / 2 + 3, plain,
         nullptr},
        {"no channels", amemtBlock(10, 2), 10, {0, 16, kSampleFormatInteger, 44100.0F}, nullptr},
        {"sample size below a byte", amemtBlock(10, 2), 10, {1, 4, kSampleFormatInteger, 44100.0F},
         nullptr},
        {"unknown sample format", amemtBlock(10, 2), 10, {1, 16, 7, 44100.0F}, nullptr},
        {"rate not a number", amemtBlock(10, 2), 10, {1, 16, 1, std::nanf("")}, nullptr},
        {"rate zero", amemtBlock(10, 2), 10, {1, 16, 1, 0.0F}, nullptr},
        {"frame beyond 16 bits", amemtBlock(1, 40000), 1, {20000, 16, 1, 44100.0F}, nullptr},
    };
    for (const Case& c : cases) {
        CmRef<AudioMemoryStream> stream = amemtMake({2, 16, kSampleFormatInteger, 48000.0F}, 3);
        const AmemtBytes before = amemtBlockOf(*stream);
        CmRef<FAttributes> attributes(new FAttributes);
        amemtFill(*attributes, c.block, c.frames, c.form);
        if (c.drop) attributes->removeAttribute(c.drop);
        EXPECT_FALSE(stream->restoreAttributes(*attributes)) << c.label;
        EXPECT_EQ(amemtBlockOf(*stream), before) << c.label;
        EXPECT_EQ(stream->getFrameCount(), 3) << c.label;
        EXPECT_EQ(stream->getChannels(), 2) << c.label;
        EXPECT_FLOAT_EQ(stream->getSampleRate(), 48000.0F) << c.label;
    }
    // Channels beyond 16 bits are refused rather than cut.
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    CmRef<FAttributes> attributes(new FAttributes);
    amemtFill(*attributes, amemtBlock(1, 2), 1, {});
    attributes->setInt("Channels", 65537);
    EXPECT_FALSE(stream->restoreAttributes(*attributes));
    EXPECT_EQ(stream->getChannels(), 1);
}

TEST(AudioMemoryStream, BinaryFormRefusesAFrameCountBeyondItsData) {
    struct Case {
        const char* label;
        int64 frames;
        bool cutShort;
        bool readable;
    };
    const Case cases[] = {
        {"sound", 5, false, true},
        {"frame count beyond the data", 6, false, false},
        {"cut before the last field", 5, true, false},
    };
    for (const Case& c : cases) {
        CmRef<FMemoryStream> bytes(new FMemoryStream);
        const AmemtBytes block = amemtBlock(5, 2);
        bytes->writeUInt32(static_cast<uint32>(block.size()));
        bytes->writeUInt32(0);
        bytes->writeRaw(block.data(), static_cast<int64>(block.size()));
        bytes->writeInt64(c.frames);
        bytes->writeFloat(44100.0F);
        bytes->writeInt16(16);
        bytes->writeInt16(1);
        bytes->writeInt32(kSampleFormatInteger);
        if (!c.cutShort) bytes->writeInt32(0);
        bytes->rewind();
        FBinaryObjectArchive archive(bytes.get(), false);
        CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
        EXPECT_EQ(stream->readBinary(archive), c.readable) << c.label;
        EXPECT_EQ(stream->getFrameCount(), c.readable ? 5 : 0) << c.label;
        EXPECT_EQ(stream->getData().getSize(), c.readable ? block.size() : 0U) << c.label;
        EXPECT_EQ(archive.getError() == kArchiveOk, c.readable) << c.label;
    }
}

TEST(AudioMemoryStream, EqualityAndCloneFollowTheBlock) {
    CmRef<AudioMemoryStream> stream = amemtMake({}, 6);
    CmRef<AudioMemoryStream> same = amemtMake({}, 6);
    CmRef<AudioMemoryStream> shorter = amemtMake({}, 5);
    EXPECT_TRUE(stream->isEqual(same.get()));
    EXPECT_FALSE(stream->isEqual(shorter.get()));

    stream->openAccess(0)->seek(2);
    CmRef<CmObject> copy(stream->clone());
    ASSERT_TRUE(copy);
    auto* clone = static_cast<AudioMemoryStream*>(copy.get());
    EXPECT_TRUE(clone->isEqual(stream.get()));
    EXPECT_EQ(clone->getPosition(), 2);
    EXPECT_EQ(clone->getFrameCount(), 6);
    // The clone's block is its own.
    const int16 sample = 0x7777;
    AudioAccessStream* cloneAccess = clone->openAccess(kAudioAccessForReadWrite);
    EXPECT_NE(cloneAccess, stream->openAccess(0));
    EXPECT_EQ(cloneAccess->write(1, &sample), 1);
    EXPECT_FALSE(clone->isEqual(stream.get()));
    EXPECT_TRUE(stream->isEqual(same.get()));
}
