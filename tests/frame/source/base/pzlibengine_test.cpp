#include "frame/source/base/pzlibengine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/bytesamples.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

using ZlibTestBytes = TestSupport::SampleBytes;

// Text that compresses like markup: repeated tags around pseudo-random numbers.
ZlibTestBytes zlibTestText(size_t count, std::uint32_t seed = 7) {
    return TestSupport::markupSampleBytes(count, seed, [](std::uint32_t x) {
        return "<item id=\"" + std::to_string(x % 100000) + "\" gain=\"" +
               std::to_string((x >> 8) % 997) + "\"/>\n";
    });
}

ZlibTestBytes zlibTestNoise(size_t count, std::uint32_t seed = 99) {
    return TestSupport::noiseSampleBytes(count, seed);
}

// Plain zlib over the whole input at once: the reference the engine must agree with.
ZlibTestBytes zlibTestRawDeflate(const ZlibTestBytes& data, int level) {
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit(&zs, level));
    ZlibTestBytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Plain zlib inflate; false unless the data ends properly.
bool zlibTestRawInflate(const ZlibTestBytes& packed, ZlibTestBytes& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    out.clear();
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    unsigned char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof(chunk);
        result = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - zs.avail_out));
    }
    inflateEnd(&zs);
    return result == Z_STREAM_END && zs.avail_in == 0;
}

// Compresses through the engine in pieces of `piece` bytes; false when a step fails.
bool zlibTestCompress(const ZlibTestBytes& data, float quality, FMemoryStream& sink,
                      size_t piece = 100000) {
    PZlibEngine engine;
    std::unique_ptr<ICompressor> comp = engine.createCompressor(quality);
    if (!comp || !comp->init(&sink, quality)) return false;
    for (size_t done = 0; done < data.size(); done += piece) {
        const size_t n = std::min(piece, data.size() - done);
        if (!comp->compress(data.data() + done, static_cast<int32>(n))) return false;
    }
    return comp->finish();
}

struct ZlibTestExpansion {
    bool initOk = false;
    bool finishOk = false;
    int32 calls = 0;
    ZlibTestBytes out;
};

constexpr int32 kZlibTestCallCap = 1000000;

// Expands through the engine; the call count is capped so that a loop shows as a
// failure instead of a hang.
ZlibTestExpansion zlibTestExpand(const ZlibTestBytes& packed, int32 bufferSize = 30000) {
    ZlibTestExpansion result;
    CmRef<FMemoryStream> source(new FMemoryStream);
    if (!packed.empty()) source->writeRaw(packed.data(), static_cast<int64>(packed.size()));
    source->rewind();
    PZlibEngine engine;
    std::unique_ptr<IDecompressor> decomp = engine.createDecompressor(-1);
    result.initOk = decomp && decomp->init(source.get());
    if (!result.initOk) return result;
    std::vector<unsigned char> buffer(static_cast<size_t>(bufferSize));
    for (;;) {
        const int32 got = decomp->decompress(buffer.data(), bufferSize);
        ++result.calls;
        if (got <= 0 || result.calls >= kZlibTestCallCap) break;
        result.out.insert(result.out.end(), buffer.begin(), buffer.begin() + got);
    }
    result.finishOk = decomp->finish();
    return result;
}

// A sink that takes at most `room` bytes in all and records every write's size.
class ZlibTestLimitedSink : public FMemoryStream {
public:
    explicit ZlibTestLimitedSink(int64 room) : room(room) {}
    int64 writeRaw(const void* bytes, int64 count) override {
        writes.push_back(count);
        const int64 taken = std::min(count, room);
        room -= taken;
        return taken > 0 ? FMemoryStream::writeRaw(bytes, taken) : 0;
    }
    int64 room;
    std::vector<int64> writes;
};

}  // namespace

