// Text from outside read as a project document: the XML reader makes the attribute tree
// of a plain document named "RootDoc", and the root restores itself either from the
// document's object "Root" (any class name the document gives, "Root of Engine" and
// "MRoot" among them; bit 0 of the first byte clear) or from the document's own members
// (bit 0 set). A root that restores has its tempo, signature and marker tracks, and
// every identity it kept names an event of the project under a unique non-zero key.
// It is then stored again through the XML writer, and that text must read back into a
// root with the same identities. No input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/projectrootcheck.h"
#include "vizo/source/project/mroot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();

    CmRef<FAttributes> document(new FAttributes);
    {
        FAttributeXmlArchive reader(&input.getStream(), false);
        if (!reader.read(FuzzSupport::kProjectDocument, *document)) return 0;
    }
    CmRef<CmObject> read;
    if (mode & 1) {
        read = CmRef<CmObject>(createObjectByName("MRoot"));
        if (!read) std::abort();
        if (!read->restoreAttributes(*document)) return 0;
    } else {
        read = CmRef<CmObject>(document->getObject(FuzzSupport::kProjectRootKey, "MRoot"));
        if (!read) return 0;
    }
    if (!read->isA("MRoot")) std::abort();
    auto& root = static_cast<MRoot&>(*read);
    FuzzSupport::checkProjectRoot(root);
    FuzzSupport::checkProjectRootThroughXml(root);
    return 0;
}
