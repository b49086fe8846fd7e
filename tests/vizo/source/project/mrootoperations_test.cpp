// The project root's track-wide operations and their companions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/icontroller.h"
#include "frame/source/gui/uintvalue.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootidentifiers.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackcommands.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mtransfer.h"
#include "tests/vizo/source/project/fakestudio.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// --- a strategy that records the range copies and pastes it is asked for ---

struct OpsCopyCall {
    MEvent* track;
    double start;
    double length;
    std::uint32_t flags;
    std::int32_t mode;
};

struct OpsPasteCall {
    MEvent* target;
    MTransferTrack* transfer;
    double start;  // seconds of the range handed over
    std::uint32_t flags;
    std::int32_t mode;
};

// A command that changes nothing; it makes a paste's step non-empty.
class OpsQuietCommand : public MCommand {
public:
    CmObject* clone() const override { return new OpsQuietCommand(*this); }
    void collectAffected(CmContainer* /*nodes*/, CmContainer* /*events*/) override {}
    void execute() override {}
    void undo() override {}
};

class OpsRecordingMethods : public MEditMethods {
public:
    MTransferTrack* copyRange(MContext* context, double start, double length, std::uint32_t flags,
                              std::int32_t mode, MTransferGroupMap* groupMap) override {
        copies.push_back({context->getEvent(), start, length, flags, mode});
        EXPECT_NE(groupMap, nullptr);
        const char* name = context->getEvent()->getName();
        if (name && std::string(name) == "silent") return nullptr;
        auto* transfer = new MTransferTrack(context, -5, false);
        return transfer;
    }
    bool pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source, const MRange* range,
                    std::uint32_t flags, std::int32_t mode, MTransferGroupMap* groupMap) override {
        EXPECT_NE(groupMap, nullptr);
        pastes.push_back({context->getEvent(), static_cast<MTransferTrack*>(source), range[1].start, flags, mode});
        preparer->addCommand(new OpsQuietCommand);
        return true;
    }

    std::vector<OpsCopyCall> copies;
    std::vector<OpsPasteCall> pastes;
};

OpsRecordingMethods& opsMethods() {
    static OpsRecordingMethods methods;
    return methods;
}

}  // namespace

// Two track kinds with the recording strategy; the class registry makes them by name.
class OpsAudioTrack : public MTestTrackEvent {
    MTRACK_DECLARE_CLASS(OpsAudioTrack, MTestTrackEvent)
public:
    OpsAudioTrack() = default;
    explicit OpsAudioTrack(const char* name, MTrack* record = nullptr) : MTestTrackEvent(name, record) {}
    MEditMethods* getEditMethods() const override { return &opsMethods(); }
};
CmClassRecord OpsAudioTrack::classRecord("OpsAudioTrack", &MTestTrackEvent::classRecord,
                                         []() -> CmObject* { return new OpsAudioTrack; },
                                         static_cast<std::uint16_t>(sizeof(OpsAudioTrack)),
                                         MTrackEvent::kClassVersion);

class OpsMidiTrack : public MTestTrackEvent {
    MTRACK_DECLARE_CLASS(OpsMidiTrack, MTestTrackEvent)
public:
    OpsMidiTrack() = default;
    explicit OpsMidiTrack(const char* name) : MTestTrackEvent(name) {}
    MEditMethods* getEditMethods() const override { return &opsMethods(); }
};
CmClassRecord OpsMidiTrack::classRecord("OpsMidiTrack", &MTestTrackEvent::classRecord,
                                        []() -> CmObject* { return new OpsMidiTrack; },
                                        static_cast<std::uint16_t>(sizeof(OpsMidiTrack)),
                                        MTrackEvent::kClassVersion);

namespace {

// An event of a track's list with a start and a length; a point event on request. The
// live count shows whether removed events are really gone.
class OpsEvent : public TaggedTestEvent<OpsEvent, TimedTestEvent> {
public:
    OpsEvent(double start, double length, bool point = false)
        : TaggedTestEvent(0, start, length), pointEvent(point) {}
    CmObject* clone() const override { return new OpsEvent(*this); }
    bool isPointEvent() const override { return pointEvent; }

private:
    bool pointEvent;
};

// A part with an array node of its own; counted like OpsEvent.
class OpsPart : public TaggedTestEvent<OpsPart, PartTestEvent> {
public:
    CmObject* clone() const override { return new OpsPart(*this); }
    bool isPart() const override { return true; }
};

class OpsAutomationTrack : public MTestTrackEvent {
public:
    explicit OpsAutomationTrack(const char* name) : MTestTrackEvent(name) {}
    bool isAutomationTrack() const override { return true; }
};

std::string opsName(MEvent* event) {
    const char* name = event ? event->getName() : nullptr;
    return name ? name : "?";
}

// A new, unactivated project whose own track list takes the tracks.
struct OpsProject {
    OpsProject() {
        opsMethods().copies.clear();
        opsMethods().pastes.clear();
        // These tests are about the track list: the tempo, signature and marker tracks,
        // which every walk also visits, would only add their own events to each
        // expectation.
        root->setTempoTrack(nullptr);
        root->setSignatureTrack(nullptr);
        root->setMarkerTrack(nullptr);
    }
    ~OpsProject() {
        root->getActionProcessor()->clear();
        root->getUpdater()->clear();
    }
    OpsProject(const OpsProject&) = delete;
    OpsProject& operator=(const OpsProject&) = delete;

