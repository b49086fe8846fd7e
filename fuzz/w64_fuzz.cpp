// Bytes from outside read as a Wave64 file. The first byte is the mode: bit 0 lends the
// rest as an expanding compression stream delivers it (no length, a seek back starts
// again), bit 1 has the file grow by (mode >> 3) × 37 frames and bit 2 switches the iXML
// chunk on before its header is brought up to date. The header is parsed (format, data,
// marker, bext and iXML chunks); a readable one is then updated in place on a copy of the
// bytes in a memory stream, and unless frames were added the updated bytes must read
// again with the same format.
// No input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/audiofilefuzz.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wave64filehandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 1) != 0);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;

    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    Wave64FileHandler handler(*file);
    const bool parsed = AudioFileFuzz::parse(*file, handler, *source);
    if (!parsed) return 0;

    // What a readable file answers.
    const Krelthorn::int64 channels = AudioFileFuzz::intOf(*file, kAttrAudioChannels);
    const Krelthorn::int64 frames = AudioFileFuzz::intOf(*file, kAttrMediaFrameCount);
    AudioFileFuzz::check(channels > 0);
    AudioFileFuzz::check(frames >= 0);
    AudioFileFuzz::check(!file->hasFileFlag(AudioFile::kRestricted));
    const Krelthorn::int64 offset = handler.getDataOffset();
    AudioFileFuzz::check(offset >= 40 + 24 && offset <= static_cast<Krelthorn::int64>(length));
    double rate = 0;
    AudioFileFuzz::check(file->getFloatAttribute(kAttrAudioSampleRate, rate));
    AudioFileFuzz::check(rate >= 1.0 && rate <= 10000000.0);
    AudioFileFuzz::check(file->countLoops() <= file->getMaxLoops());

    if ((mode & 2) != 0) file->setFrameCount(frames + (mode >> 3) * 37);
    if ((mode & 4) != 0) file->enableChunk("IXML", true);

    // The update works on its own copy.
    CmRef<FMemoryStream> copy(new FMemoryStream);
    if (length > 0)
        AudioFileFuzz::check(copy->writeRaw(bytes, static_cast<Krelthorn::int64>(length)) ==
                   static_cast<Krelthorn::int64>(length));
    const bool updated = handler.updateHeader(*copy);
    // Only a new iXML chunk may make the file longer.
    if (!file->hasAttribute(kAttrChunkIXML))
        AudioFileFuzz::check(copy->getSize() == static_cast<Krelthorn::int64>(length));
    // Frames added without bytes may cover chunks that lay behind the data: such a file
    // need not read again.
    if (!updated || (mode & 2) != 0) return 0;

    const auto* result = static_cast<const std::uint8_t*>(copy->getData());
    const std::vector<std::uint8_t> after(result, result + copy->getSize());
    FMemoryStream again(after.data(), static_cast<Krelthorn::int32>(after.size()), true);
    CmRef<AudioFile> reread(new AudioFile(nullptr, false));
    Wave64FileHandler rereader(*reread);
    AudioFileFuzz::check(AudioFileFuzz::parse(*reread, rereader, again));
    AudioFileFuzz::check(AudioFileFuzz::intOf(*reread, kAttrAudioChannels) == channels);
    AudioFileFuzz::check(rereader.getDataOffset() == offset);
    return 0;
}
