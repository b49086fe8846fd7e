// Bytes from outside read as the binary form of an attribute tree, as a keyed attribute
// list and as a container, each through a reading binary object archive over a memory
// stream that lends them. The first byte picks the byte order and the reader. No input
// may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& stream = lent.getStream();
    stream.byteOrder = (mode & 1) ? 1 : 0;
    FBinaryObjectArchive archive(&stream, false);
    switch ((mode >> 1) % 4) {
        case 0: {
            CmRef<FAttributes> node(new FAttributes);
            node->readObject(archive);
            // Placeholders make their objects on demand: ask for them too.
            if (CmArray* cells = node->getAttributeList()) {
                for (std::int32_t i = 0; i < cells->getCount(); ++i) {
                    const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
                    CmRef<CmObject> object(node->getObject(cell->getName().getText()));
                }
            }
            break;
        }
        case 1: {
            FAttributeList<FIntIDAttribute, unsigned long, CmOrderedArray> list;
            list.readIntAttributeList(archive);
            break;
        }
        case 2: {
            FAttributeList<FStringIDAttribute, const char*, CmOrderedArray> list;
            list.readAttributeList(archive);
            break;
        }
        default: {
            CmRef<CmArray> array(new CmArray);
            array->readBinary(archive);
            break;
        }
    }
    return 0;
}
