#include "frame/source/collect/fcompressionstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/pzlibengine.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/bytesamples.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

using CompStreamBytes = TestSupport::SampleBytes;

CompStreamBytes compStreamText(size_t count, std::uint32_t seed = 11) {
    return TestSupport::markupSampleBytes(count, seed, [](std::uint32_t x) {
        return "<param name=\"p" + std::to_string(x % 512) + "\" value=\"" +
               std::to_string((x >> 9) % 10007) + "\"/>\n";
    });
}

CompStreamBytes compStreamNoise(size_t count, std::uint32_t seed = 5) {
    return TestSupport::noiseSampleBytes(count, seed);
}

CmRef<FMemoryStream> compStreamMemory(const CompStreamBytes& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    return stream;
}

// The zlib stream of the bytes, made through compressStream.
CompStreamBytes compStreamPack(const CompStreamBytes& data, double level = 0.6) {
    CmRef<FMemoryStream> source = compStreamMemory(data);
    CmRef<FMemoryStream> target(new FMemoryStream);
    EXPECT_TRUE(compressStream(*source, *target, nullptr, level, nullptr));
    return TestSupport::memoryStreamBytes(*target);
}

// An expanding stream over the zlib stream of the bytes.
CmRef<FCompressionStream> compStreamExpanding(const CompStreamBytes& data, int64 declared = -1) {
    CmRef<FMemoryStream> packed = compStreamMemory(compStreamPack(data));
    CmRef<FCompressionStream> stream(new FCompressionStream(packed.get(), nullptr));
    EXPECT_TRUE(stream->beginExpansion(declared));
    return stream;
}

unsigned char compStreamNextByte(FCompressionStream& stream) {
    unsigned char byte = 0;
    EXPECT_EQ(1, stream.readRaw(&byte, 1));
    return byte;
}

// A stream that records the size of every read and write and takes at most `room`
// bytes in all.
class CompStreamRecorder : public FMemoryStream {
public:
    explicit CompStreamRecorder(int64 room = INT64_MAX) : room(room) {}
    int64 readRaw(void* buffer, int64 count) override {
        const int64 got = FMemoryStream::readRaw(buffer, count);
        reads.push_back(got);
        return got;
    }
    int64 writeRaw(const void* bytes, int64 count) override {
        const int64 taken = std::min(count, room);
        room -= taken;
        return taken > 0 ? FMemoryStream::writeRaw(bytes, taken) : 0;
    }
    int64 room;
    std::vector<int64> reads;
};

// Records the progress it is given and reports cancellation from the `cancelAfter`-th
// report on.
class CompStreamProgress : public UProgressHook {
public:
    explicit CompStreamProgress(int32 cancelAfter) : cancelAfter(cancelAfter) {
        setCancelFlag(&cancelled);
    }
    void setProgress(std::int32_t progress) override {
        reports.push_back(progress);
        if (static_cast<int32>(reports.size()) >= cancelAfter) cancelled = true;
    }
    int32 cancelAfter;
    bool cancelled = false;
    std::vector<std::int32_t> reports;
};

// Not an engine, registered under an identifier of its own.
const Krelthorn::TUID compStreamNotAnEngineId =
    KRELTHORN_UID(0x0C0FFEE0, 0x12345678, 0x9ABCDEF0, 0x0BADF00D);
Krelthorn::FUnknown* compStreamMakeNotAnEngine() { return static_cast<CmObject*>(new CmObject); }
CmObject* compStreamMakeNotAnEngineComponent(CmObject*, FComponentDescription*) {
    return new CmObject;
}

}  // namespace

class FCompressionStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerZlibEngine();
        static const bool registered =
            registerCreateFunction(compStreamNotAnEngineId, compStreamMakeNotAnEngine) &&
            FComponentRegistry::getInstance().registerClass("Compression Engine", "Not An Engine",
                                                            1, compStreamMakeNotAnEngineComponent,
                                                            compStreamNotAnEngineId);
        (void)registered;
    }
};

TEST_F(FCompressionStreamTest, AnswersTheClassTests) {
    CmRef<FCompressionStream> stream(new FCompressionStream);
    EXPECT_TRUE(stream->isA("FCompressionStream"));
    EXPECT_TRUE(stream->isA("FStream"));
    EXPECT_TRUE(stream->isA("CmObject"));
    EXPECT_STREQ("FCompressionStream", stream->getClassName());
}

