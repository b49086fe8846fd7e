#include "vizo/source/transposetrack/mtransposeplayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/transposetrack/transposefixtures.h"
#include "vizo/source/project/mcommand.h"
#include "frame/source/gui/gaction.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/transposetrack/mtransposeevent.h"
#include "vizo/source/transposetrack/mtransposetrack.h"

// --- test doubles: parts with a root key, their strategy and command, counting tracks ---

// A part whose root key the test sets; it ignores the global transposition when told.
class TppPart : public MEvent {
    CM_DECLARE_CLASS(TppPart, MEvent)
public:
    TppPart() = default;
    TppPart(Krelthorn::int16 key, bool ignoring) : rootKey(key), ignores(ignoring) {}
    TppPart(const TppPart& other) = default;

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    bool isPart() const override { return true; }
    Krelthorn::int16 getRootKey() const override { return rootKey; }
    bool ignoresGlobalTranspose() const override { return ignores; }

    Krelthorn::int16 rootKey = -1;
    bool ignores = false;

private:
    double start = 0.0;
    double length = 1.0;
};

CM_DEFINE_CLASS(TppPart, MEvent);

// Swaps the part's root key with the kept one: execute, undo and redo alike.
class TppKeyCommand : public MCommand {
    CM_DECLARE_CLASS(TppKeyCommand, MCommand)
public:
    TppKeyCommand() = default;
    TppKeyCommand(TppPart* target, Krelthorn::int16 newKey) : part(target), key(newKey) {}
    TppKeyCommand(const TppKeyCommand& other) = default;

    void collectAffected(CmContainer* /*nodes*/, CmContainer* events) override {
        if (events && part) events->add(part);
    }
    void execute() override {
        if (part) std::swap(part->rootKey, key);
    }
    void undo() override { execute(); }

private:
    TppPart* part = nullptr;  // the project holds it
    Krelthorn::int16 key = -1;
};

CM_DEFINE_CLASS(TppKeyCommand, MCommand);

// What the MIDI and audio strategies will do: a command for each part whose key differs;
// true for parts, false (the base's answer) for anything else.
class TppKeyStrategy : public MEditMethods {
public:
    bool setRootKey(MCommandPreparer* preparer, MContext* /*context*/, MEvent* event,
                    std::int16_t key) override {
        ++asked;
        if (!preparer || !event || !event->isA("TppPart")) return false;
        auto* part = static_cast<TppPart*>(event);
        if (part->rootKey != key) preparer->addCommand(new TppKeyCommand(part, key));
        return true;
    }
    int asked = 0;
};

// A track of any kind word, with a strategy of the test's choice (none allowed), that
// counts how often it is asked to rebuild its playback. A folder holds tracks.
class TppTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(TppTrack, MTrackEvent)
public:
    TppTrack(const char* word, MEditMethods* strategy, bool folder = false)
        : MTrackEvent(CmRef<MDataNode>(folder ? static_cast<MDataNode*>(new MTrackList(word))
                                              : static_cast<MDataNode*>(new MListNode(word)))
                          .get(),
                      CmRef<MTrack>(new MTrack).get()),
          kindWord(word),
          methods(strategy),
          folderKind(folder) {}

    bool isKind(const char* kind) override {
        return mEventKindIs(kind, kindWord) || MTrackEvent::isKind(kind);
    }
    void trackRecordHook() override { ++hooks; }
    MEditMethods* getEditMethods() const override { return methods; }
    bool isFolderTrack() const override { return folderKind; }

    // The node takes over the caller's reference; answers the child.
    template <class Child>
    Child* put(Child* child) {
        EXPECT_TRUE(getNode()->addEvent(child));
        return child;
    }

    int hooks = 0;

private:
    const char* kindWord;
    MEditMethods* methods;
    bool folderKind;
};

CM_DEFINE_ABSTRACT_CLASS(TppTrack, MTrackEvent);