    template <class Track>
    Track* add(Track* track) {
        EXPECT_TRUE(root->getNode()->addEvent(track));
        return track;
    }
    // The event goes into the track's list; the list takes the reference.
    template <class Event>
    Event* put(MEvent* track, Event* event) {
        EXPECT_TRUE(track->getNode()->addEvent(event));
        return event;
    }
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < root->getNode()->getEventCount(); ++i)
            names.push_back(opsName(root->getNode()->getEvent(i)));
        return names;
    }
    std::int32_t undoCount() const { return root->getActionProcessor()->getUndoStack().getCount(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
};

// Accepts one event; remembers every event it was asked about.
class OpsSeenFilter : public MEventFilter {
public:
    explicit OpsSeenFilter(const MEvent* stopAt = nullptr) : wanted(stopAt) {}
    bool accept(MEvent* event) override {
        seen.push_back(event);
        return event == wanted;
    }
    std::vector<MEvent*> seen;
    const MEvent* wanted;
};

// A command that names the node and event it touches and counts its runs.
class OpsTouchCommand : public MCommand {
public:
    OpsTouchCommand(MDataNode* touchedNode, MEvent* touchedEvent) : node(touchedNode), event(touchedEvent) {}
    CmObject* clone() const override { return new OpsTouchCommand(*this); }
    void collectAffected(CmContainer* nodes, CmContainer* events) override {
        if (nodes && node) nodes->add(node);
        if (events && event) events->add(event);
    }
    void execute() override { ++runs; }
    void undo() override { --runs; }

    MDataNode* node;
    MEvent* event;
    int runs = 0;
};

CmRef<GAction> opsActionWith(MCommand* command) {
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    if (command) command->fillAction(action.get(), "Edit", nullptr);
    return action;
}

}  // namespace

// --- unique names ---

TEST(RootOperations, UniqueTrackNameCountsTheTracksOfItsClass) {
    struct Case {
        const char* label;
        std::vector<const char*> sameClass;  // names of tracks of the new track's class
        const char* expected;
    };
    const Case cases[] = {
        {"three of its class", {"Bass", "Keys", "Drums"}, "Bass 04"},
        {"the first candidate is taken", {"Bass", "Bass 04", "Drums"}, "Bass 05"},
        {"two candidates are taken", {"Bass 05", "Bass 04", "Drums"}, "Bass 06"},
        {"alone in its class", {}, "Bass 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpsProject project;
        for (const char* name : c.sameClass) project.add(new OpsAudioTrack(name));
        // Tracks of another class count for nothing.
        project.add(new OpsMidiTrack("Bass 01"));
        project.add(new OpsMidiTrack("Bass 04"));
        CmRef<OpsAudioTrack> track(new OpsAudioTrack("Bass"));
        project.root->makeUniqueTrackName(track.get());
        EXPECT_EQ(opsName(track.get()), c.expected);
    }
}

TEST(RootOperations, ProjectWideTracksKeepTheirNamesAndTrackInsertionNamesThroughTheRoot) {
    OpsProject project;
    project.add(new OpsAudioTrack("Marker"));
    CmRef<OpsAudioTrack> wide(new OpsAudioTrack("Marker"));
    wide->setTrackFlagBits(MTrackEvent::kTrackProjectWide, true);
    project.root->makeUniqueTrackName(wide.get());
    EXPECT_EQ(opsName(wide.get()), "Marker");

    // The insert command's unique name is the root's.
    auto* inserted = new OpsAudioTrack("Marker");
    CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(inserted, project.root->getNode(), 99));
    command->setOption(MInsertTrackCommand::kUniqueName, true);
    command->executeWithoutUndo();
    EXPECT_EQ(opsName(inserted), "Marker 02");
}

// --- content extent ---

