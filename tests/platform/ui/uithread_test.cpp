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

}  // namespace
