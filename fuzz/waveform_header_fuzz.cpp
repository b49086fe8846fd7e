// Bytes from outside as the start of a waveform image file: the header reader, then
// the checks and comparisons the image code runs on what it read. No input may crash,
// read past the 96 bytes or leave an unterminated name; a header read is exactly the
// file's bytes in host order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/audioimageheader.h"

namespace {

void waveformHeaderCheck(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    // The first byte picks a forward-only stream, as an expanding archive entry delivers.
    FuzzSupport::ArchiveInput input(data, size);
    FStream* source = input.getSource((input.getMode() & 2) != 0);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;

    AudioImageHeader header;
    const bool valid = readImageHeader(*source, header);
    waveformHeaderCheck(std::memchr(header.name, 0, sizeof(header.name)) != nullptr);
    waveformHeaderCheck(valid == isValidImageHeader(header));
    if (length < sizeof(AudioImageHeader)) {
        waveformHeaderCheck(!valid && header.channels == 0 && header.name[0] == 0);
        return 0;
    }
    if (valid) {
        waveformHeaderCheck(std::memcmp(header.magic, "PIFF", 4) == 0);
        waveformHeaderCheck(header.version == 1 && header.limit <= 200);
        waveformHeaderCheck(header.channels > 0 && header.framesPerValue > 0);
    }

    // Back in file order it is the input's first 96 bytes, the forced terminator aside.
    AudioImageHeader stored = header;
    swapImageHeader(stored);
    unsigned char written[sizeof(AudioImageHeader)];
    std::memcpy(written, &stored, sizeof(written));
    waveformHeaderCheck(std::memcmp(written, bytes, sizeof(written) - 1) == 0);
    waveformHeaderCheck(written[sizeof(written) - 1] == 0);

    waveformHeaderCheck(sameImageHeader(header, header, true));
    waveformHeaderCheck(sameImageHeader(header, stored, false) ==
                        (header.limit == stored.limit && header.channels == stored.channels &&
                         header.frames == stored.frames));

    // The name, and the rest of the input as a path text, through the hash.
    const std::int32_t nameHash = pathHash(header.name);
    waveformHeaderCheck(nameHash == pathHash(std::string(header.name).c_str()));
    const std::string tail(reinterpret_cast<const char*>(bytes) + sizeof(AudioImageHeader),
                           length - sizeof(AudioImageHeader));
    (void)pathHash(tail.c_str());
    return 0;
}
