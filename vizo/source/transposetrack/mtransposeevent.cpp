#include "vizo/source/transposetrack/mtransposeevent.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

CM_DEFINE_CLASS(MTransposeEvent, MEvent);
CM_DEFINE_CLASS(MSetTransposeCommand, MCommand);

// ---------------------------------------------------------------- MTransposeEvent

MTransposeEvent::MTransposeEvent() { setResizeAllowed(false); }

MTransposeEvent::MTransposeEvent(const MTransposeEvent& other)
    : MEvent(other), start(other.start), transpose(other.transpose) {}

double MTransposeEvent::getLength() const {
    if (!containerNode) return kOpenLength;
    // The list links the events in start order; the next link is the next event.
    const auto* next = static_cast<const MEvent*>(getNextLink());
    if (!next) return kOpenLength;
    return next->getStart() - start;
}

bool MTransposeEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "transpose")) return true;
    return MEvent::isKind(kind);
}

bool MTransposeEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeDouble(start) || !stream->writeInt16(transpose))
        return archive.failed();
    if (!MEvent::writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MTransposeEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    double storedStart = 0.0;
    Krelthorn::int16 storedAmount = 0;
    if (!stream->readDouble(storedStart) || !stream->readInt16(storedAmount)) return archive.failed();
    if (!MEvent::readBinary(archive)) return archive.failed();
    start = storedStart;
    transpose = storedAmount;
    return archive.getError() == kArchiveOk;
}

bool MTransposeEvent::storeAttributes(FAttributes& attributes) {
    attributes.setInt("Transpose", transpose);
    attributes.setFloat("Start", start);
    return MEvent::storeAttributes(attributes);
}

bool MTransposeEvent::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int16 storedAmount = 0;
    if (attributes.getInt16("Transpose", storedAmount)) transpose = storedAmount;
    double storedStart = 0.0;
    if (attributes.getDouble("Start", storedStart)) start = storedStart;
    return MEvent::restoreAttributes(attributes);
}

// ---------------------------------------------------------------- MSetTransposeCommand

MSetTransposeCommand::MSetTransposeCommand(MTransposeEvent* target, MDataNode* holder,
                                           std::int16_t amount) noexcept
    : event(target), node(holder), value(amount) {}

void MSetTransposeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    // Borrowed pointers: removing the node must be able to purge this command.
    mCollectOne(nodes, events, node, event);
}

void MSetTransposeCommand::execute() {
    CmRef<MAccessor> access;
    if (event) access = mOpenWriteAccess(node);
    if (!access) {
        setUndoable(false);
        return;
    }
    const std::int16_t previous = event->getTranspose();
    event->setTranspose(value);
    value = previous;
    node->extendByEvent(event, false);
    // Releasing the write accessor has the node announce the change (deferred), which
    // reaches the transpose track.
    access.reset();
}

bool MSetTransposeCommand::uniteWith(MCommand* newer) {
    if (!newer || !newer->isA("MSetTransposeCommand")) return false;
    const auto* other = static_cast<const MSetTransposeCommand*>(newer);
    return other->event == event && other->node == node;
}

MSetTransposeCommand* mMakeTransposeLineCommand(MTransposeEvent* event, MDataNode* node,
                                                std::int32_t edited, MTransposeEvent* shown,
                                                bool& outOfRange) {
    outOfRange = false;
    if (!event) return nullptr;
    std::int32_t amount = edited;
    if (shown && shown != event) amount = edited + event->getTranspose() - shown->getTranspose();
    if (amount < MSetTransposeCommand::kMinimumAmount || amount > MSetTransposeCommand::kMaximumAmount) {
        outOfRange = true;
        return nullptr;
    }
    return new MSetTransposeCommand(event, node, static_cast<std::int16_t>(amount));
}
