#pragma once
// MEvent: the abstract base of every object of the project tree (notes, controller
// and audio events, parts, groups, markers, tempo and signature events, tracks, the
// project root). It gives each object its place in an intrusive list, a word of state
// and lock flags, a list of extra attributes keyed by 32-bit ids, the virtual time
// interface (start, length, offset, sync point) that each class stores in its own way,
// the link to the data node holding its children, its stored forms and the project-object
// face that components outside the model use.
//
// The base keeps no times and no node: start and length are abstract, offset and sync
// point answer 0 and ignore writes, getNode answers none and setNode ignores the node.
// Classes that own a node override getNode and setNode.
//
// Threading: the UI thread only; nothing here takes a lock.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattributevalue.h"
#include "vizo/source/project/iprojectobject.h"
#include "vizo/source/transport/ttime.h"

class CmArray;
class CmContainer;
class MAccessor;
class MContext;
class MDataNode;
class MEditMethods;
class MEventFilter;
class MMacroCommand;
class MRoot;

using MEventAttributeList = FAttributeList<FIntIDAttribute, unsigned long, CmOrderedArray>;

// A program-chosen attribute id: four letters packed little-endian (the first letter
// in the lowest byte).
constexpr std::uint32_t mEventAttributeId(const char (&letters)[5]) noexcept {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3])) << 24;
}

// Whether a kind word asked of an event (isKind) is `word`, compared without regard to the
// case of ASCII letters; false when either is none.
bool mEventKindIs(const char* kind, const char* word) noexcept;

class MEvent : public CmIDLink, public MEventAttributeList, public Krelthorn::IProjectObject2 {
    CM_DECLARE_ABSTRACT_CLASS(MEvent, CmIDLink)
public:
    // --- flags ---
    static constexpr std::uint32_t kSelected = 0x0001;         // never stored, not copied
    static constexpr std::uint32_t kMuted = 0x0002;
    static constexpr std::uint32_t kTemporary = 0x0004;        // not editable; never stored
    static constexpr std::uint32_t kPositionLocked = 0x0008;   // start and offset fixed
    static constexpr std::uint32_t kDeleteInhibited = 0x0010;
    static constexpr std::uint32_t kCopyInhibited = 0x0020;
    static constexpr std::uint32_t kSizeLocked = 0x0040;       // end and length fixed
    static constexpr std::uint32_t kResizeInhibited = 0x0080;
    static constexpr std::uint32_t kMuteInhibited = 0x0100;
    static constexpr std::uint32_t kReserved = 0x0200;         // kept and stored
    static constexpr std::uint32_t kGroupMember = 0x0400;      // never stored, not copied
    static constexpr std::uint32_t kSavedMute = 0x0800;
    static constexpr std::uint32_t kExtraState = 0x1000;
    static constexpr std::uint32_t kNoShuffle = 0x2000;
    static constexpr std::uint32_t kEditsLocked = 0x4000;      // name, mute, delete, split refused
    static constexpr std::uint32_t kUnstored = 0x8000;
    static constexpr std::uint32_t kLockMask = kPositionLocked | kSizeLocked | kEditsLocked;
    static constexpr std::uint32_t kStoredFlagsMask = 0x7BFA;
    static constexpr std::uint32_t kCopyClearedFlags = kSelected | kTemporary | kGroupMember;

    // Binary form version of this class.
    static constexpr std::uint16_t kClassVersion = 1;

    // --- attribute ids ---
    static constexpr std::uint32_t kLaneId = mEventAttributeId("Lane");        // integer, 16 bits used
    static constexpr std::uint32_t kControllerId = mEventAttributeId("Ctrl");  // cached controller
    static constexpr std::uint32_t kColorId = mEventAttributeId("Colr");       // integer 0xRRGGBB
    static constexpr std::uint32_t kPaletteId = mEventAttributeId("Farb");     // palette colour index

    // Attribute list options: bit 0 not stored, bit 1 not copied.
    static constexpr std::uint16_t kOptionNotStored = 1;
    static constexpr std::uint16_t kOptionNotCopied = 2;

    // The id of a name given from outside: four characters pack as above plus
    // 0x5A5A5A5A (so they never meet the program's own ids); any other name folds as
    // id = id * 4 + character + 5000 (characters as signed bytes, 32-bit wrap). Null
    // counts as "".
    static std::uint32_t outsideAttributeId(const char* name) noexcept;

    MEvent() noexcept = default;
    // A fresh link, the source's attributes without those marked not copied, and its
    // flags without selected, temporary and group member.
    MEvent(const MEvent& other);
    MEvent& operator=(const MEvent&) = delete;
    // Releases the attribute list (and what its entries hold), then the link part.
    ~MEvent() override = default;

