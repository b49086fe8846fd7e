#include "vizo/source/audio/aiffrexdata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

CmRef<AiffRexData> rexSample() {
    CmRef<AiffRexData> data(new AiffRexData(3));
    data->setTempo(123.5);
    data->setPpqBase(960);
    EXPECT_TRUE(data->addSlice({0, 11025, 0.0}));
    EXPECT_TRUE(data->addSlice({11025, 11025, 480.5}));
    EXPECT_TRUE(data->addSlice({22050, 7000, 960.0}));
    return data;
}

std::vector<char> rexWritten(AiffRexData& data, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive archive(stream.get(), true);
        EXPECT_TRUE(data.writeBinary(archive));
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

bool rexRead(AiffRexData& data, const std::vector<char>& bytes, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    FBinaryObjectArchive archive(stream.get(), false);
    return data.readBinary(archive);
}

}  // namespace

TEST(AiffRexData, CreatableByNameAndEmpty) {
    CmRef<CmObject> made(createObjectByName("AiffRexData"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("AiffRexData"));
    auto& data = static_cast<AiffRexData&>(*made);
    EXPECT_EQ(data.getTempo(), 0.0);
    EXPECT_EQ(data.getPpqBase(), 0);
    EXPECT_EQ(data.getSliceCount(), 0);
    // Outside the list a zero slice comes back, never a stale one.
    EXPECT_EQ(data.getSlice(0), AiffRexSlice{});
    EXPECT_EQ(data.getSlice(-1), AiffRexSlice{});
}

TEST(AiffRexData, CopyAndCloneAreEqualAndIndependent) {
    CmRef<AiffRexData> data = rexSample();
    CmRef<CmObject> copy(data->clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEqual(data.get()));
    EXPECT_TRUE(data->isEqual(copy.get()));
    auto& copied = static_cast<AiffRexData&>(*copy);
    EXPECT_EQ(copied.getSlice(1).referenceTime, 480.5);
    copied.addSlice({1, 2, 3.0});
    EXPECT_EQ(data->getSliceCount(), 3);
    EXPECT_FALSE(copy->isEqual(data.get()));
}

TEST(AiffRexData, EqualityLooksAtEveryField) {
    struct Case {
        const char* label;
        void (*change)(AiffRexData&);
    };
    const Case cases[] = {
        {"tempo", [](AiffRexData& d) { d.setTempo(124.0); }},
        {"ppq", [](AiffRexData& d) { d.setPpqBase(480); }},
        {"count", [](AiffRexData& d) { d.addSlice({}); }},
        {"position",
         [](AiffRexData& d) {
             AiffRexSlice s = d.getSlice(2);
             d.removeAllSlices();
             d.addSlice({0, 11025, 0.0});
             d.addSlice({11025, 11025, 480.5});
             d.addSlice({s.position + 1, s.length, s.referenceTime});
         }},
        {"length",
         [](AiffRexData& d) {
             d.removeAllSlices();
             d.addSlice({0, 11024, 0.0});
             d.addSlice({11025, 11025, 480.5});
             d.addSlice({22050, 7000, 960.0});
         }},
        {"reference",
         [](AiffRexData& d) {
             d.removeAllSlices();
             d.addSlice({0, 11025, 0.0});
             d.addSlice({11025, 11025, 480.0});
             d.addSlice({22050, 7000, 960.0});
         }},
    };
    CmRef<AiffRexData> base = rexSample();
    for (const Case& c : cases) {
        CmRef<AiffRexData> other = rexSample();
        ASSERT_TRUE(other->isEqual(base.get())) << c.label;
        c.change(*other);
        EXPECT_FALSE(other->isEqual(base.get())) << c.label;
    }
    CmRef<FAttributes> notRex(new FAttributes);
    EXPECT_FALSE(base->isEqual(notRex.get()));
    EXPECT_FALSE(base->isEqual(nullptr));
}

TEST(AiffRexData, AttributeTreeRoundTrip) {
    CmRef<AiffRexData> data = rexSample();
    FAttributes tree;
    ASSERT_TRUE(data->storeAttributes(tree));
    double tempo = 0.0;
    int64 ppq = 0;
    EXPECT_TRUE(tree.getDouble("Tempo", tempo));
    EXPECT_EQ(tempo, 123.5);
    EXPECT_TRUE(tree.getInt64("PPQBase", ppq));
    EXPECT_EQ(ppq, 960);
    AiffRexData read;
    EXPECT_TRUE(read.restoreAttributes(tree));
    EXPECT_TRUE(read.isEqual(data.get()));
}

TEST(AiffRexData, AttributeTreeReadingToleratesMissingMembers) {
    FAttributes tree;
    CmRef<FAttributes> slice(new FAttributes);
    slice->setInt("Position", 44);  // no "Length", no "PPQ"
    ASSERT_TRUE(tree.queueSubAttributes("AIFREXSlice", slice.get()));
    (void)slice.detach();
    AiffRexData read;
    read.setTempo(99.0);
    EXPECT_TRUE(read.restoreAttributes(tree));
    EXPECT_EQ(read.getTempo(), 99.0);  // absent: kept
    ASSERT_EQ(read.getSliceCount(), 1);
    EXPECT_EQ(read.getSlice(0), (AiffRexSlice{44, 0, 0.0}));
}

TEST(AiffRexData, BinaryRoundTripInBothByteOrders) {
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmRef<AiffRexData> data = rexSample();
        const std::vector<char> bytes = rexWritten(*data, order);
        // tempo 8, PPQ 4, count 4, three slices of 16.
        EXPECT_EQ(bytes.size(), 16u + 3u * 16u);
        AiffRexData read;
        EXPECT_TRUE(rexRead(read, bytes, order)) << order;
        EXPECT_TRUE(read.isEqual(data.get())) << order;

        CmRef<CmObject> again = TestSupport::objectRoundTrip(data.get(), order, "AiffRexData");
        ASSERT_TRUE(again) << order;
        EXPECT_TRUE(again->isEqual(data.get())) << order;
    }
}