TEST(PZlibEngineTest, ClassTestsAnswerAsCompressionEngine) {
    CmRef<PZlibEngine> engine(new PZlibEngine);
    EXPECT_TRUE(engine->isA("FCompressionEngine"));
    EXPECT_TRUE(engine->isA("CmObject"));
    EXPECT_TRUE(engine->isTypeOf("FCompressionEngine"));
    EXPECT_STREQ("FCompressionEngine", engine->getClassName());
    EXPECT_EQ(&CmObject::classRecord, engine->getClassRecord());
    EXPECT_EQ(FCompressionEngine::kCompressingEngine, engine->getKind());
}

TEST(PZlibEngineTest, ReportsItsClassIdentifier) {
    PZlibEngine engine;
    Krelthorn::FUID id;
    engine.getClassId(id);
    EXPECT_EQ(Krelthorn::FUID(0x187124A9, 0xF67A41A3, 0x809BA3E8, 0x2F44F468), id);
}

TEST(PZlibEngineTest, BaseEngineMakesNothingAndLeavesTheIdentifier) {
    FCompressionEngine base;
    EXPECT_EQ(nullptr, base.createCompressor(1.0));
    EXPECT_EQ(nullptr, base.createDecompressor(-1));
    Krelthorn::FUID id(1, 2, 3, 4);
    base.getClassId(id);
    EXPECT_EQ(Krelthorn::FUID(1, 2, 3, 4), id);
    EXPECT_EQ(1, base.getKind());
}

TEST(PZlibEngineTest, CloneMakesABaseEngine) {
    PZlibEngine engine;
    CmRef<CmObject> copy(engine.clone());
    ASSERT_TRUE(copy);
    auto* cloned = static_cast<FCompressionEngine*>(copy.get());
    EXPECT_EQ(nullptr, cloned->createCompressor(1.0));
    Krelthorn::FUID id;
    cloned->getClassId(id);
    EXPECT_FALSE(id.isValid());
}

TEST(PZlibEngineTest, RegisteredEngineIsCreatedByClassId) {
    registerZlibEngine();
    registerZlibEngine();  // a second call changes nothing
    Krelthorn::FUnknown* made = createInstanceByUid(PZlibEngine::cid);
    ASSERT_NE(nullptr, made);
    CmObject* object = objectFromUnknown(made, "FCompressionEngine");
    ASSERT_NE(nullptr, object);
    Krelthorn::FUID id;
    static_cast<FCompressionEngine*>(object)->getClassId(id);
    EXPECT_EQ(Krelthorn::FUID(PZlibEngine::cid), id);
    EXPECT_EQ(1, object->getRefCount());
    made->release();
}

TEST(PZlibEngineTest, EmptyInputGivesAValidEmptyZlibStream) {
    CmRef<FMemoryStream> sink(new FMemoryStream);
    PZlibEngine engine;
    std::unique_ptr<ICompressor> comp = engine.createCompressor(1.0);
    ASSERT_TRUE(comp->init(sink.get(), 1.0f));
    EXPECT_TRUE(comp->finish());
    const ZlibTestBytes packed = TestSupport::memoryStreamBytes(*sink);
    ASSERT_GE(packed.size(), 8u);  // header, an empty final block, the Adler-32 check
    EXPECT_EQ(0x78, packed[0]);
    EXPECT_EQ(0, ((packed[0] << 8) | packed[1]) % 31);
    ZlibTestBytes out{1, 2, 3};
    EXPECT_TRUE(zlibTestRawInflate(packed, out));
    EXPECT_TRUE(out.empty());
}

TEST(PZlibEngineTest, RoundTripsEverySizeAtEveryLevel) {
    const ZlibTestBytes source = zlibTestText(1000000);
    for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 1000000u}) {
        const ZlibTestBytes data(source.begin(), source.begin() + static_cast<long>(size));
        for (int level = -1; level <= 9; ++level) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
            // The middle of the level's range, so that truncation picks exactly it.
            const float quality = static_cast<float>((level + 0.5) / 9.0);
            CmRef<FMemoryStream> sink(new FMemoryStream);
            ASSERT_TRUE(zlibTestCompress(data, quality, *sink));
            const ZlibTestBytes packed = TestSupport::memoryStreamBytes(*sink);
            ZlibTestBytes viaZlib;
            ASSERT_TRUE(zlibTestRawInflate(packed, viaZlib));
            EXPECT_TRUE(viaZlib == data);
            const ZlibTestExpansion viaEngine = zlibTestExpand(packed);
            ASSERT_TRUE(viaEngine.initOk);
            EXPECT_TRUE(viaEngine.finishOk);
            EXPECT_TRUE(viaEngine.out == data);
        }
    }
}

