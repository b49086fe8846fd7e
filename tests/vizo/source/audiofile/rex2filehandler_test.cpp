#include "vizo/source/audiofile/rex2filehandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/specialfolders.h"
#include "platform/kernel/dynamiclibrary.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/aifffilehandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using RxtBytes = std::vector<std::uint8_t>;

// --- files of the stand-in library's own form (see rexdouble/rexdouble.cpp) ---

struct RxtLoop {
    int32 flags = 0;
    int32 channels = 1;
    int32 rate = 44100;
    int32 previewTempo = 120000;
    int32 musicalTempo = 120000;
    int32 loopPulses = 61440;
    std::vector<std::pair<int32, int32>> slices;  // position in pulses, length in frames
};

void rxtPut(RxtBytes& b, int32 value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

RxtBytes rxtBytes(const RxtLoop& loop) {
    RxtBytes b = {'R', 'X', 'D', '1'};
    for (int32 v : {loop.flags, loop.channels, loop.rate, loop.previewTempo, loop.musicalTempo,
                    loop.loopPulses, static_cast<int32>(loop.slices.size())})
        rxtPut(b, v);
    for (const auto& [position, length] : loop.slices) {
        rxtPut(b, position);
        rxtPut(b, length);
    }
    return b;
}

// What the stand-in renders for frame f of slice s (first channel; the second is its
// negation).
float rxtSample(int32 slice, int32 frame) { return static_cast<float>((slice + 1) * 100000 + frame); }

// The whole loop as the handler must deliver it: each slice, then a quarter second of
// silence.
std::vector<float> rxtExpected(const RxtLoop& loop, int32 renderedSlices) {
    const auto pause = static_cast<int32>(static_cast<float>(loop.rate) * 0.25F);
    std::vector<float> out;
    for (int32 s = 0; s < static_cast<int32>(loop.slices.size()); ++s) {
        const int32 length = loop.slices[static_cast<size_t>(s)].second;
        for (int32 f = 0; f < length; ++f) {
            const float value = s < renderedSlices ? rxtSample(s, f) : 0.0F;
            out.push_back(value);
            if (loop.channels == 2) out.push_back(-value);
        }
        out.insert(out.end(), static_cast<size_t>(pause) * loop.channels, 0.0F);
    }
    return out;
}

RxtLoop rxtTwoSlices(int32 channels) {
    RxtLoop loop;
    loop.channels = channels;
    loop.slices = {{0, 1000}, {7680, 2000}};
    return loop;
}

// A stand-in library held mapped by the test, so that its test-only counters are those
// of the instance the program uses (the program opens the same file).
class RxtDouble {
public:
    explicit RxtDouble(const std::string& path) : handle(Platform::openLibrary(path)) {}
    RxtDouble(const RxtDouble&) = delete;
    RxtDouble& operator=(const RxtDouble&) = delete;
    ~RxtDouble() {
        if (handle) Platform::closeLibrary(handle);
    }
    int32 counter(const char* name) const {
        auto* call = reinterpret_cast<int32 (*)()>(Platform::findLibrarySymbol(handle, name));
        return call ? call() : -1;
    }

private:
    Platform::LibraryHandle handle;
};

double rxtFloat(AudioFile& file, const char* name) {
    double value = -1.0;
    file.getFloatAttribute(name, value);
    return value;
}

int64 rxtInt(AudioFile& file, const char* name) {
    int64 value = -12345;
    file.getIntAttribute(name, value);
    return value;
}

double rxtItemFloat(KrMedia::IAttributes* item, const char* name) {
    TaggedValue value;
    if (!item || item->getAttribute(name, value) != 0 || value.getType() != TaggedValue::kFloat)
        return -1.0;
    return value.getFloatValue();
}

KrMedia::IAttributeItemList* rxtSliceList(AudioFile& file) {
    TaggedValue value;
    if (file.getAttributeSet().getAttribute("AudioREXSliceList", value) != 0 ||
        !value.getInterface())
        return nullptr;
    return dynamic_cast<KrMedia::IAttributeItemList*>(value.getInterface());
}

class REX2Files : public ::testing::Test {
protected:
    void SetUp() override {
        registerREX2Handler();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
        ASSERT_TRUE(REX2Library::setLibraryPath(good));
    }
    void TearDown() override { REX2Library::setLibraryPath(good); }

    void write(const std::string& name, const RxtBytes& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    CmRef<FNPath> path(const std::string& name) {
        return CmRef<FNPath>(new FNPath(name.c_str(), folderPath, kPathFile));
    }
    CmRef<AudioFile> open(const std::string& name) {
        CmRef<FNPath> p = path(name);
        return CmRef<AudioFile>(new AudioFile(p.get(), false));
    }
    CmRef<AudioFile> openLoop(const RxtLoop& loop, const std::string& name = "loop.rx2") {
        write(name, rxtBytes(loop));
        return open(name);
    }
    static REX2FileHandler* handlerOf(AudioFile& file) {
        return dynamic_cast<REX2FileHandler*>(file.getHandler());
    }
    static std::vector<float> readAll(AudioFile& file, int32 frames, int32 block) {
        AudioAccessStream* access = file.openAccess(kAudioAccessForReading);
        EXPECT_NE(access, nullptr);
        if (!access) return {};
        const int32 channels = file.getChannels();
        std::vector<float> out(static_cast<size_t>(frames) * channels, 99.0F);
        for (int32 done = 0; done < frames;) {
            const int32 count = std::min(block, frames - done);
            EXPECT_EQ(access->read(count, out.data() + static_cast<size_t>(done) * channels), count);
            done += count;
        }
        access->close();
        access->release();
        return out;
    }

    const std::string good = TestSupport::fixturePath("rexdouble_good");
    RxtDouble goodDouble{good};
    TestSupport::TempFolder folder{"rex-handler"};
    FNPath folderPath;
};

// --- reading ---

TEST_F(REX2Files, HeaderGivesFloatFormatSlicesAndTempo) {
    struct Case {
        int32 channels;
        int32 rate;
        int64 frameCount;
        double secondStart;
    };
    // 1000 + 11025 + 2000 + 11025 at 44100; the pause is a quarter second, truncated.
    const Case cases[] = {{1, 44100, 25050, 12025}, {2, 44100, 25050, 12025}, {1, 22050, 14024, 6512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        RxtLoop loop = rxtTwoSlices(c.channels);
        loop.rate = c.rate;
        loop.musicalTempo = 96500;
        CmRef<AudioFile> file = openLoop(loop);
        ASSERT_TRUE(file->ensureHeader());
        REX2FileHandler* handler = handlerOf(*file);
        ASSERT_NE(handler, nullptr);
        EXPECT_TRUE(handler->hasRexData());
        EXPECT_EQ(file->getFrameCount(), c.frameCount);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getFrameSize(), 4 * c.channels);
        EXPECT_EQ(file->getSampleSize(), 32);
        EXPECT_EQ(file->getSampleFormat(), kSampleFormatFloat);
        EXPECT_FLOAT_EQ(file->getSampleRate(), static_cast<float>(c.rate));
        EXPECT_TRUE(file->hasFileFlag(AudioFile::kRestricted));
        EXPECT_EQ(file->getMaxLoops(), 0);
        EXPECT_EQ(rxtInt(*file, "ChunkREX"), 1);
        EXPECT_EQ(rxtInt(*file, "MusicalPPQBase"), 15360);
        EXPECT_NEAR(rxtFloat(*file, "MusicalTempo"), 96.5, 1e-4);
        KrMedia::IAttributeItemList* list = rxtSliceList(*file);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getItemCount(), 2);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(0), "AudioMarkerStart"), 0.0);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(0), "AudioMarkerEnd"), 1000.0);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(0), "AudioMarkerRefTime"), 0.0);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(1), "AudioMarkerStart"), c.secondStart);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(1), "AudioMarkerEnd"), 2000.0);
        EXPECT_EQ(rxtItemFloat(list->getItemAt(1), "AudioMarkerRefTime"), 7680.0);
    }
}

