#include "vizo/source/audiofile/codecfilehandler.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/qesaudioplug/qeshostcontext.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// A fake codec (test double). Its files: "FKC1", channels (16-bit), rate and frame count
// (32-bit), then 16-bit samples, all little-endian.

constexpr int kFkcHeader = 14;

struct FkcScript {
    uint32 flags = 0x1E;
    tresult initResult = Krelthorn::kResultOk;
    bool decoderOpenFails = false;
    bool decoderClaimsTooMuch = false;
    bool withSettings = false;
    bool settingsStoreFails = false;
    int64 quality = 0;

    int initialized = 0;
    int terminated = 0;
    int instancesMade = 0;
    std::atomic<int> live{0};
    int finished = 0;
    int headerUpdates = 0;
    FUnknown* lastContext = nullptr;
};

Bytes fkcFile(int channels, uint32 rate, const std::vector<int16>& samples) {
    Bytes b{'F', 'K', 'C', '1'};
    auto put = [&b](uint32 v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<uint32>(channels), 2);
    put(rate, 4);
    put(static_cast<uint32>(samples.size() / static_cast<size_t>(channels)), 4);
    for (int16 s : samples)
        put(static_cast<std::uint16_t>(s), 2);
    return b;
}

void fkcSetInt(KrMedia::IAttributes& set, const char* key, int64 value) {
    TaggedValue v;
    v.setInt(value);
    set.setAttribute(key, v, 2);
}

bool fkcGetInt(KrMedia::IAttributes& set, const char* key, int64& value) {
    TaggedValue v;
    if (set.getAttribute(key, v) != Krelthorn::kResultOk || !(v.flags & TaggedValue::kInteger))
        return false;
    value = v.getIntValue();
    return true;
}

// Counted objects of the fake; each keeps the script's live count.
template <typename Interface>
class FkcCounted : public Interface {
public:
    explicit FkcCounted(FkcScript& script) : script(script) { ++script.live; }
    virtual ~FkcCounted() { --script.live; }
    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    uint32 addRef() override { return ++count; }
    uint32 release() override {
        const uint32 left = --count;
        if (left == 0) delete this;
        return left;
    }

protected:
    FkcScript& script;

private:
    uint32 count = 1;
};

class FkcDecoder : public FkcCounted<Krelthorn::IAudioDecoder> {
public:
    using FkcCounted::FkcCounted;
    tresult open(Krelthorn::IBStream* in, KrMedia::IAttributes* set) override {
        if (script.decoderOpenFails || !in || !set) return Krelthorn::kResultFalse;
        std::uint8_t h[kFkcHeader];
        int32 got = 0;
        if (in->read(h, kFkcHeader, &got) != Krelthorn::kResultOk || got != kFkcHeader ||
            std::memcmp(h, "FKC1", 4) != 0)
            return Krelthorn::kResultFalse;
        stream = in;
        channels = h[4] | h[5] << 8;
        const uint32 rate = h[6] | h[7] << 8 | h[8] << 16 | static_cast<uint32>(h[9]) << 24;
        frames = h[10] | h[11] << 8 | h[12] << 16 | static_cast<uint32>(h[13]) << 24;
        TaggedValue r;
        r.setFloat(rate);
        set->setAttribute(kAttrAudioSampleRate, r, 2);
        fkcSetInt(*set, kAttrAudioChannels, channels);
        fkcSetInt(*set, kAttrAudioSampleSize, 16);
        fkcSetInt(*set, kAttrAudioSampleFormat, kSampleFormatInteger);
        fkcSetInt(*set, kAttrAudioFrameSize, 2 * channels);
        fkcSetInt(*set, kAttrMediaFrameCount, frames);
        return Krelthorn::kResultOk;
    }
    int32 read(void* buffer, int32 count) override {
        if (script.decoderClaimsTooMuch) return count + 1;
        const int64 left = frames - at;
        const int32 n = static_cast<int32>(std::min<int64>(left, count));
        int32 got = 0;
        if (n > 0 && stream->read(buffer, n * 2 * channels, &got) != Krelthorn::kResultOk)
            return -1;
        at += got / (2 * channels);
        return got / (2 * channels);
    }
    int64 seek(int64 frame) override {
        if (frame < 0 || frame > frames) return -1;
        int64 result = 0;
        if (stream->seek(kFkcHeader + frame * 2 * channels, Krelthorn::IBStream::kSeekSet,
                         &result) != Krelthorn::kResultOk)
            return -1;
        at = frame;
        return at;
    }
    tresult close() override {
        stream = nullptr;
        return Krelthorn::kResultOk;
    }

private:
    Krelthorn::IBStream* stream = nullptr;
    int channels = 1;
    int64 frames = 0;
    int64 at = 0;
};

