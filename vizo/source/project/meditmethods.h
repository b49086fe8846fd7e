#pragma once
// MEditMethods: the editing strategy of a kind of track or event. It decides which
// events a container accepts, in which domain an event's times count, how events are
// placed, copied and made, and answers the editing preferences. A strategy never changes
// the project itself. Strategies are stateless; the base serves as the one shared
// default strategy of every event without one of its own (getDefault).
//
// The program-wide editing preferences are reached through pointers that the editors'
// preference registration binds; each reads false while unbound.
//
// Threading: the UI thread.

#include <cstdint>

#include "vizo/source/transport/ttime.h"

class BarsOperation;
class CmContainer;
class CmObject;
class GAction;
class MAccessor;
class MCommand;
class MCommandPreparer;
class MContext;
class MDataNode;
class MEvent;
class MMacroCommand;
class MRange;
class MRoot;
class MTransferGroupMap;
class MTransferTrack;

class MEditMethods {
public:
    MEditMethods() noexcept = default;
    MEditMethods(const MEditMethods&) = delete;
    MEditMethods& operator=(const MEditMethods&) = delete;
    virtual ~MEditMethods() = default;

    // The shared default strategy; lives for the program's lifetime.
    static MEditMethods* getDefault();

    // Insertion tests: both must pass before an event is inserted. The base accepts no
    // event of its own (false) and prepares every event without change (true).
    virtual bool acceptsEvent(MEvent* event, MContext* context);
    virtual bool prepareEvent(MContext* context, MEvent* event);
    // The domain of the event's own node, else the context's domain (seconds without
    // a context).
    virtual TTimeDomain timeDomainFor(const MContext* context, const MEvent* event) const;
    // Moves the event's start to the global position through the context and returns
    // it; none without an event or a context.
    virtual MEvent* placeEvent(MContext* context, MEvent* event, double position);
    // Appends to the target a copy of each event of the source, in order: mode 0 full
    // copies, 1 shared copies, 2 shared copies of events whose node is already shared,
    // full copies of the others. When a copy fails the target owns and releases the
    // copies made so far, is emptied, and the answer is false.
    virtual bool copyEvents(MRoot* root, const CmContainer& source, CmContainer& target,
                            std::int32_t mode);
    // None: the base makes no event of its own.
    virtual MEvent* createEvent(MContext* context, std::uint8_t kind);
    // An action offered to the strategy first (`checkOnly`: only whether it would be
    // handled). 0: not handled; the base handles none.
    virtual std::int32_t handleAction(CmObject* target, GAction* action, bool checkOnly);
    // The preparer's removal (not forced).
    virtual bool removeEvent(MCommandPreparer* preparer, MContext* context, MEvent* event);
    // An MMuteCommand for the event; false (nothing added) for an event with the edits
    // lock or without a preparer.
    virtual bool muteEvent(MCommandPreparer* preparer, MContext* context, MEvent* event, bool on);
    // False: only the audio strategies replace an event's content.
    virtual bool replaceContent(MEvent* track, MEvent* event, CmObject* content);
    // False: the base does not size with time stretching.
    virtual bool sizeStretching(MEvent* event, MContext* context, MMacroCommand* macro,
                                double position, bool atStart);
    // Moves (or, with kTimeSize, sizes) the event's start, or with kTimeEnd its end, to the
    // global position through the preparer; true when a command was added, false when the
    // event already lies there. kTimeStretch hands the whole request to sizeStretching.
    static constexpr std::uint32_t kTimeEnd = 0x1;
    static constexpr std::uint32_t kTimeSize = 0x2;
    static constexpr std::uint32_t kTimeStretch = 0x4;
    static constexpr std::uint32_t kTimeSnap = 0x8;
    virtual bool setEventTime(std::uint32_t flags, MEvent* event, MContext* context,
                              MCommandPreparer* preparer, double position);
    // False for an event with the edits lock (0x4000) and for point events.
    virtual bool canSplit(const MEvent* event) const;
    // The bound "Delete Overlaps" preference; false while unbound.
    virtual bool deletesOverlaps() const;
    // The length an event occupies (also in shuffle mode): its length in the context's
    // domain.
    virtual double getEventLength(const MContext* context, const MEvent* event) const;
    // False: only the folder strategy answers for events shown through its folder.
    virtual bool isSelectedThroughTrack(MEvent* track, MEvent* event, MContext* context);