TEST(PZlibEngineTest, QualityTruncatesToTheLevel) {
    const ZlibTestBytes data = zlibTestText(300000, 3);
    // Adjacent levels must differ on this data, or the table below proves nothing.
    ASSERT_NE(zlibTestRawDeflate(data, 8), zlibTestRawDeflate(data, 9));
    ASSERT_NE(zlibTestRawDeflate(data, 4), zlibTestRawDeflate(data, 5));
    const struct {
        float quality;
        int level;
    } rows[] = {{1.0f, 9}, {0.99f, 8}, {0.5f, 4}, {0.0f, 0}, {-1.0f / 9.0f, Z_DEFAULT_COMPRESSION}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quality);
        CmRef<FMemoryStream> sink(new FMemoryStream);
        ASSERT_TRUE(zlibTestCompress(data, row.quality, *sink, data.size()));
        const ZlibTestBytes packed = TestSupport::memoryStreamBytes(*sink);
        if (row.level == 0) {
            // Stored blocks follow the output buffer's size, so only their kind is fixed.
            ASSERT_GE(packed.size(), 2u);
            EXPECT_EQ(0x01, packed[1]);
            EXPECT_GT(packed.size(), data.size());
        } else {
            EXPECT_EQ(zlibTestRawDeflate(data, row.level), packed);
        }
    }
}

TEST(PZlibEngineTest, QualityOutsideTheLevelRangeFailsInit) {
    const float rows[] = {1.12f,
                          2.0f,
                          -0.25f,
                          -5.0f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          3.0e38f};
    for (float quality : rows) {
        SCOPED_TRACE(quality);
        CmRef<FMemoryStream> sink(new FMemoryStream);
        PZLibComp comp;
        EXPECT_FALSE(comp.init(sink.get(), quality));
        EXPECT_FALSE(comp.compress("abc", 3));
        EXPECT_FALSE(comp.finish());
        EXPECT_EQ(0, sink->getSize());
    }
}

TEST(PZlibEngineTest, FullBuffersGoOutDuringCompressAndTheRestInFinish) {
    const ZlibTestBytes data = zlibTestNoise(200000);
    CmRef<ZlibTestLimitedSink> sink(new ZlibTestLimitedSink(1 << 30));
    PZLibComp comp;
    ASSERT_TRUE(comp.init(sink.get(), 1.0f));
    ASSERT_TRUE(comp.compress(data.data(), static_cast<int32>(data.size())));
    ASSERT_FALSE(sink->writes.empty());
    for (int64 n : sink->writes)
        EXPECT_EQ(PZlibEngine::kBufferSize, n);
    const size_t duringCompress = sink->writes.size();
    ASSERT_TRUE(comp.finish());
    EXPECT_GT(sink->writes.size(), duringCompress);
    ZlibTestBytes out;
    ASSERT_TRUE(zlibTestRawInflate(TestSupport::memoryStreamBytes(*sink), out));
    EXPECT_TRUE(out == data);
}

TEST(PZlibEngineTest, ShortWriteToTheSinkFails) {
    const ZlibTestBytes noise = zlibTestNoise(300000);
    {
        // Refused while compressing: compress reports it, and finish too.
        CmRef<ZlibTestLimitedSink> sink(new ZlibTestLimitedSink(1000));
        PZLibComp comp;
        ASSERT_TRUE(comp.init(sink.get(), 0.5f));
        EXPECT_FALSE(comp.compress(noise.data(), static_cast<int32>(noise.size())));
        EXPECT_FALSE(comp.compress("x", 1));
        EXPECT_FALSE(comp.finish());
    }
    {
        // Refused only for the last bytes, which finish writes.
        CmRef<ZlibTestLimitedSink> sink(new ZlibTestLimitedSink(5));
        PZLibComp comp;
        ASSERT_TRUE(comp.init(sink.get(), 0.5f));
        EXPECT_TRUE(comp.compress("hello", 5));
        EXPECT_FALSE(comp.finish());
    }
}

