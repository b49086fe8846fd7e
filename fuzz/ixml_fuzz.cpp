// Bytes from outside read as the content of an "iXML" chunk. The first byte is the mode:
// bits 0-2 give the channel count the file claims (0-7), bit 3 gives it a sample rate.
// The chunk is read from a stream that goes on behind it with bytes that would complete
// the document: the reader must stop at the chunk's end. The same bytes are then updated
// from the attributes read, and the new chunk must have an even size, be well-formed for
// plain expat and read again. No input may crash, overrun, leak or loop for ever.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/aixmlhandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

void fzIxmlCheck(bool condition) {
    if (!condition) std::abort();
}

bool fzIxmlWellFormed(const char* data, std::size_t size) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return true;  // no memory for the check is no finding
    const bool ok =
        XML_Parse(parser, data, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const std::string chunk(reinterpret_cast<const char*>(data + 1), size - 1);

    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    setAudioIntAttribute(*set, kAttrAudioChannels, mode & 7, kAttrFlagsInfo);
    if (mode & 8) setAudioFloatAttribute(*set, kAttrAudioSampleRate, 48000.0, kAttrFlagsInfo);

    // The chunk inside a longer stream.
    const std::string behind = "</D></C></B></A><TAKE>behind</TAKE></BWFXML>";
    const std::string all = chunk + behind;
    CmRef<FMemoryStream> stream(
        new FMemoryStream(all.data(), static_cast<Krelthorn::int32>(all.size()), true));
    AIXmlHandler handler(set->getInterface());
    handler.readChunk(*stream, static_cast<Krelthorn::int64>(chunk.size()));
    fzIxmlCheck(stream->tell() <= static_cast<Krelthorn::int64>(chunk.size()));
    TaggedValue take;
    if (set->getAttribute("AudioTake", take) == Krelthorn::kResultOk && take.getText())
        fzIxmlCheck(std::string(take.getText()) != "behind");

    CmRef<FMemoryStream> updated(
        handler.makeChunkDataFrom(chunk.data(), static_cast<Krelthorn::int64>(chunk.size())));
    fzIxmlCheck(updated.get() != nullptr);
    const auto* bytes = static_cast<const char*>(updated->getData());
    const auto length = static_cast<std::size_t>(updated->getSize());
    fzIxmlCheck(length > 0 && length % 2 == 0);
    fzIxmlCheck(fzIxmlWellFormed(bytes, length));
    CmRef<AIXmlAttributes> again(parseIXmlDocument(bytes, static_cast<Krelthorn::int64>(length)));
    fzIxmlCheck(again.get() != nullptr);

    CmRef<KrMedia::PAttributes> reread(new KrMedia::PAttributes);
    AIXmlHandler rereader(reread->getInterface());
    fzIxmlCheck(rereader.readChunkData(bytes, static_cast<Krelthorn::int64>(length)));
    return 0;
}