namespace {

// Records the change messages the player sends its dependents.
class TppWatcher : public CmObject {
public:
    void update(CmObject* /*changed*/, std::int32_t message) override { messages.push_back(message); }
    std::vector<std::int32_t> messages;
};

// Puts back the "Use Bounding" default that the transpose tracks of a test write when
// they go; destroyed after them.
class TppBoundingKeeper {
public:
    TppBoundingKeeper() : section(FDefaultPool::program().getSection(MTransposeTrackEvent::kDefaultsSection)) {
        had = section && section->queryInt(MTransposeTrackEvent::kUseBoundingKey, saved);
    }
    ~TppBoundingKeeper() {
        if (!section) return;
        if (had)
            section->setInt(MTransposeTrackEvent::kUseBoundingKey, saved);
        else
            section->removeAttribute(MTransposeTrackEvent::kUseBoundingKey);
    }
    TppBoundingKeeper(const TppBoundingKeeper&) = delete;
    TppBoundingKeeper& operator=(const TppBoundingKeeper&) = delete;

private:
    FDefaults* section;
    Krelthorn::int32 saved = 0;
    bool had = false;
};

// A player of the test's own, installed as the transpose track's context for the test;
// a project root holding a transpose track (bound off, list in seconds).
class TransposePlayerTest : public ProcessorFixture {
protected:
    TransposePlayerTest() : previous(mGetTransposeTrackContext()) {
        mSetTransposeTrackContext(player.get());
        track = new MTransposeTrackEvent(root.get(), "Transpose Track");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        track->setBoundTranspose(false, true);
        node = track->getTransposeNode();
        node->setDomain(TTimeDomain());
    }
    ~TransposePlayerTest() override {
        player->setTransposeTrack(nullptr);
        mSetTransposeTrackContext(previous);
        closeProcessor();
        root->getUpdater()->clear();
    }

    // The track becomes the player's, as its activation makes it.
    void useTrack() { player->setTransposeTrack(track); }

    std::vector<UTransposePoint> points(double from, double to, Krelthorn::int16 extra,
                                        Krelthorn::int16 partKey, bool* answer = nullptr) {
        UTransposePointList list;
        const bool given = player->getTransposePoints(seconds, from, to, extra, partKey, list);
        if (answer) *answer = given;
        std::vector<UTransposePoint> out;
        for (std::int32_t i = 0; i < list.getCount(); ++i) out.push_back(*list.at(i));
        return out;
    }

    TppBoundingKeeper bounding;
    ITransposeTrackContext* previous;
    CmRef<MTransposePlayer> player{new MTransposePlayer};
    CmRef<MRoot> root{new MRoot(nullptr)};
    MTransposeTrackEvent* track = nullptr;  // the root's track list holds it
    MTransposeTrackNode* node = nullptr;
    TTimeDomain seconds;
};

UTransposePoint tppPoint(double time, Krelthorn::int16 transpose) {
    UTransposePoint point;
    point.time = time;
    point.transpose = transpose;
    return point;
}

}  // namespace

// --- octave folding -------------------------------------------------------------------

TEST(TransposeFold, FoldsIntoMinusSixToSeven) {
    struct Row {
        Krelthorn::int16 amount;
        Krelthorn::int16 folded;
    };
    const Row rows[] = {{8, -4},   {12, 0},  {19, 7}, {20, -4}, {-7, 5}, {-12, 0},
                        {-18, -6}, {-19, 5}, {7, 7},  {6, 6},   {-6, -6}, {-5, -5},
                        {0, 0},    {32767, 7}, {-32768, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.amount);
        EXPECT_EQ(foldToOctave(row.amount), row.folded);
    }
}

TEST(TransposeFold, EverySixteenBitAmountKeepsItsPitchClassInsideTheRange) {
    for (std::int32_t amount = -32768; amount <= 32767; ++amount) {
        const std::int32_t folded = foldToOctave(static_cast<Krelthorn::int16>(amount));
        ASSERT_GE(folded, -6) << amount;
        ASSERT_LE(folded, 7) << amount;
        ASSERT_EQ((amount - folded) % 12, 0) << amount;
        if (amount >= -6 && amount <= 7) {
            ASSERT_EQ(folded, amount);
        }
    }
}

// --- root key ----------------------------------------------------------------------------

TEST_F(TransposePlayerTest, RootKeyOffsetsAreFoldedDifferencesOfPitchClasses) {
    useTrack();
    struct Row {
        Krelthorn::int16 project;
        Krelthorn::int16 part;
        Krelthorn::int16 offset;
    };
    const Row rows[] = {
        {0, 7, 5},  {0, 9, 3}, {0, 5, -5}, {0, 6, -6}, {7, 0, 7}, {0, -1, 0}, {11, -1, 0},
        {-1, 7, 0}, {-1, 0, 0}, {4, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.project << " " << row.part);
        ASSERT_TRUE(player->setRootKey(row.project));
        EXPECT_EQ(player->getRootKey(), row.project);
        EXPECT_EQ(player->getRootKeyOffset(row.part), row.offset);
    }
}

TEST_F(TransposePlayerTest, RootKeyLivesInTheRootsAttributesAndMinusOneRemovesIt) {
    useTrack();
    EXPECT_EQ(MTransposePlayer::kRootKeyId, 0x79654B52u);
    ASSERT_TRUE(player->setRootKey(9));
    Krelthorn::int64 stored = 0;
    ASSERT_TRUE(root->getIntAttributeById(0x79654B52u, stored));
    EXPECT_EQ(stored, 9);
    // It goes where the root's attributes go: into a copy of the list.
    MEventAttributeList copied(*root);
    EXPECT_EQ(copied.intAttributeById(0x79654B52u), 9);

    ASSERT_TRUE(player->setRootKey(-1));
    EXPECT_FALSE(root->hasAttributeById(0x79654B52u));
    EXPECT_EQ(player->getRootKey(), -1);
    EXPECT_FALSE(player->isActive(true));
}

