// The stored form of a key binding: category, name, then the three key bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/gui/gcommandmanager.h"
#include "tests/frame/source/gui/uiformsarchive.h"

namespace {

std::vector<std::uint8_t> keyCommandBytes(const std::string& category, const std::string& name,
                                          std::vector<std::uint8_t> keyBytes,
                                          std::int16_t byteOrder) {
    std::vector<std::uint8_t> bytes;
    for (const std::string* text : {&category, &name}) {
        UiForms::put32(bytes, static_cast<std::uint32_t>(text->size() + 1), byteOrder);
        bytes.insert(bytes.end(), text->begin(), text->end());
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), keyBytes.begin(), keyBytes.end());
    return bytes;
}

class KeyCommandForm : public testing::TestWithParam<std::int16_t> {};

TEST_P(KeyCommandForm, WritesTextsThenKeyBytesAndReadsThemBack) {
    const std::int16_t order = GetParam();
    GKeyCommand binding("Edit", "Copy", UKeyCode('c', 0, UKeyCode::kCtrl));
    bool written = false;
    const std::vector<std::uint8_t> bytes = UiForms::write(binding, order, written);
    ASSERT_TRUE(written);
    EXPECT_EQ(bytes, keyCommandBytes("Edit", "Copy", {'c', 0, UKeyCode::kCtrl}, order));

    GKeyCommand loaded;
    const UiForms::ReadOutcome outcome = UiForms::read(loaded, bytes, order);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.position, static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(loaded.isEqual(&binding));
    EXPECT_EQ(loaded.getPackedKey(), binding.getPackedKey());
    EXPECT_EQ(loaded.getKey().modifiers, UKeyCode::kCtrl);
}

TEST_P(KeyCommandForm, StoredUpperCaseLetterIsReadAsTheBindingStoresIt) {
    const std::int16_t order = GetParam();
    GKeyCommand loaded;
    ASSERT_TRUE(UiForms::read(loaded, keyCommandBytes("File", "Save", {'S', 0, UKeyCode::kCtrl}, order),
                              order)
                    .result);
    const GKeyCommand made("File", "Save", UKeyCode('S', 0, UKeyCode::kCtrl));
    EXPECT_EQ(loaded.getKey().character, 's');
    EXPECT_EQ(loaded.getPackedKey(), made.getPackedKey());
}

TEST_P(KeyCommandForm, BrokenRecordsFailAndLeaveTheBindingAsItWas) {
    const std::int16_t order = GetParam();
    const std::vector<std::uint8_t> whole = keyCommandBytes("Edit", "Copy", {'c', 0, 4}, order);
    std::vector<std::uint8_t> noCategory;
    UiForms::put32(noCategory, 0, order);
    std::vector<std::uint8_t> hugeName;
    UiForms::put32(hugeName, 5, order);
    hugeName.insert(hugeName.end(), {'E', 'd', 'i', 't', 0});
    UiForms::put32(hugeName, 0x7FFFFFFF, order);
    hugeName.insert(hugeName.end(), {'C', 'o', 'p', 'y', 0, 'c', 0, 4});
    struct Row {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"empty", {}},
        {"category without its length", {5, 0}},
        {"category of no text", noCategory},
        {"category cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 7)},
        {"name missing", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 9)},
        {"name longer than the record", hugeName},
        {"key bytes missing", std::vector<std::uint8_t>(whole.begin(), whole.end() - 3)},
        {"last key byte missing", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        GKeyCommand binding("View", "Zoom In", UKeyCode('+', 0, 0));
        const std::int32_t packed = binding.getPackedKey();
        const UiForms::ReadOutcome outcome = UiForms::read(binding, row.bytes, order);
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, 0);
        EXPECT_STREQ(binding.getCategory().getText(), "View");
        EXPECT_STREQ(binding.getName().getText(), "Zoom In");
        EXPECT_EQ(binding.getPackedKey(), packed);
    }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, KeyCommandForm, testing::Values(std::int16_t{0}, std::int16_t{1}));

}  // namespace