TEST(RootOperations, ContentBeyondTheLengthExtendsItByTenSeconds) {
    struct Case {
        const char* label;
        double start;
        double length;
        bool point;
        bool inFolder;
        double expectedLength;
        bool changed;
    };
    const Case cases[] = {
        {"ends at 200 s", 190.0, 10.0, false, false, 210.0, true},
        {"ends before the length", 90.0, 10.0, false, false, 150.0, false},
        {"ends exactly at the length", 140.0, 10.0, false, false, 150.0, false},
        {"point event counts by its start", 180.0, 50.0, true, false, 190.0, true},
        {"inside a folder's track", 195.0, 10.0, false, true, 215.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpsProject project;
        project.root->setLength(150.0);
        auto* track = project.add(new OpsAudioTrack("A"));
        project.put(track, new OpsEvent(10.0, 5.0));
        MTrackEvent* holder = track;
        if (c.inFolder) {
            auto* folder = project.add(new MTestFolderTrackEvent("F"));
            holder = new MTestTrackEvent("inner");
            EXPECT_TRUE(folder->addTrack(holder));
        }
        project.put(holder, new OpsEvent(c.start, c.length, c.point));
        EXPECT_EQ(project.root->extendToContent(), c.changed);
        EXPECT_DOUBLE_EQ(project.root->getLength(), c.expectedLength);
    }
}

TEST(RootOperations, AnEmptyProjectKeepsItsLength) {
    OpsProject project;
    project.root->setLength(150.0);
    project.add(new OpsAudioTrack("A"));
    EXPECT_FALSE(project.root->extendToContent());
    EXPECT_DOUBLE_EQ(project.root->getLength(), 150.0);
}

// --- event search ---

TEST(RootOperations, SearchStopsAtTheAcceptedEventAndOtherwiseSeesEverything) {
    OpsProject project;
    auto* folder = project.add(new MTestFolderTrackEvent("F"));
    auto* inner = new MTestTrackEvent("inner");
    EXPECT_TRUE(folder->addTrack(inner));
    auto* first = project.put(inner, new OpsEvent(0.0, 1.0));
    auto* track = project.add(new OpsAudioTrack("A"));
    auto* second = project.put(track, new OpsEvent(2.0, 1.0));

    for (bool withContexts : {false, true}) {
        OpsSeenFilter all;
        EXPECT_EQ(project.root->collectEvents(&all, withContexts, true), nullptr);
        EXPECT_EQ(all.seen, (std::vector<MEvent*>{folder, inner, first, track, second}));

        OpsSeenFilter stop(first);
        EXPECT_EQ(project.root->collectEvents(&stop, withContexts, true), first);
        EXPECT_EQ(stop.seen, (std::vector<MEvent*>{folder, inner, first})) << "nothing after it";
    }
}

// --- edit contexts ---

TEST(RootOperations, ContextsAreBuiltDownFromTheRootOrReused) {
    OpsProject project;
    auto* track = project.add(new OpsAudioTrack("A"));
    auto* part = project.put(track, new OpsPart);
    auto* leaf = project.put(track, new OpsEvent(1.0, 1.0));
    CmRef<OpsAudioTrack> global(new OpsAudioTrack("global"));
    global->setRoot(project.root.get());
    CmRef<OpsPart> loose(new OpsPart);

    // Without a live context the node's first referring event gets one built.
    CmRef<MEditContext> onPart(project.root->getNodeContext(part->getNode()));
    ASSERT_TRUE(onPart);
    EXPECT_EQ(onPart->getEvent(), part);
    ASSERT_TRUE(onPart->getSource());
    EXPECT_EQ(onPart->getSource()->getEvent(), track);
    ASSERT_TRUE(onPart->getSource()->getSource());
    EXPECT_EQ(onPart->getSource()->getSource()->getEvent(), project.root.get());
    EXPECT_EQ(onPart->getSource()->getSource()->getSource(), nullptr);

    // A live context of the event is handed out again, with a reference for the caller.
    CmRef<MEditContext> again(project.root->getContext(part));
    EXPECT_EQ(again.get(), onPart.get());
    CmRef<MEditContext> byNode(project.root->getNodeContext(part->getNode()));
    EXPECT_EQ(byNode.get(), onPart.get());
    EXPECT_EQ(onPart->getRefCount(), 3) << "each of the three callers holds a reference";

    CmRef<MEditContext> onGlobal(project.root->getContext(global.get()));
    ASSERT_TRUE(onGlobal);
    EXPECT_EQ(onGlobal->getEvent(), global.get());
    ASSERT_TRUE(onGlobal->getSource());
    EXPECT_EQ(onGlobal->getSource()->getEvent(), project.root.get());

    CmRef<MEditContext> onRoot(project.root->getContext(project.root.get()));
    ASSERT_TRUE(onRoot);
    EXPECT_EQ(onRoot->getEvent(), project.root.get());

    EXPECT_EQ(project.root->getContext(leaf), nullptr) << "no node of its own";
    EXPECT_EQ(project.root->getContext(loose.get()), nullptr) << "in no container";
    EXPECT_EQ(project.root->getContext(nullptr), nullptr);
}

// --- mixer numbering ---

namespace {

// A mixer channel that keeps an index of its own and shows its number in a value.
class OpsMixerChannel : public FakeMixerChannel, public IController {
public:
    explicit OpsMixerChannel(std::int32_t fixed) : fixedIndex(fixed) {}
    std::int32_t getMixerIndex() const override { return fixedIndex; }
    IController* getController() override { return this; }
    UValue* getValue(const char* name) override {
        return std::string(name) == "mixerIndex" ? shown.get() : nullptr;
    }
    std::int32_t fixedIndex;
    CmRef<UIntValue> shown{new UIntValue(0, 100000)};
};

}  // namespace

TEST(RootOperations, MixerNumberingSkipsTracksWithoutAChannelOfTheirOwn) {
    OpsProject project;
    auto* a = project.add(new OpsAudioTrack("a"));
    auto* hidden = project.add(new OpsAudioTrack("hidden"));
    hidden->setIntIdAttribute(MRoot::kTrackHiddenId, 1);
    auto* automation = project.add(new OpsAutomationTrack("automation"));
    auto* wide = project.add(new OpsAudioTrack("tempo"));
    wide->setTrackFlagBits(MTrackEvent::kTrackProjectWide, true);
    project.add(new OpsAudioTrack());  // no device record
    auto* shown = project.add(new OpsAudioTrack("shown"));
    shown->setIntIdAttribute(MRoot::kTrackHiddenId, 0);
    auto* b = project.add(new OpsAudioTrack("b"));
    for (MTrackEvent* track : std::vector<MTrackEvent*>{a, hidden, automation, wide, shown, b})
        track->getTrackRecord()->setMixerIndex(77);

    EXPECT_EQ(project.root->renumberMixerChannels(), 4);
    EXPECT_EQ(a->getTrackRecord()->getMixerIndex(), 1);
    EXPECT_EQ(shown->getTrackRecord()->getMixerIndex(), 2);
    EXPECT_EQ(b->getTrackRecord()->getMixerIndex(), 3);
    EXPECT_EQ(hidden->getTrackRecord()->getMixerIndex(), 77);
    EXPECT_EQ(automation->getTrackRecord()->getMixerIndex(), 77);
    EXPECT_EQ(wide->getTrackRecord()->getMixerIndex(), 77);
}

TEST(RootOperations, MixerGroupsNumberNineFirstWhenTheRootSettingsListSeveral) {
    struct Case {
        const char* label;
        std::int32_t settingsEntries;
        std::vector<std::int32_t> expected;  // a, F, t1, t2, b
    };
    const Case cases[] = {
        // a: 'TLID' 2; F: 9; t1 in F: none (takes 9); t2 in F: 12 (counts as 0); b: none.
        {"grouped", 2, {3, 1, 2, 4, 5}},
        {"one entry: track order", 1, {1, 2, 3, 4, 5}},
        {"no settings: track order", 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpsProject project;
        CmArray settings(0, 10);
        CmArray entries[2];
        for (std::int32_t i = 0; i < c.settingsEntries; ++i) settings.add(&entries[i]);
        if (c.settingsEntries > 0) project.root->setRootSettings(&settings);
        auto* a = project.add(new OpsAudioTrack("a"));
        a->setIntIdAttribute(MRoot::kTrackGroupId, 2);
        auto* folder = project.add(new MTestFolderTrackEvent("F"));
        folder->setIntIdAttribute(MRoot::kTrackGroupId, 9);
        auto* t1 = new MTestTrackEvent("t1");
        auto* t2 = new MTestTrackEvent("t2");
        t2->setIntIdAttribute(MRoot::kTrackGroupId, 12);
        EXPECT_TRUE(folder->addTrack(t1));
        EXPECT_TRUE(folder->addTrack(t2));
        auto* b = project.add(new OpsAudioTrack("b"));

        EXPECT_EQ(project.root->renumberMixerChannels(), 6);
        std::vector<std::int32_t> numbers;
        for (MTrackEvent* track : {static_cast<MTrackEvent*>(a), static_cast<MTrackEvent*>(folder),
                                   static_cast<MTrackEvent*>(t1), static_cast<MTrackEvent*>(t2),
                                   static_cast<MTrackEvent*>(b)})
            numbers.push_back(track->getTrackRecord()->getMixerIndex());
        EXPECT_EQ(numbers, c.expected);
        project.root->setRootSettings(nullptr);
    }
}

TEST(RootOperations, MixerValuesFollowTheChannelsOwnOrder) {
    OpsProject project;
    // The channels keep indexes of their own: 50 and 1; the plain record takes its number.
    CmRef<OpsMixerChannel> first(new OpsMixerChannel(50));
    CmRef<OpsMixerChannel> last(new OpsMixerChannel(1));
    CmRef<MTrack> firstRecord(new MTrack);
    CmRef<MTrack> lastRecord(new MTrack);
    firstRecord->setDevice(first.get());
    lastRecord->setDevice(last.get());
    project.add(new OpsAudioTrack("a", firstRecord.get()));
    auto* middle = project.add(new OpsAudioTrack("b"));
    project.add(new OpsAudioTrack("c", lastRecord.get()));

    EXPECT_EQ(project.root->renumberMixerChannels(), 4);
    EXPECT_EQ(middle->getTrackRecord()->getMixerIndex(), 2);
    EXPECT_EQ(last->shown->getInt(), 1) << "key 1 sorts first";
    EXPECT_EQ(first->shown->getInt(), 3) << "key 50 sorts last";
    firstRecord->clearDevice();
    lastRecord->clearDevice();
}

TEST(RootOperations, TrackSortersKeepEqualKeysInArrivalOrder) {
    std::vector<CmRef<MTrack>> records;
    CmTOrderedArray<MTrackSorter> sorted(0, 10);
    for (std::int32_t key : {3, 1, 3, 2}) {
        records.emplace_back(new MTrack);
        records.back()->setMixerIndex(key);
        sorted.add(MTrackSorter(records.back().get()));
    }
    std::vector<MTrack*> order;
    for (std::int32_t i = 0; i < sorted.getCount(); ++i) order.push_back(sorted.at(i)->getRecord());
    EXPECT_EQ(order, (std::vector<MTrack*>{records[1].get(), records[3].get(), records[0].get(),
                                           records[2].get()}));
}

// --- removal for good ---

TEST(RootOperations, RemovalIdentifierClaimsWhatTouchesTheListedObjects) {
    CmRef<MDataNode> listedNode(new MDataNode("listed"));
    CmRef<MDataNode> otherNode(new MDataNode("other"));
    CmRef<OpsEvent> listedEvent(new OpsEvent(0, 1));
    CmRef<OpsEvent> otherEvent(new OpsEvent(0, 1));
    PNodesRemoveIdentifier identifier;
    identifier.addNode(listedNode.get());
    identifier.addEvent(listedEvent.get());

    struct Case {
        const char* label;
        std::vector<std::pair<MDataNode*, MEvent*>> touches;  // one command each
        bool macro;
        bool claimed;
        std::int32_t left;   // sub-commands left in the macro
        std::int32_t taken;  // sub-commands the identifier holds afterwards (in total)
    };
    const Case cases[] = {
        {"a command on a listed node", {{listedNode.get(), nullptr}}, false, true, 0, 0},
        {"a command on a listed event", {{nullptr, listedEvent.get()}}, false, true, 0, 0},
        {"a command on neither", {{otherNode.get(), otherEvent.get()}}, false, false, 0, 0},
        {"a macro of one", {{listedNode.get(), nullptr}}, true, true, 1, 0},
        {"a macro keeps the rest", {{listedNode.get(), nullptr}, {otherNode.get(), nullptr}}, true, false, 1, 1},
        {"a macro left empty", {{nullptr, listedEvent.get()}, {listedNode.get(), otherEvent.get()}}, true, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command;
        MMacroCommand* macro = nullptr;
        if (c.macro) {
            macro = new MMacroCommand;
            command = CmRef<MCommand>(macro);
            for (const auto& touch : c.touches) macro->addCommand(new OpsTouchCommand(touch.first, touch.second));
        } else {
            command = CmRef<MCommand>(new OpsTouchCommand(c.touches[0].first, c.touches[0].second));
        }
        CmRef<GAction> action = opsActionWith(command.get());
        EXPECT_EQ(identifier.matches(action.get()), c.claimed);
        if (macro) {
            EXPECT_EQ(macro->getCount(), c.left);
        }
        EXPECT_EQ(identifier.getTakenCommands().getCount(), c.taken);
    }
    CmRef<GAction> empty = opsActionWith(nullptr);
    EXPECT_FALSE(identifier.matches(empty.get()));
}

TEST(RootOperations, RemovedEventsLeaveTheHistoryAndUndoNeverReachesThem) {
    OpsProject project;
    auto* track = project.add(new OpsAudioTrack("A"));
    auto* other = project.add(new OpsAudioTrack("B"));
    auto* part = project.put(track, new OpsPart);
    auto* inner = new OpsPart;
    EXPECT_TRUE(part->getNode()->addEvent(inner));
    const int partsBefore = OpsPart::live();
    const int eventsBefore = OpsEvent::live();

    // 1: an event into the inner part (touches only what lies below the removed part).
    auto* deep = new OpsEvent(0.0, 1.0);
    CmRef<MInsertCommand> intoInner(new MInsertCommand(deep, inner->getNode()));
    intoInner->submit("Insert", project.root.get());
    // 2: an event into the other track.
    auto* kept = new OpsEvent(5.0, 1.0);
    CmRef<MInsertCommand> intoOther(new MInsertCommand(kept, other->getNode()));
    intoOther->submit("Insert", project.root.get());
    // 3: one step with an event into the part and one into the other track.
    auto* shallow = new OpsEvent(1.0, 1.0);
    auto* alsoKept = new OpsEvent(7.0, 1.0);
    CmRef<MMacroCommand> both(new MMacroCommand);
    both->addCommand(new MInsertCommand(shallow, part->getNode()));
    both->addCommand(new MInsertCommand(alsoKept, other->getNode()));
    both->submit("Insert", project.root.get());
    intoInner.reset();
    intoOther.reset();
    both.reset();
    ASSERT_EQ(project.undoCount(), 3);
    ASSERT_EQ(other->getNode()->getEventCount(), 2);

    CmArray removed(0, 10);
    removed.add(part);
    project.root->removeNodes(removed);
    removed.removeAll();

    EXPECT_EQ(track->getNode()->getEventCount(), 0);
    EXPECT_EQ(OpsPart::live(), partsBefore - 2) << "the part and the part inside it are gone";
    EXPECT_EQ(OpsEvent::live(), eventsBefore + 2) << "only the other track's events are left";
    EXPECT_EQ(project.undoCount(), 2) << "the step inside the removed part is dropped";
    EXPECT_EQ(project.root->getRootFlags() & MRoot::kRootRemovingNodes, 0u);

    // Undo and redo everything that is left: only the other track changes.
    GActionProcessor* history = project.root->getActionProcessor();
    history->undo();
    EXPECT_EQ(other->getNode()->getEventCount(), 1);
    history->undo();
    EXPECT_EQ(other->getNode()->getEventCount(), 0);
    history->undo();
    history->redo();
    history->redo();
    EXPECT_EQ(other->getNode()->getEventCount(), 2);
    EXPECT_EQ(track->getNode()->getEventCount(), 0);
}

// --- range copy ---

TEST(RootOperations, RangeCopyMakesOneTransferTrackPerTrack) {
    OpsProject project;
    EXPECT_EQ(project.root->copyRange(0.0, 4.0, 0, 0), nullptr) << "no track, no matrix";

    auto* drums = project.add(new OpsAudioTrack("Drums"));
    auto* silent = project.add(new OpsMidiTrack("silent"));
    auto* plain = project.add(new MTestTrackEvent("plain"));  // the default strategy copies nothing
    CmRef<MTransferMatrix> matrix(project.root->copyRange(2.0, 6.0, 0x8, 3));
    ASSERT_TRUE(matrix);
    EXPECT_NE(matrix->getFlags() & MTransferMatrix::kRangeCopy, 0u);
    EXPECT_DOUBLE_EQ(matrix->secondsRange().start, 2.0);
    EXPECT_DOUBLE_EQ(matrix->secondsRange().end, 6.0);

    ASSERT_EQ(opsMethods().copies.size(), 2u);
    EXPECT_EQ(opsMethods().copies[0].track, drums);
    EXPECT_EQ(opsMethods().copies[1].track, silent);
    for (const OpsCopyCall& call : opsMethods().copies) {
        EXPECT_DOUBLE_EQ(call.start, 2.0);
        EXPECT_DOUBLE_EQ(call.length, 4.0);
        EXPECT_EQ(call.flags, 0x8u);
        EXPECT_EQ(call.mode, 3);
    }

    struct Expected {
        const char* className;
        const char* name;
    };
    const Expected expected[] = {{"OpsAudioTrack", "Drums"}, {"OpsMidiTrack", "silent"},
                                 {"MTestTrackEvent", "plain"}};
    std::int32_t index = 0;
    for (CmILink* link = matrix->getTracks().getHead(); link; link = link->getNextLink(), ++index) {
        ASSERT_LT(index, 3);
        auto* transfer = static_cast<MTransferTrack*>(link);
        EXPECT_EQ(transfer->getIndex(), index) << "the source position, whoever made it";
        EXPECT_EQ(transfer->getTrackClass(), expected[index].className);
        EXPECT_EQ(transfer->getName(), expected[index].name);
        EXPECT_EQ(transfer->getTrackTemplate(), nullptr);
    }
    EXPECT_EQ(index, 3);
    (void)plain;
}

// --- range paste ---

TEST(RootOperations, PasteIntoTheUnchangedProjectGoesTrackByTrackThenByClassAndName) {
    OpsProject project;
    auto* drums = project.add(new OpsAudioTrack("Drums"));
    auto* bass = project.add(new OpsMidiTrack("Bass"));
    auto* vox = project.add(new OpsAudioTrack("Vox"));
    CmRef<MTransferMatrix> matrix(project.root->copyRange(0.0, 4.0, 0, 0));
    ASSERT_TRUE(matrix);
    std::vector<MTransferTrack*> transfers;
    for (CmILink* link = matrix->getTracks().getHead(); link; link = link->getNextLink())
        transfers.push_back(static_cast<MTransferTrack*>(link));
    ASSERT_EQ(transfers.size(), 3u);

    EXPECT_TRUE(project.root->pasteRange(nullptr, matrix.get(), 10.0, 0, 7));
    ASSERT_EQ(opsMethods().pastes.size(), 3u);
    const std::vector<std::pair<MEvent*, MTransferTrack*>> inOrder = {
        {drums, transfers[0]}, {bass, transfers[1]}, {vox, transfers[2]}};
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        EXPECT_EQ(opsMethods().pastes[i].target, inOrder[i].first);
        EXPECT_EQ(opsMethods().pastes[i].transfer, inOrder[i].second);
        EXPECT_DOUBLE_EQ(opsMethods().pastes[i].start, 10.0);
        EXPECT_EQ(opsMethods().pastes[i].mode, 7);
    }
    EXPECT_EQ(project.undoCount(), 1) << "one step for the whole paste";

    // A track of the MIDI class in front: classes and names decide now, audio first (the
    // class that appears first in the matrix), and "Bass" finds its namesake.
    {
        CmRef<MAccessor> writer(project.root->getNode()->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(writer && writer->isA("MTrackListAccessor"));
        EXPECT_TRUE(static_cast<MTrackListAccessor*>(writer.get())->insertBefore(drums, new OpsMidiTrack("Keys")));
    }
    opsMethods().pastes.clear();
    EXPECT_TRUE(project.root->pasteRange(nullptr, matrix.get(), 20.0, 0, 0));
    ASSERT_EQ(opsMethods().pastes.size(), 3u);
    const std::vector<std::pair<MEvent*, MTransferTrack*>> byClass = {
        {drums, transfers[0]}, {vox, transfers[2]}, {bass, transfers[1]}};
    for (std::size_t i = 0; i < byClass.size(); ++i) {
        EXPECT_EQ(opsMethods().pastes[i].target, byClass[i].first);
        EXPECT_EQ(opsMethods().pastes[i].transfer, byClass[i].second);
    }
    EXPECT_EQ(project.trackNames(), (std::vector<std::string>{"Keys", "Drums", "Bass", "Vox"}))
        << "no track made";
}

TEST(RootOperations, SelectedTargetsOnlyMakesNoTrack) {
    struct Case {
        const char* label;
        bool emptyTarget;  // the target project has no track: the third way
        std::uint32_t flags;
        std::vector<std::string> tracksAfter;
        std::uint32_t newTrackFlags;
    };
    const Case cases[] = {
        {"by class: a track is made", false, 0, {"Drums", "Bass"}, 0},
        {"by class, selected only", false, MRoot::kPasteSelectedTargetsOnly, {"Drums"}, 0},
        {"in order: a track is made", true, 0, {"Bass"}, MRoot::kPasteIntoNewTrack},
        {"in order, selected only", true, MRoot::kPasteSelectedTargetsOnly, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpsProject source;
        source.add(new OpsMidiTrack("Bass"));
        CmRef<MTransferMatrix> matrix(source.root->copyRange(0.0, 4.0, 0, 0));
        ASSERT_TRUE(matrix);

        OpsProject target;
        auto* drums = c.emptyTarget ? nullptr : target.add(new OpsAudioTrack("Drums"));
        if (drums) drums->setSelected(true);
        EXPECT_TRUE(target.root->pasteRange(nullptr, matrix.get(), 0.0, c.flags, 0));
        EXPECT_EQ(target.trackNames(), c.tracksAfter);
        if (c.tracksAfter.size() == (c.emptyTarget ? 1u : 2u)) {
            MEvent* made = target.root->getNode()->getEvent(static_cast<std::int32_t>(c.tracksAfter.size()) - 1);
            EXPECT_TRUE(made->isA("OpsMidiTrack"));
            ASSERT_EQ(opsMethods().pastes.size(), 1u);
            EXPECT_EQ(opsMethods().pastes[0].target, made);
            EXPECT_EQ(opsMethods().pastes[0].flags, c.newTrackFlags);
            EXPECT_EQ(target.undoCount(), 1);
            // The new track goes with the paste's undo step.
            target.root->getActionProcessor()->undo();
            EXPECT_EQ(target.root->getNode()->getEventCount(), c.emptyTarget ? 0 : 1);
        } else {
            EXPECT_TRUE(opsMethods().pastes.empty());
            EXPECT_EQ(target.undoCount(), 0);
        }
    }
}

TEST(RootOperations, SelectedTargetsOnlySkipsUnselectedTracksTrackByTrack) {
    OpsProject project;
    auto* drums = project.add(new OpsAudioTrack("Drums"));
    auto* bass = project.add(new OpsMidiTrack("Bass"));
    CmRef<MTransferMatrix> matrix(project.root->copyRange(0.0, 4.0, 0, 0));
    ASSERT_TRUE(matrix);
    bass->setSelected(true);
    EXPECT_TRUE(project.root->pasteRange(nullptr, matrix.get(), 0.0, MRoot::kPasteSelectedTargetsOnly, 0));
    ASSERT_EQ(opsMethods().pastes.size(), 1u);
    EXPECT_EQ(opsMethods().pastes[0].target, bass);
    (void)drums;
}

TEST(RootOperations, PasteIntoAGivenEditLeavesTheSubmissionToTheCaller) {
    OpsProject project;
    project.add(new OpsAudioTrack("Drums"));
    CmRef<MTransferMatrix> matrix(project.root->copyRange(0.0, 4.0, 0, 0));
    ASSERT_TRUE(matrix);
    CmRef<MMacroCommand> edit(new MMacroCommand);
    EXPECT_TRUE(project.root->pasteRange(edit.get(), matrix.get(), 0.0, 0, 0));
    EXPECT_EQ(edit->getCount(), 1);
    EXPECT_EQ(project.undoCount(), 0);
    EXPECT_TRUE(project.root->pasteRange(nullptr, nullptr, 0.0, 0, 0)) << "nothing to paste";
}

TEST(RootOperations, RangeCopyOfAPlainTrackHoldsTheEventsRelativeToTheRange) {
    OpsProject project;
    auto* track = project.add(new MTestTrackEvent("plain"));
    project.put(track, new OpsEvent(0.0, 1.0));
    project.put(track, new OpsEvent(3.0, 1.0));
    project.put(track, new OpsEvent(9.0, 1.0));
    CmRef<MTransferMatrix> matrix(project.root->copyRange(2.0, 6.0, 0, 0));
    ASSERT_TRUE(matrix);
    auto* transfer = static_cast<MTransferTrack*>(matrix->getTracks().getHead());
    ASSERT_TRUE(transfer);
    std::vector<double> starts;
    for (CmIDLink* link = transfer->getEvents().getHead(); link; link = link->getNextLink())
        starts.push_back(static_cast<MEvent*>(link)->getStart());
    EXPECT_EQ(starts, (std::vector<double>{1.0}));
    EXPECT_EQ(transfer->getName(), "plain");
}

TEST(RootOperations, RangeCopyListsTheTempoAndSignatureTracksFirst) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* track = new MTestTrackEvent("plain");
    ASSERT_TRUE(root->getNode()->addEvent(track));
    CmRef<MTransferMatrix> matrix(root->copyRange(0.0, 4.0, 0, 0));
    ASSERT_TRUE(matrix);
    std::vector<std::string> names;
    for (CmILink* link = matrix->getTracks().getHead(); link; link = link->getNextLink())
        names.push_back(static_cast<MTransferTrack*>(link)->getTrackClass());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], root->getTempoTrack()->getClassName());
    EXPECT_EQ(names[1], root->getSignatureTrack()->getClassName());
    EXPECT_EQ(names[2], "MMarkerTrackEvent");
    EXPECT_EQ(names[3], "MTestTrackEvent");
    EXPECT_EQ(static_cast<MTransferTrack*>(matrix->getTracks().getHead())->getEvents().isEmpty(),
              false) << "the first tempo event lies in the range";
}