TEST_F(TransposePlayerTest, RootKeyOutsideThePitchClassesIsRefusedAndBrokenStoredOnesReadAsNone) {
    useTrack();
    ASSERT_TRUE(player->setRootKey(2));
    for (Krelthorn::int16 wrong : {12, -2, 100, -32768}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(player->setRootKey(wrong));
        EXPECT_EQ(player->getRootKey(), 2);
    }
    for (Krelthorn::int64 stored : {12LL, -5LL, 65536LL + 3, 4294967296LL + 2}) {
        SCOPED_TRACE(stored);
        root->setIntIdAttribute(MTransposePlayer::kRootKeyId, stored, 0);
        EXPECT_EQ(player->getRootKey(), -1);
        EXPECT_EQ(player->getRootKeyOffset(0), 0);
    }
}

TEST(TransposePlayer, WithoutARelevantRootTheRootKeyIsNoneAndCannotBeSet) {
    ASSERT_EQ(MProject::getInstance(), nullptr);
    CmRef<MTransposePlayer> player(new MTransposePlayer);
    EXPECT_EQ(player->getRelevantRoot(), nullptr);
    EXPECT_FALSE(player->setRootKey(3));
    EXPECT_EQ(player->getRootKey(), -1);
    EXPECT_EQ(player->getRootKeyOffset(5), 0);
    EXPECT_FALSE(player->isActive(true));
    EXPECT_FALSE(player->isActive(false));
    UTransposePointList list;
    EXPECT_FALSE(player->getTransposePoints(TTimeDomain(), 0.0, 1.0, 0, 5, list));
    EXPECT_EQ(list.getCount(), 0);
    player->invalidateTransposedTracks();  // nothing to reach, nothing breaks
    EXPECT_FALSE(player->assignRootKeyToUnassigned(nullptr, 3));
}

// Without a transpose track the active project's root holds the key.
TEST_F(TransposePlayerTest, WithoutATransposeTrackTheActiveProjectHoldsTheRootKey) {
    MProject manager;
    MProject::setInstance(&manager);
    manager.addRoot(root.get());
    CmRef<MRoot> other(new MRoot(nullptr));
    manager.addRoot(other.get());
    ASSERT_TRUE(manager.setActiveRoot(other.get()));
    player->setTransposeTrack(nullptr);  // the track of `root` is not active
    EXPECT_EQ(player->getRelevantRoot(), other.get());
    ASSERT_TRUE(player->setRootKey(7));
    EXPECT_EQ(other->intAttributeById(MTransposePlayer::kRootKeyId), 7);
    EXPECT_FALSE(root->hasAttributeById(MTransposePlayer::kRootKeyId));
    EXPECT_TRUE(player->isActive(true));
    EXPECT_FALSE(player->isActive(false));
    // Only the offset and the part's own amount: one point.
    EXPECT_EQ(points(1.0, 2.0, 2, 0), (std::vector<UTransposePoint>{tppPoint(1.0, 9)}));

    manager.removeRoot(other.get());
    manager.removeRoot(root.get());
    MProject::setInstance(nullptr);
    player->setTransposeTrack(nullptr);
    EXPECT_EQ(player->getRootKey(), -1);
}