TEST_F(REX2Files, ReadGivesSlicesWithPausesThenSilence) {
    for (int32 channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const RxtLoop loop = rxtTwoSlices(channels);
        CmRef<AudioFile> file = openLoop(loop);
        AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr);
        std::vector<float> frames(25050 * static_cast<size_t>(channels), 99.0F);
        EXPECT_EQ(access->read(25050, frames.data()), 25050);
        EXPECT_EQ(frames, rxtExpected(loop, 2));
        EXPECT_EQ(access->tell(), 25050);
        std::vector<float> after(300 * static_cast<size_t>(channels), 99.0F);
        EXPECT_EQ(access->read(300, after.data()), 300);
        EXPECT_EQ(after, std::vector<float>(after.size(), 0.0F));
        EXPECT_EQ(access->write(1, after.data()), -1);
        access->close();
        access->release();
    }
}

TEST_F(REX2Files, BlockReadsEqualOneRead) {
    RxtLoop loop;
    loop.channels = 2;
    loop.slices = {{0, 1000}, {3840, 1}, {4000, 0}, {7680, 2500}};
    const int32 total = 1000 + 1 + 0 + 2500 + 4 * 11025 + 700;
    std::vector<float> expected = rxtExpected(loop, 4);
    expected.resize(static_cast<size_t>(total) * 2, 0.0F);
    for (int32 block : {512, 1, 11025, 11026, 7000, total}) {
        SCOPED_TRACE(block);
        CmRef<AudioFile> file = openLoop(loop);
        EXPECT_EQ(readAll(*file, total, block), expected);
    }
}