class FkcEncoder : public FkcCounted<Krelthorn::IAudioEncoder> {
public:
    using FkcCounted::FkcCounted;
    tresult open(Krelthorn::IBStream* out, KrMedia::IAttributes* set) override {
        int64 bits = 0, count = 0;
        TaggedValue rate;
        if (!fkcGetInt(*set, kAttrAudioSampleSize, bits) || bits != 16 ||
            !fkcGetInt(*set, kAttrAudioChannels, count) ||
            set->getAttribute(kAttrAudioSampleRate, rate) != 0)
            return Krelthorn::kResultFalse;
        stream = out;
        channels = static_cast<int>(count);
        const Bytes header = fkcFile(channels, static_cast<uint32>(rate.getFloatValue()), {});
        return stream->write(header.data(), kFkcHeader, nullptr);
    }
    tresult updateHeader(Krelthorn::IBStream*, KrMedia::IAttributes*) override {
        ++script.headerUpdates;
        return Krelthorn::kResultOk;
    }
    int32 write(const void* buffer, int32 count) override {
        if (stream->write(buffer, count * 2 * channels, nullptr) != Krelthorn::kResultOk) return -1;
        written += count;
        return count;
    }
    tresult finish() override {
        ++script.finished;
        std::uint8_t n[4] = {
            static_cast<std::uint8_t>(written), static_cast<std::uint8_t>(written >> 8),
            static_cast<std::uint8_t>(written >> 16), static_cast<std::uint8_t>(written >> 24)};
        stream->seek(10, Krelthorn::IBStream::kSeekSet, nullptr);
        stream->write(n, 4, nullptr);
        stream = nullptr;
        return Krelthorn::kResultOk;
    }

private:
    Krelthorn::IBStream* stream = nullptr;
    int channels = 1;
    int64 written = 0;
};

class FkcSettings : public FkcCounted<Krelthorn::IAudioCodecSettings> {
public:
    using FkcCounted::FkcCounted;
    tresult store(KrMedia::IAttributes* set) override {
        if (script.settingsStoreFails) return Krelthorn::kResultFalse;
        fkcSetInt(*set, "Quality", script.quality);
        return Krelthorn::kResultOk;
    }
    tresult restore(KrMedia::IAttributes* set) override {
        return fkcGetInt(*set, "Quality", script.quality) ? Krelthorn::kResultOk
                                                          : Krelthorn::kResultFalse;
    }
};

// The codec is also the component the registry makes.
class FkcCodec : public CmObject, public Krelthorn::IAudioCodec {
public:
    explicit FkcCodec(FkcScript& script) : script(script) {
        ++script.live;
        ++script.instancesMade;
    }
    ~FkcCodec() override { --script.live; }
    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IAudioCodec::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::IAudioCodec*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    uint32 addRef() override { return addRefCount(); }
    uint32 release() override { return releaseCount(); }

    tresult initialize(FUnknown* context) override {
        ++script.initialized;
        script.lastContext = context;
        return script.initResult;
    }
    tresult terminate() override {
        ++script.terminated;
        return Krelthorn::kResultOk;
    }
    tresult getFileTypeInfo(Krelthorn::AudioCodecFileTypeInfo* info) override {
        std::memset(info, 'x',
                    sizeof *info);  // no terminators: the host must read within the fields
        std::memcpy(info->type, "FKCx", 4);
        std::strcpy(info->extension, "fkm");
        std::memset(info->secondExtension, 0, sizeof info->secondExtension);
        std::memset(info->mimeType, 0, sizeof info->mimeType);
        return Krelthorn::kResultOk;
    }
    Krelthorn::IAudioEncoder* createEncoder() override { return new FkcEncoder(script); }
    Krelthorn::IAudioDecoder* createDecoder() override { return new FkcDecoder(script); }
    Krelthorn::IAudioCodecSettings* getSettings() override {
        return script.withSettings ? new FkcSettings(script) : nullptr;
    }
    uint32 getFlags() override { return script.flags; }

private:
    FkcScript& script;
};

// Scripts live for the whole run: the registrations that name them never go away.
struct FkcClass {
    Krelthorn::FUID classId;
    std::unique_ptr<FkcScript> script;
};
std::vector<FkcClass>& fkcClasses() {
    static std::vector<FkcClass> classes;
    return classes;
}

CmObject* fkcCreate(CmObject*, FComponentDescription* description) {
    for (FkcClass& c : fkcClasses())
        if (c.classId == description->getClassId()) return new FkcCodec(*c.script);
    return nullptr;
}

// A new fake codec class in the program's component registry, registered as the handler
// of files with the extension.
FkcScript& fkcRegister(const char* extension, uint32 flags, bool registerHandler = true) {
    static uint32 serial = 0;
    const Krelthorn::FUID classId(0xFA4E0000u + ++serial, 0x1234, 0x5678, 0x9ABC);
    fkcClasses().push_back({classId, std::make_unique<FkcScript>()});
    FkcScript& script = *fkcClasses().back().script;
    script.flags = flags;
    const std::string name = std::string("Fake Codec ") + extension;
    FComponentRegistry::getInstance().registerClass(kCodecCategory, name.c_str(), 0, fkcCreate,
                                                    classId.toTUID());
    if (registerHandler)
        registerCodecHandler(FFileType("Fake File", nullptr, extension), classId, flags);
    return script;
}

// Files on disk for the handler.
class CodecFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }
    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CmRef<FNPath> pathOf(const std::string& name) {
        return CmRef<FNPath>(new FNPath(name.c_str(), folderPath, kPathFile));
    }
    CmRef<AudioFile> open(const std::string& name) {
        return CmRef<AudioFile>(new AudioFile(pathOf(name).get(), false));
    }

    TestSupport::TempFolder folder{"codec-handler"};
    FNPath folderPath;
};

