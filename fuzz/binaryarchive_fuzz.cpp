// Bytes from outside through a reading binary object archive over a memory stream that
// lends them. The first byte picks the byte order, how objects are asked for and whether
// the bytes arrive as from an expanding compression stream (no length known ahead); the
// rest is the archive. Objects are read until the archive reports an error or the
// stream ends. Two fuzz-local classes read member objects recursively, so nesting,
// back-references, kept references and class versions are exercised. No input may
// crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

// A node with a count of member objects, each read with or without share; it keeps
// leaves and hands nodes (and leaves with odd values) to the archive.
class ArcFuzzNode : public CmObject {
    CM_DECLARE_CLASS(ArcFuzzNode, CmObject)
public:
    ArcFuzzNode() = default;
    ArcFuzzNode(const ArcFuzzNode& other) : CmObject(other) {}
    ~ArcFuzzNode() override {
        for (CmObject* member : members)
            member->releaseCount();
    }
    bool readBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        std::int16_t count = 0;
        if (!stream->readInt16(count)) return false;
        for (std::int16_t i = 0; i < count && i < 16; ++i) {
            std::int32_t value = 0;
            if (!stream->readInt32(value)) return false;
            const char* expected = (value & 2) ? "ArcFuzzNode" : nullptr;
            CmObject* member = archive.readObject(expected, (value & 4) == 0);
            if (!member) continue;
            // A stored graph may be cyclic (a member referring back to its holder), which
            // counted references cannot free: nodes are handed to the archive instead.
            if (member->isA("ArcFuzzNode") || (value & 1)) {
                if (!archive.keepReference(member)) member->releaseCount();
                continue;
            }
            members.push_back(member);
        }
        return archive.getError() == 0;
    }

private:
    std::vector<CmObject*> members;
};
CM_DEFINE_CLASS(ArcFuzzNode, CmObject);

// A leaf with a text; its stored form depends on the class version it was written with.
class ArcFuzzLeaf : public CmObject {
    CM_DECLARE_CLASS(ArcFuzzLeaf, CmObject)
public:
    bool readBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        if (archive.getVersion() > 0 && !stream->readInt32(number)) return false;
        char* text = stream->readStringWithLength();
        const bool ok = text != nullptr;
        std::free(text);
        return ok && archive.getClassVersion("ArcFuzzLeaf") >= 0;
    }

private:
    std::int32_t number = 0;
};
CmClassRecord ArcFuzzLeaf::classRecord(
    "ArcFuzzLeaf", &CmObject::classRecord, []() -> CmObject* { return new ArcFuzzLeaf; },
    static_cast<std::uint16_t>(sizeof(ArcFuzzLeaf)), 2);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& stream = lent.getStream();
    stream.byteOrder = (mode & 1) ? 1 : 0;
    CmRef<FuzzSupport::ForwardOnlyStream> forward(new FuzzSupport::ForwardOnlyStream(stream));

    FBinaryObjectArchive archive((mode & 64) ? static_cast<FStream*>(forward.get()) : &stream,
                                 false);
    if (mode & 2) archive.readClassHeader();
    const bool share = (mode & 4) == 0;
    const char* expected = (mode & 8) ? "ArcFuzzNode" : nullptr;
    // Every read moves on by at least one marker, so the stream ends within size/4 reads.
    for (std::size_t reads = 0; reads <= size; ++reads) {
        if (stream.tell() >= stream.getSize() || archive.getError() != 0) break;
        CmObject* object = archive.readObject(expected, share);
        if (object && !((mode & 16) && archive.keepReference(object))) object->releaseCount();
        if ((mode & 32) && archive.getError() != 0) archive.setError(0);
    }
    return 0;
}
