#pragma once
// Random bytes from the kernel and the random identifiers made from them; the stand-in
// for the system's GUID generator.
//
// Threading: every function may be called from any thread. Replacing the source is meant
// for tests and start-up code; a call that races with the replacement uses either source.

#include <cstddef>

namespace Platform {

// A source of random bytes: fills the whole buffer and answers true, or answers false.
using RandomSource = bool (*)(void* buffer, std::size_t size);

// Fills the buffer from the current source (normally the kernel's random source).
// False when the source fails or the buffer is null while size is not 0; the buffer's
// contents are then unspecified, never silently left as zeros that pass for random.
bool randomBytes(void* buffer, std::size_t size);

// The kernel's random source itself: getrandom(2), or the device file /dev/urandom when
// the system call is missing.
bool kernelRandomBytes(void* buffer, std::size_t size);

// Reads exactly `size` bytes from a device or file; false when it cannot be opened or
// ends early.
bool randomBytesFromDevice(const char* path, void* buffer, std::size_t size);

// Installs another source and returns the one it replaces; null restores the kernel's.
RandomSource setRandomSource(RandomSource source) noexcept;

// A new random version-4 identifier in the 16-byte GUID memory layout: the first three
// fields stored least significant byte first, so the version sits in the high nibble of
// byte 7 and the variant (binary 10) in the top bits of byte 8. On failure the bytes are
// left as they were and the result is false.
bool createRandomGuid(unsigned char (&bytes)[16]);

}  // namespace Platform