std::vector<int16> fkcRamp(size_t count) {
    std::vector<int16> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16>(i * 37 - 9000);
    return samples;
}

// ---------------------------------------------------------------------------------------
// The codec path with the fake codec.

TEST(CodecFileHandler, HandlerFlagsFromCodecFlags) {
    struct Case {
        uint32 codec;
        uint32 handler;
    } cases[] = {{0x1C, 12}, {0x1E, 14}, {0x02, 2}, {0x06, 6}, {0x0E, 6}, {0x12, 10}, {0x01, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(codecHandlerFlags(c.codec), c.handler);
    }
}

TEST_F(CodecFiles, RestrictedSeekableCodecRegistersWritableButExcluded) {
    FkcScript& script = fkcRegister("fk1c", 0x1C);
    APlugMetaHandler* record = findCodecHandler(FFileType(nullptr, nullptr, "fk1c"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(getCodecFlags(FFileType(nullptr, nullptr, "fk1c")), 0x1Cu);
    const FFileType* type = &record->getFileType();
    EXPECT_EQ(FFileType::findRegisteredType("fk1c"), type);

    AMetaHandler* meta = getFirstAudioFileHandler();
    while (meta && meta->getFileType() != type)
        meta = meta->getNext();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getFlags(), 12u);
    std::vector<const FFileType*> plain, all;
    collectFileTypes(plain, AMetaHandler::kWritable, AMetaHandler::kExcluded);
    collectFileTypes(all, AMetaHandler::kWritable, 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), type), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), type), 1);

    write("a.fk1c", fkcFile(1, 22050, fkcRamp(100)));
    {
        CmRef<AudioFile> file = open("a.fk1c");
        auto* handler = dynamic_cast<AudioFileHandlerPlug*>(file->getHandler());
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(script.initialized, 1);
        EXPECT_EQ(script.lastContext, getProgramHostContext());
        EXPECT_TRUE(handler->canSeek());
        EXPECT_TRUE(handler->canWrite());
        EXPECT_TRUE(file->isAccessible());
        EXPECT_TRUE(file->hasFileFlag(AudioFile::kRestricted));
        EXPECT_FALSE(file->isDirectlyPlayable());
        EXPECT_FALSE(file->isReadOnly());
    }
    // The handler went with its file: the codec was terminated and nothing is left.
    EXPECT_EQ(script.terminated, 1);
    EXPECT_EQ(script.live, 0);
}

TEST_F(CodecFiles, ReadsAndSeeksThroughTheDecoder) {
    fkcRegister("fk2", 0x0A);
    const std::vector<int16> samples = fkcRamp(2 * 500);
    write("b.fk2", fkcFile(2, 44100, samples));
    CmRef<AudioFile> file = open("b.fk2");
    ASSERT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getChannels(), 2);
    EXPECT_EQ(file->getSampleRate(), 44100.0f);
    EXPECT_EQ(file->getFrameCount(), 500);
    EXPECT_EQ(file->getFrameSize(), 4);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kRestricted));
    // Format keys are fixed once the codec read them.
    Krelthorn::uint32 flags = 0;
    file->getAttributeSet().getAttributeFlags(kAttrAudioSampleSize, flags);
    EXPECT_EQ(flags, 1u);

    AudioAccessStream* access = file->openAccess(kAudioAccessForReading | kAudioAccessCached);
    ASSERT_NE(access, nullptr);
    std::vector<int16> got(2 * 500);
    EXPECT_EQ(access->read(300, got.data()), 300);
    EXPECT_EQ(access->read(300, got.data() + 600), 200);
    EXPECT_EQ(got, samples);
    EXPECT_EQ(access->tell(), 500);
    EXPECT_EQ(access->read(10, got.data()), 0);
    EXPECT_EQ(access->seek(123), 123);
    EXPECT_EQ(access->tell(), 123);
    int16 frame[2] = {0, 0};
    EXPECT_EQ(access->read(1, frame), 1);
    EXPECT_EQ(frame[0], samples[246]);
    EXPECT_EQ(frame[1], samples[247]);
    // A seek the decoder cannot do fails and keeps the position.
    EXPECT_EQ(access->seek(100000), -1);
    EXPECT_EQ(access->tell(), 124);
    EXPECT_EQ(access->read(0, frame), -1);
    EXPECT_EQ(access->read(1, nullptr), -1);
    EXPECT_TRUE(access->close());
    EXPECT_EQ(access->read(1, frame), -1);
    EXPECT_EQ(access->seek(0), -1);
    access->release();
}

TEST_F(CodecFiles, WithoutSeekFlagOnlyTheCurrentPositionIsReached) {
    fkcRegister("fk3", 0x02);
    write("c.fk3", fkcFile(1, 8000, fkcRamp(64)));
    CmRef<AudioFile> file = open("c.fk3");
    ASSERT_TRUE(file->isAccessible());
    EXPECT_FALSE(file->getHandler()->canSeek());
    AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->seek(0), 0);
    EXPECT_EQ(access->seek(10), -1);
    int16 buffer[16];
    EXPECT_EQ(access->read(16, buffer), 16);
    EXPECT_EQ(access->seek(16), 16);
    EXPECT_EQ(access->seek(0), -1);
    EXPECT_EQ(access->tell(), 16);
    access->close();
    access->release();
}