TEST_F(REX2Files, SeekRestartsOnlyAtZero) {
    const RxtLoop loop = rxtTwoSlices(1);
    CmRef<AudioFile> file = openLoop(loop);
    AudioAccessStream* access = file->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    std::vector<float> first(1500);
    ASSERT_EQ(access->read(1500, first.data()), 1500);
    EXPECT_EQ(access->seek(5), -1);
    EXPECT_EQ(access->seek(1499), -1);
    EXPECT_EQ(access->tell(), 1500);
    EXPECT_EQ(access->seek(1500), 1500);
    EXPECT_EQ(access->seek(0), 0);
    EXPECT_EQ(access->tell(), 0);
    std::vector<float> again(1500);
    ASSERT_EQ(access->read(1500, again.data()), 1500);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first[999], rxtSample(0, 999));
    access->close();
    access->release();
}

TEST_F(REX2Files, AccessStreamsShareOneRenderState) {
    const RxtLoop loop = rxtTwoSlices(1);
    CmRef<AudioFile> file = openLoop(loop);
    AudioAccessStream* a = file->openAccess(kAudioAccessForReading);
    ASSERT_NE(a, nullptr);
    std::vector<float> head(600);
    ASSERT_EQ(a->read(600, head.data()), 600);
    a->close();
    a->release();
    AudioAccessStream* b = file->openAccess(kAudioAccessForReading);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tell(), 600);
    float next = 0.0F;
    ASSERT_EQ(b->read(1, &next), 1);
    EXPECT_EQ(next, rxtSample(0, 600));
    b->close();
    b->release();
}