TEST(AiffRexData, BinaryLayoutIsTempoPpqCountSlices) {
    AiffRexData data;
    data.setTempo(2.0);
    data.setPpqBase(7);
    data.addSlice({5, 6, 0.5});
    const std::vector<char> bytes = rexWritten(data, 0);  // little endian
    ASSERT_EQ(bytes.size(), 32u);
    double tempo = 0.0;
    std::memcpy(&tempo, bytes.data(), 8);
    EXPECT_EQ(tempo, 2.0);
    const std::vector<char> ints(bytes.begin() + 8, bytes.begin() + 24);
    const std::vector<char> expected{7, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(ints, expected);
}

TEST(AiffRexData, BrokenBinaryFormsFailAndChangeNothing) {
    CmRef<AiffRexData> source = rexSample();
    const std::vector<char> good = rexWritten(*source, 0);
    struct Case {
        const char* label;
        std::vector<char> bytes;
    };
    std::vector<Case> cases{{"empty", {}}, {"tempo only", {good.begin(), good.begin() + 8}}};
    for (std::size_t cut : {4u, 12u, 16u, 20u, 31u, 47u, 63u})
        cases.push_back({"cut", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)}});
    std::vector<char> negative(good.begin(), good.begin() + 16);
    negative[12] = negative[13] = negative[14] = negative[15] = static_cast<char>(0xFF);
    cases.push_back({"negative count", negative});
    std::vector<char> huge(good.begin(), good.begin() + 16);
    huge[12] = huge[13] = huge[14] = static_cast<char>(0xFF);
    huge[15] = 0x7F;
    cases.push_back({"count beyond the stream", huge});
    for (const Case& c : cases) {
        CmRef<AiffRexData> read(new AiffRexData);
        read->setTempo(1.0);
        read->addSlice({9, 9, 9.0});
        EXPECT_FALSE(rexRead(*read, c.bytes, 0)) << c.label << " " << c.bytes.size();
        EXPECT_EQ(read->getTempo(), 1.0) << c.label;
        ASSERT_EQ(read->getSliceCount(), 1) << c.label;
        EXPECT_EQ(read->getSlice(0), (AiffRexSlice{9, 9, 9.0})) << c.label;
    }
}
