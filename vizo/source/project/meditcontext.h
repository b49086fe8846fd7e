#pragma once
// MEditContext: the edit context of an editor or of an edit operation. A context
// (MContext) that components see as Krelthorn::IProjectContext, that remembers the
// context it was derived from (its source), that keeps itself valid while the project
// changes under it, and that lives in one program-wide list so that code which only
// knows a node or an event can find the editor contexts that show it.
//
// The root keeps its live edit contexts valid: its change flush and a change of its
// tempo track's node call update (root or tempo track, 1) on each context of the root
// (contextsOfRoot); the context registers itself nowhere else.
//
// Threading: the UI thread only; the program-wide list is not locked.

#include <cstdint>

#include "vizo/source/project/iprojectcontext.h"
#include "vizo/source/project/mcontext.h"

class CmContainer;
class CmLinkedList;

class MEditContext : public MContext, public Krelthorn::IProjectContext {
    CM_DECLARE_CLASS(MEditContext, MContext)
public:
    // Option bits.
    static constexpr std::uint32_t kIgnoreEndChanges = 0x1;

    // A context on nothing (the class record's form); listed like every other.
    MEditContext();
    // The context for the content of an event derived from a source context, which is
    // kept with a reference (none: the event seen through an empty context).
    MEditContext(MEditContext* source, MEvent* event);
    // A copy that shares the other's source.
    MEditContext(const MEditContext& other);
    // A context on an event given directly, without source.
    MEditContext(MRoot* root, MEvent* event);
    // A context on the root itself, without source.
    explicit MEditContext(MRoot* root);
    MEditContext& operator=(const MEditContext&) = delete;
    // Releases the source and leaves the program-wide list.
    ~MEditContext() override;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // Keeps the context valid; see the .cpp.
    void update(CmObject* changedObject, std::int32_t message) override;

    // --- edit context ---
    std::uint32_t getOptions() const noexcept { return options; }
    void setOptions(std::uint32_t bits) noexcept { options = bits; }
    MEditContext* getSource() const noexcept { return source; }
    double getCachedOffset() const noexcept { return cachedOffset; }

    // The context event's strategy's answers with this context; false or none without
    // an event.
    bool accepts(MEvent* event);
    MEvent* placeEvent(MEvent* event, double position);
    MEvent* createEvent(std::uint8_t kind);
    bool copyEvents(const CmContainer& sourceEvents, CmContainer& target, std::int32_t mode);
    // Re-resolves the path from the source, the event and its node, and caches the
    // event's offset again.
    void refresh();

    // Appends every live edit context whose event is the given one, in creation order;
    // true when the list is not empty afterwards.
    static bool contextsOfEvent(const MEvent* event, CmContainer& list);
    // Appends every live edit context of the root, in creation order.
    static void contextsOfRoot(const MRoot* root, CmContainer& list);
    // The first live edit context whose node is the given one; none when there is none.
    static MEditContext* findContextOfNode(const MDataNode* node);
    // True as soon as a context along the chain of sources has a node with a changed
    // range.
    static bool anyNodeModified(const MEditContext* context);
    // How many edit contexts are alive.
    static std::int32_t liveCount();

    // --- Krelthorn::IProjectContext ---
    Krelthorn::IProjectContext* createChildContext(Krelthorn::FUnknown* object) override;
    Krelthorn::IProjectContext* getSourceContext() override;
    Krelthorn::IProjectObject2* getEvent() override;
    double secondsToPpq(double seconds) override { return MContext::secondsToPpq(seconds); }
    double ppqToSeconds(double ticks) override { return MContext::ppqToSeconds(ticks); }

    using MContext::getEvent;

private:
    // Rebuilds the path with the source, the event and the node.
    void resolve(MEvent* pathEvent);
    static CmLinkedList& liveList();

    std::uint32_t options = 0;
    MEditContext* source = nullptr;  // one reference
    double cachedOffset = 0.0;
};