TEST_F(FCompressionStreamTest, DefaultEngineIsTheZlibEngine) {
    CmRef<FCompressionEngine> engine(findDefaultCompressionEngine());
    ASSERT_TRUE(engine);
    EXPECT_EQ(1, engine->getKind());
    EXPECT_TRUE(engineHasClassId(engine.get(), Krelthorn::FUID(PZlibEngine::cid)));
    EXPECT_EQ(1, engine->getRefCount());
}

TEST_F(FCompressionStreamTest, EngineIsFoundByClassIdOnlyWhenItIsAnEngine) {
    CmRef<FMemoryStream> target(new FMemoryStream);
    {
        CmRef<FCompressionStream> stream(
            new FCompressionStream(target.get(), Krelthorn::FUID(PZlibEngine::cid)));
        ASSERT_NE(nullptr, stream->getEngine());
        EXPECT_TRUE(engineHasClassId(stream->getEngine(), Krelthorn::FUID(PZlibEngine::cid)));
        EXPECT_EQ(2, target->getRefCount());
    }
    EXPECT_EQ(1, target->getRefCount());
    // Another object is released again (leak checking would show it), an unknown or
    // empty identifier finds nothing; without an engine nothing can begin.
    const Krelthorn::FUID rows[] = {Krelthorn::FUID(compStreamNotAnEngineId),
                                    Krelthorn::FUID(1, 2, 3, 4), Krelthorn::FUID()};
    for (const auto& id : rows) {
        CmRef<FCompressionStream> stream(new FCompressionStream(target.get(), id));
        EXPECT_EQ(nullptr, stream->getEngine());
        EXPECT_FALSE(stream->beginCompression(0.5));
        EXPECT_FALSE(stream->beginExpansion(-1));
    }
}

TEST_F(FCompressionStreamTest, EngineHasClassIdComparesIdentifiers) {
    CmRef<PZlibEngine> engine(new PZlibEngine);
    EXPECT_TRUE(engineHasClassId(engine.get(), Krelthorn::FUID(PZlibEngine::cid)));
    EXPECT_FALSE(engineHasClassId(engine.get(), Krelthorn::FUID(1, 2, 3, 4)));
    EXPECT_FALSE(engineHasClassId(nullptr, Krelthorn::FUID(PZlibEngine::cid)));
}

TEST_F(FCompressionStreamTest, RoundTripsEverySizeAtEveryLevel) {
    const CompStreamBytes source = compStreamText(1000000);
    CmRef<PZlibEngine> engine(new PZlibEngine);
    for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 1000000u}) {
        const CompStreamBytes data(source.begin(), source.begin() + static_cast<long>(size));
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
            CmRef<FMemoryStream> plain = compStreamMemory(data);
            CmRef<FMemoryStream> packed(new FMemoryStream);
            ASSERT_TRUE(
                compressStream(*plain, *packed, engine.get(), (level + 0.5) / 9.0, nullptr));
            // Whatever zlib itself reads back must be the data.
            const CompStreamBytes zipped = TestSupport::memoryStreamBytes(*packed);
            std::vector<unsigned char> viaZlib(size + 1);
            uLongf length = static_cast<uLongf>(viaZlib.size());
            ASSERT_EQ(Z_OK, uncompress(viaZlib.data(), &length, zipped.data(),
                                       static_cast<uLong>(zipped.size())));
            ASSERT_EQ(size, length);
            packed->rewind();
            CmRef<FMemoryStream> back(new FMemoryStream);
            ASSERT_TRUE(expandStream(*packed, *back, engine.get(), nullptr, 0));
            EXPECT_TRUE(TestSupport::memoryStreamBytes(*back) == data);
        }
    }
}

TEST_F(FCompressionStreamTest, FullBlockSourceNeedsOneBlockAndAnEmptyRead) {
    const CompStreamBytes data = compStreamText(65536);
    CmRef<CompStreamRecorder> source(new CompStreamRecorder);
    source->writeRaw(data.data(), static_cast<int64>(data.size()));
    source->rewind();
    CmRef<FMemoryStream> packed(new FMemoryStream);
    ASSERT_TRUE(compressStream(*source, *packed, nullptr, 0.5, nullptr));
    EXPECT_EQ((std::vector<int64>{65536, 0}), source->reads);
}

