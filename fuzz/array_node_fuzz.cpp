// Bytes from outside read as an array node (its data node part, the stored count and the
// events) through a reading binary object archive. The first byte picks the byte order
// and whether the bytes arrive as from an expanding compression stream (no length known
// ahead); the rest is the archive. A node that was read is then walked, searched and
// emptied, and must hold its events in start order with every event found where it
// lies. No input may crash, overrun, leak, loop for ever or allocate what a count claims.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "frame/source/base/cmobject.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mevent.h"

// The event the seeds hold: a start and a length.
class FzArrEvent : public MEvent {
    CM_DECLARE_CLASS(FzArrEvent, MEvent)
public:
    FzArrEvent() = default;
    FzArrEvent(const FzArrEvent& other) : MEvent(other), start(other.start), length(other.length) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }

private:
    double start = 0.0;
    double length = 0.0;
};
CM_DEFINE_CLASS(FzArrEvent, MEvent);

namespace {

// A start that is no number sorts first.
double fzArrKey(const MEvent* event) {
    const double start = event->getStart();
    return std::isnan(start) ? -std::numeric_limits<double>::infinity() : start;
}

// What every node that was read must satisfy; a violation stops the fuzzer.
void fzArrCheck(MArrayNode& node) {
    const MEventArray& events = node.getEvents();
    const std::int32_t count = events.getCount();
    std::int32_t chained = 0;
    CmIDLink* link = events.getChain().getHead();
    for (std::int32_t i = 0; i < count; ++i, link = link ? link->getNextLink() : nullptr) {
        MEvent* event = events.eventAt(i);
        if (link != event) std::abort();
        if (i > 0 && fzArrKey(events.eventAt(i - 1)) > fzArrKey(event)) std::abort();
        if (node.indexOf(event) != i) std::abort();
        ++chained;
    }
    if (link != nullptr || chained != count) std::abort();

    CmRef<MAccessor> walker(node.createAccessor(MAccessor::kWrite));
    if (walker->count() != count) std::abort();
    if (count > 0) {
        walker->seek(events.eventAt(count / 2)->getStart());
        if (walker->isDone()) std::abort();
        walker->seekNearest(events.eventAt(count - 1)->getStart() + 1.0);
    }
    walker->removeAll();
    if (node.getEventCount() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    CmRef<CmObject> read =
        FuzzSupport::readArchivedObject(input.getSource(input.getMode() & 2), "MArrayNode");
    if (read && read->isA("MArrayNode")) fzArrCheck(*static_cast<MArrayNode*>(read.get()));
    return 0;
}