TEST_F(CodecFiles, OpenAccessForWritingGivesNoneEvenForAWritingCodec) {
    fkcRegister("fk4", 0x0E);
    write("d.fk4", fkcFile(1, 8000, fkcRamp(10)));
    CmRef<AudioFile> file = open("d.fk4");
    ASSERT_TRUE(file->getHandler()->canWrite());
    for (int32 flags :
         {kAudioAccessForReadWrite, kAudioAccessWrite, kAudioAccessRead | kAudioAccessWrite}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(file->getHandler()->openAccess(flags), nullptr);
    }
    AudioAccessStream* access = file->getHandler()->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    access->close();
    access->release();
    EXPECT_EQ(read("d.fk4"), fkcFile(1, 8000, fkcRamp(10)));
}

TEST_F(CodecFiles, NewFileIsWrittenThroughTheEncoder) {
    FkcScript& script = fkcRegister("fk5", 0x0E);
    const std::vector<int16> samples = fkcRamp(2 * 300);
    {
        CmRef<AudioFile> file(new AudioFile(pathOf("e.fk5").get(), true));
        ASSERT_NE(dynamic_cast<AudioFileHandlerPlug*>(file->getHandler()), nullptr);
        file->setChannels(2);
        file->setSampleSize(16);
        file->setSampleRate(32000.0f);
        AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->write(100, samples.data()), 100);
        EXPECT_EQ(file->getFrameCount(), 100);
        EXPECT_EQ(access->write(200, samples.data() + 200), 200);
        EXPECT_EQ(access->tell(), 300);
        EXPECT_EQ(file->getFrameCount(), 300);
        // A write stream does not read or seek.
        int16 frame[2];
        EXPECT_EQ(access->read(1, frame), -1);
        EXPECT_EQ(access->seek(0), -1);
        EXPECT_TRUE(access->close());
        access->release();
    }
    EXPECT_EQ(script.finished, 1);
    // The base close asks the codec to bring the header up to date after the frames.
    EXPECT_EQ(script.headerUpdates, 1);
    EXPECT_EQ(read("e.fk5"), fkcFile(2, 32000, samples));
    CmRef<AudioFile> again = open("e.fk5");
    EXPECT_TRUE(again->isAccessible());
    EXPECT_EQ(again->getFrameCount(), 300);
}

TEST_F(CodecFiles, RefusedFormatLeavesNoFileBehind) {
    fkcRegister("fk6", 0x0E);
    CmRef<AudioFile> file(new AudioFile(pathOf("f.fk6").get(), true));
    file->setChannels(1);
    file->setSampleSize(24);  // the fake takes 16-bit only
    file->setSampleRate(8000.0f);
    EXPECT_EQ(file->createAccess(kAudioAccessRead | kAudioAccessWrite), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder / "f.fk6"));
}

TEST_F(CodecFiles, FailuresGiveNoHandlerOrAnUnreadableFile) {
    FkcScript& refusing = fkcRegister("fk7", 0x0A);
    refusing.initResult = Krelthorn::kResultFalse;
    write("g.fk7", fkcFile(1, 8000, fkcRamp(10)));
    {
        CmRef<AudioFile> file = open("g.fk7");
        EXPECT_EQ(file->getHandler(), nullptr);
        EXPECT_EQ(file->getStatus(), AudioFile::kStatusNoHandler);
    }
    EXPECT_EQ(refusing.initialized, 1);
    EXPECT_EQ(refusing.live, 0);

    FkcScript& broken = fkcRegister("fk8", 0x0A);
    broken.decoderOpenFails = true;
    write("h.fk8", fkcFile(1, 8000, fkcRamp(10)));
    {
        CmRef<AudioFile> file = open("h.fk8");
        ASSERT_NE(file->getHandler(), nullptr);
        EXPECT_FALSE(file->isAccessible());
        EXPECT_EQ(file->getStatus(), AudioFile::kStatusFailed);
    }

    FkcScript& liar = fkcRegister("fk9", 0x0A);
    write("i.fk9", fkcFile(1, 8000, fkcRamp(10)));
    {
        CmRef<AudioFile> file = open("i.fk9");
        ASSERT_TRUE(file->isAccessible());
        AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr);
        liar.decoderClaimsTooMuch = true;
        int16 buffer[8];
        EXPECT_EQ(access->read(4, buffer), -1);
        EXPECT_EQ(access->tell(), 0);
        access->close();
        access->release();
    }
    EXPECT_EQ(liar.live, 0);

    // A type whose class the component registry does not know.
    registerCodecHandler(FFileType("Lost", nullptr, "fklost"), Krelthorn::FUID(1, 2, 3, 4), 0x2);
    write("j.fklost", fkcFile(1, 8000, fkcRamp(10)));
    EXPECT_EQ(open("j.fklost")->getHandler(), nullptr);
}

