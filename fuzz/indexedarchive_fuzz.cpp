// Bytes from outside through the indexed object archive: objects and class references
// are read from a memory stream lent the input until the archive fails or the stream
// ends. The first byte chooses the byte order and how objects are asked for. No input
// may crash, overrun, leak, loop for ever or recurse without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/collect/findexedobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

// A node with a value and two members, one shared and one not. Inputs may make nodes
// refer to each other in a ring, which counted references never free; every node
// alive is listed so that the rings can be cut after each input.
class IdxFuzzNode : public CmObject, public FuzzSupport::RingMember<IdxFuzzNode> {
    CM_DECLARE_CLASS(IdxFuzzNode, CmObject)
public:
    IdxFuzzNode() = default;
    IdxFuzzNode(const IdxFuzzNode& other) : CmObject(other), RingMember(other) {}
    void dropLinks() {
        left.reset();
        right.reset();
    }
    bool readBinary(FBinaryArchive& archive) override {
        if (!archive.getStream()->readInt32(value)) return false;
        left.reset(archive.readObject(nullptr));
        right.reset(archive.readObject("IdxFuzzNode", false));
        return value != 0x7FFFFFFF;  // lets inputs make a read fail
    }

private:
    std::int32_t value = 0;
    CmRef<CmObject> left;
    CmRef<CmObject> right;
};
CM_DEFINE_CLASS(IdxFuzzNode, CmObject);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::uint8_t mode = data[0];
    FMemoryStream stream(const_cast<std::uint8_t*>(data + 1), static_cast<std::int32_t>(size - 1));
    stream.byteOrder = (mode & 1) ? 1 : 0;
    {
        FIndexedObjectArchive archive(&stream, false);
        for (int step = 0; step < 4096 && archive.getError() == 0; ++step) {
            const std::int64_t before = stream.tell();
            switch ((mode >> 1) % 4) {
                case 0: {
                    CmRef<CmObject> object(archive.readObject(nullptr));
                    break;
                }
                case 1: {
                    CmRef<CmObject> object(archive.readObject("IdxFuzzNode", false));
                    break;
                }
                case 2:
                    archive.readClass();
                    break;
                default: {
                    CmRef<CmObject> object(archive.readObject("CmObject", step % 2 == 0));
                    break;
                }
            }
            if (stream.tell() <= before) break;
        }
    }
    IdxFuzzNode::cutRings();
    return 0;
}