TEST_F(FCompressionStreamTest, ExpandStreamUsesTheBlockSize) {
    const CompStreamBytes data = compStreamText(10000);
    CmRef<FMemoryStream> packed = compStreamMemory(compStreamPack(data));
    CompStreamProgress progress(1000);
    CmRef<FMemoryStream> back(new FMemoryStream);
    ASSERT_TRUE(expandStream(*packed, *back, nullptr, &progress, 3000));
    EXPECT_EQ((std::vector<std::int32_t>{3000, 6000, 9000, 10000}), progress.reports);
    EXPECT_TRUE(TestSupport::memoryStreamBytes(*back) == data);
}

TEST_F(FCompressionStreamTest, CancelAfterTheFirstBlockFails) {
    const CompStreamBytes data = compStreamText(200000);
    {
        CmRef<FMemoryStream> source = compStreamMemory(data);
        CmRef<FMemoryStream> packed(new FMemoryStream);
        CompStreamProgress progress(1);
        EXPECT_FALSE(compressStream(*source, *packed, nullptr, 0.5, &progress));
        EXPECT_EQ((std::vector<std::int32_t>{65536}), progress.reports);
        EXPECT_EQ(65536, source->tell());
    }
    {
        CmRef<FMemoryStream> packed = compStreamMemory(compStreamPack(data));
        CmRef<FMemoryStream> back(new FMemoryStream);
        CompStreamProgress progress(1);
        EXPECT_FALSE(expandStream(*packed, *back, nullptr, &progress, 0));
        EXPECT_EQ(65536, back->getSize());
    }
    {
        // Without cancellation the same copy succeeds and reports every block.
        CmRef<FMemoryStream> source = compStreamMemory(data);
        CmRef<FMemoryStream> packed(new FMemoryStream);
        CompStreamProgress progress(1000);
        EXPECT_TRUE(compressStream(*source, *packed, nullptr, 0.5, &progress));
        EXPECT_EQ((std::vector<std::int32_t>{65536, 131072, 196608, 200000}), progress.reports);
    }
}

TEST_F(FCompressionStreamTest, ShortWritesFailTheWholeStreamFunctions) {
    const CompStreamBytes noise = compStreamNoise(150000);
    {
        CmRef<FMemoryStream> source = compStreamMemory(noise);
        CmRef<CompStreamRecorder> target(new CompStreamRecorder(1000));
        EXPECT_FALSE(compressStream(*source, *target, nullptr, 0.5, nullptr));
    }
    {
        // Small enough to reach the target only when the compressed data is finished.
        CmRef<FMemoryStream> source = compStreamMemory(compStreamText(100));
        CmRef<CompStreamRecorder> target(new CompStreamRecorder(10));
        EXPECT_FALSE(compressStream(*source, *target, nullptr, 0.5, nullptr));
    }
    {
        CmRef<FMemoryStream> packed = compStreamMemory(compStreamPack(noise));
        CmRef<CompStreamRecorder> target(new CompStreamRecorder(70000));
        EXPECT_FALSE(expandStream(*packed, *target, nullptr, nullptr, 0));
    }
}