TEST_F(TransposePlayerTest, RootKeyChangesAndProjectSwitchesReachTheDependents) {
    useTrack();
    FDependencies* registry = FDependencies::getInstance();
    ASSERT_TRUE(registry);
    TppWatcher watcher;
    player->addDependent(&watcher);
    ASSERT_TRUE(player->setRootKey(4));
    EXPECT_TRUE(watcher.messages.empty());  // deferred
    registry->flushDeferred(player.get());
    EXPECT_EQ(watcher.messages, (std::vector<std::int32_t>{kCmChanged}));

    // The manager tells the registered player of activations and deactivations.
    MProject manager;
    ASSERT_TRUE(player->registerWithProjectManager(manager));
    MProject::setInstance(&manager);
    manager.addRoot(root.get());
    watcher.messages.clear();
    ASSERT_TRUE(manager.setActiveRoot(root.get()));
    registry->flushDeferred(player.get());
    EXPECT_EQ(watcher.messages, (std::vector<std::int32_t>{kCmChanged}));
    EXPECT_EQ(player->getTransposeTrack(), track);
    // Another project becomes active: the first one's track goes with its project.
    CmRef<MRoot> other(new MRoot(nullptr));
    manager.addRoot(other.get());
    watcher.messages.clear();
    ASSERT_TRUE(manager.setActiveRoot(other.get()));
    registry->flushDeferred(player.get());
    EXPECT_FALSE(watcher.messages.empty());
    EXPECT_EQ(player->getTransposeTrack(), nullptr);
    EXPECT_EQ(player->getRelevantRoot(), other.get());
    // Back, then closed: the track goes with the project that is removed.
    ASSERT_TRUE(manager.setActiveRoot(root.get()));
    EXPECT_EQ(player->getTransposeTrack(), track);
    watcher.messages.clear();
    manager.removeRoot(root.get());
    registry->flushDeferred(player.get());
    EXPECT_EQ(watcher.messages, (std::vector<std::int32_t>{kCmChanged}));
    EXPECT_EQ(player->getTransposeTrack(), nullptr);
    manager.removeRoot(other.get());
    EXPECT_EQ(player->canCloseProject(nullptr), 0);
    manager.removeProjectNotification(player.get());
    MProject::setInstance(nullptr);
    player->removeDependent(&watcher);
}