// A factory as a loaded module offers it, over the fake classes.
class FkcFactory : public Krelthorn::IPluginFactory {
public:
    explicit FkcFactory(FkcScript& script) : script(script) {}
    tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(Krelthorn::PFactoryInfo*) override { return Krelthorn::kResultOk; }
    Krelthorn::int32 countClasses() override { return 1; }
    tresult getClassInfo(Krelthorn::int32, Krelthorn::PClassInfo*) override {
        return Krelthorn::kResultOk;
    }
    tresult createInstance(const char*, const char* iid, void** obj) override {
        ++made;
        auto* codec = new FkcCodec(script);
        const tresult result = codec->queryInterface(iid, obj);
        codec->releaseCount();
        return result;
    }
    FkcScript& script;
    int made = 0;
};

Krelthorn::PClassInfo2 fkcClassInfo(const Krelthorn::FUID& classId, const char* category) {
    Krelthorn::PClassInfo2 info;
    std::memset(&info, 0, sizeof info);
    classId.toTUID(info.cid);
    std::strncpy(info.category, category, sizeof info.category - 1);
    std::strcpy(info.name, "Fake Module Codec");
    return info;
}

TEST(CodecFileHandler, ModuleRegistrationFillsTheCacheAndTheCacheRegistersAlone) {
    FkcScript& script = fkcRegister("fkm-unused", 0x1A, false);
    const Krelthorn::FUID classId = fkcClasses().back().classId;
    FkcFactory factory(script);
    APlugHandlerInitHook hook;
    CmRef<FDefaults> section(new FDefaults("Components\\Fake", 1));

    const int32 before = countCodecHandlers();
    ASSERT_TRUE(hook.registerFromModule(&factory, fkcClassInfo(classId, kCodecCategory), *section));
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(script.live, 0);
    EXPECT_EQ(countCodecHandlers(), before + 1);
    auto* stored = static_cast<FFileType*>(
        section->getObject(codecCacheKey(classId, "FileType").getText(), "FFileType"));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->getExtension().getText(), "fkm");
    EXPECT_EQ(stored->getTypeCode(), FFileType::typeCodeFromText("FKCx"));
    // The unterminated description was read within its field only.
    EXPECT_EQ(stored->getDescription().length(),
              Krelthorn::AudioCodecFileTypeInfo::kDescriptionSize);
    EXPECT_EQ(section->getInt(codecCacheKey(classId, "Flags").getText()), 0x1A);
    char digits[Krelthorn::FUID::kStringSize];
    classId.toString(digits);
    EXPECT_STREQ(codecCacheKey(classId, "Flags").getText(),
                 (std::string(digits) + "_Flags").c_str());

    // A later start: the section alone registers the type, the module is not asked.
    ASSERT_TRUE(hook.registerFromCache(fkcClassInfo(classId, kCodecCategory), *section));
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(countCodecHandlers(), before + 2);
    EXPECT_EQ(getCodecFlags(FFileType(nullptr, nullptr, "fkm")), 0x1Au);

    // Flags absent: 0. Nothing stored, another category, or no factory: nothing registered.
    section->removeAttribute(codecCacheKey(classId, "Flags").getText());
    CmRef<FDefaults> empty(new FDefaults("Components\\Empty", 1));
    struct Case {
        const char* label;
        bool fromCache;
        const char* category;
        FDefaults* section;
        bool withFactory;
        bool registers;
    } cases[] = {
        {"cache without flags", true, kCodecCategory, section.get(), true, true},
        {"cache without type", true, kCodecCategory, empty.get(), true, false},
        {"cache of another category", true, "Audio Module Class", section.get(), true, false},
        {"module of another category", false, "Audio Module Class", empty.get(), true, false},
        {"module without factory", false, kCodecCategory, empty.get(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32 count = countCodecHandlers();
        const Krelthorn::PClassInfo2 info = fkcClassInfo(classId, c.category);
        const bool done = c.fromCache ? hook.registerFromCache(info, *c.section)
                                      : hook.registerFromModule(c.withFactory ? &factory : nullptr,
                                                                info, *c.section);
        EXPECT_EQ(done, c.registers);
        EXPECT_EQ(countCodecHandlers(), count + (c.registers ? 1 : 0));
    }
    EXPECT_EQ(factory.made, 1);
}

TEST(CodecFileHandler, SettingsSaveLoadAndNeverSaved) {
    FkcScript& script = fkcRegister("fk10", 0x0E);
    script.withSettings = true;
    const FFileType type(nullptr, nullptr, "fk10");
    CmRef<AudioCodecSettings> settings(createCodecSettings(type));
    ASSERT_NE(settings.get(), nullptr);
    EXPECT_TRUE(settings->isA("AudioPlugCodecSettings"));
    EXPECT_STREQ(settings->getName().getText(), "Fake Codec fk10");
    // The codec was only needed for its settings object.
    EXPECT_EQ(script.initialized, 1);
    EXPECT_EQ(script.terminated, 1);
    EXPECT_EQ(settings->createView(), nullptr);

    script.quality = 7;
    EXPECT_TRUE(settings->save("CodecTest"));
    FDefaults* section = FDefaultPool::program().getSection("CodecTest\\Fake Codec fk10", 0, false);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->getObject("codecSettings", "KrMedia::PAttributes"), nullptr);
    script.quality = 3;
    EXPECT_TRUE(settings->load("CodecTest"));
    EXPECT_EQ(script.quality, 7);

    script.quality = 5;
    EXPECT_FALSE(settings->load("NeverSavedCodecTest"));
    EXPECT_EQ(script.quality, 5);

    // Storing that fails is reported, and the saved settings stay as they were.
    script.settingsStoreFails = true;
    EXPECT_FALSE(settings->save("CodecTest"));
    EXPECT_TRUE(settings->load("CodecTest"));
    EXPECT_EQ(script.quality, 7);

    settings.reset();
    EXPECT_EQ(script.live, 0);

    // A codec without settings, and a type nobody serves.
    fkcRegister("fk11", 0x0E);
    EXPECT_EQ(createCodecSettings(FFileType(nullptr, nullptr, "fk11")), nullptr);
    EXPECT_EQ(createCodecSettings(FFileType(nullptr, nullptr, "fknone")), nullptr);
    EXPECT_EQ(getCodecFlags(FFileType(nullptr, nullptr, "fknone")), 0u);
}

