#pragma once
// PriorityTestEvent<Kind>: a leaf event with a start, a length, a tag that tells equal
// starts apart and a priority; its binary and attribute forms keep the tag ("Tag") and
// then the priority ("Priority") after the event's own. It remembers the node it lies in
// and counts the live events of kind `Kind` (`Kind::live()`), for tests that watch for
// leaks:
//     class Note : public PriorityTestEvent<Note> { CM_DECLARE_CLASS(Note, MEvent) ... };

#include <cstdint>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

template <class Kind>
class PriorityTestEvent : public TaggedTestEvent<Kind, MEvent> {
    using Tagged = TaggedTestEvent<Kind, MEvent>;

public:
    PriorityTestEvent() = default;
    PriorityTestEvent(double startTime, double lengthTime, std::int32_t eventTag = 0,
                      std::int32_t eventPriority = 0)
        : Tagged(eventTag), start(startTime), length(lengthTime), priority(eventPriority) {}

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    Krelthorn::int32 getPriority() override { return priority; }
    using MEvent::getStart;
    using MEvent::getLength;
    using MEvent::setStart;
    using MEvent::setLength;
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }

    bool writeBinary(FBinaryArchive& archive) override {
        return Tagged::writeBinary(archive) && archive.getStream()->writeInt32(priority);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return Tagged::readBinary(archive) && archive.getStream()->readInt32(priority);
    }
    bool storeAttributes(FAttributes& attributes) override {
        return Tagged::storeAttributes(attributes) && attributes.setInt("Priority", priority);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        Tagged::restoreAttributes(attributes);
        attributes.getInt32("Priority", priority);
        return true;
    }

    std::int32_t getTag() const { return this->tag; }

    double start = 0.0;
    double length = 1.0;
    std::int32_t priority = 0;
    MDataNode* container = nullptr;
};
