#include "vizo/source/audiofile/apluginaudiostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "vizo/source/audiofile/audioaccessor.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::TUID;
using Krelthorn::tresult;
using Krelthorn::uint32;

namespace {

// Counts references; the test owns the object and checks the count at the end.
template <class Face>
class ApgtCounted : public Face {
public:
    uint32 addRef() override { return static_cast<uint32>(++references); }
    uint32 release() override { return static_cast<uint32>(--references); }
    int references = 1;
};

// A plug-in's access object over 16-bit mono frames in a vector.
class ApgtAccess : public ApgtCounted<Krelthorn::IPlugAudioAccess> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IPlugAudioAccess::iid)) {
            addRef();
            *obj = this;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    int32 read(int32 wanted, void* buffer) override {
        if (throwing) throw std::runtime_error("read");
        if (claim != 0) return claim;
        const int64 left = std::max<int64>(static_cast<int64>(frames.size()) - position, 0);
        const auto got = static_cast<int32>(std::min<int64>(wanted, left));
        if (got > 0) std::memcpy(buffer, frames.data() + position, static_cast<std::size_t>(got) * 2);
        position += got;
        return got;
    }
    int32 write(int32 count, const void* buffer) override {
        if (throwing) throw std::runtime_error("write");
        const auto* values = static_cast<const int16*>(buffer);
        if (static_cast<int64>(frames.size()) < position + count)
            frames.resize(static_cast<std::size_t>(position + count), 0);
        std::copy(values, values + count, frames.begin() + position);
        position += count;
        return claim != 0 ? claim : count;
    }
    int64 seek(int64 frame) override {
        if (throwing) throw std::runtime_error("seek");
        position = frame;
        return frame;
    }
    int64 getPosition() override { return position; }
    tresult close() override {
        ++closes;
        return closeResult;
    }

    std::vector<int16> frames;
    int64 position = 0;
    int32 claim = 0;  // an answer to give instead of the true one
    bool throwing = false;
    tresult closeResult = Krelthorn::kResultOk;
    int closes = 0;
};

// The format a plug-in stream may answer.
class ApgtFormat : public ApgtCounted<Krelthorn::IAudioStream> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IAudioStream::iid)) {
            addRef();
            *obj = this;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::IHostPath* getPath() override { return nullptr; }
    int32 getFrameFormat() override { return frameFormat; }
    int16 getFrameSize() override { return frameSize; }
    int16 getByteOrder() override { return byteOrder; }
    int16 getChannels() override { return channels; }
    float getSampleRate() override { return rate; }
    int64 getFrameCount() override { return frameCount; }
    int32 getSampleFormat() override { return sampleFormat; }
    int16 getSampleSize() override { return sampleSize; }
    float getBitRate() override { return 0.0F; }
    Krelthorn::IAudioStreamAccessor* createAccessor() override { return nullptr; }

    int32 frameFormat = kFrameFormatInterleaved;
    int16 frameSize = 2;
    int16 byteOrder = 0;
    int16 channels = 1;
    float rate = 44100.0F;
    int64 frameCount = 0;
    int32 sampleFormat = kSampleFormatInteger;
    int16 sampleSize = 16;
};

// A plug-in's audio stream: opens `access` and answers `format` when it has one.
class ApgtStream : public ApgtCounted<Krelthorn::IPlugAudioStream> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (throwOnQuery) throw std::runtime_error("query");
        if (Krelthorn::uidEquals(iid, Krelthorn::IPlugAudioStream::iid)) {
            addRef();
            *obj = static_cast<Krelthorn::IPlugAudioStream*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, Krelthorn::IAudioStream::iid) && formatFace)
            return formatFace->queryInterface(iid, obj);
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::IPlugAudioAccess* openAccess(int32 forWriting) override {
        openedForWriting.push_back(forWriting);
        if (!access) return nullptr;
        access->addRef();
        return access;
    }

    ApgtAccess* access = nullptr;
    Krelthorn::FUnknown* formatFace = nullptr;
    bool throwOnQuery = false;
    std::vector<int32> openedForWriting;
};