// ---------------------------------------------------------------------------------------
// The libsndfile codec module, loaded as the program loads plug-ins.

std::string sndModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path().parent_path() / "Components" / "sndfilecodec.so").string();
}

// The program's component registry knows the module's classes, and the program's hook
// registered their types (once per test program).
bool sndLoadModule() {
    static const bool loaded = [] {
        const std::string module = sndModulePath();
        if (!std::filesystem::exists(module)) return false;
        registerCodecHandlerHook();
        const FNPath folder =
            nativeFolderPath(std::filesystem::path(module).parent_path().string());
        CmRef<FNPath> path(new FNPath("sndfilecodec.so", folder, kPathFile));
        return FComponentRegistry::getInstance().addFile(*path);
    }();
    return loaded;
}

class SndCodecFiles : public CodecFiles {
protected:
    void SetUp() override {
        CodecFiles::SetUp();
        ASSERT_TRUE(sndLoadModule()) << sndModulePath();
    }
    std::string disk(const std::string& name) { return folder / name; }

    // Writes interleaved frames with libsndfile; false when this libsndfile cannot.
    bool sfWriteFloat(const std::string& name, int format, int rate, int channels,
                      const std::vector<float>& samples) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* out = sf_open(disk(name).c_str(), SFM_WRITE, &info);
        if (!out) return false;
        const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
        const bool all = sf_writef_float(out, samples.data(), frames) == frames;
        return sf_close(out) == 0 && all;
    }
};

std::vector<float> sndSine(int frames, int channels, int rate) {
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] =
                0.5f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 110 * c) * i / rate));
    return s;
}