TEST_F(REX2Files, FailingSliceEndsTheRequestWithSilence) {
    struct Case {
        const char* label;
        int32 flags;
        bool listWritten;
    };
    const Case cases[] = {{"second slice not described", 2, false},
                          {"second slice not rendered", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RxtLoop loop = rxtTwoSlices(1);
        loop.flags = c.flags;
        CmRef<AudioFile> file = openLoop(loop);
        ASSERT_TRUE(file->ensureHeader());
        EXPECT_EQ(rxtInt(*file, kAttrMediaFrameCount), c.listWritten ? 25050 : 0);
        EXPECT_EQ(readAll(*file, 25050, 4096), rxtExpected(loop, 1));
    }
}

TEST_F(REX2Files, FailedAllocationsLeaveNoHandleOrGiveSilence) {
    const RxtBytes bytes = rxtBytes(rxtTwoSlices(1));
    {
        FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
        REX2Document document;
        failByteBufferAllocationsForTesting(1);  // the file's bytes
        EXPECT_FALSE(document.open(stream));
        failByteBufferAllocationsForTesting(0);
        EXPECT_FALSE(document.hasHandle());
        float frame = 5.0F;
        EXPECT_EQ(document.render(1, &frame), -1);
    }
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    REX2Document document;
    ASSERT_TRUE(document.open(stream));
    std::vector<float> frames(1000, 99.0F);
    failByteBufferAllocationsForTesting(1);  // the first slice's block
    EXPECT_EQ(document.render(1000, frames.data()), 1000);
    failByteBufferAllocationsForTesting(0);
    EXPECT_EQ(frames, std::vector<float>(1000, 0.0F));
    // The slice that could not be held is skipped; the next one plays in full.
    std::vector<float> next(2000);
    EXPECT_EQ(document.render(2000, next.data()), 2000);
    EXPECT_EQ(next.front(), rxtSample(1, 0));
    EXPECT_EQ(next.back(), rxtSample(1, 1999));
    EXPECT_EQ(document.getPosition(), 3000);
}

TEST_F(REX2Files, ClonesShareTheDocumentUntilTheLastGoes) {
    const RxtLoop loop = rxtTwoSlices(1);
    CmRef<AudioFile> file = openLoop(loop);
    ASSERT_TRUE(file->ensureHeader());
    const int32 before = goodDouble.counter("RexDoubleLiveDocuments");
    {
        REX2FileHandler* handler = handlerOf(*file);
        ASSERT_NE(handler, nullptr);
        CmRef<CmObject> copy(handler->clone());
        auto* cloned = dynamic_cast<REX2FileHandler*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        EXPECT_EQ(cloned->getDocument(), handler->getDocument());
        EXPECT_EQ(cloned->getAudioFile(), file.get());
        EXPECT_TRUE(cloned->isA("REX2FileHandler"));
        EXPECT_TRUE(cloned->isA("AudioFileHandler"));
        file = CmRef<AudioFile>();
        // The original handler is gone with its file; the clone still reads the document.
        EXPECT_EQ(goodDouble.counter("RexDoubleLiveDocuments"), before);
        EXPECT_TRUE(cloned->getDocument()->hasHandle());
    }
    EXPECT_EQ(goodDouble.counter("RexDoubleLiveDocuments"), before - 1);
}

TEST_F(REX2Files, WritingIsRefused) {
    CmRef<AudioFile> file = openLoop(rxtTwoSlices(1));
    ASSERT_TRUE(file->ensureHeader());
    REX2FileHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->createAccess(kAudioAccessForReadWrite), nullptr);
    EXPECT_FALSE(handler->canWrite());
    EXPECT_TRUE(handler->isRexFile());
    EXPECT_EQ(handler->getDataOffset(), 0);
    FMemoryStream stream;
    EXPECT_FALSE(handler->writeNewHeader(stream));
    EXPECT_FALSE(handler->updateHeader(stream));
    EXPECT_EQ(stream.getSize(), 0);
}

