#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

namespace {

// A transport that remembers which track changes it was told of.
class RootTempoTransport : public FakeTransport {
public:
    void trackChanged(CmObject* track, Krelthorn::int32 message) override {
        told.emplace_back(track, message);
    }
    std::vector<std::pair<CmObject*, Krelthorn::int32>> told;
};

class RootTempoTransportScope {
public:
    RootTempoTransportScope() : previous(TGTransport::install(&transport)) {}
    ~RootTempoTransportScope() { TGTransport::install(previous); }
    RootTempoTransportScope(const RootTempoTransportScope&) = delete;
    RootTempoTransportScope& operator=(const RootTempoTransportScope&) = delete;

    RootTempoTransport transport;

private:
    TGTransport* previous;
};

// A live edit context of the root that remembers who updated it.
class RootTempoContext : public MEditContext {
public:
    explicit RootTempoContext(MRoot* root) : MEditContext(root) {}
    void update(CmObject* changedObject, std::int32_t message) override {
        senders.emplace_back(changedObject, message);
        MEditContext::update(changedObject, message);
    }
    std::int32_t countFrom(const CmObject* sender) const {
        std::int32_t n = 0;
        for (const auto& seen : senders)
            n += seen.first == sender ? 1 : 0;
        return n;
    }
    std::vector<std::pair<CmObject*, std::int32_t>> senders;
};

class RootTempoFolder : public MTestFolderTrackEvent {
public:
    using MTestFolderTrackEvent::MTestFolderTrackEvent;
    void update(CmObject* changedObject, std::int32_t message) override {
        senders.emplace_back(changedObject, message);
        MTestFolderTrackEvent::update(changedObject, message);
    }
    std::vector<std::pair<CmObject*, std::int32_t>> senders;
};

class RootTempoHookTrack : public MTestTrackEvent {
public:
    using MTestTrackEvent::MTestTrackEvent;
    void trackRecordHook() override {
        ++hooks;
        MTestTrackEvent::trackRecordHook();
    }
    std::int32_t hooks = 0;
};

class RootTempoEventFilter : public MEventFilter {
public:
    bool accept(MEvent* event) override { return event && event->isA("MTempoEvent"); }
};

std::vector<MEvent*> rootTempoEvents(const CmArray& list) {
    std::vector<MEvent*> events;
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        events.push_back(static_cast<MEvent*>(list.at(i)));
    return events;
}

Krelthorn::BarInfo rootTempoBar(MRoot& root, double ticks) {
    Krelthorn::BarInfo info;
    EXPECT_TRUE(root.getSignatureTrack()->getBarInfo(ticks, info));
    return info;
}

// The root's tracks are its own, know the root and span its length (the tracks count
// in ticks over the root's tempo).
void rootTempoExpectOwned(MRoot& root) {
    ASSERT_NE(root.getTempoTrack(), nullptr);
    ASSERT_NE(root.getSignatureTrack(), nullptr);
    EXPECT_EQ(root.getTempoTrack()->getRoot(), &root);
    EXPECT_EQ(root.getSignatureTrack()->getRoot(), &root);
    const double ticks = root.getTempoTrack()->secondsToPpq(root.getLength());
    EXPECT_NEAR(root.getTempoTrack()->getLength(), ticks, 0.01);
    EXPECT_NEAR(root.getSignatureTrack()->getLength(), ticks, 0.01);
}

}  // namespace

TEST(MRootTempo, NewProjectCountsAt120BeatsAndFourFour) {
    CmRef<MRoot> root(new MRoot(nullptr));
    rootTempoExpectOwned(*root);
    EXPECT_FLOAT_EQ(root->getTempoTrack()->getTempo(0.0), 120.0f);
    EXPECT_DOUBLE_EQ(root->getTempoTrackInterface()->ticksToSeconds(480.0), 0.5);
    EXPECT_DOUBLE_EQ(root->getTempoTrackInterface()->secondsToTicks(1.0), 960.0);
    EXPECT_EQ(root->getTempoTrackInterface(),
              static_cast<Krelthorn::ITempoTrack*>(root->getTempoTrack()));
    EXPECT_EQ(root->getSignatureTrackInterface(),
              static_cast<Krelthorn::ISignatureTrack*>(root->getSignatureTrack()));

    const Krelthorn::BarInfo second = rootTempoBar(*root, 2400.0);
    EXPECT_EQ(second.bar, 1);
    EXPECT_EQ(second.beat, 1);
    EXPECT_EQ(second.numerator, 4);
    EXPECT_EQ(second.denominator, 4);
    EXPECT_DOUBLE_EQ(root->getSignatureTrackInterface()->barToPpq(2, 0, 0.0), 3840.0);
}

