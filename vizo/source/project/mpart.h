#pragma once
// MPartEvent: an event that owns no children itself but refers to a data node holding
// them. It is the base of every container event of the project (groups, the root, audio
// and MIDI parts). Several parts may refer to one node: such shared copies differ in
// position, length and lane but show and play one content.
//
// While a part refers to a node it holds one reference to it and is listed among the
// node's referring events; the first of them is the node's owner.
//
// MPartNode: the list node that holds a part's events, always with its index of every
// 200th event. MPartAccessor: the list accessor a part node hands out.
//
// Threading: changed on the UI thread only.

#include <cstdint>

#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mlistnode.h"

class MContext;
class MDataNode;

class MPartEvent : public MEvent {
    CM_DECLARE_CLASS(MPartEvent, MEvent)
public:
    // The vertical place travels in the binary form as this integer attribute; it never
    // stays in the attribute list.
    static constexpr std::uint32_t kVerticalId = mEventAttributeId("Vert");

    // Everything zero, no node, in no container.
    MPartEvent() noexcept = default;
    // The event base's copy, the times and the vertical place; the node is shared (a
    // reference and a place among its referring events). The container is not copied.
    MPartEvent(const MPartEvent& other);
    MPartEvent& operator=(const MPartEvent&) = delete;
    // Leaves the node's referring events, then releases the node.
    ~MPartEvent() override;

    // --- stored forms ---
    // The event base with the vertical place under 'Vert' in the attribute list for the
    // time of the write; true when the base wrote and the archive reports no error.
    bool writeBinary(FBinaryArchive& archive) override;
    // The event base, then the vertical place from 'Vert' (0 when absent), which is
    // removed from the list again.
    bool readBinary(FBinaryArchive& archive) override;
    // The event base, then "Vertical" only when it is not 0.
    bool storeAttributes(FAttributes& attributes) override;
    // The event base, then "Vertical" (0 when missing).
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    void setVertical(Krelthorn::int32 value) override { vertical = value; }
    bool hasContent() const override { return true; }
    // Releases the node held before (after leaving its referring events) and refers to
    // the new one; true.
    bool setNode(MDataNode* newNode) override;
    MDataNode* getNode() const override { return node; }
    MDataNode* getContainerNode() const override { return container; }
    // Called by nodes as they add and remove their children.
    void setContainerNode(MDataNode* newContainer) override { container = newContainer; }
    // The container split with each child that crosses the time cut as well.
    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override;
    // Joins this part and another of exactly its class (given through an MContext) into
    // a new part with one reference for the caller: the earlier part's copy, ending where
    // the later one ends, with the earlier content cut at the junction and copies of the
    // later content that reaches past its start. None for a missing or other partner, a
    // part without content or a context that is no MContext.
    MEvent* glue(CmObject* context, MEvent* other) override;
    bool isPart() const override { return true; }

    // --- Krelthorn::IProjectObject2 ---
    Krelthorn::int32 getVertical() override { return vertical; }
    Krelthorn::int32 getPriority() override { return 0; }
    using MEvent::setVertical;
    using MEvent::setStart;
    using MEvent::getStart;
    using MEvent::setLength;
    using MEvent::getLength;

    Krelthorn::int32 getVerticalPlace() const noexcept { return vertical; }

private:
    MDataNode* container = nullptr;  // not referenced
    double start = 0.0;
    double length = 0.0;
    MDataNode* node = nullptr;  // referenced
    Krelthorn::int32 vertical = 0;
};

class MPartNode : public MListNode {
    CM_DECLARE_CLASS(MPartNode, MListNode)
public:
    // The index is always on; the class record makes an unnamed node.
    explicit MPartNode(const char* name = nullptr) : MListNode(name, true) {}
    // The list node's copy: the children are cloned.
    MPartNode(const MPartNode& other) = default;
    ~MPartNode() override = default;

    // A new MPartAccessor over this node with one reference for the caller.
    MAccessor* createAccessor(std::int32_t mode) override;
};

class MPartAccessor : public MListAccessor {
    CM_DECLARE_CLASS(MPartAccessor, MListAccessor)
public:
    // As the list accessor: the root's lock of the mode for the accessor's life. There
    // is no accessor without a node: the class record makes none by name.
    MPartAccessor(MPartNode* walked, std::int32_t accessMode) : MListAccessor(walked, accessMode) {}
    // Mode, filter, node and cursor, with a lock of its own for that mode: releasing the
    // copy never releases a lock the source took.
    MPartAccessor(const MPartAccessor& other) = default;
    ~MPartAccessor() override = default;
};
