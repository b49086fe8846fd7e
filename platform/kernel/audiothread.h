#pragma once
// Which threads are audio threads: threads that process audio against a deadline and
// so must never block, wait for the user or take a lock. Code that would block (an
// alert, a dialog) asks isAudioThread first and refuses there.
//
// The mark is per thread: the thread that runs the audio work marks itself when it
// starts and clears the mark when it ends (or leaves it to die with the thread).
//
// Threading: each call acts on the calling thread only; no lock.

namespace Platform {

// Marks (true) or unmarks (false) the calling thread as an audio thread.
void setAudioThreadMark(bool on) noexcept;
// Whether the calling thread is marked; false for every thread that never marked itself.
bool isAudioThread() noexcept;

}  // namespace Platform
