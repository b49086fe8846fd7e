#include "platform/kernel/audiothread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(AudioThread, MarkBelongsToTheMarkingThreadOnly) {
    EXPECT_FALSE(Platform::isAudioThread());
    bool inside = false;
    bool afterClear = true;
    std::thread audio([&] {
        Platform::setAudioThreadMark(true);
        inside = Platform::isAudioThread();
        Platform::setAudioThreadMark(false);
        afterClear = Platform::isAudioThread();
    });
    audio.join();
    EXPECT_TRUE(inside);
    EXPECT_FALSE(afterClear);
    EXPECT_FALSE(Platform::isAudioThread());
}

TEST(AudioThread, AMarkedThreadLeavesOthersUnmarked) {
    Platform::setAudioThreadMark(true);
    bool other = true;
    std::thread worker([&] { other = Platform::isAudioThread(); });
    worker.join();
    EXPECT_TRUE(Platform::isAudioThread());
    EXPECT_FALSE(other);
    Platform::setAudioThreadMark(false);
}

}  // namespace
