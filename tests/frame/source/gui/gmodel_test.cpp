#include "frame/source/gui/gmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"

namespace {

std::string modelName(const GModel& model) {
    const char* text = model.getName().getText();
    return text ? text : "";
}

// A stored name: a 32-bit length (text bytes + terminating zero), then `bytes` bytes.
std::vector<std::uint8_t> modelStoredName(std::int32_t length, std::size_t bytes,
                                          std::int16_t byteOrder = 0) {
    std::vector<std::uint8_t> stored;
    UiForms::put32(stored, static_cast<std::uint32_t>(length), byteOrder);
    for (std::size_t i = 0; i < bytes; ++i)
        stored.push_back(i + 1 == bytes ? 0 : static_cast<std::uint8_t>('a' + i % 26));
    return stored;
}

}  // namespace

TEST(ModelTest, ClassRecordMakesAnUnnamedModel) {
    CmRef<CmObject> made(GModel::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("GModel"));
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_TRUE(made->isTypeOf("GModel"));
    EXPECT_FALSE(made->isTypeOf("CmObject"));
    auto* model = static_cast<GModel*>(made.get());
    EXPECT_EQ(modelName(*model), "");
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(model->storeAttributes(*attributes));
    EXPECT_TRUE(attributes->hasAttribute("Name"));
    Krelthorn::String stored("not empty");
    EXPECT_TRUE(attributes->getString("Name", stored));
    EXPECT_EQ(stored.length(), 0);
}

TEST(ModelTest, PlainModelHasNoViewsNoIconAndNoModifiedState) {
    GModel model("Pool");
    for (std::int32_t kind : {0, 1, 2, -1})
        EXPECT_EQ(model.openView(kind), nullptr) << kind;
    EXPECT_EQ(model.getIcon(), nullptr);
    model.setModified();
    EXPECT_FALSE(model.isModified());
    model.clearModified();
    EXPECT_FALSE(model.isModified());
}

TEST(ModelTest, NameIsCopied) {
    char text[] = "Song";
    GModel model(text);
    text[0] = 'X';
    EXPECT_EQ(modelName(model), "Song");
    model.setName("Other");
    EXPECT_EQ(modelName(model), "Other");
    model.setName(nullptr);
    EXPECT_EQ(modelName(model), "");
    GModel copy(GModel("Copied"));
    EXPECT_EQ(modelName(copy), "Copied");
    CmRef<CmObject> clone(GModel("Cloned").clone());
    ASSERT_TRUE(clone->isA("GModel"));
    EXPECT_EQ(modelName(*static_cast<GModel*>(clone.get())), "Cloned");
}

TEST(ModelTest, AttributeFormRoundTripsAndMissingNameIsRefused) {
    GModel model("Audio 01");
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(model.storeAttributes(*attributes));
    GModel restored("before");
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(modelName(restored), "Audio 01");

    CmRef<FAttributes> empty(new FAttributes);
    GModel kept("kept");
    EXPECT_FALSE(kept.restoreAttributes(*empty));
    EXPECT_EQ(modelName(kept), "kept");
}

class ModelByteOrder : public testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, ModelByteOrder, testing::Values(std::int16_t{0}, std::int16_t{1}));

TEST_P(ModelByteOrder, BinaryFormIsTheLengthPrefixedName) {
    GModel model("Mix");
    bool written = false;
    std::vector<std::uint8_t> expected;
    UiForms::put32(expected, 4, GetParam());
    expected.insert(expected.end(), {'M', 'i', 'x', 0});
    EXPECT_EQ(UiForms::write(model, GetParam(), written), expected);
    EXPECT_TRUE(written);

    GModel read("before");
    const UiForms::ReadOutcome outcome = UiForms::read(read, expected, GetParam());
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.error, kArchiveOk);
    EXPECT_EQ(modelName(read), "Mix");
}

TEST_P(ModelByteOrder, RoundTripThroughTheObjectArchive) {
    for (const char* name : {"", "Track 1", "Studio"}) {
        SCOPED_TRACE(name);
        CmRef<GModel> model(new GModel(name));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = GetParam();
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(model.get()));
        }
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("GModel"));
        ASSERT_TRUE(read);
        EXPECT_EQ(reader.getError(), kArchiveOk);
        EXPECT_EQ(modelName(*static_cast<GModel*>(read.get())), name);
    }
}

TEST(ModelTest, MalformedNamesFailWithTheArchiveErrorAndKeepTheName) {
    struct Row {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        std::size_t nameLength;  // when accepted
    };
    const Row rows[] = {
        {"empty stream", {}, false, 0},
        {"half a length", {4, 0}, false, 0},
        {"negative length", modelStoredName(-1, 8), false, 0},
        {"length beyond the bytes left", modelStoredName(1000, 10), false, 0},
        {"one byte short", modelStoredName(20, 19), false, 0},
        {"over 50000 with every byte present", modelStoredName(50001, 50001), false, 0},
        {"huge claim", modelStoredName(0x7FFFFFFF, 16), false, 0},
        {"exactly 50000", modelStoredName(50000, 50000), true, 49999},
        {"zero length: no name", modelStoredName(0, 0), true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        GModel model("kept");
        const UiForms::ReadOutcome outcome = UiForms::read(model, row.bytes, 0);
        EXPECT_EQ(outcome.result, row.accepted);
        if (row.accepted) {
            EXPECT_EQ(outcome.error, kArchiveOk);
            EXPECT_EQ(modelName(model).size(), row.nameLength);
        } else {
            EXPECT_NE(outcome.error, kArchiveOk);
            EXPECT_EQ(modelName(model), "kept");
        }
    }
}

TEST(ModelTest, OverlongNameInsideAnObjectArchiveFailsTheRead) {
    // A model written with a name the reader refuses: the archive reports the failure
    // and answers no object.
    CmRef<GModel> model(new GModel(std::string(50001, 'n').c_str()));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(model.get()));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("GModel"));
    EXPECT_FALSE(read);
    EXPECT_NE(reader.getError(), kArchiveOk);
}