// Closing the active project leaves the readers no root key of it, with or without a
// transpose track (the manager still names it active while it tells of the closing).
TEST_F(TransposePlayerTest, ClosingTheActiveProjectLeavesTheReadersNoRootKey) {
    MProject manager;
    MProject::setInstance(&manager);
    ASSERT_TRUE(player->registerWithProjectManager(manager));
    CmRef<MRoot> plain(new MRoot(nullptr));
    struct Row {
        const char* label;
        MRoot* project;
        MTransposeTrackEvent* published;
    };
    const Row rows[] = {{"with a transpose track", root.get(), track}, {"without one", plain.get(), nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager.addRoot(row.project);
        ASSERT_TRUE(manager.setActiveRoot(row.project));
        ASSERT_EQ(player->getTransposeTrack(), row.published);
        ASSERT_TRUE(player->setRootKey(0));
        EXPECT_EQ(points(1.0, 2.0, 0, 7), (std::vector<UTransposePoint>{tppPoint(1.0, 5)}));
        manager.removeRoot(row.project);
        EXPECT_EQ(player->getTransposeTrack(), nullptr);
        EXPECT_EQ(player->getRootKey(), -1);
        bool answer = true;
        EXPECT_TRUE(points(1.0, 2.0, 0, 7, &answer).empty());
        EXPECT_FALSE(answer);
    }
    manager.removeProjectNotification(player.get());
    MProject::setInstance(nullptr);
}

// --- transpose points ------------------------------------------------------------------

TEST_F(TransposePlayerTest, PointsGiveTheAmountAtTheStartAndEveryChangeStrictlyInside) {
    transposePut(node, 0.0, 2);
    transposePut(node, 4.0, -3);
    useTrack();
    struct Row {
        const char* label;
        double from;
        double to;
        std::vector<UTransposePoint> expected;
    };
    const Row rows[] = {
        {"whole", 0.0, 8.0, {tppPoint(0.0, 3), tppPoint(4.0, -2)}},
        {"after the change", 5.0, 6.0, {tppPoint(5.0, -2)}},
        {"change exactly at the end", 0.0, 4.0, {tppPoint(0.0, 3)}},
        {"before any event", -2.0, -1.0, {tppPoint(-2.0, 1)}},
        {"from before the first", -1.0, 1.0, {tppPoint(-1.0, 1), tppPoint(0.0, 3)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        bool answer = false;
        EXPECT_EQ(points(row.from, row.to, 1, -1, &answer), row.expected);
        EXPECT_TRUE(answer);
    }
}

TEST_F(TransposePlayerTest, AnEventAtTheRangeStartCountsAsInForceThere) {
    transposePut(node, 0.0, 1);
    MTransposeEvent* moved = transposePut(node, 2.0, 5);
    useTrack();
    EXPECT_EQ(points(2.0, 2.1, 0, -1), (std::vector<UTransposePoint>{tppPoint(2.0, 5)}));
    // Within 0.001 of the start, even beyond a range shorter than that.
    EXPECT_EQ(points(1.9995, 1.9996, 0, -1), (std::vector<UTransposePoint>{tppPoint(1.9995, 5)}));
    {
        CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
        moved->setStart(2.0005);
    }
    EXPECT_EQ(points(2.0, 2.1, 0, -1),
              (std::vector<UTransposePoint>{tppPoint(2.0, 1), tppPoint(2.0005, 5)}));
}

TEST_F(TransposePlayerTest, BoundFoldsTheAmountBeforeThePartsOwnIsAdded) {
    transposePut(node, 0.0, 10);
    useTrack();
    track->setBoundTranspose(true, true);
    EXPECT_EQ(points(0.0, 1.0, 0, -1), (std::vector<UTransposePoint>{tppPoint(0.0, -2)}));
    EXPECT_EQ(points(0.0, 1.0, 5, -1), (std::vector<UTransposePoint>{tppPoint(0.0, 3)}));
    track->setBoundTranspose(false, true);
    EXPECT_EQ(points(0.0, 1.0, 5, -1), (std::vector<UTransposePoint>{tppPoint(0.0, 15)}));
    // The root-key offset joins the amount before folding: project C, part G (+5).
    ASSERT_TRUE(player->setRootKey(0));
    track->setBoundTranspose(true, true);
    EXPECT_EQ(points(0.0, 1.0, 0, 7), (std::vector<UTransposePoint>{tppPoint(0.0, 3)}));
}

TEST_F(TransposePlayerTest, MutedTrackGivesOnlyTheOffsetAndThePartsOwnButStaysActive) {
    transposePut(node, 0.0, 2);
    transposePut(node, 4.0, -3);
    useTrack();
    ASSERT_TRUE(player->setRootKey(0));
    track->setMuted(true);
    ASSERT_TRUE(track->isMuted());
    EXPECT_EQ(points(0.0, 8.0, 1, 7), (std::vector<UTransposePoint>{tppPoint(0.0, 6)}));
    EXPECT_TRUE(player->isActive(false));
}

TEST_F(TransposePlayerTest, NothingToTransposeAnswersFalseAndAppendsNothing) {
    // No transpose track, no offset, no amount of the part's own.
    bool answer = true;
    EXPECT_TRUE(points(0.0, 1.0, 0, 5, &answer).empty());
    EXPECT_FALSE(answer);
    // Only the part's own amount still gives a point.
    EXPECT_EQ(points(0.0, 1.0, 3, 5, &answer), (std::vector<UTransposePoint>{tppPoint(0.0, 3)}));
    EXPECT_TRUE(answer);
    // A track without a list gives no accessor.
    CmRef<MTransposeTrackEvent> empty(new MTransposeTrackEvent);
    player->setTransposeTrack(empty.get());
    EXPECT_TRUE(points(0.0, 1.0, 3, 5, &answer).empty());
    EXPECT_FALSE(answer);
    // A range that is not finite.
    useTrack();
    for (double broken : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(points(broken, 1.0, 3, 5, &answer).empty());
        EXPECT_FALSE(answer);
        EXPECT_TRUE(points(0.0, broken, 3, 5, &answer).empty());
        EXPECT_FALSE(answer);
    }
}

TEST_F(TransposePlayerTest, PointsAppendToWhatTheListHolds) {
    transposePut(node, 0.0, 2);
    useTrack();
    UTransposePointList list;
    list.add(tppPoint(-5.0, 99));
    ASSERT_TRUE(player->getTransposePoints(seconds, 0.0, 1.0, 0, -1, list));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ((*list.at(0)), tppPoint(-5.0, 99));
    EXPECT_EQ((*list.at(1)), tppPoint(0.0, 2));
}

TEST_F(TransposePlayerTest, TimesConvertBetweenTheCallersDomainAndTheLists) {
    transposePut(node, 0.0, 2);
    transposePut(node, 4.0, -3);
    useTrack();
    const TTimeDomain milliseconds(10, 1000.0);  // 1000 units per second
    UTransposePointList list;
    ASSERT_TRUE(player->getTransposePoints(milliseconds, 1000.0, 8000.0, 0, -1, list));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ((*list.at(0)), tppPoint(1000.0, 2));
    EXPECT_DOUBLE_EQ((*list.at(1)).time, 4000.0);
    EXPECT_EQ((*list.at(1)).transpose, -3);
}

TEST_F(TransposePlayerTest, ActiveWhileTheTrackHoldsEventsOrWithTheRootKeyAsked) {
    useTrack();
    EXPECT_FALSE(player->isActive(false));
    EXPECT_FALSE(player->isActive(true));
    ASSERT_TRUE(player->setRootKey(5));
    EXPECT_TRUE(player->isActive(true));
    EXPECT_FALSE(player->isActive(false));
    transposePut(node, 0.0, 0);
    EXPECT_TRUE(player->isActive(false));
    player->setTransposeTrack(nullptr);
    EXPECT_FALSE(player->isActive(false));
}

// --- invalidation --------------------------------------------------------------------

TEST_F(TransposePlayerTest, InvalidationReachesOnlyMidiInstrumentAndAudioTracksAlsoInFolders) {
    TppKeyStrategy strategy;
    struct Row {
        const char* word;
        bool folder;
        int hooks;
    };
    const Row top[] = {{"midi", false, 1}, {"instrument", false, 1}, {"audio", false, 1},
                       {"video", false, 0}, {"folder", true, 0}};
    std::vector<std::pair<TppTrack*, int>> expected;
    TppTrack* folder = nullptr;
    for (const Row& row : top) {
        auto* made = new TppTrack(row.word, &strategy, row.folder);
        ASSERT_TRUE(root->getNode()->addEvent(made));
        expected.emplace_back(made, row.hooks);
        if (row.folder) folder = made;
    }
    TppTrack* innerMidi = folder->put(new TppTrack("MIDI", &strategy));
    TppTrack* innerFolder = folder->put(new TppTrack("folder", &strategy, true));
    TppTrack* deepAudio = innerFolder->put(new TppTrack("audio", &strategy));
    TppTrack* deepOther = innerFolder->put(new TppTrack("automation", &strategy));
    expected.insert(expected.end(), {{innerMidi, 1}, {innerFolder, 0}, {deepAudio, 1}, {deepOther, 0}});
    useTrack();

    player->invalidateTransposedTracks();
    for (const auto& [made, hooks] : expected) EXPECT_EQ(made->hooks, hooks);
    // A root-key change rebuilds them too; the bound setting of the track as well.
    ASSERT_TRUE(player->setRootKey(3));
    track->setBoundTranspose(true);
    for (const auto& [made, hooks] : expected) EXPECT_EQ(made->hooks, 3 * hooks);
    // A root without a transpose track is not reached while another is relevant.
    player->setTransposeTrack(nullptr);
    player->invalidateTransposedTracks();
    for (const auto& [made, hooks] : expected) EXPECT_EQ(made->hooks, 3 * hooks);
}

TEST(TransposedTrackInvalidator, SkipsTheChildrenOfEventsThatAreNoTracks) {
    TppKeyStrategy strategy;
    CmRef<TppTrack> midi(new TppTrack("midi", &strategy));
    CmRef<TppPart> part(new TppPart(-1, false));
    MTransposedTrackInvalidator invalidator;
    EXPECT_EQ(invalidator.visit(part.get(), nullptr), MTraversalTask::kSkip);
    EXPECT_EQ(invalidator.visit(nullptr, nullptr), MTraversalTask::kSkip);
    EXPECT_EQ(invalidator.visit(midi.get(), nullptr), MTraversalTask::kGoOn);
    EXPECT_EQ(midi->hooks, 1);
    EXPECT_EQ(invalidator.getInvalidatedCount(), 1);
}

// --- the bulk root-key edit -------------------------------------------------------------

TEST_F(TransposePlayerTest, BulkEditGivesUnassignedPartsTheKeyAsOneUndoStep) {
    TppKeyStrategy strategy;
    auto* first = new TppTrack("midi", &strategy);
    auto* withoutStrategy = new TppTrack("audio", nullptr);
    auto* baseStrategy = new TppTrack("audio", MEditMethods::getDefault());
    auto* folder = new TppTrack("folder", &strategy, true);
    for (TppTrack* made : {first, withoutStrategy, baseStrategy, folder})
        ASSERT_TRUE(root->getNode()->addEvent(made));
    TppPart* unassigned = first->put(new TppPart(-1, false));
    TppPart* assigned = first->put(new TppPart(5, false));
    TppPart* ignoring = first->put(new TppPart(-1, true));
    TppPart* alreadyThere = first->put(new TppPart(7, false));
    TppPart* noStrategy = withoutStrategy->put(new TppPart(-1, false));
    TppPart* baseRefuses = baseStrategy->put(new TppPart(-1, false));
    TppTrack* inner = folder->put(new TppTrack("midi", &strategy));
    TppPart* inFolder = inner->put(new TppPart(-1, false));

    GActionProcessor* history = root->getActionProcessor();
    ASSERT_TRUE(history);
    const std::int32_t before = history->getUndoStack().getCount();
    clock.advance(10000);
    ASSERT_TRUE(player->assignRootKeyToUnassigned(root.get(), 7));

    struct Row {
        const char* label;
        TppPart* part;
        Krelthorn::int16 after;
    };
    const Row rows[] = {{"unassigned", unassigned, 7},  {"assigned", assigned, 5},
                        {"ignoring", ignoring, -1},     {"already 7", alreadyThere, 7},
                        {"no strategy", noStrategy, -1}, {"base strategy", baseRefuses, -1},
                        {"inside a folder", inFolder, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.part->rootKey, row.after);
    }
    ASSERT_EQ(history->getUndoStack().getCount(), before + 1);
    EXPECT_STREQ(history->getUndoStack().top()->getTitle().getText(), "Set root key for unassigned events");

    history->undo();
    EXPECT_EQ(unassigned->rootKey, -1);
    EXPECT_EQ(inFolder->rootKey, -1);
    EXPECT_EQ(assigned->rootKey, 5);
    history->redo();
    EXPECT_EQ(unassigned->rootKey, 7);
    EXPECT_EQ(inFolder->rootKey, 7);
    history->clear();
}

TEST_F(TransposePlayerTest, BulkEditWithNothingToChangeOrAWrongKeyRecordsNothing) {
    TppKeyStrategy strategy;
    auto* only = new TppTrack("midi", &strategy);
    ASSERT_TRUE(root->getNode()->addEvent(only));
    TppPart* assigned = only->put(new TppPart(2, false));
    GActionProcessor* history = root->getActionProcessor();
    const std::int32_t before = history->getUndoStack().getCount();
    EXPECT_FALSE(player->assignRootKeyToUnassigned(root.get(), 4));
    for (Krelthorn::int16 wrong : {-1, 12, -7}) EXPECT_FALSE(player->assignRootKeyToUnassigned(root.get(), wrong));
    EXPECT_EQ(history->getUndoStack().getCount(), before);
    EXPECT_EQ(assigned->rootKey, 2);
}

TEST(AssignRootKeyAction, AnswersGoOnForTracksAndSkipWhenTheStrategyRefuses) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MCommandPreparer preparer(root.get(), nullptr, false);
    MAssignRootKeyAction action(preparer, 3);
    TppKeyStrategy strategy;
    CmRef<TppTrack> accepting(new TppTrack("midi", &strategy));
    CmRef<TppTrack> refusing(new TppTrack("midi", MEditMethods::getDefault()));
    CmRef<TppPart> part(new TppPart(-1, false));
    CmRef<MContext> top(new MContext(root.get()));
    CmRef<MContext> acceptingContext(new MContext(*top, accepting.get()));
    CmRef<MContext> refusingContext(new MContext(*top, refusing.get()));
    EXPECT_EQ(action.visit(accepting.get(), top.get()), MTraversalTask::kGoOn);
    EXPECT_EQ(action.visit(part.get(), acceptingContext.get()), MTraversalTask::kGoOn);
    EXPECT_EQ(action.visit(part.get(), refusingContext.get()), MTraversalTask::kSkip);
    EXPECT_EQ(action.visit(part.get(), nullptr), MTraversalTask::kGoOn);  // no holder, no strategy
    EXPECT_EQ(strategy.asked, 1);
    EXPECT_FALSE(preparer.isEmpty());
}

// --- finding the context ---------------------------------------------------------------

TEST(TransposePlayer, ProgramPlayerIsTheTracksContextAndAnswersItsInterface) {
    MTransposePlayer& program = MTransposePlayer::program();
    EXPECT_EQ(&program, &MTransposePlayer::program());
    EXPECT_EQ(mGetTransposeTrackContext(), static_cast<ITransposeTrackContext*>(&program));
    EXPECT_TRUE(program.isA("MTransposePlayer"));
    EXPECT_TRUE(program.isA("CmObject"));
    EXPECT_EQ(program.clone(), nullptr);

    FHostClassTable table;
    ASSERT_TRUE(MTransposePlayer::registerContextCreator(table));
    const std::int32_t references = program.getRefCount();
    Krelthorn::FUnknown* made = table.createInstanceByUid(ITransposeContext::iid);
    EXPECT_EQ(made, static_cast<Krelthorn::FUnknown*>(static_cast<ITransposeContext*>(&program)));
    EXPECT_EQ(program.getRefCount(), references);  // callers do not release it

    void* face = nullptr;
    ASSERT_EQ(program.queryInterface(ITransposeContext::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<ITransposeContext*>(&program));
    EXPECT_EQ(program.getRefCount(), references + 1);
    static_cast<ITransposeContext*>(face)->release();
    EXPECT_EQ(program.getRefCount(), references);
    const Krelthorn::TUID unknown = KRELTHORN_UID(0x1, 0x2, 0x3, 0x4);
    face = &program;
    EXPECT_NE(program.queryInterface(unknown, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, nullptr);
}

// --- the track's life while readers fill -------------------------------------------------

// A reader holds a view across the track's removal: the track, its list and its events
// stay with the view until the view goes.
TEST_F(TransposePlayerTest, AHeldViewKeepsTheRemovedTrackAndItsEventsReadable) {
    transposePut(node, 0.0, 2);
    transposePut(node, 4.0, -3);
    useTrack();
    MTransposePlayer::PlaybackView view = player->acquirePlaybackView();
    ASSERT_EQ(view.getTrack(), track);
    EXPECT_EQ(view.getRoot(), root.get());

    // Removed for good: the project lets go of the track.
    CmArray removed(0, 10);
    removed.add(static_cast<MEvent*>(track));
    root->removeNodes(removed);
    removed.removeAll();
    player->setTransposeTrack(nullptr);
    EXPECT_EQ(player->getTransposeTrack(), nullptr);

    UTransposePointList list;
    ASSERT_TRUE(MTransposePlayer::fillTransposePoints(view, seconds, 0.0, 8.0, 1, -1, list));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ((*list.at(1)), tppPoint(4.0, -2));
    // A fresh view has no track any more.
    MTransposePlayer::PlaybackView fresh = player->acquirePlaybackView();
    EXPECT_EQ(fresh.getTrack(), nullptr);
}

// A transpose track that comes back by undo is published with its project: the readers
// hold that project and see its root key.
TEST_F(TransposePlayerTest, UndoneRemovalPublishesTheTrackWithItsProjectAndRootKey) {
    transposePut(node, 0.0, 2);
    MProject manager;
    MProject::setInstance(&manager);
    manager.addRoot(root.get());
    ASSERT_TRUE(manager.setActiveRoot(root.get()));
    ASSERT_TRUE(player->setRootKey(0));
    GActionProcessor* history = root->getActionProcessor();
    {
        MCommandPreparer remove(root.get(), nullptr, false);
        remove.removeTrack(track);
        ASSERT_TRUE(remove.submit("Remove Track"));
    }
    ASSERT_EQ(player->getTransposeTrack(), nullptr);
    history->undo();
    ASSERT_EQ(player->getTransposeTrack(), track);
    {
        MTransposePlayer::PlaybackView view = player->acquirePlaybackView();
        EXPECT_EQ(view.getRoot(), root.get());
        EXPECT_EQ(view.getRootKey(), 0);
    }
    // Project C, part G: +5 on top of the track's 2.
    EXPECT_EQ(points(0.0, 1.0, 0, 7), (std::vector<UTransposePoint>{tppPoint(0.0, 7)}));
    history->clear();
    manager.removeRoot(root.get());
    MProject::setInstance(nullptr);
}

// The UI thread removes the transpose track, undoes and redoes that, while a reader on
// another thread keeps asking for points; at the end the track goes for good. Every
// answer is one of the two states, and nothing freed is ever touched (ASan).
TEST_F(TransposePlayerTest, RemovingTheTrackThenUndoAndRedoWhileAReaderFillsTouchesNothingFreed) {
    transposePut(node, 0.0, 2);
    transposePut(node, 4.0, -3);
    MProject manager;
    MProject::setInstance(&manager);
    manager.addRoot(root.get());
    ASSERT_TRUE(manager.setActiveRoot(root.get()));
    ASSERT_EQ(player->getTransposeTrack(), track);
    track = nullptr;  // from here on only the views may reach it

    std::atomic<bool> stop{false};
    std::atomic<int> withTrack{0};
    std::atomic<int> withoutTrack{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            MTransposePlayer::PlaybackView view = player->acquirePlaybackView();
            UTransposePointList list;
            const bool answer = MTransposePlayer::fillTransposePoints(view, seconds, 0.0, 8.0, 1, -1, list);
            if (answer && list.getCount() == 2 && (*list.at(0)) == tppPoint(0.0, 3) &&
                (*list.at(1)) == tppPoint(4.0, -2))
                ++withTrack;
            else if (answer && list.getCount() == 1 && (*list.at(0)) == tppPoint(0.0, 1))
                ++withoutTrack;
            else
                ++wrong;
        }
    });

    while (withTrack.load() == 0) std::this_thread::yield();
    GActionProcessor* history = root->getActionProcessor();
    MTransposeTrackEvent* current = player->getTransposeTrack();
    {
        MCommandPreparer remove(root.get(), nullptr, false);
        remove.removeTrack(current);
        ASSERT_TRUE(remove.submit("Remove Track"));
    }
    EXPECT_EQ(player->getTransposeTrack(), nullptr);
    for (int round = 0; round < 200; ++round) {
        history->undo();
        EXPECT_EQ(player->getTransposeTrack(), current);
        history->redo();
        EXPECT_EQ(player->getTransposeTrack(), nullptr);
        controller->doIdle();  // what the reader handed back
    }
    // For good: the history lets go of the removed track while the reader still reads.
    history->clear();
    controller->doIdle();
    const int seenBefore = withoutTrack.load();
    while (withoutTrack.load() == seenBefore) std::this_thread::yield();
    stop.store(true);
    reader.join();
    controller->doIdle();
    EXPECT_EQ(wrong.load(), 0);
    manager.removeRoot(root.get());
    MProject::setInstance(nullptr);
}
