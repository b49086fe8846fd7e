// Bytes from outside read as an AIFF or AIFC file. The first byte is the mode: bit 0
// lends the rest as an expanding compression stream delivers it (no length, a seek back
// starts again), bit 1 has the file grow by (mode >> 3) × 37 frames before its header is
// brought up to date, bit 2 switches the iXML chunk on for that update (a read iXML chunk
// switches it on as well). The header is
// parsed (form, format, markers, instrument, application chunks with REX slices and
// broadcast data, iXML); a readable one is then updated in place on a copy of the bytes
// in a memory stream, and when the samples ran to the end of the input the updated
// bytes must read again with the same format, frames and data offset. No
// input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/audiofilefuzz.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/aifffilehandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    const bool forwardOnly = (mode & 1) != 0;
    FStream* source = input.getSource(forwardOnly);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;

    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*file);
    if (!AudioFileFuzz::parse(*file, handler, *source)) return 0;

    // What a readable file answers.
    const Krelthorn::int64 channels = AudioFileFuzz::intOf(*file, kAttrAudioChannels);
    const Krelthorn::int64 frames = AudioFileFuzz::intOf(*file, kAttrMediaFrameCount);
    const Krelthorn::int64 sampleSize = AudioFileFuzz::intOf(*file, kAttrAudioSampleSize);
    AudioFileFuzz::check(channels > 0);
    AudioFileFuzz::check(frames >= 0);
    AudioFileFuzz::check(sampleSize >= 8 && sampleSize <= 32);
    const Krelthorn::int64 offset = handler.getDataOffset();
    AudioFileFuzz::check(offset >= 12 + 8 + 16);
    if (!forwardOnly) AudioFileFuzz::check(offset <= static_cast<Krelthorn::int64>(length));
    double rate = 0;
    AudioFileFuzz::check(file->getFloatAttribute(kAttrAudioSampleRate, rate));
    AudioFileFuzz::check(rate >= AIFFFileHandler::kMinSampleRate && rate <= AIFFFileHandler::kMaxSampleRate);
    Krelthorn::int32 loops = 0;
    for (Krelthorn::int64 start = 0, end = 0; file->getLoop(loops, start, end);)
        ++loops;
    AudioFileFuzz::check(loops <= 2 || loops == static_cast<Krelthorn::int32>(file->getMaxLoops()));

    // A file whose samples run exactly to its end must read again after the update; in
    // others the new sample data size may cover chunks behind it (a header that disagrees
    // with itself), which then are gone.
    const Krelthorn::int64 frameSize = AudioFileFuzz::intOf(*file, kAttrAudioFrameSize);
    const bool consistent = (mode & 2) == 0 && !forwardOnly &&
                            offset + frames * frameSize == static_cast<Krelthorn::int64>(length);
    if ((mode & 2) != 0) file->setFrameCount(frames + (mode >> 3) * 37);
    if ((mode & 4) != 0) {
        TaggedValue one;
        one.setInt(1);
        file->getAttributeSet().setAttribute(kAttrChunkIXML, one, 1);
    }

    // The update works on its own copy.
    CmRef<FMemoryStream> copy(new FMemoryStream);
    if (length > 0)
        AudioFileFuzz::check(copy->writeRaw(bytes, static_cast<Krelthorn::int64>(length)) ==
                    static_cast<Krelthorn::int64>(length));
    const bool placesIxml = file->hasAttribute(kAttrChunkIXML);
    const bool updated = handler.updateHeader(*copy);
    // Without an iXML chunk to place an update never grows the file.
    if (!placesIxml) AudioFileFuzz::check(copy->getSize() == static_cast<Krelthorn::int64>(length));
    if (!updated || !consistent) return 0;

    const auto* result = static_cast<const std::uint8_t*>(copy->getData());
    const std::vector<std::uint8_t> again(result, result + copy->getSize());
    FMemoryStream reread(again.data(), static_cast<Krelthorn::int32>(again.size()), true);
    CmRef<AudioFile> second(new AudioFile(nullptr, false));
    AIFFFileHandler rereader(*second);
    AudioFileFuzz::check(AudioFileFuzz::parse(*second, rereader, reread));
    AudioFileFuzz::check(AudioFileFuzz::intOf(*second, kAttrAudioChannels) == channels);
    AudioFileFuzz::check(AudioFileFuzz::intOf(*second, kAttrAudioSampleSize) == sampleSize);
    AudioFileFuzz::check(AudioFileFuzz::intOf(*second, kAttrMediaFrameCount) == frames);
    AudioFileFuzz::check(rereader.getDataOffset() == offset);
    return 0;
}