TEST_F(FCompressionStreamTest, BrokenStreamsFailToExpandWithoutLooping) {
    const CompStreamBytes good = compStreamPack(compStreamText(300000));
    CompStreamBytes flipped = good;
    flipped[good.size() / 3] ^= 0x24;
    CompStreamBytes badCheck = good;
    badCheck[good.size() - 2] ^= 0x80;
    CompStreamBytes dictionary(256);
    {
        z_stream zs{};
        ASSERT_EQ(Z_OK, deflateInit(&zs, 9));
        const char words[] = "<param name=";
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(words), sizeof(words) - 1);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(words));
        zs.avail_in = sizeof(words) - 1;
        zs.next_out = dictionary.data();
        zs.avail_out = static_cast<uInt>(dictionary.size());
        ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
        dictionary.resize(zs.total_out);
        deflateEnd(&zs);
    }
    const struct {
        const char* label;
        CompStreamBytes bytes;
    } rows[] = {
        {"empty", {}},
        {"not zlib", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated",
         CompStreamBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"check missing", CompStreamBytes(good.begin(), good.end() - 4)},
        {"flipped data", flipped},
        {"flipped check", badCheck},
        {"preset dictionary", dictionary},
        {"noise", compStreamNoise(70000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FMemoryStream> packed = compStreamMemory(row.bytes);
        CmRef<FMemoryStream> back(new FMemoryStream);
        EXPECT_FALSE(expandStream(*packed, *back, nullptr, nullptr, 4096));
    }
}

TEST_F(FCompressionStreamTest, TruncatedExpansionEndsWithFailure) {
    const CompStreamBytes data = compStreamText(100000);
    const CompStreamBytes good = compStreamPack(data);
    CmRef<FMemoryStream> packed = compStreamMemory(
        CompStreamBytes(good.begin(), good.begin() + static_cast<long>(good.size() - 10)));
    CmRef<FCompressionStream> stream(new FCompressionStream(packed.get(), nullptr));
    ASSERT_TRUE(stream->beginExpansion(-1));
    std::vector<unsigned char> buffer(200000);
    const int64 got = stream->readRaw(buffer.data(), static_cast<int64>(buffer.size()));
    EXPECT_LT(got, 100000);
    EXPECT_EQ(0, stream->readRaw(buffer.data(), 10));
    EXPECT_FALSE(stream->endExpansion());
    EXPECT_FALSE(stream->endExpansion());
}

TEST_F(FCompressionStreamTest, ReadWriteAndSeekBeforeBeginMoveNothing) {
    CmRef<FMemoryStream> other(new FMemoryStream);
    CmRef<FCompressionStream> stream(new FCompressionStream(other.get(), nullptr));
    unsigned char byte = 0;
    EXPECT_EQ(0, stream->readRaw(&byte, 1));
    EXPECT_EQ(0, stream->writeRaw("abc", 3));
    EXPECT_EQ(0, stream->seek(10, 1));
    EXPECT_EQ(0, stream->seek(10, 0));
    EXPECT_EQ(0, stream->tell());
    EXPECT_FALSE(stream->endCompression());
    EXPECT_FALSE(stream->endExpansion());
    EXPECT_EQ(0, other->getSize());
}

TEST_F(FCompressionStreamTest, DirectionIsFixedByTheBegin) {
    CmRef<FMemoryStream> target(new FMemoryStream);
    CmRef<FCompressionStream> stream(new FCompressionStream(target.get(), nullptr));
    ASSERT_TRUE(stream->beginCompression(0.5));
    EXPECT_FALSE(stream->beginCompression(0.5));
    EXPECT_FALSE(stream->beginExpansion(-1));
    EXPECT_EQ(5, stream->writeRaw("hello", 5));
    unsigned char byte = 0;
    EXPECT_EQ(0, stream->readRaw(&byte, 1));
    // A compressing stream cannot go back: rewind and backward seeks change nothing.
    stream->rewind();
    EXPECT_EQ(5, stream->tell());
    EXPECT_EQ(5, stream->seek(0, 0));
    EXPECT_EQ(5, stream->seek(3, 1));

    CmRef<FCompressionStream> reader = compStreamExpanding(compStreamText(100));
    EXPECT_EQ(0, reader->writeRaw("x", 1));
}

TEST_F(FCompressionStreamTest, ReleasingFinishesTheCompressedData) {
    const CompStreamBytes data = compStreamText(70000);
    CmRef<FMemoryStream> target(new FMemoryStream);
    {
        CmRef<FCompressionStream> stream(new FCompressionStream(target.get(), nullptr));
        ASSERT_TRUE(stream->beginCompression(1.0));
        ASSERT_EQ(70000, stream->writeRaw(data.data(), 70000));
        EXPECT_EQ(70000, stream->tell());
    }
    const CompStreamBytes zipped = TestSupport::memoryStreamBytes(*target);
    std::vector<unsigned char> out(70001);
    uLongf length = static_cast<uLongf>(out.size());
    ASSERT_EQ(Z_OK,
              uncompress(out.data(), &length, zipped.data(), static_cast<uLong>(zipped.size())));
    EXPECT_EQ(70000u, length);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(1, target->getRefCount());
}

TEST_F(FCompressionStreamTest, SeekRelativeReadsAndDrops) {
    const CompStreamBytes data = compStreamText(1000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data);
    EXPECT_EQ(10, stream->seek(10, 1));
    EXPECT_EQ(10, stream->tell());
    EXPECT_EQ(data[10], compStreamNextByte(*stream));
    EXPECT_EQ(111, stream->seek(100, 1));
    EXPECT_EQ(data[111], compStreamNextByte(*stream));
    // Backwards is not possible relatively; past the end stops at the end.
    EXPECT_EQ(112, stream->seek(-5, 1));
    EXPECT_EQ(1000, stream->seek(5000, 1));
}

TEST_F(FCompressionStreamTest, SeekAbsoluteForwardReachesTheTarget) {
    const CompStreamBytes data = compStreamText(200000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data);
    EXPECT_EQ(150000, stream->seek(150000, 0));
    EXPECT_EQ(data[150000], compStreamNextByte(*stream));
    EXPECT_EQ(150001, stream->seek(150001, 0));
    EXPECT_EQ(200000, stream->seek(300000, 0));
}

TEST_F(FCompressionStreamTest, SeekBackwardRestartsAtZero) {
    const CompStreamBytes data = compStreamText(100000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data);
    EXPECT_EQ(80000, stream->seek(80000, 0));
    // Back to a non-zero target: the stream is at the beginning, not at the target.
    EXPECT_EQ(0, stream->seek(500, 0));
    EXPECT_EQ(0, stream->tell());
    EXPECT_EQ(data[0], compStreamNextByte(*stream));
    std::vector<unsigned char> rest(100000);
    EXPECT_EQ(99999, stream->readRaw(rest.data(), 100000));
    EXPECT_TRUE(std::equal(data.begin() + 1, data.end(), rest.begin()));
    EXPECT_TRUE(stream->endExpansion());
}

TEST_F(FCompressionStreamTest, OtherSeekModesChangeNothing) {
    const CompStreamBytes data = compStreamText(1000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data);
    EXPECT_EQ(20, stream->seek(20, 0));
    EXPECT_EQ(20, stream->seek(0, 2));
    EXPECT_EQ(20, stream->seek(-10, 2));
    EXPECT_EQ(20, stream->seek(5, 7));
    EXPECT_EQ(data[20], compStreamNextByte(*stream));
}

TEST_F(FCompressionStreamTest, RewindRestartsWhereTheCompressedDataBegins) {
    const CompStreamBytes data = compStreamText(5000);
    const CompStreamBytes zipped = compStreamPack(data);
    // The compressed data follows a header of its container.
    CompStreamBytes container = {'H', 'E', 'A', 'D', 'E', 'R', '!'};
    container.insert(container.end(), zipped.begin(), zipped.end());
    CmRef<FMemoryStream> source = compStreamMemory(container);
    source->seek(7, 0);
    CmRef<FCompressionStream> stream(new FCompressionStream(source.get(), nullptr));
    ASSERT_TRUE(stream->beginExpansion(-1));
    std::vector<unsigned char> first(3000);
    ASSERT_EQ(3000, stream->readRaw(first.data(), 3000));
    stream->rewind();
    EXPECT_EQ(0, stream->tell());
    std::vector<unsigned char> again(6000);
    ASSERT_EQ(5000, stream->readRaw(again.data(), 6000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), again.begin()));
    EXPECT_TRUE(stream->endExpansion());
}