TEST_F(REX2Files, HandlerWithoutDocumentReadsNothing) {
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    REX2FileHandler handler(*file);
    EXPECT_FALSE(handler.hasRexData());
    AudioAccessStream* access = handler.openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    float frame = 5.0F;
    EXPECT_EQ(access->read(1, &frame), 0);
    EXPECT_EQ(frame, 5.0F);
    EXPECT_EQ(access->seek(0), -1);
    EXPECT_EQ(access->tell(), -1);
    EXPECT_TRUE(access->close());
    access->release();
    // Without a path there is nothing to read the header from.
    EXPECT_FALSE(handler.startRexPreview());
    EXPECT_EQ(handler.getRexPreviewLength(), 0);
    EXPECT_FALSE(handler.stopRexPreview());
}

TEST_F(REX2Files, ParseNeedsAFileStream) {
    const RxtBytes bytes = rxtBytes(rxtTwoSlices(1));
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    REX2FileHandler handler(*file);
    EXPECT_FALSE(handler.parseHeader(stream));
    EXPECT_FALSE(handler.hasRexData());
}

// --- files and libraries that do not work ---

TEST_F(REX2Files, RejectedFilesAreUnreadable) {
    struct Case {
        const char* label;
        RxtBytes bytes;
    };
    RxtLoop infoFails = rxtTwoSlices(1);
    infoFails.flags = 1;
    RxtLoop threeChannels = rxtTwoSlices(1);
    threeChannels.channels = 3;
    RxtLoop noRate = rxtTwoSlices(2);
    noRate.rate = 0;
    RxtBytes wrongMagic = rxtBytes(rxtTwoSlices(1));
    wrongMagic[0] = 'X';
    RxtBytes cut = rxtBytes(rxtTwoSlices(1));
    cut.resize(cut.size() - 3);
    const Case cases[] = {{"wrong magic", wrongMagic},
                          {"slice table cut short", cut},
                          {"information refused", rxtBytes(infoFails)},
                          {"three channels", rxtBytes(threeChannels)},
                          {"rate 0", rxtBytes(noRate)},
                          {"one byte", RxtBytes{'R'}}};
    const int32 live = goodDouble.counter("RexDoubleLiveDocuments");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write("bad.rx2", c.bytes);
        CmRef<AudioFile> file = open("bad.rx2");
        REX2FileHandler handler(*file);
        EXPECT_FALSE(handler.readHeader());
        EXPECT_FALSE(handler.hasRexData());
        EXPECT_TRUE(file->hasFileFlag(AudioFile::kUnreadable));
        EXPECT_EQ(handler.getRexPreviewLength(), 0);
        EXPECT_FALSE(handler.startRexPreview());
        EXPECT_FALSE(file->isAccessible());
        // A document the library made but the program refused is deleted again.
        EXPECT_EQ(goodDouble.counter("RexDoubleLiveDocuments"), live);
    }
}

