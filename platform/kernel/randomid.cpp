#include "platform/kernel/randomid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

std::atomic<RandomSource> randomIdSource{nullptr};

}  // namespace

bool randomBytesFromDevice(const char* path, void* buffer, std::size_t size) {
    if (!path || (!buffer && size != 0)) return false;
    int descriptor;
    do {
        descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(descriptor, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // an error, or a file that ends early
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return done == size;
}

bool kernelRandomBytes(void* buffer, std::size_t size) {
    if (!buffer && size != 0) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // Large requests may be answered in parts; signals may interrupt a wait for the
        // pool to be initialised at early boot.
        ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOSYS) return randomBytesFromDevice("/dev/urandom", buffer, size);
        return false;
    }
    return true;
}

bool randomBytes(void* buffer, std::size_t size) {
    if (!buffer && size != 0) return false;
    RandomSource source = randomIdSource.load(std::memory_order_acquire);
    return source ? source(buffer, size) : kernelRandomBytes(buffer, size);
}

RandomSource setRandomSource(RandomSource source) noexcept {
    return randomIdSource.exchange(source, std::memory_order_acq_rel);
}

bool createRandomGuid(unsigned char (&bytes)[16]) {
    unsigned char fresh[16];
    if (!randomBytes(fresh, sizeof fresh)) return false;
    // The third field is stored least significant byte first, so its top nibble (the
    // version) is the high nibble of byte 7.
    fresh[7] = static_cast<unsigned char>((fresh[7] & 0x0F) | 0x40);
    fresh[8] = static_cast<unsigned char>((fresh[8] & 0x3F) | 0x80);
    std::memcpy(bytes, fresh, sizeof fresh);
    return true;
}

}  // namespace Platform