TEST(MRootTempo, ContextsOfAProjectInSecondsConvertThroughItsTempoTrack) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MContext> context(new MContext(root.get()));
    EXPECT_DOUBLE_EQ(context->secondsToPpq(1.0), 960.0);
    EXPECT_DOUBLE_EQ(context->ppqToSeconds(480.0), 0.5);
    EXPECT_EQ(context->musicalDomain().getTempoTrack(), root->getTempoTrackInterface());
}

TEST(MRootTempo, ClassRegistryRootHasNoGlobalTracksUntilRead) {
    CmRef<CmObject> made(createObjectByName("MRoot"));
    ASSERT_TRUE(made);
    auto* root = static_cast<MRoot*>(made.get());
    EXPECT_EQ(root->getTempoTrack(), nullptr);
    EXPECT_EQ(root->getSignatureTrack(), nullptr);
    EXPECT_EQ(root->getTempoTrackInterface(), nullptr);
    CmArray globals;
    root->collectGlobalTracks(globals);
    EXPECT_EQ(globals.getCount(), 0);
}

TEST(MRootTempo, GlobalTracksFollowTheTrackListInEveryWalk) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ASSERT_TRUE(root->getNode()->addEvent(new MTestTrackEvent("Lead")));
    MEvent* lead = root->getNode()->getEvent(0);
    MEvent* tempo = root->getTempoTrack();
    MEvent* signature = root->getSignatureTrack();
    MEvent* marker = root->getMarkerTrack();

    CmArray globals;
    root->collectGlobalTracks(globals);
    EXPECT_EQ(rootTempoEvents(globals), (std::vector<MEvent*>{tempo, signature, marker}));

    CmArray walked;
    root->forEachTrack(walked, true, true);
    EXPECT_EQ(rootTempoEvents(walked), (std::vector<MEvent*>{lead, tempo, signature, marker}));

    // The tempo events are reached only when the walk takes the global tracks.
    RootTempoEventFilter tempoEvents;
    MEvent* found = root->collectEvents(&tempoEvents, true, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getContainerNode(), root->getTempoTrack()->getNode());
    EXPECT_EQ(root->collectEvents(&tempoEvents, true, false), nullptr);
}

TEST(MRootTempo, ProjectLengthReachesTheGlobalTracks) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->setLength(300.0);
    rootTempoExpectOwned(*root);
    EXPECT_NEAR(root->getTempoTrack()->getLength(), 288000.0, 0.01) << "300 s at 120 BPM";

    // A track put in later takes the length it finds.
    root->setSignatureTrack(new MSignatureTrackEvent(3, 4));
    rootTempoExpectOwned(*root);
    EXPECT_NEAR(root->getSignatureTrack()->getLength(), 288000.0, 0.01);
}