TEST_F(REX2Files, UnsuitableLibrariesLeaveFilesUnreadable) {
    struct Case {
        std::string library;
        bool loads;
    };
    const Case cases[] = {
        {folder / "absent.so", false},
        {TestSupport::fixturePath("rexdouble_noexport"), false},
        {TestSupport::fixturePath("rexdouble_old"), false},
        {TestSupport::fixturePath("rexdouble_new"), false},
        {TestSupport::fixturePath("rexdouble_noversion"), false},
        {TestSupport::fixturePath("rexdouble_openfails"), false},
        {TestSupport::fixturePath("rexdouble_lowest"), true},
        {good, true},
    };
    write("loop.rx2", rxtBytes(rxtTwoSlices(1)));
    const RxtDouble noExport(TestSupport::fixturePath("rexdouble_noexport"));
    const RxtDouble openFails(TestSupport::fixturePath("rexdouble_openfails"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        ASSERT_TRUE(REX2Library::setLibraryPath(c.library));
        EXPECT_FALSE(REX2Library::isLoaded());
        CmRef<AudioFile> file = open("loop.rx2");
        EXPECT_EQ(file->ensureHeader(), c.loads);
        EXPECT_EQ(REX2Library::isLoaded(), c.loads);
        EXPECT_EQ(file->hasFileFlag(AudioFile::kUnreadable), !c.loads);
        EXPECT_EQ(file->getFrameCount(), c.loads ? 25050 : 0);
        REX2Previewer previewer(path("loop.rx2").get());
        EXPECT_EQ(previewer.isValid(), c.loads);
        EXPECT_EQ(previewer.getPreviewLength(), c.loads ? 88200 : 0);
        EXPECT_EQ(previewer.startPreview(), c.loads);
    }
    // A library without every export is never started; one whose "Open" failed is not
    // closed; neither saw a document.
    EXPECT_EQ(noExport.counter("RexDoubleOpenCalls"), 0);
    EXPECT_EQ(noExport.counter("RexDoubleCreateCalls"), 0);
    // Each document tries anew: the file and the previewer.
    EXPECT_EQ(openFails.counter("RexDoubleOpenCalls"), 2);
    EXPECT_EQ(openFails.counter("RexDoubleCloseCalls"), 0);
    EXPECT_EQ(openFails.counter("RexDoubleCreateCalls"), 0);
}

TEST_F(REX2Files, LibraryPathSetting) {
    EXPECT_FALSE(REX2Library::setLibraryPath("relative/REX Shared Library.so"));
    EXPECT_EQ(REX2Library::getLibraryPath(), good);
    ASSERT_TRUE(REX2Library::setLibraryPath(""));
    // Only the program folder is looked in, under one name.
    EXPECT_EQ(REX2Library::resolvedLibraryPath(),
              Platform::programFolder() + "/REX Shared Library.so");
    ASSERT_TRUE(REX2Library::setLibraryPath(good));
    EXPECT_EQ(REX2Library::resolvedLibraryPath(), good);
}

TEST_F(REX2Files, FilesOverTheMemoryCapAreNotRead) {
    struct Case {
        std::uintmax_t size;
        bool readable;
    };
    const Case cases[] = {{static_cast<std::uintmax_t>(REX2Library::kMaxFileBytes), true},
                          {static_cast<std::uintmax_t>(REX2Library::kMaxFileBytes) + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        write("big.rx2", rxtBytes(rxtTwoSlices(1)));
        std::filesystem::resize_file(folder / "big.rx2", c.size);
        const int32 created = goodDouble.counter("RexDoubleCreateCalls");
        CmRef<AudioFile> file = open("big.rx2");
        EXPECT_EQ(file->ensureHeader(), c.readable);
        // An oversized file never reaches the library.
        EXPECT_EQ(goodDouble.counter("RexDoubleCreateCalls"), created + (c.readable ? 1 : 0));
    }
}

TEST_F(REX2Files, LibraryStaysLoadedUntilShutDown) {
    const std::string library = good;
    write("loop.rx2", rxtBytes(rxtTwoSlices(1)));
    CmRef<FNPath> loopPath = path("loop.rx2");
    // The binding is program-wide and shut-down is for good: checked in a child process.
    EXPECT_EXIT(
        {
            bool ok = REX2Library::setLibraryPath(library);
            const RxtDouble held(library);
            const int32 closes = held.counter("RexDoubleCloseCalls");
            {
                REX2Previewer first(loopPath.get());
                ok = ok && first.isValid();
            }
            ok = ok && REX2Library::isLoaded() && REX2Library::countDocuments() == 0;
            {
                REX2Previewer second(loopPath.get());
                REX2Library::shutDown();
                ok = ok && REX2Library::isShuttingDown() && REX2Library::isLoaded();
            }
            ok = ok && !REX2Library::isLoaded();
            ok = ok && held.counter("RexDoubleCloseCalls") == closes + 1;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            bool ok = REX2Library::setLibraryPath(library) && REX2Library::load();
            REX2Library::shutDown();
            ok = ok && !REX2Library::isLoaded();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- preview ---

TEST_F(REX2Files, PreviewLengthFollowsTempoAndLoop) {
    struct Case {
        int32 tempo;
        int32 pulses;
        int32 rate;
        int64 frames;
    };
    const Case cases[] = {
        {120000, 61440, 44100, 88200},   // 4 beats at 120
        {90000, 61440, 44100, 117600},   // 4 beats at 90
        {120000, 15360, 48000, 24000},   // 1 beat
        {0, 61440, 44100, 0},            // no tempo
        {-5, 61440, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.pulses << " " << c.rate);
        RxtLoop loop = rxtTwoSlices(1);
        loop.previewTempo = c.tempo;
        loop.loopPulses = c.pulses;
        loop.rate = c.rate;
        CmRef<AudioFile> file = openLoop(loop);
        REX2FileHandler handler(*file);
        // The header is read on demand.
        EXPECT_EQ(handler.getRexPreviewLength(), c.frames);
        EXPECT_TRUE(handler.hasRexData());
    }
}

TEST_F(REX2Files, PreviewRendersTheChannelsTheFileHas) {
    for (int32 channels : {1, 2}) {
        SCOPED_TRACE(channels);
        CmRef<AudioFile> file = openLoop(rxtTwoSlices(channels));
        REX2FileHandler handler(*file);
        float left[4] = {9, 9, 9, 9};
        float right[4] = {9, 9, 9, 9};
        float* buffers[2] = {left, right};
        EXPECT_FALSE(handler.renderRexPreview(4, buffers));  // no document yet
        ASSERT_TRUE(handler.startRexPreview());
        ASSERT_TRUE(handler.renderRexPreview(4, buffers));
        ASSERT_TRUE(handler.renderRexPreview(4, buffers));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(left[i], static_cast<float>(4 + i));
            // A mono file's second buffer is never handed to the library.
            EXPECT_EQ(right[i], channels == 2 ? -static_cast<float>(4 + i) : 9.0F);
        }
        EXPECT_TRUE(handler.stopRexPreview());
        EXPECT_FALSE(handler.stopRexPreview());  // the library refuses a second stop
    }
}

TEST_F(REX2Files, PreviewerSharesItsDocumentWithClones) {
    write("loop.rx2", rxtBytes(rxtTwoSlices(2)));
    const int32 live = goodDouble.counter("RexDoubleLiveDocuments");
    CmRef<CmObject> copy;
    {
        REX2Previewer previewer(path("loop.rx2").get());
        ASSERT_TRUE(previewer.isValid());
        EXPECT_TRUE(previewer.isA("REX2Previewer"));
        copy = CmRef<CmObject>(previewer.clone());
        auto* cloned = dynamic_cast<REX2Previewer*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        EXPECT_EQ(cloned->getDocument(), previewer.getDocument());
        float left[2] = {};
        float* onlyLeft[2] = {left, nullptr};
        // A stereo document needs both buffers.
        EXPECT_FALSE(previewer.renderPreview(2, onlyLeft));
        EXPECT_EQ(goodDouble.counter("RexDoubleLiveDocuments"), live + 1);
    }
    auto* cloned = dynamic_cast<REX2Previewer*>(copy.get());
    ASSERT_TRUE(cloned->isValid());
    EXPECT_EQ(cloned->getPreviewLength(), 88200);
    EXPECT_TRUE(cloned->startPreview());
    copy = CmRef<CmObject>();
    EXPECT_EQ(goodDouble.counter("RexDoubleLiveDocuments"), live);

    REX2Previewer missing(path("absent.rx2").get());
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.startPreview());
    EXPECT_FALSE(missing.stopPreview());
    EXPECT_EQ(missing.getPreviewLength(), 0);
}

// --- registration and conversion ---

TEST_F(REX2Files, RegisteredTypeIsReadableAndExcludable) {
    const FFileType* type = getREX2FileType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->getExtension().getText(), "rx2");
    // No translation is loaded in the tests: the description is the text itself.
    EXPECT_STREQ(type->getDescription().getText(), "REX 2 File");
    EXPECT_EQ(type->getTypeCode(), FFileType::typeCodeFromText("REX2"));
    EXPECT_STREQ(type->getMimeType().getText(), "audio/x-rx2");
    std::vector<const FFileType*> readable;
    collectFileTypes(readable, AMetaHandler::kReadable, 0);
    EXPECT_NE(std::find(readable.begin(), readable.end(), type), readable.end());
    std::vector<const FFileType*> withoutExcluded;
    collectFileTypes(withoutExcluded, 0, AMetaHandler::kExcluded);
    EXPECT_EQ(std::find(withoutExcluded.begin(), withoutExcluded.end(), type),
              withoutExcluded.end());
    std::vector<const FFileType*> writable;
    collectFileTypes(writable, AMetaHandler::kWritable, 0);
    EXPECT_EQ(std::find(writable.begin(), writable.end(), type), writable.end());
    CmRef<AudioFile> file = openLoop(rxtTwoSlices(1));
    EXPECT_NE(handlerOf(*file), nullptr);
}

TEST_F(REX2Files, ConvertedFileIsAnAiffRexFileWithTheSlices) {
    registerAiffHandler();
    CmRef<AudioFile> file = openLoop(rxtTwoSlices(2));
    ASSERT_TRUE(file->ensureHeader());
    REX2FileHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    CmRef<FNPath> target = path("loop.aif");
    CmRef<AudioFile> converted(handler->makeConvertedFile(target.get()));
    ASSERT_NE(converted.get(), nullptr);
    ASSERT_NE(getAiffFileType(2), nullptr);
    EXPECT_TRUE(target->getFileType().matches(*getAiffFileType(2)));
    EXPECT_EQ(converted->getChannels(), 2);
    EXPECT_FLOAT_EQ(converted->getSampleRate(), 44100.0F);
    EXPECT_EQ(converted->getSampleSize(), 32);
    EXPECT_EQ(rxtInt(*converted, "ChunkREX"), 1);
    EXPECT_EQ(rxtInt(*converted, "MusicalPPQBase"), 15360);
    KrMedia::IAttributeItemList* list = rxtSliceList(*converted);
    ASSERT_NE(list, nullptr);
    // A list of its own, with the same slices.
    EXPECT_NE(list, rxtSliceList(*file));
    ASSERT_EQ(list->getItemCount(), 2);
    EXPECT_EQ(rxtItemFloat(list->getItemAt(1), "AudioMarkerStart"), 12025.0);
    EXPECT_EQ(rxtItemFloat(list->getItemAt(1), "AudioMarkerEnd"), 2000.0);

    // The AIFF handler writes the slices as its REX chunk, and reads them back.
    AudioAccessStream* writer = converted->createAccess(kAudioAccessForReadWrite);
    ASSERT_NE(writer, nullptr);
    writer->close();
    writer->release();
    converted = CmRef<AudioFile>();
    // 1092 + 12 per slice, and 16 more for the compressed form that float samples need.
    EXPECT_EQ(std::filesystem::file_size(folder / "loop.aif"), 1092u + 16u + 2u * 12u);
    CmRef<AudioFile> reread = open("loop.aif");
    ASSERT_TRUE(reread->ensureHeader());
    KrMedia::IAttributeItemList* rereadList = rxtSliceList(*reread);
    ASSERT_NE(rereadList, nullptr);
    ASSERT_EQ(rereadList->getItemCount(), 2);
    EXPECT_EQ(rxtItemFloat(rereadList->getItemAt(1), "AudioMarkerStart"), 12025.0);

    // Without REX data there is nothing to convert.
    file->removeAttribute("ChunkREX");
    CmRef<FNPath> other = path("other.aif");
    EXPECT_EQ(handler->makeConvertedFile(other.get()), nullptr);
    EXPECT_EQ(handler->makeConvertedFile(nullptr), nullptr);
}

}  // namespace
