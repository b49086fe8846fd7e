#include "platform/ui/uithread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool uithreadAskedElsewhere() {
    bool answer = true;
    std::thread other([&] { answer = Platform::isUiThread(); });
    other.join();
    return answer;
}

TEST(UiThread, OnlyTheMarkedThreadIsTheUiThread) {
    Platform::clearUiThread();
    EXPECT_FALSE(Platform::isUiThread());
    Platform::markUiThread();
    EXPECT_TRUE(Platform::isUiThread());
    EXPECT_FALSE(uithreadAskedElsewhere());
    Platform::clearUiThread();
    EXPECT_FALSE(Platform::isUiThread());
}

TEST(UiThread, AnotherThreadCanBeMarked) {
    bool there = false;
    std::thread other([&] {
        Platform::markUiThread();
        there = Platform::isUiThread();
    });
    other.join();
    EXPECT_TRUE(there);
    EXPECT_FALSE(Platform::isUiThread());
    Platform::clearUiThread();
}

TEST(UiThread, EveryThreadSeesWhetherOneIsMarked) {
    Platform::clearUiThread();
    bool elsewhere = true;
    std::thread before([&] { elsewhere = Platform::hasUiThread(); });
    before.join();
    EXPECT_FALSE(elsewhere);
    Platform::markUiThread();
    std::thread after([&] { elsewhere = Platform::hasUiThread(); });
    after.join();
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(Platform::hasUiThread());
    Platform::clearUiThread();
    EXPECT_FALSE(Platform::hasUiThread());
}

}  // namespace