TEST_F(SndCodecFiles, ModuleOffersItsTypesWithTheirFlags) {
    struct Case {
        const char* extension;
        uint32 flags;
    } cases[] = {{"flac", 0x1E}, {"ogg", 0x1E}, {"opus", 0x1E}, {"mp3", 0x1A}};
    std::string missing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        APlugMetaHandler* record = findCodecHandler(FFileType(nullptr, nullptr, c.extension));
        if (!record && std::strcmp(c.extension, "mp3") == 0) {
            missing =
                "the installed libsndfile has no MP3 decoder, so the module offers no MP3 class";
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getCodecFlags(), c.flags);
        EXPECT_NE(FComponentRegistry::getInstance().findDescriptionByClassId(
                      record->getClassId().toTUID()),
                  nullptr);
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST_F(SndCodecFiles, FlacWrittenByLibsndfileReadsSampleIdentical) {
    struct Case {
        int subFormat;
        int bits;
        int channels;
        int rate;
    } cases[] = {{SF_FORMAT_PCM_16, 16, 2, 44100}, {SF_FORMAT_PCM_24, 24, 1, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const int frames = 5003;
        const std::string name = "lib" + std::to_string(c.bits) + ".flac";
        std::vector<float> source = sndSine(frames, c.channels, c.rate);
        for (size_t i = 0; i < source.size(); i += 97)
            source[i] = -0.99f;  // some edges
        ASSERT_TRUE(sfWriteFloat(name, SF_FORMAT_FLAC | c.subFormat, c.rate, c.channels, source));

        // What libsndfile itself decodes, as 32-bit integers.
        SF_INFO info{};
        SNDFILE* in = sf_open(disk(name).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        std::vector<int> reference(static_cast<size_t>(frames * c.channels));
        ASSERT_EQ(sf_readf_int(in, reference.data(), frames), frames);
        sf_close(in);

        CmRef<AudioFile> file = open(name);
        ASSERT_NE(dynamic_cast<AudioFileHandlerPlug*>(file->getHandler()), nullptr);
        ASSERT_TRUE(file->isAccessible());
        double rate = 0;
        int64 value = 0;
        EXPECT_TRUE(file->getFloatAttribute(kAttrAudioSampleRate, rate));
        EXPECT_EQ(rate, c.rate);
        EXPECT_TRUE(file->getIntAttribute(kAttrAudioChannels, value));
        EXPECT_EQ(value, c.channels);
        EXPECT_TRUE(file->getIntAttribute(kAttrAudioSampleSize, value));
        EXPECT_EQ(value, c.bits);
        EXPECT_TRUE(file->getIntAttribute(kAttrAudioSampleFormat, value));
        EXPECT_EQ(value, kSampleFormatInteger);
        EXPECT_TRUE(file->getIntAttribute(kAttrAudioFrameSize, value));
        EXPECT_EQ(value, c.channels * c.bits / 8);
        EXPECT_TRUE(file->getIntAttribute(kAttrMediaFrameCount, value));
        EXPECT_EQ(value, frames);
        EXPECT_TRUE(file->hasFileFlag(AudioFile::kRestricted));

        AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr);
        const size_t frameBytes = static_cast<size_t>(c.channels * c.bits / 8);
        std::vector<std::uint8_t> bytes(frameBytes * frames);
        int32 total = 0;
        while (total < frames) {
            const int32 got =
                access->read(1000, bytes.data() + frameBytes * static_cast<size_t>(total));
            ASSERT_GT(got, 0);
            total += got;
        }
        std::vector<std::uint8_t> after(frameBytes * 10);
        EXPECT_EQ(access->read(10, after.data()), 0);
        access->close();
        access->release();
        size_t mismatches = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            std::int32_t sample = 0;
            if (c.bits == 16) {
                std::int16_t s;
                std::memcpy(&s, bytes.data() + 2 * i, 2);
                sample = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) << 16);
            } else {
                const std::uint8_t* p = bytes.data() + 3 * i;
                sample = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                   static_cast<std::uint32_t>(p[1]) << 16 |
                                                   static_cast<std::uint32_t>(p[2]) << 24);
            }
            if (sample != reference[i] && mismatches++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << sample << " vs " << reference[i];
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(SndCodecFiles, FlacWeWriteDecodesIdenticallyInLibsndfile) {
    struct Case {
        int bits;
        int channels;
        float rate;
    } cases[] = {{16, 2, 48000.0f}, {24, 1, 44100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string name = "ours" + std::to_string(c.bits) + ".flac";
        const int frames = 3001;
        const int samples = frames * c.channels;
        std::vector<std::int32_t> values(static_cast<size_t>(samples));  // in the top bits
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < samples; ++i) {
            const std::int32_t v =
                (c.bits == 16 ? (i * 7919) % 65536 - 32768 : (i * 104729) % 16777216 - 8388608);
            values[static_cast<size_t>(i)] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (32 - c.bits));
            for (int b = 0; b < c.bits / 8; ++b)
                bytes.push_back(
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
        }
        {
            CmRef<AudioFile> file(new AudioFile(pathOf(name).get(), true));
            ASSERT_NE(dynamic_cast<AudioFileHandlerPlug*>(file->getHandler()), nullptr);
            file->setChannels(static_cast<int16>(c.channels));
            file->setSampleSize(static_cast<int16>(c.bits));
            file->setSampleRate(c.rate);
            AudioAccessStream* access =
                file->createAccess(kAudioAccessRead | kAudioAccessWrite | kAudioAccessCached);
            ASSERT_NE(access, nullptr);
            const size_t frameBytes = static_cast<size_t>(c.channels * c.bits / 8);
            int32 written = 0;
            while (written < frames) {
                const int32 n = std::min(700, frames - written);
                ASSERT_EQ(
                    access->write(n, bytes.data() + frameBytes * static_cast<size_t>(written)), n);
                written += n;
            }
            EXPECT_EQ(file->getFrameCount(), frames);
            EXPECT_TRUE(access->close());
            access->release();
        }
        SF_INFO info{};
        SNDFILE* in = sf_open(disk(name).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format,
                  SF_FORMAT_FLAC | (c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
        EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, frames);
        std::vector<int> decoded(static_cast<size_t>(samples));
        EXPECT_EQ(sf_readf_int(in, decoded.data(), frames), frames);
        sf_close(in);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), values.begin()));
    }
}