TEST_F(FCompressionStreamTest, CloneIsANewUnbegunStreamOnTheSameObjects) {
    CmRef<FCompressionStream> stream = compStreamExpanding(compStreamText(100));
    CmRef<CmObject> copy(stream->clone());
    ASSERT_TRUE(copy);
    auto* twin = static_cast<FCompressionStream*>(copy.get());
    EXPECT_EQ(stream->getStream(), twin->getStream());
    EXPECT_EQ(stream->getEngine(), twin->getEngine());
    unsigned char byte = 0;
    EXPECT_EQ(0, twin->readRaw(&byte, 1));
    EXPECT_EQ(1, stream->readRaw(&byte, 1));
}

TEST_F(FCompressionStreamTest, EstimateOfAnEmptySourceIsOne) {
    CmRef<FMemoryStream> empty(new FMemoryStream);
    EXPECT_FLOAT_EQ(1.0f, estimateCompressionRatio(*empty, nullptr, 0.5));
    CmRef<FMemoryStream> some = compStreamMemory(compStreamText(100));
    CmRef<FCompressionEngine> base(new FCompressionEngine);
    EXPECT_FLOAT_EQ(1.0f, estimateCompressionRatio(*some, base.get(), 0.5));
}

TEST_F(FCompressionStreamTest, EstimateLooksAtTheFirst8192Bytes) {
    CmRef<FMemoryStream> text = compStreamMemory(compStreamText(50000));
    const float textRatio = estimateCompressionRatio(*text, nullptr, 0.5);
    EXPECT_EQ(8192, text->tell());
    EXPECT_GT(textRatio, 0.05f);
    EXPECT_LT(textRatio, 0.6f);
    // The ratio is that of the first block itself.
    const CompStreamBytes first = compStreamText(8192);
    const CompStreamBytes zipped = compStreamPack(first, 0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(zipped.size()) / 8192.0f, textRatio);
    CmRef<FMemoryStream> noise = compStreamMemory(compStreamNoise(3000));
    EXPECT_GT(estimateCompressionRatio(*noise, nullptr, 0.5), 1.0f);
}