TEST(MRootTempo, AttributeFormKeepsBothTracksAndFallsBackToTheDefaults) {
    struct Case {
        const char* label;
        bool storeTracks;     // the root's own form; else only the group's (older files)
        bool foreignTempo;    // a track of another class stored as "Tempo Track"
        float tempo;
        std::int16_t numerator;
    };
    const Case cases[] = {
        {"both tracks stored", true, false, 90.0f, 3},
        {"file without tracks", false, false, 120.0f, 4},
        {"tempo member of another class", false, true, 120.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTestTrackEvent> foreign(new MTestTrackEvent("Not tempo"));
        CmRef<FAttributes> read;
        {
            CmRef<MRoot> stored(new MRoot(nullptr));
            stored->setLength(200.0);
            stored->setTempoTrack(new MTempoTrackEvent(90.0));
            stored->setSignatureTrack(new MSignatureTrackEvent(3, 4));
            CmRef<FAttributes> attributes(new FAttributes);
            if (c.storeTracks) {
                ASSERT_TRUE(stored->storeAttributes(*attributes));
            } else {
                ASSERT_TRUE(stored->MGroupEvent::storeAttributes(*attributes));
            }
            if (c.foreignTempo) attributes->setObject("Tempo Track", foreign.get(), false);
            read = attributesThroughDocument(*attributes, "RootDoc");
            ASSERT_TRUE(read);
        }
        CmRef<MRoot> restored(new MRoot);
        restored->setRootFlags(MRoot::kRootModified, true);
        ASSERT_TRUE(restored->restoreAttributes(*read));
        rootTempoExpectOwned(*restored);
        EXPECT_DOUBLE_EQ(restored->getLength(), 200.0);
        EXPECT_FLOAT_EQ(restored->getTempoTrack()->getTempo(0.0), c.tempo);
        EXPECT_EQ(rootTempoBar(*restored, 0.0).numerator, c.numerator);
        EXPECT_EQ(restored->getRootFlags() & MRoot::kRootModified, 0u);
    }
}

TEST(MRootTempo, TempoTrackStoredWithoutEventsIsRestoredAtTheDefaultTempo) {
    CmRef<FAttributes> read;
    {
        CmRef<MRoot> stored(new MRoot(nullptr));
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(stored->storeAttributes(*attributes));
        CmRef<MTempoTrackEvent> empty(new MTempoTrackEvent);
        ASSERT_TRUE(attributes->replaceObject("Tempo Track", empty.get(), false));
        read = attributesThroughDocument(*attributes, "RootDoc");
        ASSERT_TRUE(read);
    }
    CmRef<MRoot> restored(new MRoot);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    rootTempoExpectOwned(*restored);
    ASSERT_EQ(restored->getTempoTrack()->getTempoNode()->getEventCount(), 1);
    EXPECT_FLOAT_EQ(restored->getTempoTrack()->getTempo(0.0), 120.0f);

    // Saved again in the binary form, the project must open.
    CmRef<CmObject> again = TestSupport::objectRoundTrip(restored.get(), 0, "MRoot");
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(static_cast<MRoot*>(again.get())->getTempoTrack()->getTempo(0.0), 120.0f);
}

TEST(MRootTempo, RestoringOverAProjectReplacesItsTracks) {
    CmRef<MRoot> stored(new MRoot(nullptr));
    stored->setTempoTrack(new MTempoTrackEvent(75.0));
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(stored->storeAttributes(*attributes));
    CmRef<FAttributes> read = attributesThroughDocument(*attributes, "RootDoc");
    ASSERT_TRUE(read);

    CmRef<MRoot> project(new MRoot(nullptr));
    CmRef<MTempoTrackEvent> before = CmRef<MTempoTrackEvent>::share(project->getTempoTrack());
    ASSERT_TRUE(project->restoreAttributes(*read));
    EXPECT_NE(project->getTempoTrack(), before.get());
    EXPECT_EQ(before->getRoot(), nullptr) << "the replaced track leaves the project";
    EXPECT_FLOAT_EQ(project->getTempoTrack()->getTempo(0.0), 75.0f);
    rootTempoExpectOwned(*project);
}

TEST(MRootTempo, BinaryFormKeepsBothTracksInEitherByteOrder) {
    for (const Krelthorn::int16 byteOrder : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        SCOPED_TRACE(byteOrder);
        CmRef<MRoot> root(new MRoot(nullptr));
        root->setLength(90.0);
        root->setTempoTrack(new MTempoTrackEvent(150.0));
        root->setSignatureTrack(new MSignatureTrackEvent(6, 8));
        ASSERT_TRUE(root->getNode()->addEvent(new MTestTrackEvent("Lead")));

        CmRef<CmObject> read = TestSupport::objectRoundTrip(root.get(), byteOrder, "MRoot");
        ASSERT_TRUE(read);
        auto* restored = static_cast<MRoot*>(read.get());
        rootTempoExpectOwned(*restored);
        EXPECT_DOUBLE_EQ(restored->getLength(), 90.0);
        EXPECT_FLOAT_EQ(restored->getTempoTrack()->getTempo(0.0), 150.0f);
        EXPECT_NEAR(restored->getTempoTrack()->ppqToSeconds(480.0), 0.4, 1e-6);
        const Krelthorn::BarInfo bar = rootTempoBar(*restored, 0.0);
        EXPECT_EQ(bar.numerator, 6);
        EXPECT_EQ(bar.denominator, 8);
        ASSERT_EQ(restored->getNode()->getEventCount(), 1);
        EXPECT_STREQ(restored->getNode()->getEvent(0)->getName(), "Lead");
    }
}

TEST(MRootTempo, BinaryRootCutShortOfItsTracksIsRefused) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(root.get()));
    }
    const Krelthorn::int64 size = stream->getSize();
    ASSERT_GT(size, 16);
    // Cut inside the signature track and inside the tempo track.
    for (const Krelthorn::int64 keep : {size - 4, size - 40}) {
        SCOPED_TRACE(keep);
        std::vector<char> bytes(static_cast<std::size_t>(keep));
        stream->rewind();
        ASSERT_EQ(stream->readRaw(bytes.data(), keep), keep);
        CmRef<FMemoryStream> cut(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(keep)));
        FBinaryObjectArchive reader(cut.get(), false);
        CmRef<CmObject> read(reader.readObject("MRoot"));
        EXPECT_FALSE(read && reader.getError() == kArchiveOk);
    }
}