TEST_F(SndCodecFiles, LossyFilesGiveRateChannelsFramesAndSeekWhereAsked) {
    struct Case {
        const char* name;
        int format;
        int rate;
        int channels;
    } cases[] = {{"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
                 {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
                 {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2}};
    std::string missing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!findCodecHandler(FFileType(nullptr, nullptr,
                                        std::filesystem::path(c.name).extension().c_str() + 1))) {
            missing += std::string(c.name) + ": the installed libsndfile lacks the format. ";
            continue;
        }
        const int frames = 30000;
        // The sample is made here; a libsndfile that reads a format need not write it.
        if (!sfWriteFloat(c.name, c.format, c.rate, c.channels,
                          sndSine(frames, c.channels, c.rate))) {
            missing += std::string(c.name) + ": the installed libsndfile cannot write a sample. ";
            continue;
        }
        SF_INFO info{};
        SNDFILE* in = sf_open(disk(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        const sf_count_t target = 12345;
        ASSERT_EQ(sf_seek(in, target, SEEK_SET), target);
        std::vector<float> reference(static_cast<size_t>(256 * c.channels));
        ASSERT_EQ(sf_readf_float(in, reference.data(), 256), 256);
        sf_close(in);

        CmRef<AudioFile> file = open(c.name);
        ASSERT_TRUE(file->isAccessible());
        EXPECT_EQ(file->getSampleRate(), static_cast<float>(c.rate));
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getFrameCount(), info.frames);
        EXPECT_EQ(file->getSampleFormat(), kSampleFormatFloat);
        AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->seek(target), target);
        EXPECT_EQ(access->tell(), target);
        std::vector<float> got(reference.size());
        EXPECT_EQ(access->read(256, got.data()), 256);
        EXPECT_EQ(got, reference);
        EXPECT_EQ(access->seek(info.frames + 1000), -1);
        access->close();
        access->release();
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST_F(SndCodecFiles, VorbisAndOpusWeWriteReadBackInLibsndfile) {
    struct Case {
        const char* name;
        int format;
        float rate;
        int channels;
    } cases[] = {{"w.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100.0f, 2},
                 {"w.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = 24000;
        const std::vector<float> source = sndSine(frames, c.channels, static_cast<int>(c.rate));
        {
            CmRef<AudioFile> file(new AudioFile(pathOf(c.name).get(), true));
            file->setChannels(static_cast<int16>(c.channels));
            file->setSampleSize(32);
            file->setSampleFormat(kSampleFormatFloat);
            file->setSampleRate(c.rate);
            AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(access->write(frames, source.data()), frames);
            EXPECT_TRUE(access->close());
            access->release();
        }
        SF_INFO info{};
        SNDFILE* in = sf_open(disk(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, frames);
        // Lossy: the tone comes back close, not bit-exact.
        std::vector<float> decoded(source.size());
        EXPECT_EQ(sf_readf_float(in, decoded.data(), frames), frames);
        sf_close(in);
        double error = 0, energy = 0;
        for (size_t i = source.size() / 4; i < source.size() * 3 / 4; ++i) {
            error += (decoded[i] - source[i]) * (decoded[i] - source[i]);
            energy += source[i] * source[i];
        }
        EXPECT_LT(error / energy, 0.05);
    }
}

TEST_F(SndCodecFiles, BrokenFilesAreNotAccessible) {
    std::vector<float> tone = sndSine(4000, 1, 44100);
    ASSERT_TRUE(sfWriteFloat("good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, tone));
    const Bytes good = read("good.flac");
    Bytes wave{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wave.resize(44, 0);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.flac", {}},
        {"noise.flac", Bytes(5000, 0xA7)},
        {"cut.flac", Bytes(good.begin(), good.begin() + 30)},
        {"wave.flac", wave},
        {"flacnamedogg.ogg", good},
        {"noise.opus", Bytes(300, 0x4F)},
        {"noise.mp3", Bytes(64, 0x00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        CmRef<AudioFile> file = open(c.name);
        ASSERT_NE(dynamic_cast<AudioFileHandlerPlug*>(file->getHandler()), nullptr);
        EXPECT_EQ(file->getHandler()->openAccess(kAudioAccessForReading), nullptr);
        EXPECT_FALSE(file->isAccessible());
    }
}

TEST_F(SndCodecFiles, LaterStartTakesTheTypesFromTheCacheWithoutLoadingTheModule) {
    TestSupport::TempFolder root{"codec-cache"};
    ASSERT_FALSE(root.path().empty());
    std::filesystem::create_directories(root / "Components");
    std::filesystem::copy_file(sndModulePath(), root / "Components/sndfilecodec.so");
    const FNPath programFolder = nativeFolderPath(root.path());
    CmRef<FDefaultPool> pool(new FDefaultPool);
    APlugHandlerInitHook hook;

    auto start = [&]() {
        auto registry = std::make_unique<FComponentRegistry>();
        registry->setProgramFolder(&programFolder);
        registry->setDefaultPool(pool.get());
        registry->addClassInfoListener(&hook);
        return registry;
    };
    const int32 before = countCodecHandlers();
    auto first = start();
    const int32 classes = first->countCategory(kCodecCategory);
    ASSERT_GE(classes, 3);
    EXPECT_EQ(countCodecHandlers(), before + classes);
    FComponentDescription* flac = first->findDescription(kCodecCategory, "FLAC File");
    ASSERT_NE(flac, nullptr);
    FDefaults* section =
        pool->getSection("Components\\sndfilecodec", FModuleScanner::kCacheIndex, false);
    ASSERT_NE(section, nullptr);
    auto* stored = static_cast<FFileType*>(
        section->getObject(codecCacheKey(flac->getClassId(), "FileType").getText(), "FFileType"));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->getExtension().getText(), "flac");
    EXPECT_EQ(section->getInt(codecCacheKey(flac->getClassId(), "Flags").getText()), 0x1E);
    first->removeClassInfoListener(&hook);
    first.reset();

    auto second = start();
    EXPECT_EQ(second->countCategory(kCodecCategory), classes);
    EXPECT_EQ(countCodecHandlers(), before + 2 * classes);
    auto* again =
        static_cast<FPluginComponent*>(second->findDescription(kCodecCategory, "FLAC File"));
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->getModule(), nullptr);
    EXPECT_FALSE(again->getModule()->isLoaded());
    second->removeClassInfoListener(&hook);
}

}  // namespace
