// Bytes from outside through the class-table object archive: blocks of every kind are
// read from a memory stream lent the input until the archive fails or the stream ends.
// The first byte chooses the reader, the byte order and whether the bytes arrive as from
// an expanding compression stream (no length known ahead). No input may crash, overrun,
// leak, loop for ever or recurse without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/base/fstring.h"
#include "frame/source/collect/fclasstablearchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

// A node with a value and two members, so that inputs can nest and share objects.
// Inputs may make nodes refer to each other in a ring, which counted references never
// free; every node alive is listed so that the rings can be cut after each input.
class CtaFuzzNode : public CmObject, public FuzzSupport::RingMember<CtaFuzzNode> {
    CM_DECLARE_CLASS(CtaFuzzNode, CmObject)
public:
    CtaFuzzNode() = default;
    CtaFuzzNode(const CtaFuzzNode& other) : CmObject(other), RingMember(other) {}
    void dropLinks() {
        left.reset();
        right.reset();
    }
    bool readBinary(FBinaryArchive& archive) override {
        if (!archive.getStream()->readInt32(value)) return false;
        left.reset(archive.readObject(nullptr));
        right.reset(archive.readObject("CtaFuzzNode", true));
        return value != 0x7FFFFFFF;  // lets inputs make a read fail
    }
    std::int32_t value = 0;
    CmRef<CmObject> left;
    CmRef<CmObject> right;
};
CM_DEFINE_CLASS(CtaFuzzNode, CmObject);

// Reads a count and then that many members, as containers do.
class CtaFuzzList : public CmObject {
    CM_DECLARE_CLASS(CtaFuzzList, CmObject)
public:
    bool readBinary(FBinaryArchive& archive) override {
        std::uint8_t count = 0;
        archive.getStream()->readUInt8(count);
        for (std::uint8_t i = 0; i < count && archive.getError() == 0; ++i) {
            CmRef<CmObject> element(archive.readObject(nullptr));
        }
        return true;
    }
};
CM_DEFINE_CLASS(CtaFuzzList, CmObject);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::uint8_t mode = data[0];
    FMemoryStream stream(const_cast<std::uint8_t*>(data + 1), static_cast<std::int32_t>(size - 1));
    stream.byteOrder = (mode & 1) ? 1 : 0;
    CmRef<FuzzSupport::ForwardOnlyStream> forward(new FuzzSupport::ForwardOnlyStream(stream));
    {
        FClassTableArchive archive((mode & 128) ? static_cast<FStream*>(forward.get()) : &stream,
                                   0);
        for (int block = 0; block < 64 && archive.getError() == 0; ++block) {
            const std::int64_t before = stream.tell();
            switch (((mode & 127) >> 1) % 3) {
                case 0: {
                    CmRef<CmObject> root(archive.readRoot(nullptr));
                    break;
                }
                case 1: {
                    Krelthorn::String text;
                    archive.readStringRoot(text);
                    break;
                }
                default: {
                    CtaFuzzNode target;
                    archive.readRootInto(&target);
                    break;
                }
            }
            if (stream.tell() <= before) break;
        }
    }
    CtaFuzzNode::cutRings();
    return 0;
}