    // --- CmObject ---
    // The project-object ids answer the interface part with a reference.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    CmObject* clone() const override = 0;
    // By start: -1 earlier, 1 later, 0 equal (and for anything that is not an event).
    std::int32_t compare(const CmObject* other) const override;
    // flags (16 bits), start, length, offset, node, then (class version 1) the counted
    // attribute entries. Reading replaces the attribute list; an entry that cannot be
    // read, or whose object's class is unknown, is dropped and reading goes on; a count
    // the rest of the stream cannot hold fails with kArchiveObjectReadFailed before
    // anything is made for it. A node that holds the event itself, at any depth, fails
    // with kArchiveObjectReadFailed too, the event taken out of it again.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Flags", "Start", "Length", "Offset", "Node", "Additional Attributes".
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- the event's own operations ---
    // 0 a clone; 1 a clone when the event has no node, else none; 2 as 1 and, when the
    // event has a node, the copy shares it; others none. One reference for the caller.
    MEvent* copy(Krelthorn::int32 mode) override;
    virtual void setStart(double start) = 0;
    virtual double getStart() const = 0;
    virtual void setLength(double length) = 0;
    virtual double getLength() const = 0;
    virtual void setOffset(double /*offset*/) {}
    virtual double getOffset() const { return 0.0; }
    virtual double getSyncPoint() const { return 0.0; }
    virtual void setSyncPoint(double /*time*/) {}
    // The range of the container that a change of the event covers, in the
    // container's time domain; with `withContent` the node's own changed range narrows
    // it.
    virtual bool getChangedRange(double& start, double& end, bool withContent);
    // Called on the owner of a node whose content changed: passes the change up to the
    // container and lists it among the nodes to notify.
    virtual bool propagateChange(MDataNode* changedNode, CmContainer* nodesToNotify);
    // The own node activates or deactivates; true.
    virtual bool activate();
    virtual bool deactivate();
    // The event now lives in (no longer lives in) the container node: the own node gains
    // (loses) the uses of the project places that reach the container. False when the
    // node refuses (nesting too deep); true without a node.
    virtual bool attachTo(MDataNode* container);
    virtual bool detachFrom(MDataNode* container);
    virtual void setSelected(bool on);
    virtual void setTemporary(bool on);
    virtual void setMuted(bool on);
    virtual bool isAudible() const { return (flags & kMuted) == 0; }
    // False for a temporary event and for one that the root's pending macro command
    // affects (the root of the own node, else of the container).
    virtual bool isEditable() const;
    virtual void setExtraState(bool on);
    virtual void setVertical(Krelthorn::int32 /*value*/) {}
    virtual void setPriority(Krelthorn::int32 /*value*/) {}
    // Attribute "Lane" (16 bits); 0 when absent.
    virtual Krelthorn::int16 getLane() const;
    virtual void setLane(Krelthorn::int16 lane);
    // The own node's name; nothing without a node.
    virtual void setName(const char* text);
    // The own node's name ("" for a node without one); null without a node. Also the
    // interface's name operation.
    const char* getName() override;
    virtual bool canCopy() const { return isEditable() && (flags & kCopyInhibited) == 0; }
    virtual bool hasContent() const { return false; }
    virtual bool isLocked() const { return (flags & kLockMask) != 0; }
    // Passes the root to the own node.
    virtual void setRoot(MRoot* root);
    virtual bool isInProject();
    // The node holding the event's children; the base has none and ignores the node.
    virtual bool setNode(MDataNode* /*node*/) { return true; }
    virtual MDataNode* getNode() const { return nullptr; }
    // An accessor over the own node's children with one reference for the caller;
    // none without a node.
    virtual MAccessor* newChildAccessor(Krelthorn::int32 mode);
    // The own node's domain; without a node the program's default domain.
    virtual TTimeDomain getTimeDomain() const;
    virtual void setTimeDomain(const TTimeDomain& domain);
    // Adds to the macro the commands that switch the own node (and, below it, the nodes
    // of its parts) to the domain, every time re-expressed so that nothing moves on the
    // time line; nothing changes at once. The context is that of the event's container
    // (or the event's own). True without a node or when the node is already in the
    // domain. False, with the commands added so far left in the macro, when a part's
    // node is shared with an event in another container, and without a context for a
    // node that holds events. `visited` (may be null) lists the nodes already converted.
    virtual bool convertTimeDomain(MContext* context, MMacroCommand* macro,
                                   const TTimeDomain& domain, CmContainer* visited);
    // The node the event lies in; the base is in none and ignores the node.
    virtual MDataNode* getContainerNode() const { return nullptr; }
    virtual void setContainerNode(MDataNode* /*node*/) {}
    // None: the base glues nothing.
    virtual MEvent* glue(CmObject* /*context*/, MEvent* /*next*/) { return nullptr; }
    // False, the position unchanged.
    virtual bool snapPosition(CmObject* /*context*/, double& /*position*/) { return false; }
    // The lowest and highest finite doubles; true.
    virtual bool getOffsetLimits(CmObject* context, double& minimum, double& maximum);
    // Global times (through the context, an MContext; the own times without one) within
    // which the start and the end may be moved: from 0 to just before the end, and from
    // just after the start to 8640000 seconds; true. `sizing` is set when the caller
    // resizes rather than moves the event; event kinds whose content bounds their size
    // answer tighter limits then.
    virtual bool getSizeLimits(CmObject* context, bool sizing, double& minStart, double& maxStart,
                               double& minEnd, double& maxEnd);
    // Moves the start later by the global amount, the length shorter and the offset
    // higher by the same, so that the content stays in place. Nothing without an
    // MContext.
    virtual void trimStart(CmObject* context, double amount);
    // Shortens the global length by the amount, not below 0. Nothing without an MContext.
    virtual void trimEnd(CmObject* context, double amount);
    virtual bool isTrack() const { return false; }
    virtual bool isPart() const { return false; }
    // True for events without extent, which range operations treat as a point.
    virtual bool isPointEvent() const { return false; }
    virtual bool refusesInterfaceEdits() const { return false; }
    virtual bool isMidiEvent() const { return false; }
    virtual bool acceptsFilterMode(Krelthorn::int32 /*mode*/) const { return true; }
    // The own node as object member "Node" when there is one.
    virtual bool writeNode(FAttributes& attributes);
    // Object member "Node" of class "MDataNode" to setNode (none when absent).
    virtual bool readNode(FAttributes& attributes);
    virtual std::uint32_t getStoredFlagsMask() const { return kStoredFlagsMask; }
    // What endMove needs to undo the side effects of moving the start; 0 in the base.
    virtual double beginMove(double /*newStart*/, bool /*keep*/) { return 0.0; }
    virtual void endMove(double /*saved*/) {}
    virtual CmObject* getAttachedObject() const { return nullptr; }
    virtual Krelthorn::int16 getTranspose() const { return 0; }
    virtual Krelthorn::int16 getRootKey() const { return -1; }
    virtual bool ignoresGlobalTranspose() const { return false; }
    virtual bool getOriginalTempo(double& /*tempo*/) const { return false; }
    // The cached controller ("Ctrl"), else one made by the component registry's
    // category "EventController" for the event's class and cached (not stored, not
    // copied); none when no class is registered. Borrowed.
    virtual CmObject* getController();
    // The editing strategy; the base answers the one shared default. Borrowed.
    virtual MEditMethods* getEditMethods() const;
    // Cuts the event at a global position (seconds) seen through the context of its
    // container: two clones, the left one ending and the right one beginning at the
    // position, with the event's priority and root. The event itself is unchanged; each
    // piece carries one reference for the caller. False (pieces none) unless the
    // position lies strictly inside the event.
    virtual bool split(MContext* context, double position, MEvent*& left, MEvent*& right);