// An object a plug-in hands over that supplies no audio.
class ApgtOther : public ApgtCounted<Krelthorn::FUnknown> {
public:
    tresult queryInterface(const TUID /*iid*/, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
};

void apgtExpectDefaults(APluginAudioStream& stream, const char* label) {
    EXPECT_EQ(stream.getFrameFormat(), kFrameFormatInterleaved) << label;
    EXPECT_EQ(stream.getFrameSize(), 2) << label;
    EXPECT_EQ(stream.getByteOrder(), 0) << label;
    EXPECT_EQ(stream.getChannels(), 1) << label;
    EXPECT_FLOAT_EQ(stream.getSampleRate(), 1.0F) << label;
    EXPECT_EQ(stream.getFrameCount(), 0) << label;
    EXPECT_EQ(stream.getSampleFormat(), kSampleFormatInteger) << label;
    EXPECT_EQ(stream.getSampleSize(), 16) << label;
}

}  // namespace

TEST(APluginAudioStream, WithoutAnAnswerTheFormatIsSixteenBitMonoAtOneHertz) {
    CmRef<APluginAudioStream> empty(new APluginAudioStream(nullptr));
    apgtExpectDefaults(*empty, "no plug-in stream");
    EXPECT_EQ(empty->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_TRUE(empty->isAccessible());
    EXPECT_EQ(empty->getPath(), nullptr);
    EXPECT_EQ(empty->createAccess(kAudioAccessForReadWrite), nullptr);

    ApgtStream silent;
    {
        CmRef<APluginAudioStream> stream(new APluginAudioStream(&silent));
        EXPECT_EQ(silent.references, 2);
        apgtExpectDefaults(*stream, "no audio stream interface");
        silent.throwOnQuery = true;
        apgtExpectDefaults(*stream, "query throws");
        silent.throwOnQuery = false;
    }
    EXPECT_EQ(silent.references, 1);
}

TEST(APluginAudioStream, FormatComesFromThePluginUnlessItIsImpossible) {
    ApgtFormat format;
    format.channels = 2;
    format.sampleSize = 24;
    format.frameSize = 6;
    format.rate = 48000.0F;
    format.frameCount = 1234;
    format.byteOrder = 1;
    format.frameFormat = kFrameFormatBlocks;
    ApgtStream plug;
    plug.formatFace = &format;
    CmRef<APluginAudioStream> stream(new APluginAudioStream(&plug));
    EXPECT_EQ(stream->getChannels(), 2);
    EXPECT_EQ(stream->getSampleSize(), 24);
    EXPECT_EQ(stream->getFrameSize(), 6);
    EXPECT_FLOAT_EQ(stream->getSampleRate(), 48000.0F);
    EXPECT_EQ(stream->getFrameCount(), 1234);
    EXPECT_EQ(stream->getByteOrder(), 1);
    EXPECT_EQ(stream->getFrameFormat(), kFrameFormatBlocks);
    EXPECT_EQ(format.references, 1);

    format.channels = 0;
    format.sampleSize = -8;
    format.frameSize = 0;
    format.rate = std::nanf("");
    format.frameCount = -5;
    format.byteOrder = 7;
    format.frameFormat = 9;
    format.sampleFormat = 3;
    apgtExpectDefaults(*stream, "impossible answers");
    EXPECT_EQ(format.references, 1);
}

TEST(APluginAudioStream, PluginThatAnswersWithThisStreamGetsNoEndlessQuestion) {
    ApgtStream plug;
    CmRef<APluginAudioStream> stream(new APluginAudioStream(&plug));
    plug.formatFace = static_cast<Krelthorn::IAudioStream*>(stream.get());
    apgtExpectDefaults(*stream, "answers with itself");
    plug.formatFace = nullptr;
    EXPECT_EQ(stream->getRefCount(), 1);
}

TEST(APluginAudioStream, WriteFlagsOpenThePluginForWriting) {
    struct Case {
        int32 flags;
        int32 forWriting;
    };
    const Case cases[] = {{kAudioAccessForReading, 0}, {kAudioAccessRead, 0},
                          {kAudioAccessShareRead, 0},  {kAudioAccessWrite, 1},
                          {kAudioAccessShareWrite, 1}, {10, 1},
                          {kAudioAccessForReadWrite, 1}};
    ApgtAccess access;
    ApgtStream plug;
    plug.access = &access;
    CmRef<APluginAudioStream> stream(new APluginAudioStream(&plug));
    for (const Case& c : cases) {
        plug.openedForWriting.clear();
        AudioAccessStream* opened = stream->openAccess(c.flags);
        ASSERT_NE(opened, nullptr) << c.flags;
        EXPECT_EQ(opened->getStream(), stream.get());
        ASSERT_EQ(plug.openedForWriting.size(), 1U) << c.flags;
        EXPECT_EQ(plug.openedForWriting[0], c.forWriting) << c.flags;
        EXPECT_EQ(access.references, 2) << c.flags;
        opened->close();
        opened->release();
        EXPECT_EQ(access.references, 1) << c.flags;
    }
    plug.access = nullptr;
    EXPECT_EQ(stream->openAccess(kAudioAccessForReading), nullptr);
}

TEST(APluginAudioStream, AccessStreamForwardsAndChecksThePluginsAnswers) {
    ApgtAccess access;
    access.frames = {10, 11, 12, 13, 14, 15};
    ApgtStream plug;
    plug.access = &access;
    CmRef<APluginAudioStream> stream(new APluginAudioStream(&plug));
    AudioAccessStream* opened = stream->openAccess(kAudioAccessForReadWrite);
    ASSERT_NE(opened, nullptr);

    EXPECT_EQ(opened->seek(2), 2);
    int16 read[3] = {};
    EXPECT_EQ(opened->read(3, read), 3);
    EXPECT_EQ(read[0], 12);
    EXPECT_EQ(read[2], 14);
    EXPECT_EQ(opened->tell(), 5);
    const int16 written[2] = {-1, -2};
    EXPECT_EQ(opened->write(2, written), 2);
    EXPECT_EQ(access.frames.size(), 7U);
    EXPECT_EQ(access.frames[6], -2);

    struct Case {
        const char* label;
        int32 claim;
        bool throwing;
        int32 expected;
    };
    const Case cases[] = {
        {"claims more than asked", 4, false, kAudioAccessFailed},
        {"own negative error", -7, false, -7},
        {"throws", 0, true, kAudioAccessFailed},
    };
    for (const Case& c : cases) {
        access.claim = c.claim;
        access.throwing = c.throwing;
        opened->seek(0);
        EXPECT_EQ(opened->read(3, read), c.expected) << c.label;
        EXPECT_EQ(opened->write(2, written), c.expected) << c.label;
    }
    EXPECT_EQ(opened->seek(1), kAudioAccessFailed);
    access.claim = 0;
    access.throwing = false;
    EXPECT_EQ(opened->read(-1, read), kAudioAccessFailed);
    EXPECT_EQ(opened->read(2, nullptr), kAudioAccessFailed);

    access.closeResult = Krelthorn::kResultFalse;
    EXPECT_FALSE(opened->close());
    access.closeResult = Krelthorn::kResultOk;
    EXPECT_TRUE(opened->close());
    EXPECT_EQ(access.closes, 2);
    opened->release();
    EXPECT_EQ(access.references, 1);
}

TEST(APluginAudioStream, CreatorGivesAnAccessorThatAloneKeepsTheStreamAlive) {
    runClassRegistrars();
    ApgtAccess access;
    ApgtFormat format;
    ApgtStream plug;
    plug.access = &access;
    plug.formatFace = &format;
    {
        Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IPlugAudioStreamCreator::iid);
        ASSERT_NE(made, nullptr);
        auto* creator = static_cast<Krelthorn::IPlugAudioStreamCreator*>(made);
        auto* stream = static_cast<APluginAudioStream*>(cmObjectBehind(made));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getPlugStream(), nullptr);

        Krelthorn::IAudioStreamAccessor* accessor = creator->create(&plug);
        ASSERT_NE(accessor, nullptr);
        EXPECT_EQ(stream->getPlugStream(), &plug);
        ASSERT_EQ(plug.openedForWriting.size(), 1U);
        EXPECT_EQ(plug.openedForWriting[0], 1);
        EXPECT_TRUE(accessor->isOpen());
        EXPECT_EQ(accessor->getChannels(), 1);
        EXPECT_FLOAT_EQ(accessor->getSampleRate(), 44100.0F);
        const int16 samples[3] = {5, 6, 7};
        EXPECT_EQ(accessor->write(3, samples, false), 3);
        EXPECT_EQ(access.frames, (std::vector<int16>{5, 6, 7}));

        // The plug-in lets go of the creator first: the accessor still reaches the stream.
        creator->release();
        EXPECT_EQ(plug.references, 2);
        accessor->setPosition(1);
        int16 read[2] = {};
        EXPECT_EQ(accessor->read(2, read), 2);
        EXPECT_EQ(read[1], 7);
        accessor->release();
    }
    EXPECT_EQ(access.closes, 1);
    EXPECT_EQ(access.references, 1);
    EXPECT_EQ(plug.references, 1);
    EXPECT_EQ(format.references, 1);
}

