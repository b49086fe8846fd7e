// Bytes from outside read as a whole project root through a reading binary object
// archive (class versions 1 to 6, under either of the root's class names). The first
// byte picks the byte order (bit 0) and whether the bytes arrive as from an expanding
// compression stream with no length known ahead (bit 1); the rest is the archive. A root
// that reads has its tempo, signature and marker tracks, and every identity it kept
// names an event of the project under a unique non-zero key. It is then written again,
// which must read back with the same identities, and stored in the attribute form
// through the XML writer, whose text must restore a new root. No input may crash,
// overrun, leak, loop for ever or allocate what a count claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/projectrootcheck.h"
#include "vizo/source/project/mroot.h"

namespace {

void fzPrbRoundTrip(MRoot& root, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    bool written = false;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        written = writer.writeObject(&root) && writer.getError() == kArchiveOk;
    }
    if (written) {
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject("MRoot"));
        if (!again || reader.getError() != kArchiveOk) std::abort();
        auto& second = static_cast<MRoot&>(*again);
        FuzzSupport::checkProjectRoot(second);
        if (second.getEventIds().size() != root.getEventIds().size()) std::abort();
    }
    FuzzSupport::checkProjectRootThroughXml(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    CmRef<CmObject> read = FuzzSupport::readArchivedObject(input.getSource(mode & 2), "MRoot");
    if (!read) return 0;
    if (!read->isA("MRoot")) std::abort();
    auto& root = static_cast<MRoot&>(*read);
    FuzzSupport::checkProjectRoot(root);
    fzPrbRoundTrip(root, input.getStream().byteOrder);
    return 0;
}
