#include "vizo/source/project/mtransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mvirtualgroup.h"
#include "tests/support/containerprobe.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// A copied event: plain times, a sync point, and an optional node of its own (from
// TimedTestEvent).
class XferEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(XferEvent, TimedTestEvent)
public:
    XferEvent() = default;
    explicit XferEvent(double startTime, double lengthTime = 1.0, double sync = 0.0)
        : TimedTestEvent(startTime, lengthTime), syncPoint(sync) {}
    XferEvent(const XferEvent& other) : TimedTestEvent(other), syncPoint(other.syncPoint) {}

    double getSyncPoint() const override { return syncPoint; }
    void setSyncPoint(double value) override { syncPoint = value; }

    double syncPoint = 0.0;
};

CM_DEFINE_CLASS(XferEvent, TimedTestEvent);

// A track kind whose content-free copy (mode 1) is a track of its own kind, as a real
// kind's template copy is.
class XferTemplateTrack : public MTestTrackEvent {
    MTRACK_DECLARE_CLASS(XferTemplateTrack, MTestTrackEvent)
public:
    XferTemplateTrack() = default;
    explicit XferTemplateTrack(const char* trackName) : MTestTrackEvent(trackName) {}
    MEvent* copy(Krelthorn::int32 mode) override {
        if (mode == 1) return new XferTemplateTrack(getName());
        return MTestTrackEvent::copy(mode);
    }
};

CmClassRecord XferTemplateTrack::classRecord(
    "XferTemplateTrack", &MTestTrackEvent::classRecord,
    []() -> CmObject* { return new XferTemplateTrack; },
    static_cast<std::uint16_t>(sizeof(XferTemplateTrack)), MTrackEvent::kClassVersion);

TTimeDomain xferSeconds() { return TTimeDomain(); }
TTimeDomain xferFrames() { return TTimeDomain(TTimeDomain::kFps25); }

// A transfer track in the domain with events starting at the given places.
CmRef<MTransferTrack> xferTrackWith(const TTimeDomain& domain, const std::vector<double>& starts,
                                    const char* name = "T", std::int32_t index = 0) {
    CmRef<MTransferTrack> track(new MTransferTrack);
    track->setDomain(domain);
    track->setName(name);
    track->setIndex(index);
    for (double start : starts) EXPECT_TRUE(track->addEvent(new XferEvent(start)));
    return track;
}

std::vector<double> xferStarts(const MTransferTrack& track) {
    std::vector<double> starts;
    for (CmIDLink* link = track.getEvents().getHead(); link; link = link->getNextLink())
        starts.push_back(static_cast<MEvent*>(link)->getStart());
    return starts;
}

std::vector<std::string> xferNames(const CmILinkedList& list) {
    std::vector<std::string> names;
    for (CmILink* link = list.getHead(); link; link = link->getNextLink())
        names.push_back(static_cast<MTransferTrack*>(link)->getName());
    return names;
}

// A root whose track list counts musically over the two-tempo track (120 bpm up to 4 s,
// then 60), and a context on it.
struct XferMusicalRoot {
    XferMusicalRoot() : root(new MRoot(nullptr)) {
        root->getNode()->setDomain(musical());
        context = CmRef<MContext>(new MContext(root.get()));
    }
    TTimeDomain musical() const { return TTimeDomain(tempo.get(), nullptr); }

    CmRef<CtxTempoTrack> tempo{new CtxTempoTrack};
    CmRef<MRoot> root;
    CmRef<MContext> context;
};

}  // namespace

// --- construction ---

TEST(TransferTrack, ConstructionTakesTheSourceFromTheContext) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* plainTrack = new MTestTrackEvent("Bass");
    auto* templateTrack = new XferTemplateTrack("Keys");
    ASSERT_TRUE(root->getNode()->addEvent(plainTrack));
    ASSERT_TRUE(root->getNode()->addEvent(templateTrack));
    templateTrack->getNode()->setDomain(xferFrames());
    CmRef<MPartEvent> part(new MPartEvent);
    part->setNode(CmRef<MPartNode>(new MPartNode("Verse")).get());
    ASSERT_TRUE(templateTrack->getNode()->addEvent(CmRef<MPartEvent>(part).detach()));

    struct Case {
        const char* label;
        MDataNode* node;  // the context is made for it
        bool keepTemplate;
        MEvent* source;
        const char* trackClass;
        const char* name;
        bool hasTemplate;
        std::int32_t domainType;
    };
    const Case cases[] = {
        {"kind with template, kept", templateTrack->getNode(), true, templateTrack, "XferTemplateTrack",
         "Keys", true, TTimeDomain::kFps25},
        {"kind with template, not asked", templateTrack->getNode(), false, templateTrack,
         "XferTemplateTrack", "Keys", false, TTimeDomain::kFps25},
        {"kind whose copy gives none", plainTrack->getNode(), true, plainTrack, "MTestTrackEvent", "Bass",
         false, TTimeDomain::kSeconds},
        {"part: no track event", part->getNode(), true, part.get(), "XferTemplateTrack", "Verse", false,
         TTimeDomain::kSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MContext> context(MContext::createForNode(c.node));
        ASSERT_TRUE(context);
        ASSERT_EQ(context->getEvent(), c.source);
        CmRef<MTransferTrack> transfer(new MTransferTrack(context.get(), 7, c.keepTemplate));
        EXPECT_EQ(transfer->getTrackClass(), c.trackClass);
        EXPECT_EQ(transfer->getName(), c.name);
        EXPECT_EQ(transfer->getSourceEvent(), c.source);
        EXPECT_EQ(transfer->getIndex(), 7);
        EXPECT_EQ(transfer->getRow(), 0);
        EXPECT_TRUE(transfer->getDomain().isSameAs(context->getDomain()));
        EXPECT_EQ(transfer->getDomain().getType(), c.domainType);
        EXPECT_EQ(transfer->getTrackTemplate() != nullptr, c.hasTemplate);
        if (c.hasTemplate) {
            EXPECT_TRUE(transfer->getTrackTemplate()->isA("XferTemplateTrack"));
            EXPECT_NE(static_cast<MEvent*>(transfer->getTrackTemplate()), c.source);
            EXPECT_EQ(transfer->getTrackTemplate()->getRefCount(), 1);
        }
        EXPECT_TRUE(transfer->getEvents().isEmpty());
        EXPECT_TRUE(transfer->getAutomation().isEmpty());
    }
}

