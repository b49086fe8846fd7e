#pragma once
// Test events and a tempo track with one change, for the context tests.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/transport/imusicaltracks.h"

// 120 beats a minute (960 ticks a second) up to 4 s (3840 ticks, two 4/4 bars), then
// 60 (480 ticks a second).
class CtxTempoTrack : public CmObject, public Krelthorn::ITempoTrack {
public:
    static constexpr double kChangeSeconds = 4.0;
    static constexpr double kChangeTicks = 3840.0;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && Krelthorn::uidEquals(iid, Krelthorn::ITempoTrack::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::ITempoTrack*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    float getTempoAt(double ticks) override { return ticks < kChangeTicks ? 120.0f : 60.0f; }
    float getTempoAtSeconds(double seconds) override { return seconds < kChangeSeconds ? 120.0f : 60.0f; }
    double secondsToTicks(double seconds) override {
        return seconds <= kChangeSeconds ? seconds * 960.0 : kChangeTicks + (seconds - kChangeSeconds) * 480.0;
    }
    double ticksToSeconds(double ticks) override {
        return ticks <= kChangeTicks ? ticks / 960.0 : kChangeSeconds + (ticks - kChangeTicks) / 480.0;
    }
    // Never fixed; the fixed tempo is kept but rules nothing.
    void setFixedTempo(float tempo) override { fixedTempo = tempo; }
    float getFixedTempo() override { return fixedTempo; }
    void setFixed(bool) override {}
    bool isFixed() override { return false; }
    bool hasTempoEvents() override { return true; }

    float fixedTempo = 120.0f;
};

// An event with start, length and offset of its own, an optional node of its own, and
// the track or part kind on request. Records the moves it is told about.
class CtxEvent : public MEvent {
    CM_DECLARE_CLASS(CtxEvent, MEvent)
public:
    enum Kind { kPlain, kPart, kTrack };

    CtxEvent() = default;
    CtxEvent(double startTime, double lengthTime, double offsetTime = 0.0, Kind eventKind = kPlain)
        : start(startTime), length(lengthTime), offset(offsetTime), kind(eventKind) {}
    CtxEvent(const CtxEvent& other)
        : MEvent(other), start(other.start), length(other.length), offset(other.offset),
          kind(other.kind) {
        refuseCopy = other.refuseCopy;
    }
    ~CtxEvent() override {
        if (content) content->removeReferrer(this);
    }

    // Gives the event a node of its own in that domain.
    MDataNode* giveNode(const TTimeDomain& domain) {
        CmRef<MDataNode> node(new MDataNode("content"));
        node->setDomain(domain);
        setNode(node.get());
        return node.get();
    }
    void lockEdits() { setFlagBits(kEditsLocked, true); }
    // Lets the event lie in a node (its holder) without a node kind with storage.
    void placeIn(MDataNode* holder) { container = holder; }

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    void setOffset(double value) override { offset = value; }
    double getOffset() const override { return offset; }
    bool setNode(MDataNode* node) override {
        if (node == content.get()) return true;
        if (content) content->removeReferrer(this);
        content = CmRef<MDataNode>::share(node);
        if (node) node->addReferrer(this);
        return true;
    }
    MDataNode* getNode() const override { return content.get(); }
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }
    bool isTrack() const override { return kind == kTrack; }
    bool isPart() const override { return kind == kPart; }
    double beginMove(double newStart, bool keep) override {
        moves.push_back({newStart, keep});
        return start * 10.0 + 1.0;
    }
    void endMove(double saved) override { handedBack.push_back(saved); }
    MEvent* copy(Krelthorn::int32 mode) override {
        copyModes.push_back(mode);
        if (refuseCopy) return nullptr;
        auto* copied = new CtxEvent(*this);
        if (mode == 2 && content) copied->setNode(content.get());
        return copied;
    }

    struct Move {
        double newStart;
        bool keep;
    };
    std::vector<Move> moves;
    std::vector<double> handedBack;
    std::vector<Krelthorn::int32> copyModes;
    bool refuseCopy = false;

private:
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    Kind kind = kPlain;
    MDataNode* container = nullptr;
    CmRef<MDataNode> content;
};
