// Bytes from outside read as a stored multi-preset (what a preset file holds), through
// the binary object archive or as an attribute tree in binary form. Members may be of
// any registered class, multi-presets included, and the archive's back-references let
// a stored graph name a multi-preset inside itself.
//
// Whatever was read is then used the way a recall uses it: cloned, compared, written
// again, and taken member-wise by a live multi-preset with the same member count that a
// pointer with a client points at. No input may crash, overrun, leak (a cycle of
// multi-presets would) or loop for ever.
//
// Layout: mode byte, stream bytes.
//   bit 0 byte order; bit 1 attribute tree instead of the object archive; bit 2 the
//   stream learns its end only by reaching it.

#include <cstddef>
#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/graphed/fmultipreset.h"
#include "frame/source/graphed/fpresetpointer.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

// Counts what it is told; a recall must reach it at most once.
class MultiPresetFuzzClient : public CmObject {
public:
    void update(CmObject*, std::int32_t) override { ++calls; }
    int calls = 0;
};

CmRef<FMultiPreset> multiPresetFuzzRead(FStream& stream, bool asTree) {
    FBinaryObjectArchive reader(&stream, false);
    if (asTree) {
        CmRef<FAttributes> node(new FAttributes);
        if (!node->readObject(reader)) return {};
        CmRef<FMultiPreset> multi(new FMultiPreset);
        if (!multi->restoreAttributes(*node)) return {};
        return multi;
    }
    CmObject* read = reader.readObject("FMultiPreset");
    return CmRef<FMultiPreset>(static_cast<FMultiPreset*>(read));
}

void multiPresetFuzzUse(FMultiPreset& read) {
    CmRef<CmObject> copy(read.clone());
    (void)read.isEqual(copy.get());
    (void)copy->isEqual(&read);

    CmRef<FMemoryStream> written(new FMemoryStream);
    {
        FBinaryObjectArchive writer(written.get(), true);
        (void)writer.writeObject(&read);
    }
    CmRef<FAttributes> stored(new FAttributes);
    (void)read.storeAttributes(*stored);

    // A live multi-preset with the same count takes the read one member-wise.
    CmRef<FMultiPreset> live(new FMultiPreset);
    for (std::int32_t i = 0; i < read.getMemberCount(); ++i) {
        CmObject* member = read.getMemberAt(i);
        live->addMember(member ? member->clone() : new CmObject);
    }
    CmRef<MultiPresetFuzzClient> client(new MultiPresetFuzzClient);
    CmRef<FPresetPointer> pointer(new FPresetPointer(live.get(), client.get()));
    pointer->replacePreset(&read, nullptr);
    if (client->calls > 1) std::abort();
    pointer->replacePreset(copy.get(), nullptr);
    FDependencies::getInstance()->flushDeferred();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes bytes(data + 1, size - 1);
    bytes.getStream().byteOrder = static_cast<Krelthorn::int16>(mode & 1);
    CmRef<FMultiPreset> read;
    if (mode & 4) {
        FuzzSupport::ForwardOnlyStream forward(bytes.getStream());
        read = multiPresetFuzzRead(forward, (mode & 2) != 0);
    } else {
        read = multiPresetFuzzRead(bytes.getStream(), (mode & 2) != 0);
    }
    if (read) multiPresetFuzzUse(*read);
    FDependencies::getInstance()->flushDeferred();
    return 0;
}
