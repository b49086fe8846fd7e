#include "frame/source/base/fwarning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> warningFirstSink;
std::vector<std::string> warningSecondSink;

void warningCaptureFirst(const char* text) { warningFirstSink.emplace_back(text); }
void warningCaptureSecond(const char* text) { warningSecondSink.emplace_back(text); }

TEST(FWarningTest, TheInstalledSinkReceivesEachText) {
    warningFirstSink.clear();
    warningSecondSink.clear();
    const FWarningSink before = setWarningSink(warningCaptureFirst);
    showWarning("Could not export a.txt");
    showWarning(nullptr);
    EXPECT_EQ(setWarningSink(warningCaptureSecond), &warningCaptureFirst);
    showWarning("second");
    EXPECT_EQ(setWarningSink(before), &warningCaptureSecond);
    EXPECT_EQ(warningFirstSink, (std::vector<std::string>{"Could not export a.txt", ""}));
    EXPECT_EQ(warningSecondSink, std::vector<std::string>{"second"});
}

TEST(FWarningTest, WithoutASinkTheTextGoesToStandardError) {
    const FWarningSink before = setWarningSink(nullptr);
    testing::internal::CaptureStderr();
    showWarning("Could not export b.txt");
    const std::string written = testing::internal::GetCapturedStderr();
    setWarningSink(before);
    EXPECT_EQ(written, "Could not export b.txt\n");
}

}  // namespace
