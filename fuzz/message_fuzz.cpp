// Bytes from outside read as the binary form of a message, the way messages arrive from
// archives and from the network: directly through the message's own reader, or as an
// object through a reading binary object archive over a memory stream that lends them.
// The first byte picks the byte order, the path and whether the bytes arrive as from an
// expanding compression stream (no length known ahead). Whatever was read is then copied
// and written back, so the argument cells it made are exercised too. No input may
// crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& lentStream = lent.getStream();
    lentStream.byteOrder = (mode & 1) ? 1 : 0;
    CmRef<FuzzSupport::ForwardOnlyStream> forward(new FuzzSupport::ForwardOnlyStream(lentStream));
    FStream& stream = (mode & 4) ? static_cast<FStream&>(*forward) : lentStream;
    CmRef<FMessage> message;
    {
        FBinaryObjectArchive archive(&stream, false);
        if (mode & 2) {
            CmObject* read = archive.readObject("FMessage");
            if (read && read->isA("FMessage")) {
                message.reset(static_cast<FMessage*>(read));
            } else if (read) {
                read->releaseCount();
            }
        } else {
            message.reset(new FMessage);
            message->readBinary(archive);
        }
    }
    if (!message) return 0;
    CmRef<FMessage> copy(static_cast<FMessage*>(message->clone()));
    for (std::int32_t i = 0; i < copy->countArguments(); ++i) {
        const char* name = copy->argumentAt(i)->getName().getText();
        (void)copy->getString(name);
        (void)copy->getInt(name);
        (void)copy->getObject(name);
    }
    CmRef<FMemoryStream> out(new FMemoryStream);
    FBinaryObjectArchive writer(out.get(), true);
    copy->writeBinary(writer);
    return 0;
}