TEST(APluginAudioStream, CreatorWithoutAccessGivesNoAccessor) {
    ApgtStream plug;
    CmRef<APluginAudioStream> stream(new APluginAudioStream(nullptr));
    EXPECT_EQ(stream->create(&plug), nullptr);
    EXPECT_EQ(stream->create(nullptr), nullptr);
    EXPECT_EQ(stream->getPlugStream(), nullptr);
    EXPECT_EQ(plug.references, 1);
    EXPECT_EQ(stream->getRefCount(), 1);
}

TEST(APluginAudioStream, WrapperMakesStreamsOnlyOfObjectsThatSupplyAudio) {
    runClassRegistrars();
    ApgtStream plug;
    ApgtOther other;
    {
        CmRef<CmObject> wrapped(FComponentRegistry::createWrappedPlugin(&plug));
        ASSERT_TRUE(wrapped);
        ASSERT_TRUE(wrapped->isA("APluginAudioStream"));
        EXPECT_EQ(static_cast<APluginAudioStream*>(wrapped.get())->getPlugStream(), &plug);
        EXPECT_EQ(plug.references, 2);
        EXPECT_EQ(APluginAudioStream::wrapPluginObject(&other, nullptr), nullptr);
        EXPECT_EQ(APluginAudioStream::wrapPluginObject(nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(plug.references, 1);
    EXPECT_EQ(other.references, 1);
}

TEST(APluginAudioStream, CloneHoldsItsOwnReferenceAndTheClassIsMadeByName) {
    ApgtStream plug;
    {
        CmRef<APluginAudioStream> stream(new APluginAudioStream(&plug));
        CmRef<CmObject> copy(stream->clone());
        ASSERT_TRUE(copy);
        EXPECT_EQ(static_cast<APluginAudioStream*>(copy.get())->getPlugStream(), &plug);
        EXPECT_EQ(plug.references, 3);
        void* face = nullptr;
        ASSERT_EQ(stream->queryInterface(Krelthorn::IPlugAudioStreamCreator::iid, &face),
                  Krelthorn::kResultOk);
        EXPECT_EQ(static_cast<APluginAudioStream*>(cmObjectBehind(
                      static_cast<Krelthorn::IPlugAudioStreamCreator*>(face))),
                  stream.get());
        static_cast<Krelthorn::IPlugAudioStreamCreator*>(face)->release();
    }
    EXPECT_EQ(plug.references, 1);
    CmRef<CmObject> made(createObjectByName("APluginAudioStream"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("AudioStream"));
    EXPECT_EQ(createObjectByName("AudioManipStream"), nullptr);
}