TEST(PZlibEngineTest, UseAfterFinishFails) {
    CmRef<FMemoryStream> sink(new FMemoryStream);
    PZLibComp comp;
    ASSERT_TRUE(comp.init(sink.get(), 0.5f));
    ASSERT_TRUE(comp.finish());
    EXPECT_FALSE(comp.compress("abc", 3));
    EXPECT_FALSE(comp.finish());
    EXPECT_FALSE(PZLibComp().finish());
    EXPECT_FALSE(PZLibDecomp().finish());
}

TEST(PZlibEngineTest, LargerBufferGetsTheWholeDataThenZero) {
    const ZlibTestBytes data = zlibTestText(5000);
    CmRef<FMemoryStream> packed(new FMemoryStream);
    ASSERT_TRUE(zlibTestCompress(data, 0.5f, *packed));
    packed->rewind();
    PZLibDecomp decomp;
    ASSERT_TRUE(decomp.init(packed.get()));
    ZlibTestBytes buffer(20000);
    EXPECT_EQ(5000, decomp.decompress(buffer.data(), 20000));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(0, decomp.decompress(buffer.data(), 20000));
    EXPECT_TRUE(decomp.finish());
}

TEST(PZlibEngineTest, DecompressorCannotSeek) {
    PZLibDecomp decomp;
    EXPECT_FALSE(decomp.canSeek(0, 0));
    EXPECT_FALSE(decomp.canSeek(10, 1));
    EXPECT_EQ(-1, decomp.seek(0, 0));
}

TEST(PZlibEngineTest, EmptySourceFailsInit) {
    CmRef<FMemoryStream> empty(new FMemoryStream);
    PZLibDecomp decomp;
    EXPECT_FALSE(decomp.init(empty.get()));
    unsigned char byte = 0;
    EXPECT_EQ(0, decomp.decompress(&byte, 1));
    EXPECT_FALSE(decomp.finish());
}

TEST(PZlibEngineTest, BrokenStreamsFailWithoutLooping) {
    const ZlibTestBytes data = zlibTestText(200000);
    CmRef<FMemoryStream> sink(new FMemoryStream);
    ASSERT_TRUE(zlibTestCompress(data, 0.7f, *sink));
    const ZlibTestBytes good = TestSupport::memoryStreamBytes(*sink);
    ASSERT_GT(good.size(), 100u);

    // A stream made with a preset dictionary, which no reader here can supply.
    ZlibTestBytes withDictionary(1024);
    {
        z_stream zs{};
        ASSERT_EQ(Z_OK, deflateInit(&zs, 6));
        const char dictionary[] = "<item id=\"";
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary),
                             sizeof(dictionary) - 1);
        const char text[] = "<item id=\"1\"/><item id=\"2\"/>";
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        zs.avail_in = sizeof(text) - 1;
        zs.next_out = withDictionary.data();
        zs.avail_out = static_cast<uInt>(withDictionary.size());
        ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
        withDictionary.resize(zs.total_out);
        deflateEnd(&zs);
    }
    ZlibTestBytes flippedMiddle = good;
    flippedMiddle[good.size() / 2] ^= 0x5A;
    ZlibTestBytes flippedCheck = good;
    flippedCheck.back() ^= 0x01;
    ZlibTestBytes withGarbage = zlibTestNoise(5000, 4);
    withGarbage[0] = 0x78;
    withGarbage[1] = 0x9C;

    const struct {
        const char* label;
        ZlibTestBytes bytes;
    } rows[] = {
        {"header check wrong", {0x78, 0x00, 0x03, 0x00}},
        {"unknown method", {0x79, 0x18, 0x03, 0x00}},
        {"window too large", {0x88, 0x1C, 0x03, 0x00}},
        {"invalid block type", {0x78, 0x9C, 0x07, 0x00, 0x00}},
        {"stored length mismatch", {0x78, 0x9C, 0x01, 0x05, 0x00, 0x00, 0x00, 'a'}},
        {"header only", {0x78, 0x9C}},
        {"single byte", {0x78}},
        {"cut in half",
         ZlibTestBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"check missing", ZlibTestBytes(good.begin(), good.end() - 4)},
        {"check cut", ZlibTestBytes(good.begin(), good.end() - 1)},
        {"flipped data", flippedMiddle},
        {"flipped check", flippedCheck},
        {"preset dictionary", withDictionary},
        {"noise after a header", withGarbage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        for (int32 bufferSize : {1, 4096, 1 << 20}) {
            const ZlibTestExpansion result = zlibTestExpand(row.bytes, bufferSize);
            EXPECT_FALSE(result.initOk && result.finishOk);
            EXPECT_LT(result.calls, kZlibTestCallCap);
        }
    }
}