    // --- non-virtual editing ---
    // The split of events that own a node: two new events with new nodes, the children
    // distributed between them (those reaching across the position cut with their own
    // split when `splitChildren` is set and the filter, when given, accepts them).
    // Without a node it is split. False, with both pieces released and none, when a
    // child refuses to be cut.
    bool splitContainer(MContext* context, double position, bool splitChildren,
                        MEventFilter* filter, MEvent*& left, MEvent*& right);
    // Inserts the event into the own node as one undoable step under the description,
    // submitted to this event's root; the command takes over the caller's reference.
    // False (the caller keeps its reference) without an own node.
    bool insertWithCommand(MEvent* event, const char* description);

    // --- non-virtual ---
    std::uint32_t getFlags() const noexcept { return flags; }
    // The root the own node belongs to; none without a node.
    MRoot* getRoot() const;
    bool isTemporary() const noexcept { return (flags & kTemporary) != 0; }
    bool isSelectedFlag() const noexcept { return (flags & kSelected) != 0; }
    bool isMutedFlag() const noexcept { return (flags & kMuted) != 0; }
    bool isPositionLocked() const noexcept { return (flags & kPositionLocked) != 0; }
    bool isSizeLocked() const noexcept { return (flags & kSizeLocked) != 0; }
    bool hasController() const;
    bool canDelete() const;
    void setDeleteAllowed(bool on);
    bool canResize() const;
    void setResizeAllowed(bool on);
    bool canMute() const;
    void setMuteAllowed(bool on);
    void setCopyAllowed(bool on);
    void saveMuteState();
    void restoreMuteState();