TEST(TransferTrack, NonTrackEventGivesNoTemplateAndUnfitCopiesAreReleased) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MContext> rootContext(new MContext(root.get()));
    struct Case {
        const char* label;
        CtxEvent::Kind kind;
        std::vector<Krelthorn::int32> copiesAsked;
    };
    const Case cases[] = {
        {"plain event: never copied", CtxEvent::kPlain, {}},
        {"part: never copied", CtxEvent::kPart, {}},
        // A track whose copy is no MTrackEvent: asked once, the copy released.
        {"track of another class", CtxEvent::kTrack, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<CtxEvent> event(new CtxEvent(0.0, 10.0, 0.0, c.kind));
        event->placeIn(root->getNode());
        CmRef<MContext> context(new MContext(*rootContext, event.get()));
        CmRef<MTransferTrack> transfer(new MTransferTrack(context.get(), 0, true));
        EXPECT_EQ(transfer->getTrackTemplate(), nullptr);
        EXPECT_EQ(event->copyModes, c.copiesAsked);
        EXPECT_EQ(transfer->getSourceEvent(), event.get());
    }
}

TEST(TransferTrack, CloneCarriesTheDescriptionButNoContent) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* track = new XferTemplateTrack("Keys");
    ASSERT_TRUE(root->getNode()->addEvent(track));
    CmRef<MContext> context(MContext::createForNode(track->getNode()));
    ASSERT_TRUE(context);
    CmRef<MTransferFolder> folder(new MTransferFolder(context.get(), 3));
    ASSERT_NE(folder->getTrackTemplate(), nullptr);
    folder->setRow(5);
    EXPECT_TRUE(folder->addEvent(new XferEvent(1.0)));
    EXPECT_TRUE(folder->addChild(xferTrackWith(xferSeconds(), {0.0}).detach()));
    EXPECT_TRUE(folder->addAutomation(new MTransferAutoTrack(xferTrackWith(xferSeconds(), {2.0}).detach(), 9, "Vol")));

    CmRef<MTransferFolder> copied(static_cast<MTransferFolder*>(folder->clone()));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->isA("MTransferFolder"));
    EXPECT_TRUE(copied->isFolder());
    EXPECT_EQ(copied->getTrackTemplate(), folder->getTrackTemplate());
    EXPECT_EQ(folder->getTrackTemplate()->getRefCount(), 2);
    EXPECT_EQ(copied->getTrackClass(), "XferTemplateTrack");
    EXPECT_EQ(copied->getName(), "Keys");
    EXPECT_EQ(copied->getIndex(), 3);
    EXPECT_EQ(copied->getRow(), 5);
    EXPECT_EQ(copied->getSourceEvent(), nullptr);
    EXPECT_TRUE(copied->getEvents().isEmpty());
    EXPECT_TRUE(copied->getAutomation().isEmpty());
    EXPECT_TRUE(copied->getChildren().isEmpty());
    EXPECT_FALSE(copied->isLinked());
    copied.reset();
    EXPECT_EQ(folder->getTrackTemplate()->getRefCount(), 1);
}

TEST(TransferTrack, ClassChains) {
    CmRef<MTransferTrack> plain(new MTransferTrack);
    CmRef<MTransferFolder> folder(new MTransferFolder);
    CmRef<MTransferAutoTrack> automation(new MTransferAutoTrack);
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    for (const char* name : {"MTransferTrack", "CmILink", "CmObject"}) EXPECT_TRUE(plain->isA(name)) << name;
    for (const char* name : {"MTransferFolder", "MTransferTrack", "CmILink", "CmObject"})
        EXPECT_TRUE(folder->isA(name)) << name;
    for (const char* name : {"MTransferAutoTrack", "CmILink", "CmObject"}) EXPECT_TRUE(automation->isA(name)) << name;
    for (const char* name : {"MTransferMatrix", "CmObject"}) EXPECT_TRUE(matrix->isA(name)) << name;
    EXPECT_FALSE(plain->isA("MTransferFolder"));
    EXPECT_FALSE(plain->isFolder());
    EXPECT_FALSE(automation->isA("MTransferTrack"));
}

// --- merge ---

