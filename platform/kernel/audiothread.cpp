#include "platform/kernel/audiothread.h"

namespace Platform {

namespace {

thread_local bool audioThreadMarked = false;

}  // namespace

void setAudioThreadMark(bool on) noexcept { audioThreadMarked = on; }

bool isAudioThread() noexcept { return audioThreadMarked; }

}  // namespace Platform
