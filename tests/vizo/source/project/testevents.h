#pragma once
// Events for tests.
//
// TimedTestEvent: its times as plain members, an optional node of its own (held with
// a reference and told that the event refers to it) and its container. A copy takes the
// times but not the node, as a leaf event's copy would. Test classes derive from it and
// add what they count or refuse.
//
// TaggedTestEvent<Kind, Base>: an event class `Base` (MEvent or TimedTestEvent) with a
// tag that its binary and attribute forms keep ("Tag") after the base's, and a count of
// the live events of kind `Kind` (`Kind::live()`), for tests that watch for leaks:
//     class Mark : public TaggedTestEvent<Mark, MEvent> { ... };

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

class TimedTestEvent : public MEvent {
public:
    TimedTestEvent() noexcept = default;
    TimedTestEvent(double startTime, double lengthTime, double offsetTime = 0.0) noexcept
        : start(startTime), length(lengthTime), offset(offsetTime) {}
    TimedTestEvent(const TimedTestEvent& other)
        : MEvent(other), start(other.start), length(other.length), offset(other.offset) {}
    ~TimedTestEvent() override { setNode(nullptr); }

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    void setOffset(double value) override { offset = value; }
    double getOffset() const override { return offset; }
    bool setNode(MDataNode* newNode) override {
        if (newNode) newNode->addRefCount();
        if (node) {
            node->removeReferrer(this);
            node->releaseCount();
        }
        node = newNode;
        if (node) node->addReferrer(this);
        return true;
    }
    MDataNode* getNode() const override { return node; }
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* newContainer) override { container = newContainer; }

    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    MDataNode* node = nullptr;
    MDataNode* container = nullptr;
};

// PartTestEvent: a part-like event with its times as members and an array node of its own
// for its children; a copy gets a new, empty one.
class PartTestEvent : public MEvent {
public:
    PartTestEvent() : content(new MArrayNode("content")) { content->addReferrer(this); }
    PartTestEvent(const PartTestEvent& other)
        : MEvent(other), start(other.start), length(other.length),
          content(new MArrayNode("content")) {
        content->addReferrer(this);
    }
    ~PartTestEvent() override {
        content->removeReferrer(this);
        content->setRoot(nullptr);
    }
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    MDataNode* getNode() const override { return content.get(); }
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }

private:
    MDataNode* container = nullptr;
    double start = 0.0;
    double length = 1.0;
    CmRef<MArrayNode> content;
};

template <class Kind, class Base>
class TaggedTestEvent : public Base {
public:
    TaggedTestEvent() { ++live(); }
    // The tag, then what the base is made of.
    template <class... BaseArgs>
    explicit TaggedTestEvent(std::int32_t eventTag, BaseArgs... baseArgs) : Base(baseArgs...), tag(eventTag) {
        ++live();
    }
    TaggedTestEvent(const TaggedTestEvent& other) : Base(other), tag(other.tag) { ++live(); }
    ~TaggedTestEvent() override { --live(); }

    static int& live() {
        static int count = 0;
        return count;
    }

    bool writeBinary(FBinaryArchive& archive) override {
        return Base::writeBinary(archive) && archive.getStream()->writeInt32(tag);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return Base::readBinary(archive) && archive.getStream()->readInt32(tag);
    }
    bool storeAttributes(FAttributes& attributes) override {
        return Base::storeAttributes(attributes) && attributes.setInt("Tag", tag);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        Base::restoreAttributes(attributes);
        attributes.getInt32("Tag", tag);
        return true;
    }

    std::int32_t tag = 0;
};