TEST(PZlibEngineTest, CorruptDataStopsEveryLaterCall) {
    ZlibTestBytes packed = {0x78, 0x9C, 0x07, 0x00, 0x00};
    CmRef<FMemoryStream> source(new FMemoryStream);
    source->writeRaw(packed.data(), static_cast<int64>(packed.size()));
    source->rewind();
    PZLibDecomp decomp;
    ASSERT_TRUE(decomp.init(source.get()));
    unsigned char buffer[64];
    EXPECT_EQ(0, decomp.decompress(buffer, sizeof(buffer)));
    EXPECT_EQ(0, decomp.decompress(buffer, sizeof(buffer)));
    EXPECT_FALSE(decomp.finish());
}

TEST(PZlibEngineTest, TrailingBytesAfterTheEndAreLeftAlone) {
    const ZlibTestBytes data = zlibTestText(1000);
    CmRef<FMemoryStream> sink(new FMemoryStream);
    ASSERT_TRUE(zlibTestCompress(data, 0.5f, *sink));
    ZlibTestBytes packed = TestSupport::memoryStreamBytes(*sink);
    packed.push_back(0xEE);
    const ZlibTestExpansion result = zlibTestExpand(packed);
    EXPECT_TRUE(result.finishOk);
    EXPECT_TRUE(result.out == data);
}

TEST(PZlibEngineTest, AllocationFailureFailsInitWithoutLeaking) {
    const ZlibTestBytes packed = zlibTestRawDeflate(zlibTestText(100), 6);
    for (int32 failures : {1, 2, 3}) {
        SCOPED_TRACE(failures);
        CmRef<FMemoryStream> sink(new FMemoryStream);
        PZLibComp comp;
        // deflate takes its state, window and tables in separate allocations; failing
        // any of the first ones must fail init.
        PZlibEngine::failNextAllocations(failures);
        EXPECT_FALSE(comp.init(sink.get(), 0.5f));
        PZlibEngine::failNextAllocations(0);
    }
    CmRef<FMemoryStream> source(new FMemoryStream);
    source->writeRaw(packed.data(), static_cast<int64>(packed.size()));
    source->rewind();
    PZLibDecomp decomp;
    PZlibEngine::failNextAllocations(1);
    EXPECT_FALSE(decomp.init(source.get()));
    PZlibEngine::failNextAllocations(0);
}

TEST(PZlibEngineTest, DestroyingAnUnfinishedCoderReleasesItsState) {
    // Leak checking shows whether the coder state outlives the objects.
    CmRef<FMemoryStream> sink(new FMemoryStream);
    const ZlibTestBytes data = zlibTestText(70000);
    {
        PZLibComp comp;
        ASSERT_TRUE(comp.init(sink.get(), 0.5f));
        ASSERT_TRUE(comp.compress(data.data(), static_cast<int32>(data.size())));
    }
    CmRef<FMemoryStream> packed(new FMemoryStream);
    ASSERT_TRUE(zlibTestCompress(data, 0.5f, *packed));
    packed->rewind();
    {
        PZLibDecomp decomp;
        ASSERT_TRUE(decomp.init(packed.get()));
        unsigned char buffer[100];
        EXPECT_EQ(100, decomp.decompress(buffer, sizeof(buffer)));
    }
}