TEST(MRootTempo, RootWithoutTracksIsNotWrittenAsIfComplete) {
    CmRef<CmObject> made(createObjectByName("MRoot"));
    ASSERT_TRUE(made);
    auto* root = static_cast<MRoot*>(made.get());
    ASSERT_TRUE(root->setNode(CmRef<MDataNode>(new MTrackList("Tracks")).get()));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    const bool written = writer.writeObject(root);
    EXPECT_FALSE(written && writer.getError() == kArchiveOk);
}

TEST(MRootTempo, GlobalTrackChangesAreForwarded) {
    struct Case {
        const char* label;
        bool tempo;
        std::int32_t contextUpdates;  // from the tempo track
        std::int32_t musicalHooks;
    };
    const Case cases[] = {
        {"tempo node", true, 1, 1},
        {"signature node", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RootTempoTransportScope scope;
        CmRef<MRoot> root(new MRoot(nullptr));
        auto* folder = new RootTempoFolder("Folder");
        auto* musical = new RootTempoHookTrack("Musical");
        auto* linear = new RootTempoHookTrack("Linear");
        musical->setTimeDomain(
            TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()));
        ASSERT_TRUE(folder->addTrack(musical));
        ASSERT_TRUE(root->getNode()->addEvent(folder));
        ASSERT_TRUE(root->getNode()->addEvent(linear));
        CmRef<RootTempoContext> context(new RootTempoContext(root.get()));
        NodeWatcher watcher;
        NodeWatching watching(root.get(), watcher);
        ASSERT_TRUE(root->activate());
        FDependencies::getInstance()->flushDeferred();
        watcher.seen.clear();
        root->setRootFlags(MRoot::kRootModified, false);

        MTrackEvent* track = c.tempo ? static_cast<MTrackEvent*>(root->getTempoTrack())
                                     : static_cast<MTrackEvent*>(root->getSignatureTrack());
        track->getNode()->changed(kCmChanged);
        FDependencies::getInstance()->flushDeferred();

        ASSERT_EQ(scope.transport.told.size(), 1u);
        EXPECT_EQ(scope.transport.told[0].first, track);
        EXPECT_EQ(scope.transport.told[0].second, kCmChanged);
        EXPECT_EQ(context->countFrom(root->getTempoTrack()), c.contextUpdates);
        EXPECT_EQ(static_cast<std::int32_t>(folder->senders.size()), c.contextUpdates);
        if (!folder->senders.empty()) {
            EXPECT_EQ(folder->senders[0].first, root->getTempoTrack());
        }
        EXPECT_EQ(musical->hooks, c.musicalHooks);
        EXPECT_EQ(linear->hooks, 0) << "a track in seconds does not follow the tempo";
        EXPECT_NE(root->getRootFlags() & MRoot::kRootModified, 0u);
        EXPECT_GE(watcher.countFor(root.get()), 1);
    }
}

TEST(MRootTempo, OnlyTheRootsCurrentTracksAreFollowed) {
    RootTempoTransportScope scope;
    CmRef<MRoot> root(new MRoot(nullptr));
    ASSERT_TRUE(root->activate());
    CmRef<MTempoTrackEvent> replaced = CmRef<MTempoTrackEvent>::share(root->getTempoTrack());
    root->setTempoTrack(new MTempoTrackEvent(100.0));
    EXPECT_EQ(replaced->getRoot(), nullptr);
    FDependencies::getInstance()->flushDeferred();
    scope.transport.told.clear();

    replaced->getNode()->changed(kCmChanged);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_TRUE(scope.transport.told.empty()) << "the replaced track is no longer the project's";

    root->getTempoTrack()->getNode()->changed(kCmChanged);
    FDependencies::getInstance()->flushDeferred();
    ASSERT_EQ(scope.transport.told.size(), 1u);
    EXPECT_EQ(scope.transport.told[0].first, root->getTempoTrack());
}

TEST(MRootTempo, TracksOutliveTheirRootSafely) {
    RootTempoTransportScope scope;
    CmRef<MTempoTrackEvent> tempo;
    CmRef<MSignatureTrackEvent> signature;
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        ASSERT_TRUE(root->activate());
        tempo = CmRef<MTempoTrackEvent>::share(root->getTempoTrack());
        signature = CmRef<MSignatureTrackEvent>::share(root->getSignatureTrack());
    }
    EXPECT_EQ(tempo->getRoot(), nullptr);
    EXPECT_EQ(signature->getRoot(), nullptr);
    tempo->getNode()->changed(kCmChanged);
    signature->getNode()->changed(kCmChanged);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_TRUE(scope.transport.told.empty());
    EXPECT_DOUBLE_EQ(tempo->ppqToSeconds(960.0), 1.0);
}
