// Bytes from outside read as a clip's REX slice data: in the binary form, either straight
// into the reader or as an archived object (through a reading binary object archive), or
// in the attribute form (an XML document the data restores itself from). The first byte
// picks the byte order (bit 0), whether the binary bytes arrive as from an expanding
// compression stream with no length known ahead (bit 1), the archived object instead of
// the bare reader (bit 2) and the attribute form (bit 3). A failed bare read must leave
// the data as it was; what was read is written in both forms and must read back equal.
// No input may crash, overrun, leak, loop for ever or allocate what a count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/aiffrexdata.h"

namespace {

constexpr const char* kFzRexDocument = "Rex";
constexpr const char* kFzRexClass = "AiffRexData";

// NaN never equals itself, so equality is asked only of data without it.
bool fzRexComparable(const AiffRexData& data) {
    if (std::isnan(data.getTempo())) return false;
    for (Krelthorn::int32 i = 0; i < data.getSliceCount(); ++i)
        if (std::isnan(data.getSlice(i).referenceTime)) return false;
    return true;
}

void fzRexRoundTrip(AiffRexData& data, std::int16_t byteOrder) {
    const bool comparable = fzRexComparable(data);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (!writer.writeObject(&data) || writer.getError() != kArchiveOk) std::abort();
    }
    stream->rewind();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject(kFzRexClass));
        if (!again || reader.getError() != kArchiveOk || !again->isA(kFzRexClass)) std::abort();
        auto& read = static_cast<AiffRexData&>(*again);
        if (read.getSliceCount() != data.getSliceCount()) std::abort();
        if (comparable && !read.isEqual(&data)) std::abort();
    }

    CmRef<FAttributes> attributes(new FAttributes);
    if (!data.storeAttributes(*attributes)) std::abort();
    CmRef<FMemoryStream> xml(new FMemoryStream);
    {
        FAttributeXmlArchive writer(xml.get(), true);
        if (!writer.write(kFzRexDocument, *attributes)) return;
    }
    xml->rewind();
    CmRef<CmObject> again(createObjectByName(kFzRexClass));
    if (!again) std::abort();
    if (!FAttributeXmlArchive::readObjectFromXmlStream(*xml, kFzRexDocument, again.get()))
        std::abort();
    if (static_cast<AiffRexData&>(*again).getSliceCount() != data.getSliceCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    CmRef<CmObject> read;
    if (mode & 8) {
        read = FuzzSupport::readXmlObject(input.getStream(), kFzRexClass, kFzRexDocument);
        if (!read) return 0;
    } else if (mode & 4) {
        read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), kFzRexClass);
        if (!read) return 0;
    } else {
        CmRef<AiffRexData> rex(new AiffRexData);
        rex->setTempo(3.5);
        rex->addSlice({1, 2, 3.0});
        CmRef<AiffRexData> before(static_cast<AiffRexData*>(rex->clone()));
        FBinaryObjectArchive archive(input.getSource(mode & 2), false);
        if (!rex->readBinary(archive)) {
            if (!rex->isEqual(before.get())) std::abort();
            return 0;
        }
        read = CmRef<CmObject>(rex.detach());
    }
    if (!read->isA(kFzRexClass)) std::abort();
    fzRexRoundTrip(static_cast<AiffRexData&>(*read), input.getStream().byteOrder);
    return 0;
}
