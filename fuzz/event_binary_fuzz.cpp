// Bytes from outside read as the binary form of a project event with its attribute list:
// as a whole object through a reading binary object archive (class information first,
// so the stored class versions apply) or straight into an event. The first byte picks
// the byte order, the way of reading and whether the stream tells its length. What was
// read is then written again, copied and stored as attributes. No input may crash,
// overrun, leak, loop for ever or make the reader allocate what the bytes only claim.

#include <cstddef>
#include <cstdint>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

// The smallest concrete event: its times as members.
class MEventFuzzEvent : public MEvent {
    CM_DECLARE_CLASS(MEventFuzzEvent, MEvent)
public:
    MEventFuzzEvent() noexcept = default;
    // The node stays with the source.
    MEventFuzzEvent(const MEventFuzzEvent& other)
        : MEvent(other), start(other.start), length(other.length), offset(other.offset) {}
    ~MEventFuzzEvent() override { setNode(nullptr); }

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    void setOffset(double value) override { offset = value; }
    double getOffset() const override { return offset; }
    bool setNode(MDataNode* newNode) override {
        if (newNode) newNode->addRefCount();
        if (node) node->releaseCount();
        node = newNode;
        return true;
    }
    MDataNode* getNode() const override { return node; }

private:
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    MDataNode* node = nullptr;
};
CM_DEFINE_CLASS(MEventFuzzEvent, MEvent);

namespace {

void eventFuzzExercise(MEvent& event) {
    CmRef<FMemoryStream> out(new FMemoryStream);
    {
        FBinaryObjectArchive writer(out.get(), true);
        writer.writeObject(&event);
    }
    CmRef<MEvent> copied(event.copy(0));
    CmRef<FAttributes> tree(new FAttributes);
    event.storeAttributes(*tree);
    double start = 0.0;
    double end = 0.0;
    event.getChangedRange(start, end, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& memory = lent.getStream();
    memory.byteOrder = (mode & 1) ? 1 : 0;
    FuzzSupport::ForwardOnlyStream forward(memory);
    FStream* stream = (mode & 4) ? static_cast<FStream*>(&forward) : &memory;
    FBinaryObjectArchive archive(stream, false);
    if (mode & 2) {
        CmRef<MEventFuzzEvent> event(new MEventFuzzEvent);
        event->readBinary(archive);
        eventFuzzExercise(*event);
    } else {
        CmRef<CmObject> read(archive.readObject("MEvent"));
        if (read) eventFuzzExercise(*static_cast<MEvent*>(read.get()));
    }
    return 0;
}
