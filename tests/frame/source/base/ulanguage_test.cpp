#include "frame/source/base/ulanguage.h"

#include <gtest/gtest.h>

TEST(ULanguage, OnlyJapaneseChineseKoreanAreDoubleByte) {
    for (Krelthorn::int32 i = -1; i <= kLanguageCount; ++i) {
        const bool expected = i == 3 || i == 9 || i == 17;
        EXPECT_EQ(isCjkLanguageIndex(i), expected) << i;
    }
    EXPECT_EQ(findLanguageByCode("ja"), 0);
    EXPECT_EQ(findLanguageByCode("jp"), 3);
}

TEST(ULanguage, LeadByteRangesPerLanguage) {
    struct Row {
        Krelthorn::int32 index;
        unsigned byte;
        bool lead;
    };
    const Row rows[] = {
        {3, 0x80, false},  {3, 0x81, true},  {3, 0x9F, true},   {3, 0xA0, false},
        {3, 0xDF, false},  {3, 0xE0, true},  {3, 0xFC, true},   {3, 0xFD, false},
        {9, 0x80, false},  {9, 0x81, true},  {9, 0xFC, true},   {9, 0xFD, false},
        {17, 0x80, false}, {17, 0x81, true}, {17, 0xBF, true},  {17, 0xC0, false},
        {0, 0x81, false},  {1, 0xE0, false}, {49, 0x90, false}, {-1, 0x90, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isLeadByte(row.index, static_cast<Krelthorn::uint8>(row.byte)), row.lead)
            << row.index << " " << row.byte;
    }
}