    // Adds the root when the filter (none: every event) accepts it, then every
    // accepted event below it: depth-first (each child, then its subtree) or by levels
    // (the accepted children of a node, then their subtrees in order). The result
    // array's own mode decides whether it takes references.
    static void collectEvents(MEvent* root, MEventFilter* filter, CmArray& result,
                              bool depthFirst);
    // The first event of that order the filter accepts; none when there is none.
    // Borrowed.
    static MEvent* findEvent(MEvent* root, MEventFilter* filter, bool depthFirst);

    // --- Krelthorn::IProjectObject2 ---
    bool isKind(const char* kind) override;
    Krelthorn::int32 getNodeChanges() override;
    Krelthorn::tresult setAttribute(const char* name, TaggedValue& value,
                                    bool persistent) override;
    Krelthorn::tresult getAttribute(const char* name, TaggedValue& value) override;
    Krelthorn::tresult hasAttribute(const char* name) override;
    Krelthorn::tresult removeAttribute(const char* name) override;
    Krelthorn::tresult setName(Krelthorn::FUnknown* context, const char* name,
                               Krelthorn::FUnknown* edit) override;
    bool isSelected() override { return isSelectedFlag(); }
    Krelthorn::tresult setSelected(Krelthorn::FUnknown* context, bool selected) override;
    bool isMuted() override { return isMutedFlag(); }
    Krelthorn::tresult setMuted(Krelthorn::FUnknown* context, bool muted,
                                Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getPriority() override { return 0; }
    Krelthorn::tresult setPriority(Krelthorn::FUnknown* context, Krelthorn::int32 priority,
                                   Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getVertical() override { return 0; }
    Krelthorn::tresult setVertical(Krelthorn::FUnknown* context, Krelthorn::int32 vertical,
                                   Krelthorn::FUnknown* edit) override;
    double getStart(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setStart(Krelthorn::FUnknown* context, double start,
                                Krelthorn::FUnknown* edit) override;
    double getLength(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setLength(Krelthorn::FUnknown* context, double length,
                                 Krelthorn::FUnknown* edit) override;
    double getEnd(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setEnd(Krelthorn::FUnknown* context, double end,
                              Krelthorn::FUnknown* edit) override;
    double getOffset(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setOffset(Krelthorn::FUnknown* context, double offset,
                                 Krelthorn::FUnknown* edit) override;
    Krelthorn::IProjectIterator* newChildIterator() override;
    Krelthorn::IProjectObject* getContainer() override;
    Krelthorn::tresult getColor(Krelthorn::int32& rgb) override;
    Krelthorn::tresult setColor(Krelthorn::FUnknown* context, Krelthorn::int32 rgb,
                                Krelthorn::FUnknown* edit) override;
    bool getProperty(Krelthorn::int32 kind) override;

    // Sets the three lock bits as `lockBits` holds them; every other flag stays.
    void setLockFlags(std::uint32_t lockBits) noexcept {
        flags = (flags & ~kLockMask) | (lockBits & kLockMask);
    }
    // The membership mark of a virtual group; the group sets it on events it does not own.
    void setGroupMember(bool on) noexcept { setFlagBits(kGroupMember, on); }

protected:
    // For subclasses whose constructors set inhibit bits, and for readers.
    void setFlagBits(std::uint32_t bits, bool on) noexcept {
        flags = on ? (flags | bits) : (flags & ~bits);
    }
    void setFlags(std::uint32_t newFlags) noexcept { flags = newFlags; }
    // The node exchange of the kinds that own a node: takes a reference to the new node
    // first (it may be held only through the old one), leaves the old node's referring
    // events and releases it, then joins the new node's referring events. `held` is the
    // kind's own node member; the same node changes nothing.
    void exchangeNode(MDataNode*& held, MDataNode* newNode);
    // When the event lies somewhere below its own node (a loop of references only a
    // broken file makes), takes it out of the node holding it and answers true.
    bool leaveOwnNode();
    // The attribute list in its stored form: a count, then each entry that is kept (not
    // persistent ones, plain pointers and, in an in-process copy, the not-copied ones
    // stay out). Reading replaces the list; entries that fail on their own are passed
    // over, a count the stream cannot hold fails.
    bool writeAttributeList(FBinaryArchive& archive);
    bool readAttributeList(FBinaryArchive& archive);

private:
    std::uint32_t flags = 0;
};
