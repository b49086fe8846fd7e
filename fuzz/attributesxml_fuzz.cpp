// Bytes from outside read as an attribute tree XML document, plain (first byte even) or
// with root objects (odd), through a memory stream that lends them. The objects of the
// tree are then asked for and the tree is written back. No input may crash, overrun,
// leak, recurse without end or loop for ever.

#include <cstddef>
#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const bool withRoots = (data[0] & 1) != 0;
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FAttributeXmlArchive archive(&lent.getStream(), false);
    if (withRoots) {
        if (archive.readWithRoots("Doc")) {
            CmRef<CmObject> object(archive.getRootObject("a"));
            CmRef<CmObject> typed(archive.getRootObject("b", "FAttributes"));
        }
        return 0;
    }
    CmRef<FAttributes> node(new FAttributes);
    archive.read("Test", *node);
    if (CmArray* cells = node->getAttributeList()) {
        for (std::int32_t i = 0; i < cells->getCount(); ++i) {
            const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
            CmRef<CmObject> object(node->getObject(cell->getName().getText()));
        }
    }
    CmRef<FMemoryStream> out(new FMemoryStream);
    FAttributeXmlArchive writer(out.get(), true);
    writer.write("Test", *node);
    return 0;
}