    // --- range and time edits of one track's events ---
    // Each adds its commands to the preparer. The accessor, when given, is the sequence of
    // events to work on (taken over and released at the end); without one the context's
    // node is walked. Each answers true when it changed something, and in a test run
    // (nothing added) true as soon as it finds an event that would change; false outside
    // a test run means the edit is refused.
    // `range` is a pair: [0] the inserted range in ticks, [1] the same in global seconds.
    // The bars operation is passed on for the tempo and signature strategies.
    virtual bool insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                            bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                            BarsOperation* barsOperation);
    virtual bool deleteTime(MCommandPreparer* preparer, MContext* context, double start,
                            double length, bool testOnly, bool keepLocalDistance,
                            MAccessor* accessor, BarsOperation* barsOperation);
    virtual bool deleteRange(MCommandPreparer* preparer, MContext* context, double start,
                             double length, bool testOnly, MAccessor* accessor,
                             bool keepPositionLocked);
    virtual bool splitRange(MCommandPreparer* preparer, MContext* context, double start,
                            double length, bool testOnly, bool selectedOnly, MAccessor* accessor);
    // False: edits of a kind's own range data (none in the base). `operation` names the
    // range edit being done.
    virtual bool auxRangeEdit(MCommandPreparer* preparer, MContext* context, double start,
                              double length, std::int32_t operation, bool testOnly);
    // False: only the automation strategy edits the curves of a range.
    virtual bool automationRangeEdit(MCommandPreparer* preparer, MContext* context, double start,
                                     double length, std::int32_t operation, bool testOnly,
                                     MAccessor* accessor);
    // Sizes the events that reach over a border of [start, start + length] (global) to the
    // range; size-locked events stay. False for an empty range and in a test run that
    // finds nothing to crop; a test run answers true at the first event to crop. The
    // accessor is taken over as in the range edits above.
    virtual bool cropToRange(MCommandPreparer* preparer, MContext* context, double start,
                             double length, bool testOnly, MAccessor* accessor);
    // Sizes the event's start (atStart) or end to the global position; false when the
    // position does not lie inside the event.
    virtual bool cropEvent(MCommandPreparer* preparer, bool atStart, MEvent* event,
                           MContext* context, double position, bool testOnly);
    // Glues the events (in order) one after the other with the first event's glue and
    // replaces those that went into the result by it in one MReplaceCommand. False
    // without a context, with fewer than two events, on a locked track or when not even
    // the first glue succeeds.
    virtual bool glue(MCommandPreparer* preparer, const CmContainer& events, MContext* context);
    // None: the base transposes nothing (`refused` stays as it is).
    virtual MCommand* makeTransposeCommand(MEvent* event, MDataNode* node, std::int16_t value,
                                           bool& refused);
    // False: the base has no root key to set.
    virtual bool setRootKey(MCommandPreparer* preparer, MContext* context, MEvent* event,
                            std::int16_t key);
    // Nothing in the base.
    virtual void contentAssigned(MEvent* track, CmObject* content, MContext* context);

    // --- range transfer ---
    // Flags of copyRange.
    static constexpr std::uint32_t kCopyUnlocked = 0x1;     // take events not position locked
    static constexpr std::uint32_t kCopyWhollyInside = 0x2; // only events wholly inside, untrimmed
    static constexpr std::uint32_t kCopySplitBorders = 0x4; // split at the borders instead of trimming
    static constexpr std::uint32_t kCopyNoTemplate = 0x8;   // the transfer keeps no track template
    // The events of the context's node over the global range [start, start + length] as
    // a new transfer track (one reference for the caller), cut to the range and with
    // their starts relative to it; events of a virtual group land in the group of the
    // map that stands for theirs. None when nothing is copied or a copy fails. With the
    // context on a track, the automation tracks that hold events add their own transfers.
    virtual MTransferTrack* copyRange(MContext* context, double start, double length,
                                      std::uint32_t flags, std::int32_t mode,
                                      MTransferGroupMap* groupMap);
    // Flags of pasteRange.
    static constexpr std::uint32_t kPasteInsertTime = 0x1;      // insert the range's time first
    static constexpr std::uint32_t kPasteInsertOption = 0x4;    // keep priorities (no numbering)
    static constexpr std::uint32_t kPasteSelect = 0x10;         // select the pasted events
    static constexpr std::uint32_t kPasteKeepOverlaps = 0x80;   // no overlap removal
    static constexpr std::uint32_t kPasteNoAutomation = 0x100;
    static constexpr std::uint32_t kPasteOnlyAutomation = 0x800;
    // Pastes a single event or a transfer track (source) at the range's start; `range` is
    // the pair [0] ticks, [1] global seconds. A single event is inserted itself (the
    // caller keeps its reference); a transfer is read, never consumed: copies of the
    // events the strategy accepts are inserted, cut at the range end. Copies of grouped
    // events join one group of the target root per copied group, made through the map on
    // first need. A transfer of another domain type is converted through the map's source
    // context. False on a locked track, when a copy fails or when that conversion cannot
    // be made; commands added by then stay in the preparer.
    virtual bool pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                            const MRange* range, std::uint32_t flags, std::int32_t mode,
                            MTransferGroupMap* groupMap);
    // Gives the event a private clone of its node through an MSetNodeCommand; false
    // without a node.
    virtual bool makeNodeUnique(MCommandPreparer* preparer, MContext* context, MEvent* event);
    // An editable event with a node of its own and without the edits lock.
    virtual bool canMakeNodeUnique(MEvent* event);

    // --- helpers for the kinds' strategies ---
    // A part whose node is shared by several events and counts in a domain of another
    // type than the node of the context's track.
    static bool isForeignSharedPart(MEvent* event, MContext* context);
    // Whether a track on the way up from the context's track shows the event selected
    // through itself (isSelectedThroughTrack).
    static bool isSelectedViaFolder(MEvent* event, MContext* context);

    // --- program-wide preferences (bound once at start-up; null unbinds) ---
    static void bindDeleteOverlaps(const bool* flag) noexcept;
    static void bindPartNameToTrack(const bool* flag) noexcept;
    static void bindAutomationFollowsEvents(bool* flag) noexcept;
    static bool isPartNameToTrack() noexcept;
    static bool isAutomationFollowingEvents() noexcept;
    // Nothing while unbound.
    static void setAutomationFollowingEvents(bool on) noexcept;
};
