// Bytes from outside restored as an audio memory stream, as a project holds one. The
// first byte is the mode: bit 0 picks the byte order, bit 2 reads the stream's attribute
// form (an attribute tree in its binary form, then restoreAttributes) instead of its
// binary form through a binary object archive, which bit 1 lends as an expanding
// compression stream delivers it (no length, a seek back starts again). A restored stream must hold
// every frame it claims; all of them are read (with silence around them), a few are
// written after them, and both stored forms must restore an equal stream. No input may
// crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/audiomemorystream.h"

namespace {

void fzMemCheck(bool condition) {
    if (!condition) std::abort();
}

CmRef<AudioMemoryStream> fzMemFromAttributes(FStream* source) {
    FBinaryObjectArchive archive(source, false);
    CmRef<FAttributes> node(new FAttributes);
    if (!node->readObject(archive)) return {};
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    if (!stream->restoreAttributes(*node)) return {};
    return stream;
}

CmRef<AudioMemoryStream> fzMemFromBinary(FStream* source) {
    CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "AudioMemoryStream");
    if (!read || !read->isA("AudioMemoryStream")) return {};
    return CmRef<AudioMemoryStream>(static_cast<AudioMemoryStream*>(read.detach()));
}

// Every frame read back as the block holds it, silence before and after.
void fzMemReadAll(AudioMemoryStream& stream) {
    const std::int64_t frameSize = stream.getFrameSize();
    const std::int64_t frames = stream.getFrameCount();
    const CmBuffer& block = stream.getData();
    fzMemCheck(frameSize > 0 && frames >= 0);
    fzMemCheck(block.getSize() >= AudioMemoryStream::kHeaderBytes + frames * frameSize);
    AudioAccessStream* access = stream.openAccess(kAudioAccessForReading);
    fzMemCheck(access != nullptr);
    const std::int64_t total = frames + 6;
    std::vector<std::uint8_t> read(static_cast<std::size_t>(total * frameSize));
    fzMemCheck(access->seek(-3) == -3);
    fzMemCheck(access->read(static_cast<std::int32_t>(total), read.data()) == total);
    const std::uint8_t silence =
        (stream.getSampleFormat() == kSampleFormatUnsigned8 && stream.getSampleSize() == 8) ? 128 : 0;
    for (std::int64_t i = 0; i < 3 * frameSize; ++i) {
        fzMemCheck(read[static_cast<std::size_t>(i)] == silence);
        fzMemCheck(read[static_cast<std::size_t>((frames + 3) * frameSize + i)] == silence);
    }
    if (frames > 0)
        fzMemCheck(std::memcmp(read.data() + 3 * frameSize,
                               block.getData() + AudioMemoryStream::kHeaderBytes,
                               static_cast<std::size_t>(frames * frameSize)) == 0);
    access->close();
    access->release();
}

// Both stored forms restore a stream equal to this one.
void fzMemRoundTrips(AudioMemoryStream& stream) {
    CmRef<FAttributes> node(new FAttributes);
    fzMemCheck(stream.storeAttributes(*node));
    CmRef<AudioMemoryStream> fromNode(new AudioMemoryStream);
    fzMemCheck(fromNode->restoreAttributes(*node));
    fzMemCheck(fromNode->isEqual(&stream));
    fzMemCheck(fromNode->getFrameCount() == stream.getFrameCount());

    CmRef<FMemoryStream> bytes(new FMemoryStream);
    {
        FBinaryObjectArchive writer(bytes.get(), true);
        fzMemCheck(writer.writeObject(&stream) && writer.getError() == kArchiveOk);
    }
    bytes->rewind();
    CmRef<AudioMemoryStream> fromBinary = fzMemFromBinary(bytes.get());
    fzMemCheck(fromBinary && fromBinary->isEqual(&stream));
    fzMemCheck(fromBinary->getChannels() == stream.getChannels());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    const bool attributeForm = (mode & 4) != 0;
    FStream* source = input.getSource(!attributeForm && (mode & 2) != 0);
    CmRef<AudioMemoryStream> stream =
        attributeForm ? fzMemFromAttributes(source) : fzMemFromBinary(source);
    if (!stream) return 0;

    fzMemReadAll(*stream);
    // Three frames after the end grow the stream by three.
    const std::int64_t frames = stream->getFrameCount();
    const std::int64_t frameSize = stream->getFrameSize();
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(3 * frameSize), 0x5A);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReadWrite);
    access->seek(frames);
    if (access->write(3, tail.data()) == 3) {
        fzMemCheck(stream->getFrameCount() == frames + 3);
        fzMemReadAll(*stream);
    }
    fzMemRoundTrips(*stream);
    return 0;
}
