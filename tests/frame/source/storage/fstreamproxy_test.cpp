#include "frame/source/storage/fstreamproxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/source/storage/fmemorystream.h"

using namespace Krelthorn;

namespace {

CmRef<FMemoryStream> proxySourceWith(const char* text) {
    CmRef<FMemoryStream> source(new FMemoryStream);
    source->writeRaw(text, static_cast<int64>(std::char_traits<char>::length(text)));
    source->rewind();
    return source;
}

TEST(FStreamProxy, ReadsOnlyItsWindow) {
    auto source = proxySourceWith("0123456789abcdef");
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 4, 6, 1));
    char buffer[16] = {};
    EXPECT_EQ(proxy->tell(), 0);
    EXPECT_EQ(proxy->readRaw(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    EXPECT_EQ(proxy->readRaw(buffer, 16), 2);  // cut at the window's end
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(proxy->readRaw(buffer, 16), 0);
    EXPECT_EQ(proxy->tell(), 6);
}

TEST(FStreamProxy, SeeksStayInsideTheWindow) {
    auto source = proxySourceWith("0123456789abcdef");
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 4, 6, 1));
    const struct {
        int64 offset;
        int32 mode;
        int64 expected;
    } cases[] = {{2, IBStream::kSeekSet, 2},
                 {-5, IBStream::kSeekSet, 0},
                 {100, IBStream::kSeekSet, 6},
                 {3, IBStream::kSeekSet, 3},
                 {1, IBStream::kSeekCur, 4},
                 {-2, IBStream::kSeekEnd, 4},
                 {5, IBStream::kSeekEnd, 6},
                 {0, 17, 0},
                 // Sums past the int64 range are clamped like any other position.
                 {INT64_MIN, IBStream::kSeekCur, 0},
                 {INT64_MAX, IBStream::kSeekCur, 6},
                 {INT64_MAX, IBStream::kSeekSet, 6},
                 {INT64_MIN, IBStream::kSeekSet, 0},
                 {INT64_MAX, IBStream::kSeekEnd, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(proxy->seek(c.offset, c.mode), c.expected) << c.offset << " " << c.mode;
    }
}

TEST(FStreamProxy, OpenWindowRunsToTheSourceEnd) {
    auto source = proxySourceWith("0123456789");
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 3, 0, 1));
    EXPECT_EQ(proxy->seek(-2, IBStream::kSeekEnd), 5);
    char buffer[8] = {};
    EXPECT_EQ(proxy->readRaw(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
}

TEST(FStreamProxy, WritesAreCutAtTheWindowEnd) {
    auto source = proxySourceWith("0123456789");
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 2, 3, 3));
    EXPECT_EQ(proxy->writeRaw("ABCDE", 5), 3);
    EXPECT_EQ(proxy->writeRaw("Z", 1), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(source->getData()), 10), "01ABC56789");
}

TEST(FStreamProxy, HoldsItsSourceAndReleasesIt) {
    auto source = proxySourceWith("abc");
    {
        CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 0, 0, 1));
        EXPECT_EQ(source->getRefCount(), 2);
        CmRef<FStreamProxy> copy(static_cast<FStreamProxy*>(proxy->clone()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(source->getRefCount(), 3);
        proxy.reset();
        // The copy still reads: the source is alive through its own reference.
        char buffer[3];
        EXPECT_EQ(copy->readRaw(buffer, 3), 3);
    }
    EXPECT_EQ(source->getRefCount(), 1);
}

TEST(FStreamProxy, MadeByNameReadsNothing) {
    CmRef<CmObject> object(FStreamProxy::classRecord.create());
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->isA("FStream"));
    auto* proxy = static_cast<FStreamProxy*>(object.get());
    char byte;
    EXPECT_EQ(proxy->readRaw(&byte, 1), -1);
    EXPECT_EQ(proxy->writeRaw(&byte, 1), -1);
    EXPECT_EQ(proxy->tell(), -1);
    EXPECT_EQ(proxy->seek(0, IBStream::kSeekSet), -1);
}

TEST(FStreamProxy, TakesTheSourceByteOrder) {
    auto source = proxySourceWith("\x01\x02");
    source->byteOrder = 1;
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 0, 2, 1));
    int16 value = 0;
    ASSERT_TRUE(proxy->readInt16(value));
    EXPECT_EQ(value, 0x0102);
}

}  // namespace
