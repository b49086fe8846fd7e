// Bytes from outside read as a Wave file. The first byte is the mode: bit 0 lends the
// rest as an expanding compression stream delivers it (no length, a seek back starts
// again), bit 1 has the file grow by (mode >> 2) × 37 frames before its header is brought
// up to date. The header is parsed (both chunk walks: header, format, acid, strc, bext);
// a readable one is then updated in place on a copy of the bytes in a memory stream, and
// the updated bytes must read again with the same format. No input may crash, overrun,
// leak or loop for ever.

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
#include "vizo/source/audiofile/wavefilehandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 1) != 0);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;

    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    WaveFileHandler handler(*file);
    const bool parsed = AudioFileFuzz::parse(*file, handler, *source);
    if (!parsed || file->hasFileFlag(AudioFile::kRestricted)) return 0;

    // What a readable file answers.
    const Krelthorn::int64 channels = AudioFileFuzz::intOf(*file, kAttrAudioChannels);
    const Krelthorn::int64 frames = AudioFileFuzz::intOf(*file, kAttrMediaFrameCount);
    AudioFileFuzz::check(channels > 0);
    AudioFileFuzz::check(frames >= 0);
    const Krelthorn::int64 offset = handler.getDataOffset();
    AudioFileFuzz::check(offset >= 12 + 8 && offset <= static_cast<Krelthorn::int64>(length));
    double rate = 0;
    AudioFileFuzz::check(file->getFloatAttribute(kAttrAudioSampleRate, rate));
    AudioFileFuzz::check(rate >= 1.0 && rate <= 10000000.0);

    // Only a file whose data chunk comes last can grow in place: the samples of a longer
    // recording would cover the chunks behind it (the format, perhaps), and its header
    // then need not read again.
    const Krelthorn::int64 frameSize = AudioFileFuzz::intOf(*file, kAttrAudioFrameSize);
    const bool dataComesLast = offset + frames * frameSize >= static_cast<Krelthorn::int64>(length) - 1;
    const bool grows = (mode & 2) != 0 && (mode >> 2) != 0;
    if (grows) file->setFrameCount(frames + (mode >> 2) * 37);

    // The update works on its own copy; the header grows in it as it must.
    CmRef<FMemoryStream> copy(new FMemoryStream);
    if (length > 0)
        AudioFileFuzz::check(copy->writeRaw(bytes, static_cast<Krelthorn::int64>(length)) ==
                    static_cast<Krelthorn::int64>(length));
    if (!handler.updateHeader(*copy)) return 0;

    const auto* updated = static_cast<const std::uint8_t*>(copy->getData());
    const std::vector<std::uint8_t> result(updated, updated + copy->getSize());
    AudioFileFuzz::check(result.size() >= 12);
    FMemoryStream again(result.data(), static_cast<Krelthorn::int32>(result.size()), true);
    CmRef<AudioFile> reread(new AudioFile(nullptr, false));
    WaveFileHandler rereader(*reread);
    const bool readAgain = AudioFileFuzz::parse(*reread, rereader, again);
    if (grows && !dataComesLast) return 0;
    AudioFileFuzz::check(readAgain);
    AudioFileFuzz::check(AudioFileFuzz::intOf(*reread, kAttrAudioChannels) == channels);
    return 0;
}