TEST_F(FCompressionStreamTest, ViewOfAPlainStreamIsThatStream) {
    CmRef<FMemoryStream> plain = compStreamMemory(compStreamText(100));
    FExpandedStreamView view(plain.get());
    EXPECT_EQ(plain.get(), view.getStream());
    EXPECT_TRUE(view.isValid());
    FExpandedStreamView none(nullptr);
    EXPECT_EQ(nullptr, none.getStream());
}

TEST_F(FCompressionStreamTest, ViewExpandsTheDeclaredSizeIntoMemory) {
    const CompStreamBytes data = compStreamText(300000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data, 300000);
    FExpandedStreamView view(stream.get());
    FStream* memory = view.getStream();
    ASSERT_NE(nullptr, memory);
    ASSERT_NE(static_cast<FStream*>(stream.get()), memory);
    ASSERT_TRUE(memory->isA("FMemoryStream"));
    EXPECT_TRUE(TestSupport::memoryStreamBytes(*static_cast<FMemoryStream*>(memory)) == data);
    // Random access, which the compression stream itself cannot give.
    EXPECT_EQ(123456, memory->seek(123456, 0));
    unsigned char byte = 0;
    EXPECT_EQ(1, memory->readRaw(&byte, 1));
    EXPECT_EQ(data[123456], byte);
}

TEST_F(FCompressionStreamTest, ViewKeepsWhatArrivedWhenLessThanDeclared) {
    const CompStreamBytes data = compStreamText(1000);
    CmRef<FCompressionStream> stream = compStreamExpanding(data, 200 * 1024 * 1024);
    FExpandedStreamView view(stream.get());
    ASSERT_NE(nullptr, view.getStream());
    ASSERT_TRUE(view.getStream()->isA("FMemoryStream"));
    EXPECT_TRUE(TestSupport::memoryStreamBytes(*static_cast<FMemoryStream*>(view.getStream())) ==
                data);
}

TEST_F(FCompressionStreamTest, ViewRefusesASizeAboveTheLimit) {
    CmRef<FCompressionStream> stream =
        compStreamExpanding(compStreamText(1000), FExpandedStreamView::kMaxExpandedSize + 1);
    FExpandedStreamView view(stream.get());
    EXPECT_FALSE(view.isValid());
    EXPECT_EQ(nullptr, view.getStream());
    // Nothing was read from the compression stream.
    EXPECT_EQ(0, stream->tell());
}

TEST_F(FCompressionStreamTest, ViewOfAnUnknownSizePassesTheStreamThrough) {
    CmRef<FCompressionStream> stream = compStreamExpanding(compStreamText(1000), -1);
    FExpandedStreamView view(stream.get());
    EXPECT_EQ(static_cast<FStream*>(stream.get()), view.getStream());
}

TEST_F(FCompressionStreamTest, BytesLeftAreUnknownWhileExpanding) {
    const CompStreamBytes text = compStreamText(3000);
    // A declared size is only what the writer claimed: the end stays unknown.
    for (const int64 declared : {int64{-1}, int64{3000}}) {
        SCOPED_TRACE(declared);
        CmRef<FCompressionStream> stream = compStreamExpanding(text, declared);
        EXPECT_EQ(stream->getBytesLeft(), -1);
        unsigned char head[100] = {};
        ASSERT_EQ(stream->readRaw(head, 100), 100);
        EXPECT_EQ(stream->getBytesLeft(), -1);
        // Asking moved nothing.
        EXPECT_EQ(stream->tell(), 100);
        EXPECT_EQ(compStreamNextByte(*stream), text[100]);
    }
}

TEST_F(FCompressionStreamTest, NothingIsLeftToReadBeforeExpansionOrWhileCompressing) {
    CmRef<FMemoryStream> target(new FMemoryStream);
    CmRef<FCompressionStream> stream(new FCompressionStream(target.get(), nullptr));
    EXPECT_EQ(stream->getBytesLeft(), 0);
    ASSERT_TRUE(stream->beginCompression(0.5));
    EXPECT_EQ(stream->writeRaw("abc", 3), 3);
    EXPECT_EQ(stream->getBytesLeft(), 0);
}
