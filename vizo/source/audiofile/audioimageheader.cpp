#include "vizo/source/audiofile/audioimageheader.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "frame/source/storage/fstream.h"
#include "platform/text/codepage.h"

namespace {

constexpr char kImageHeaderMagic[4] = {'P', 'I', 'F', 'F'};

template <typename T>
void imageHeaderToBigEndian(T& value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
            const unsigned char kept = bytes[i];
            bytes[i] = bytes[sizeof(T) - 1 - i];
            bytes[sizeof(T) - 1 - i] = kept;
        }
        std::memcpy(&value, bytes, sizeof(T));
    }
}

std::string_view imageHeaderName(const AudioImageHeader& header) noexcept {
    const void* end = std::memchr(header.name, 0, sizeof(header.name));
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - header.name)
            : sizeof(header.name);
    return {header.name, length};
}

}  // namespace

void initImageHeader(AudioImageHeader& header) noexcept {
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, kImageHeaderMagic, sizeof(header.magic));
    header.version = kImageHeaderVersion;
    header.limit = kImageHeaderLimit;
    header.headerSize = kImageHeaderSize;
    header.reserved = -1;
}

bool isValidImageHeader(const AudioImageHeader& header) noexcept {
    return std::memcmp(header.magic, kImageHeaderMagic, sizeof(header.magic)) == 0 &&
           header.limit <= kImageHeaderLimit && header.channels > 0 && header.framesPerValue > 0 &&
           header.version == kImageHeaderVersion;
}

bool sameImageHeader(const AudioImageHeader& a, const AudioImageHeader& b, bool full) noexcept {
    if (std::memcmp(a.magic, b.magic, sizeof(a.magic)) != 0 || a.limit != b.limit ||
        a.channels != b.channels || a.frames != b.frames)
        return false;
    if (!full) return true;
    return a.hash == b.hash &&
           Platform::compareAnsiNoCase(imageHeaderName(a), imageHeaderName(b)) == 0;
}

void swapImageHeader(AudioImageHeader& header) noexcept {
    imageHeaderToBigEndian(header.version);
    imageHeaderToBigEndian(header.limit);
    imageHeaderToBigEndian(header.headerSize);
    imageHeaderToBigEndian(header.channels);
    imageHeaderToBigEndian(header.frames);
    imageHeaderToBigEndian(header.framesPerValue);
    imageHeaderToBigEndian(header.reserved);
    imageHeaderToBigEndian(header.hash);
}

std::int32_t pathHash(const char* text) noexcept {
    std::uint32_t total = 0;
    std::uint32_t part = 0;
    if (text) {
        for (const char* at = text; *at; ++at) {
            if (*at == '\\') {
                total += part;
                part = 0;
            } else {
                part = 2 * part + static_cast<unsigned char>(Platform::toLowerAnsi(*at));
            }
        }
    }
    return static_cast<std::int32_t>(total + part);
}

bool readImageHeader(FStream& stream, AudioImageHeader& header) {
    unsigned char bytes[sizeof(AudioImageHeader)];
    std::size_t got = 0;
    if (stream.seek(0, Krelthorn::IBStream::kSeekSet) == 0) {
        while (got < sizeof(bytes)) {
            const Krelthorn::int64 n =
                stream.readRaw(bytes + got, static_cast<Krelthorn::int64>(sizeof(bytes) - got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    if (got < sizeof(bytes)) {
        initImageHeader(header);
        return false;
    }
    std::memcpy(&header, bytes, sizeof(header));
    swapImageHeader(header);
    header.name[sizeof(header.name) - 1] = 0;
    return isValidImageHeader(header);
}
