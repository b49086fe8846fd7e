#pragma once
// Which thread is the UI thread: the thread that made the UI controller. Objects that
// may only run there (timers, idle clients, windows) ask isUiThread; other threads
// post their work to it.
//
// Threading: isUiThread from any thread; mark and clear on the UI thread itself.

namespace Platform {

// Notes the calling thread as the UI thread (the UI controller does so when it is made).
void markUiThread() noexcept;
// Forgets the UI thread (the UI controller does so when it ends); isUiThread is then
// false everywhere.
void clearUiThread() noexcept;
// Whether the calling thread is the one noted; false when none is noted.
bool isUiThread() noexcept;
// Whether any thread is noted (a UI controller exists), from any thread: work handed to
// the UI thread is given up once there is none left to run it.
bool hasUiThread() noexcept;

}  // namespace Platform
