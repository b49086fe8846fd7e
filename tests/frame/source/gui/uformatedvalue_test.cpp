#include "frame/source/gui/uformatedvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string formattedDecimal(double number, std::int32_t decimals) {
    Krelthorn::String text;
    EXPECT_TRUE(formatDecimal(text, number, decimals));
    return text.getText() ? text.getText() : "";
}

TEST(FormatDecimalTest, WritesTheGivenDecimalsWithoutNegativeZero) {
    struct Row {
        double number;
        std::int32_t decimals;
        const char* expected;
    };
    const Row rows[] = {
        {-0.001, 2, "0.00"},  {-0.004, 2, "0.00"},  {-0.006, 2, "-0.01"},
        {-0.0, 2, "0.00"},    {-0.4, 0, "0"},       {-0.5, 0, "0"},  // rounds to even zero
        {-1.5, 0, "-2"},      {3.14159, 4, "3.1416"}, {2.5, 1, "2.5"},
        {0.0, 3, "0.000"},    {-12.25, 1, "-12.2"},  {1234.5, 0, "1234"},
        {-0.04, 1, "0.0"},    {-0.05, 1, "-0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.number << " with " << row.decimals);
        EXPECT_EQ(formattedDecimal(row.number, row.decimals), row.expected);
    }
}

TEST(FormatDecimalTest, NegativeDecimalsDropTrailingZeros) {
    struct Row {
        double number;
        const char* expected;
    };
    const Row rows[] = {
        {3.14159, "3.14"}, {2.10, "2.1"},   {12.0, "12"},    {12.5, "12.5"},  {0.05, "0.05"},
        {-7.0, "-7"},      {-0.001, "0"},   {100.0, "100"},  {0.999, "1"},    {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(formattedDecimal(row.number, -1), row.expected);
        EXPECT_EQ(formattedDecimal(row.number, -7), row.expected) << "any negative count";
    }
}

TEST(FormatDecimalTest, LongNumbersAndHugeDecimalCountsStayWhole) {
    const std::string big = formattedDecimal(1e300, 2);
    EXPECT_EQ(big.size(), 304u);  // 301 digits, the point and two decimals
    EXPECT_EQ(big.substr(0, 2), "10");
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
    const std::string many = formattedDecimal(0.5, std::numeric_limits<std::int32_t>::max());
    ASSERT_GT(many.size(), 1000u);
    EXPECT_LT(many.size(), 1200u) << "the count is limited to what a double can hold";
    EXPECT_EQ(many.substr(0, 4), "0.50");
}

TEST(FormatDecimalTest, BufferFormNeverWritesBeyondItsSize) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatDecimal(buffer, 5, 3.14159, 4), buffer);
    EXPECT_STREQ(buffer, "3.14");
    EXPECT_EQ(buffer[5], 'x');
    std::memset(buffer, 'x', sizeof buffer);
    formatDecimal(buffer, sizeof buffer, -0.001, 2);
    EXPECT_STREQ(buffer, "0.00");
    std::memset(buffer, 'x', sizeof buffer);
    formatDecimal(buffer, 1, 42.0, 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    std::memset(buffer, 'x', sizeof buffer);
    formatDecimal(buffer, 0, 42.0, 0);
    formatDecimal(buffer, -3, 42.0, 0);
    EXPECT_EQ(buffer[0], 'x') << "no room, nothing written";
    EXPECT_EQ(formatDecimal(nullptr, 8, 1.0, 1), nullptr);
}

}  // namespace
