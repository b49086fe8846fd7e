// Bytes from outside read as a chunk file: the form header, then chunk and list headers,
// skipping each chunk's data the way readers do. A hostile size must end the walk:
// the position must move forward with every chunk and never pass the end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/collect/fchunkstream.h"
#include "frame/source/storage/fmemorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte picks the byte order and whether lists are read.
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    auto* stream = new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()));
    stream->byteOrder = mode & 1;
    const Krelthorn::int64 end = static_cast<Krelthorn::int64>(bytes.size());
    {
        FChunkStream chunks(*stream);
        Krelthorn::int32 type = 0;
        Krelthorn::int32 formSize = 0;
        if (chunks.readForm(type, formSize)) {
            Krelthorn::int64 last = stream->tell();
            for (;;) {
                Krelthorn::int32 id = 0;
                Krelthorn::int32 chunkSize = 0;
                bool more;
                if ((mode & 2) && (last & 4)) {
                    more = chunks.readListHeader(id, type, chunkSize);
                    chunkSize = more ? chunkSize - 4 : 0;
                } else {
                    more = chunks.readChunkHeader(id, chunkSize);
                }
                if (!more) break;
                if (chunkSize < 0) std::abort();
                chunks.seek(chunkSize, Krelthorn::IBStream::kSeekCur);
                const Krelthorn::int64 now = stream->tell();
                if (now <= last || now > end) std::abort();
                last = now;
            }
        }
    }
    stream->releaseCount();
    return 0;
}