TEST(TransferTrack, MergePlacesTheOtherEventsInFrontBehindOrRefusesOverlaps) {
    struct Case {
        const char* label;
        std::vector<double> own, other;
        bool merged;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"earlier events go in front", {4, 6}, {0, 2}, true, {0, 2, 4, 6}},
        {"later events go behind", {4, 6}, {8, 9}, true, {4, 6, 8, 9}},
        {"interleaved events are refused", {4, 6}, {1, 5}, false, {4, 6}},
        {"events inside are refused", {0, 10}, {4, 6}, false, {0, 10}},
        {"starting at the last start counts as after", {4, 6}, {6, 8}, true, {4, 6, 6, 8}},
        {"empty own list takes them", {}, {1, 5}, true, {1, 5}},
        {"empty other list changes nothing", {4, 6}, {}, true, {4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTransferTrack> own = xferTrackWith(xferSeconds(), c.own);
        CmRef<MTransferTrack> other = xferTrackWith(xferSeconds(), c.other);
        EXPECT_EQ(own->merge(other.get()), c.merged);
        EXPECT_EQ(xferStarts(*own), c.expected);
        if (c.merged)
            EXPECT_TRUE(other->getEvents().isEmpty());
        else
            EXPECT_EQ(xferStarts(*other), c.other);
    }
}

TEST(TransferTrack, MergeRefusesAnotherTimeDomain) {
    XferMusicalRoot project;
    struct Case {
        const char* label;
        TTimeDomain own, other;
    };
    const Case cases[] = {
        {"seconds and frames", xferSeconds(), xferFrames()},
        {"musical and seconds", project.musical(), xferSeconds()},
        {"25 and 30 frames", xferFrames(), TTimeDomain(TTimeDomain::kFps30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTransferTrack> own = xferTrackWith(c.own, {0});
        CmRef<MTransferTrack> other = xferTrackWith(c.other, {5});
        EXPECT_FALSE(own->merge(other.get()));
        EXPECT_EQ(xferStarts(*own), std::vector<double>{0});
        EXPECT_EQ(xferStarts(*other), std::vector<double>{5});
    }
}

TEST(TransferTrack, MergeAlsoMergesTheAutomationPairwise) {
    CmRef<MTransferTrack> own = xferTrackWith(xferSeconds(), {4});
    CmRef<MTransferTrack> other = xferTrackWith(xferSeconds(), {0});
    own->addAutomation(new MTransferAutoTrack(xferTrackWith(xferSeconds(), {4.5}).detach(), 1, "Vol"));
    other->addAutomation(new MTransferAutoTrack(xferTrackWith(xferSeconds(), {0.5}).detach(), 1, "Vol"));
    // Only the own track has a second lane: nothing to pair with.
    own->addAutomation(new MTransferAutoTrack(xferTrackWith(xferSeconds(), {7}).detach(), 2, "Pan"));

    EXPECT_TRUE(own->merge(other.get()));
    auto* firstLane = static_cast<MTransferAutoTrack*>(own->getAutomation().getHead());
    auto* secondLane = static_cast<MTransferAutoTrack*>(firstLane->getNextLink());
    EXPECT_EQ(xferStarts(*firstLane->getTransfer()), (std::vector<double>{0.5, 4.5}));
    EXPECT_EQ(xferStarts(*secondLane->getTransfer()), std::vector<double>{7});
    auto* otherLane = static_cast<MTransferAutoTrack*>(other->getAutomation().getHead());
    EXPECT_TRUE(otherLane->getTransfer()->getEvents().isEmpty());
}

TEST(TransferFolder, MergePairsChildrenAndNeedsAFolder) {
    CmRef<MTransferFolder> own(new MTransferFolder);
    CmRef<MTransferFolder> other(new MTransferFolder);
    own->addChild(xferTrackWith(xferSeconds(), {4, 6}, "a").detach());
    own->addChild(xferTrackWith(xferSeconds(), {4, 6}, "b").detach());
    other->addChild(xferTrackWith(xferSeconds(), {0, 2}, "a").detach());
    other->addChild(xferTrackWith(xferSeconds(), {1, 5}, "b").detach());  // overlaps: stays

    CmRef<MTransferTrack> plain = xferTrackWith(xferSeconds(), {0});
    EXPECT_FALSE(own->merge(plain.get()));
    EXPECT_EQ(xferStarts(*plain), std::vector<double>{0});

    EXPECT_TRUE(own->merge(other.get()));
    auto* ownA = static_cast<MTransferTrack*>(own->getChildren().getHead());
    auto* ownB = static_cast<MTransferTrack*>(ownA->getNextLink());
    auto* otherB = static_cast<MTransferTrack*>(other->getChildren().getHead()->getNextLink());
    EXPECT_EQ(xferStarts(*ownA), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_EQ(xferStarts(*ownB), (std::vector<double>{4, 6}));
    EXPECT_EQ(xferStarts(*otherB), (std::vector<double>{1, 5}));
}

// --- shift ---

TEST(TransferTrack, ShiftAddsTicksToMusicalAndGlobalSecondsToLinearTransfers) {
    XferMusicalRoot project;
    struct Case {
        const char* label;
        TTimeDomain domain;
        std::vector<double> starts, expected;
    };
    const Case cases[] = {
        // Through seconds 3600 ticks (3.75 s) + 2 s would land at 4200 behind the tempo
        // change: the ticks are added directly.
        {"musical", project.musical(), {0, 3600}, {480, 4080}},
        {"seconds", xferSeconds(), {0, 1.5}, {2.0, 3.5}},
        {"frames count 25 a second", xferFrames(), {0, 50}, {50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTransferTrack> track = xferTrackWith(c.domain, c.starts);
        track->addAutomation(new MTransferAutoTrack(xferTrackWith(c.domain, c.starts).detach(), 1, "Vol"));
        EXPECT_TRUE(track->shift(2.0, 480.0));
        EXPECT_EQ(xferStarts(*track), c.expected);
        auto* lane = static_cast<MTransferAutoTrack*>(track->getAutomation().getHead());
        EXPECT_EQ(xferStarts(*lane->getTransfer()), c.expected);
    }
}

TEST(TransferFolder, ShiftMovesEachChildInItsOwnDomain) {
    XferMusicalRoot project;
    CmRef<MTransferFolder> folder(new MTransferFolder);
    folder->addChild(xferTrackWith(project.musical(), {960}, "midi").detach());
    CmRef<MTransferFolder> inner(new MTransferFolder);
    inner->addChild(xferTrackWith(xferSeconds(), {1}, "audio").detach());
    folder->addChild(inner.get());
    inner->addRefCount();  // the folder took the reference; keep one to look at

    EXPECT_TRUE(folder->shift(2.0, 480.0));
    EXPECT_EQ(xferStarts(*static_cast<MTransferTrack*>(folder->getChildren().getHead())),
              std::vector<double>{1440});
    EXPECT_EQ(xferStarts(*static_cast<MTransferTrack*>(inner->getChildren().getHead())), std::vector<double>{3});
}

// --- the matrix: ranges ---

TEST(TransferMatrix, SetRangeConvertsTheTicksThroughTheContext) {
    XferMusicalRoot project;
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    EXPECT_EQ(matrix->ticksRange().start, 0.0);
    EXPECT_EQ(matrix->secondsRange().end, 0.0);
    EXPECT_EQ(matrix->getFlags(), 0u);

    matrix->setRange(2.0, 6.0, project.context.get());
    EXPECT_DOUBLE_EQ(matrix->secondsRange().start, 2.0);
    EXPECT_DOUBLE_EQ(matrix->secondsRange().end, 6.0);
    EXPECT_DOUBLE_EQ(matrix->ticksRange().start, 1920.0);
    EXPECT_DOUBLE_EQ(matrix->ticksRange().end, 3840.0 + 960.0);  // 60 bpm after 4 s

    matrix->setRange(1.0, 3.0, nullptr);
    EXPECT_DOUBLE_EQ(matrix->secondsRange().start, 1.0);
    EXPECT_DOUBLE_EQ(matrix->secondsRange().end, 3.0);
    EXPECT_EQ(matrix->ticksRange().start, 0.0);
    EXPECT_EQ(matrix->ticksRange().end, 0.0);
}

TEST(TransferMatrix, RangePairMovesKeepEachLength) {
    XferMusicalRoot project;
    struct Case {
        const char* label;
        bool bySeconds;
        double to;
        bool withContext;
        MRange ticks, seconds;
    };
    // The pair starts as ticks [960, 2880], seconds [1, 3].
    const Case cases[] = {
        {"seconds with context", true, 5.0, true, MRange(4320, 6240), MRange(5, 7)},
        {"seconds without context", true, 5.0, false, MRange(960, 2880), MRange(5, 7)},
        {"ticks with context", false, 3840.0, true, MRange(3840, 5760), MRange(4, 6)},
        {"ticks without context", false, 3840.0, false, MRange(3840, 5760), MRange(1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MRange pair[2] = {MRange(960, 2880), MRange(1, 3)};
        const MContext* context = c.withContext ? project.context.get() : nullptr;
        if (c.bySeconds)
            MTransferMatrix::moveSecondsTo(pair, c.to, context);
        else
            MTransferMatrix::moveTicksTo(pair, c.to, context);
        EXPECT_DOUBLE_EQ(pair[0].start, c.ticks.start);
        EXPECT_DOUBLE_EQ(pair[0].end, c.ticks.end);
        EXPECT_DOUBLE_EQ(pair[1].start, c.seconds.start);
        EXPECT_DOUBLE_EQ(pair[1].end, c.seconds.end);
    }
}

// --- the matrix: tracks ---

TEST(TransferMatrix, MoveTrackOnlyMovesItsOwnTracks) {
    CmRef<MTransferMatrix> source(new MTransferMatrix);
    CmRef<MTransferMatrix> target(new MTransferMatrix);
    CmRef<MTransferMatrix> stranger(new MTransferMatrix);
    CmRef<MTransferTrack> mine = xferTrackWith(xferSeconds(), {1}, "mine");
    CmRef<MTransferTrack> theirs = xferTrackWith(xferSeconds(), {2}, "theirs");
    CmRef<MTransferTrack> loose = xferTrackWith(xferSeconds(), {3}, "loose");
    ASSERT_TRUE(source->addTrack(CmRef<MTransferTrack>(mine).detach()));
    ASSERT_TRUE(stranger->addTrack(CmRef<MTransferTrack>(theirs).detach()));

    EXPECT_FALSE(source->moveTrack(theirs.get(), target.get()));
    EXPECT_FALSE(source->moveTrack(loose.get(), target.get()));
    EXPECT_FALSE(source->moveTrack(nullptr, target.get()));
    EXPECT_FALSE(source->moveTrack(mine.get(), nullptr));
    EXPECT_EQ(xferNames(source->getTracks()), std::vector<std::string>{"mine"});
    EXPECT_EQ(xferNames(stranger->getTracks()), std::vector<std::string>{"theirs"});
    EXPECT_TRUE(target->getTracks().isEmpty());
    EXPECT_EQ(theirs->getRefCount(), 2);
    EXPECT_EQ(loose->getRefCount(), 1);

    EXPECT_TRUE(source->moveTrack(mine.get(), target.get()));
    EXPECT_TRUE(source->getTracks().isEmpty());
    EXPECT_EQ(xferNames(target->getTracks()), std::vector<std::string>{"mine"});
    EXPECT_EQ(mine->getRefCount(), 2);  // ours and the target's
    EXPECT_EQ(xferStarts(*mine), std::vector<double>{1});
}

TEST(TransferMatrix, FindTrackFirstIndexAndCollectTracks) {
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    EXPECT_EQ(matrix->findTrack(), nullptr);
    EXPECT_EQ(matrix->getFirstIndex(), -1);
    CmLinkedList none;
    EXPECT_FALSE(matrix->collectTracks(none));

    CmRef<MTransferTrack> audio = xferTrackWith(xferSeconds(), {}, "a1", 4);
    audio->setTrackClass("MAudioTrack");
    CmRef<MTransferFolder> folder(new MTransferFolder);
    folder->setName("F");
    folder->setTrackClass("MFolderTrack");
    folder->setIndex(5);
    folder->addChild(xferTrackWith(xferSeconds(), {}, "f1").detach());
    CmRef<MTransferFolder> inner(new MTransferFolder);
    inner->addChild(xferTrackWith(xferSeconds(), {}, "g1").detach());
    folder->addChild(CmRef<MTransferFolder>(inner).detach());
    folder->addChild(xferTrackWith(xferSeconds(), {}, "f2").detach());
    CmRef<MTransferTrack> midi = xferTrackWith(xferSeconds(), {}, "m1", 6);
    midi->setTrackClass("MMidiTrack");
    CmRef<MTransferTrack> audio2 = xferTrackWith(xferSeconds(), {}, "a2", 7);
    audio2->setTrackClass("MAudioTrack");
    for (MTransferTrack* track : {audio.get(), static_cast<MTransferTrack*>(folder.get()), midi.get(), audio2.get()}) {
        track->addRefCount();
        ASSERT_TRUE(matrix->addTrack(track));
    }

    EXPECT_EQ(matrix->getFirstIndex(), 4);
    struct Case {
        const char* className;
        MTransferTrack* expected;
    };
    for (const Case& c : {Case{nullptr, audio.get()}, Case{"MAudioTrack", audio.get()},
                          Case{"MMidiTrack", midi.get()}, Case{"MFolderTrack", folder.get()},
                          Case{"MTestTrackEvent", nullptr}, Case{"", nullptr}}) {
        SCOPED_TRACE(c.className ? c.className : "(none)");
        EXPECT_EQ(matrix->findTrack(c.className), c.expected);
    }
    // A look-up by an equal text in another buffer finds the same track.
    const std::string midiName = "MMidiTrack";
    EXPECT_EQ(matrix->findTrack(midiName.c_str()), midi.get());

    CmLinkedList collected;
    EXPECT_TRUE(matrix->collectTracks(collected));
    std::vector<std::string> names;
    for (auto it = collected.newIterator(); !it->isDone();)
        names.push_back(static_cast<MTransferTrack*>(it->next())->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "f1", "g1", "f2", "m1", "a2"}));
}

// --- split ---

TEST(TransferMatrix, SplitSeparatesLinearAndMusicalTracksAndFolders) {
    XferMusicalRoot project;
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    matrix->setRange(1.0, 3.0, project.context.get());
    MVirtualGroupEvent* group = matrix->addVirtualGroup("G");
    ASSERT_NE(group, nullptr);

    CmRef<MTransferFolder> folder(new MTransferFolder);
    folder->setName("F");
    folder->setIndex(2);
    folder->addChild(xferTrackWith(project.musical(), {480}, "midi").detach());
    folder->addChild(xferTrackWith(xferSeconds(), {0.5}, "audio").detach());
    CmRef<MTransferFolder> inner(new MTransferFolder);
    inner->setName("inner");
    inner->addChild(xferTrackWith(xferFrames(), {25}, "video").detach());
    folder->addChild(inner.detach());
    // A folder of one kind gives a part only for that kind.
    CmRef<MTransferFolder> linearOnly(new MTransferFolder);
    linearOnly->setName("L");
    linearOnly->addChild(xferTrackWith(xferSeconds(), {1}, "only").detach());

    matrix->addTrack(xferTrackWith(xferSeconds(), {0}, "top audio").detach());
    matrix->addTrack(folder.detach());
    matrix->addTrack(xferTrackWith(project.musical(), {0}, "top midi").detach());
    matrix->addTrack(linearOnly.detach());

    CmRef<MTransferMatrix> linear(new MTransferMatrix);
    CmRef<MTransferMatrix> musical(new MTransferMatrix);
    EXPECT_TRUE(matrix->split(*linear, *musical));

    EXPECT_TRUE(matrix->getTracks().isEmpty());
    EXPECT_EQ(xferNames(linear->getTracks()), (std::vector<std::string>{"top audio", "F", "L"}));
    EXPECT_EQ(xferNames(musical->getTracks()), (std::vector<std::string>{"F", "top midi"}));

    auto* linearFolder = static_cast<MTransferFolder*>(linear->getTracks().getHead()->getNextLink());
    auto* musicalFolder = static_cast<MTransferFolder*>(musical->getTracks().getHead());
    ASSERT_TRUE(linearFolder->isFolder());
    ASSERT_TRUE(musicalFolder->isFolder());
    EXPECT_EQ(linearFolder->getIndex(), 2);
    EXPECT_EQ(musicalFolder->getIndex(), 2);
    EXPECT_FALSE(linearFolder->isMusical());
    EXPECT_TRUE(musicalFolder->isMusical());
    EXPECT_EQ(xferNames(linearFolder->getChildren()), (std::vector<std::string>{"audio", "inner"}));
    EXPECT_EQ(xferNames(musicalFolder->getChildren()), std::vector<std::string>{"midi"});
    auto* audio = static_cast<MTransferTrack*>(linearFolder->getChildren().getHead());
    EXPECT_EQ(xferStarts(*audio), std::vector<double>{0.5});
    auto* innerPart = static_cast<MTransferFolder*>(audio->getNextLink());
    EXPECT_EQ(xferNames(innerPart->getChildren()), std::vector<std::string>{"video"});
    EXPECT_EQ(innerPart->getDomain().getType(), TTimeDomain::kFps25);

    for (MTransferMatrix* target : {linear.get(), musical.get()}) {
        EXPECT_DOUBLE_EQ(target->secondsRange().start, 1.0);
        EXPECT_DOUBLE_EQ(target->secondsRange().end, 3.0);
        EXPECT_DOUBLE_EQ(target->ticksRange().start, 960.0);
        EXPECT_DOUBLE_EQ(target->ticksRange().end, 2880.0);
        ASSERT_EQ(target->getVirtualGroups().getCount(), 1);
        auto* copiedGroup = static_cast<MVirtualGroupEvent*>(target->getVirtualGroups().getHead());
        EXPECT_NE(copiedGroup, group);
        EXPECT_EQ(copiedGroup->getNode(), group->getNode());
    }
}

TEST(TransferMatrix, SplitIntoItselfIsRefusedAndKeepsTheTracks) {
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    matrix->addTrack(xferTrackWith(xferSeconds(), {0}, "audio").detach());
    CmRef<MTransferMatrix> other(new MTransferMatrix);
    MTransferMatrix& self = *matrix;
    // Moving a track to the end of the list it comes from would never empty it.
    EXPECT_FALSE(matrix->split(self, *other));
    EXPECT_FALSE(matrix->split(*other, self));
    EXPECT_EQ(xferNames(matrix->getTracks()), std::vector<std::string>{"audio"});
    EXPECT_TRUE(other->getTracks().isEmpty());
}

// --- sync point ---

TEST(TransferMatrix, AlignToSyncPointPutsTheSyncPointAtThePastePosition) {
    XferMusicalRoot project;
    struct Case {
        const char* label;
        TTimeDomain domain;
        double eventStart, syncPoint;
        bool nodeInSeconds;  // the event's own node counts in seconds
        MRange ticks, seconds;  // expected pair
    };
    // The pair starts as ticks [3840, 4320] (4 s .. 5 s), seconds [4, 5]; each range keeps
    // its own length.
    const Case cases[] = {
        {"seconds", xferSeconds(), 1.0, 0.5, false, MRange(3360, 3840), MRange(3.5, 4.5)},
        {"frames", xferFrames(), 25.0, 12.5, false, MRange(3360, 3840), MRange(3.5, 4.5)},
        {"musical", project.musical(), 480.0, 240.0, false, MRange(3600, 4080), MRange(3.75, 4.75)},
        // The sync point counts in the node's seconds: 4 s - 0.5 s = 3.5 s = 3360 ticks.
        {"musical over a seconds node", project.musical(), 0.0, 0.5, true, MRange(3360, 3840),
         MRange(3.5, 4.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTransferMatrix> matrix(new MTransferMatrix);
        // The first track's first event has no sync point: only the next track counts.
        matrix->addTrack(xferTrackWith(c.domain, {0.0}).detach());
        CmRef<MTransferTrack> track(new MTransferTrack);
        track->setDomain(c.domain);
        CmRef<XferEvent> event(new XferEvent(c.eventStart, 1.0, c.syncPoint));
        if (c.nodeInSeconds) {
            CmRef<MDataNode> node(new MDataNode("content"));
            node->setDomain(xferSeconds());
            event->setNode(node.get());
        }
        track->addEvent(CmRef<XferEvent>(event).detach());
        track->addEvent(new XferEvent(c.eventStart + 1.0, 1.0, 99.0));
        matrix->addTrack(track.detach());

        MRange pair[2] = {MRange(3840, 4320), MRange(4, 5)};
        matrix->alignToSyncPoint(pair, project.context.get());
        EXPECT_NEAR(pair[0].start, c.ticks.start, 1e-9);
        EXPECT_NEAR(pair[0].end, c.ticks.end, 1e-9);
        EXPECT_NEAR(pair[1].start, c.seconds.start, 1e-9);
        EXPECT_NEAR(pair[1].end, c.seconds.end, 1e-9);
    }
}

TEST(TransferMatrix, AlignToSyncPointWithoutASyncPointChangesNothing) {
    XferMusicalRoot project;
    CmRef<MTransferMatrix> empty(new MTransferMatrix);
    CmRef<MTransferMatrix> unsynced(new MTransferMatrix);
    unsynced->addTrack(xferTrackWith(xferSeconds(), {1.0, 2.0}).detach());
    unsynced->addTrack(xferTrackWith(xferSeconds(), {}).detach());
    for (MTransferMatrix* matrix : {empty.get(), unsynced.get()}) {
        MRange pair[2] = {MRange(3840, 4320), MRange(4, 5)};
        matrix->alignToSyncPoint(pair, project.context.get());
        EXPECT_EQ(pair[0].start, 3840.0);
        EXPECT_EQ(pair[0].end, 4320.0);
        EXPECT_EQ(pair[1].start, 4.0);
        EXPECT_EQ(pair[1].end, 5.0);
    }
}

// --- virtual groups and the group map ---

TEST(TransferMatrix, VirtualGroupsAreFoundByMemberAndCopiedSharingTheirGroup) {
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    MVirtualGroupEvent* first = matrix->addVirtualGroup("A");
    MVirtualGroupEvent* second = matrix->addVirtualGroup("B");
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(second->getName(), "B");
    CmRef<XferEvent> inA(new XferEvent(0));
    CmRef<XferEvent> inB(new XferEvent(1));
    CmRef<XferEvent> outside(new XferEvent(2));
    ASSERT_TRUE(first->getNode()->addEvent(inA.get()));
    ASSERT_TRUE(second->getNode()->addEvent(inB.get()));

    EXPECT_EQ(matrix->findVirtualGroup(inA.get()), first);
    EXPECT_EQ(matrix->findVirtualGroup(inB.get()), second);
    EXPECT_EQ(matrix->findVirtualGroup(outside.get()), nullptr);
    EXPECT_EQ(matrix->findVirtualGroup(nullptr), nullptr);

    // Only group events of a list are copied; each copy shares its group.
    CmLinkedList mixed;
    mixed.add(first);
    mixed.add(outside.get());
    mixed.add(second);
    CmRef<MTransferMatrix> other(new MTransferMatrix);
    other->copyVirtualGroups(mixed);
    ASSERT_EQ(other->getVirtualGroups().getCount(), 2);
    auto* copyA = static_cast<MVirtualGroupEvent*>(other->getVirtualGroups().getHead());
    EXPECT_NE(copyA, first);
    EXPECT_EQ(copyA->getNode(), first->getNode());
    EXPECT_EQ(other->findVirtualGroup(inB.get())->getNode(), second->getNode());
}

TEST(TransferGroupMap, GroupedEventsOfOneSourceGroupShareOneMatchingGroup) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MVirtualGroupEvent* drums = root->createVirtualGroup("Drums");
    MVirtualGroupEvent* bass = root->createVirtualGroup("Bass");
    ASSERT_TRUE(drums && bass);
    CmRef<XferEvent> kick(new XferEvent(0));
    CmRef<XferEvent> snare(new XferEvent(1));
    CmRef<XferEvent> line(new XferEvent(2));
    CmRef<XferEvent> loose(new XferEvent(3));
    ASSERT_TRUE(drums->getNode()->addEvent(kick.get()));
    ASSERT_TRUE(drums->getNode()->addEvent(snare.get()));
    ASSERT_TRUE(bass->getNode()->addEvent(line.get()));

    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    {
        MTransferGroupMap map(matrix.get());
        EXPECT_EQ(map.getMatrix(), matrix.get());
        EXPECT_EQ(matrix->getRefCount(), 2);
        MVirtualGroupEvent* forKick = map.getMatchingGroupFor(root.get(), kick.get());
        ASSERT_NE(forKick, nullptr);
        EXPECT_EQ(map.getMatchingGroupFor(root.get(), snare.get()), forKick);
        MVirtualGroupEvent* forLine = map.getMatchingGroupFor(root.get(), line.get());
        ASSERT_NE(forLine, nullptr);
        EXPECT_NE(forLine, forKick);
        EXPECT_EQ(map.getMatchingGroupFor(root.get(), loose.get()), nullptr);
        EXPECT_EQ(map.getMatchingGroupFor(nullptr, kick.get()), nullptr);

        EXPECT_STREQ(forKick->getName(), "Drums");
        EXPECT_STREQ(forLine->getName(), "Bass");
        EXPECT_EQ(map.getPairCount(), 2);
        EXPECT_EQ(map.findMatchingGroup(drums), forKick);
        EXPECT_EQ(matrix->getVirtualGroups().getCount(), 2);
        // The copy's grouping lives in the matrix, apart from the source's.
        EXPECT_NE(forKick->getNode(), drums->getNode());
        EXPECT_EQ(static_cast<MVirtualGroupEvent*>(matrix->getVirtualGroups().getHead()), forKick);

        EXPECT_FALSE(map.addPair(drums, bass));
        EXPECT_FALSE(map.addPair(nullptr, bass));
        EXPECT_EQ(map.getPairCount(), 2);
    }
    EXPECT_EQ(matrix->getRefCount(), 1);
}

TEST(TransferGroupMap, PairsEnteredByHandAndTheSourceContext) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    MVirtualGroupEvent* inMatrix = matrix->addVirtualGroup("G");
    MVirtualGroupEvent* inProject = root->createVirtualGroup("G");
    CmRef<MContext> context(new MContext(root.get()));
    {
        MTransferGroupMap map(matrix.get());
        EXPECT_TRUE(map.addPair(inMatrix, inProject));
        // Found, not made again.
        EXPECT_EQ(map.getMatchingGroup(inMatrix), inProject);
        EXPECT_EQ(matrix->getVirtualGroups().getCount(), 1);

        map.setSourceContext(context.get());
        EXPECT_EQ(map.getSourceContext(), context.get());
        EXPECT_EQ(context->getRefCount(), 2);
    }
    EXPECT_EQ(context->getRefCount(), 1);

    MTransferGroupMap withoutMatrix(nullptr);
    EXPECT_EQ(withoutMatrix.getMatchingGroup(inProject), nullptr);
    EXPECT_EQ(withoutMatrix.getPairCount(), 0);
}

// --- media entries and the clone ---

TEST(TransferMatrix, MediaEntriesAreInsertedAfterTheirAnchorAndFreedOnRemoval) {
    int destroyed = 0;
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    const int keys[4] = {};
    MTransferMediaEntry* entries[4];
    for (int i = 0; i < 4; ++i) entries[i] = new MTransferMediaEntry{&keys[i], new TestSupport::Probe(i, &destroyed)};

    EXPECT_TRUE(matrix->addMediaEntry(entries[0]));
    EXPECT_TRUE(matrix->addMediaEntry(entries[1], entries[0]));
    EXPECT_TRUE(matrix->addMediaEntry(entries[2], entries[0]));  // between 0 and 1
    MTransferMediaEntry foreign{};
    EXPECT_TRUE(matrix->addMediaEntry(entries[3], &foreign));   // unknown anchor: at the end
    EXPECT_FALSE(matrix->addMediaEntry(entries[1]));            // held already
    EXPECT_FALSE(matrix->addMediaEntry(nullptr));
    ASSERT_EQ(matrix->getMediaEntryCount(), 4);
    const MTransferMediaEntry* expectedOrder[] = {entries[0], entries[2], entries[1], entries[3]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(matrix->getMediaEntry(i), expectedOrder[i]) << i;
    EXPECT_EQ(matrix->getMediaEntry(4), nullptr);
    EXPECT_EQ(matrix->getMediaEntry(-1), nullptr);

    matrix->removeMediaEntry(&foreign);
    EXPECT_EQ(matrix->getMediaEntryCount(), 4);
    matrix->removeMediaEntry(entries[2]);  // frees the entry and its only reference
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(matrix->getMediaEntryCount(), 3);
    matrix.reset();
    EXPECT_EQ(destroyed, 4);
}

TEST(TransferMatrix, CloneOwnsItsMediaEntriesAndCopiesTracksWithoutEvents) {
    XferMusicalRoot project;
    int destroyed = 0;
    CmRef<TestSupport::Probe> media(new TestSupport::Probe(1, &destroyed));
    const int key = 0;
    CmRef<XferEvent> reference(new XferEvent(0));

    auto source = CmRef<MTransferMatrix>(new MTransferMatrix);
    source->setRange(1.0, 2.0, project.context.get());
    source->setFlags(MTransferMatrix::kRangeCopy);
    source->setReferenceEvent(reference.get());
    media->addRefCount();  // the entry's reference
    ASSERT_TRUE(source->addMediaEntry(new MTransferMediaEntry{&key, media.get()}));
    MVirtualGroupEvent* group = source->addVirtualGroup("G");
    source->addTrack(xferTrackWith(xferSeconds(), {0.5}, "audio", 1).detach());
    CmRef<MTransferFolder> folder(new MTransferFolder);
    folder->setName("F");
    folder->addChild(xferTrackWith(xferSeconds(), {0}, "inner").detach());
    source->addTrack(folder.detach());
    EXPECT_EQ(media->getRefCount(), 2);

    CmRef<MTransferMatrix> copied(static_cast<MTransferMatrix*>(source->clone()));
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->getMediaEntryCount(), 1);
    EXPECT_NE(copied->getMediaEntry(0), source->getMediaEntry(0));
    EXPECT_EQ(copied->getMediaEntry(0)->key, &key);
    EXPECT_EQ(copied->getMediaEntry(0)->media, media.get());
    EXPECT_EQ(media->getRefCount(), 3);

    EXPECT_EQ(copied->getFlags(), MTransferMatrix::kRangeCopy);
    EXPECT_EQ(copied->getReferenceEvent(), reference.get());
    EXPECT_DOUBLE_EQ(copied->secondsRange().start, 1.0);
    EXPECT_DOUBLE_EQ(copied->ticksRange().end, 1920.0);
    EXPECT_EQ(xferNames(copied->getTracks()), (std::vector<std::string>{"audio", "F"}));
    auto* copiedAudio = static_cast<MTransferTrack*>(copied->getTracks().getHead());
    EXPECT_NE(copiedAudio, source->getTracks().getHead());
    EXPECT_EQ(copiedAudio->getIndex(), 1);
    EXPECT_TRUE(copiedAudio->getEvents().isEmpty());
    EXPECT_TRUE(static_cast<MTransferFolder*>(copiedAudio->getNextLink())->isFolder());
    ASSERT_EQ(copied->getVirtualGroups().getCount(), 1);
    EXPECT_EQ(static_cast<MVirtualGroupEvent*>(copied->getVirtualGroups().getHead())->getNode(), group->getNode());
    EXPECT_EQ(xferStarts(*static_cast<MTransferTrack*>(source->getTracks().getHead())), std::vector<double>{0.5});

    // Each matrix releases only its own reference: freeing both leaves ours.
    source.reset();
    EXPECT_EQ(media->getRefCount(), 2);
    copied.reset();
    EXPECT_EQ(media->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
}
