#pragma once
// AudioImageHeader: the fixed 96-byte header at the start of a waveform image file. It
// names the audio file the image was drawn from, with its channel count and length, so
// that a stale image is recognised and rebuilt.
//
// On disk the numeric fields (offsets 4 to 31) are big-endian; the magic and the name
// are bytes and never converted. A header in memory holds the numbers in host order
// between swapImageHeader after reading and swapImageHeader before writing.
//
// The name is text in the program's code page with the program's own path form
// (backslash separators), so that the hash of a path is the same on every machine.
//
// Threading: plain values and pure functions; any thread, no allocation.

#include <cstddef>
#include <cstdint>

class FStream;

struct AudioImageHeader {
    char magic[4];                // "PIFF"
    std::int16_t version;         // 1
    std::int16_t limit;           // at most 200
    std::int32_t headerSize;      // byte offset of the image data
    std::int32_t channels;        // of the audio stream
    std::int32_t frames;          // of the audio stream (its low 32 bits)
    std::int32_t framesPerValue;  // audio frames summed up in one image value
    std::int32_t reserved;
    std::int32_t hash;  // pathHash of the path text the name could not hold, else 0
    char name[64];      // zero-terminated: full path, or file name only
};
static_assert(sizeof(AudioImageHeader) == 96, "the header is stored byte for byte");
static_assert(offsetof(AudioImageHeader, name) == 32, "the name follows the numeric fields");

constexpr std::int32_t kImageHeaderSize = 96;
constexpr std::int16_t kImageHeaderVersion = 1;
constexpr std::int16_t kImageHeaderLimit = 200;

// The defaults: "PIFF", version 1, limit 200, header size 96, reserved -1, every other
// number 0 and all 64 name bytes zero.
void initImageHeader(AudioImageHeader& header) noexcept;
// True exactly when the magic is "PIFF", the version 1, the limit at most 200 and the
// channels and frames per value positive.
bool isValidImageHeader(const AudioImageHeader& header) noexcept;
// Whether two headers describe the same audio: magic, limit, channels and frames equal;
// with `full` also the hashes equal and the names equal ignoring case. Names are read
// no further than their 64 bytes, terminated or not.
bool sameImageHeader(const AudioImageHeader& a, const AudioImageHeader& b, bool full) noexcept;
// Converts the numeric fields between file order (big-endian) and host order, both ways.
void swapImageHeader(AudioImageHeader& header) noexcept;
// The hash of a path text: each run between backslashes adds up (c lower-cased, then
// part = 2 * part + c), and the runs are summed, all in 32-bit wrap-around arithmetic.
// Null counts as the empty text (0).
std::int32_t pathHash(const char* text) noexcept;

// Reads the header from offset 0 of the stream into host order and answers whether it is
// valid. False, with the header set to the defaults, when the stream holds fewer than 96
// bytes. The name's last byte is forced to zero, so a damaged file never leaves an
// unterminated name behind.
bool readImageHeader(FStream& stream, AudioImageHeader& header);
