#include "vizo/source/project/msignaturetrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mroot.h"

namespace {

using Krelthorn::BarInfo;

struct SigEntry {
    std::int64_t position;
    std::int16_t numerator;
    std::int16_t denominator;
};

// A track holding exactly these signatures (the first at 0), added in order.
CmRef<MSignatureTrackEvent> sigTrack(std::initializer_list<SigEntry> signatures) {
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    MSignatureTrackNode* node = track->getSignatureNode();
    CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
    access->removeAll();
    for (const SigEntry& s : signatures)
        node->addEvent(new MTimeSignatureEvent(s.position, s.numerator, s.denominator));
    node->publishSignatureMap();
    return track;
}

// The signatures as (position, numerator, denominator), in list order.
std::vector<std::vector<std::int64_t>> sigList(MSignatureTrackEvent& track) {
    std::vector<std::vector<std::int64_t>> out;
    CmRef<MAccessor> access(track.getSignatureNode()->createAccessor(MAccessor::kUnlocked));
    for (MEvent* event = access->next(); event; event = access->next()) {
        auto* s = static_cast<MTimeSignatureEvent*>(event);
        out.push_back({s->getPosition(), s->getNumeratorValue(), s->getDenominatorValue()});
    }
    return out;
}

MTimeSignatureEvent* sigAt(MSignatureTrackEvent& track, std::int64_t position) {
    CmRef<MAccessor> access(track.getSignatureNode()->createAccessor(MAccessor::kUnlocked));
    for (MEvent* event = access->next(); event; event = access->next()) {
        auto* s = static_cast<MTimeSignatureEvent*>(event);
        if (s->getPosition() == position) return s;
    }
    return nullptr;
}

CmRef<MSignatureTrackEvent> sigReadBytes(const std::vector<char>& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmObject* read = reader.readObject("MSignatureTrackEvent");
    if (read && !read->isA("MSignatureTrackEvent")) {
        read->releaseCount();
        read = nullptr;
    }
    return CmRef<MSignatureTrackEvent>(static_cast<MSignatureTrackEvent*>(read));
}

}  // namespace

TEST(MSignatureTrack, BarInfoOfPositions) {
    struct Row {
        const char* label;
        std::vector<SigEntry> map;
        double ticks;
        std::int64_t bar, barStart, barEnd;
        std::int32_t beat;
        double tick;
        std::int64_t signature, nextSignature;
        std::int16_t numerator;
    };
    const std::int64_t none = INT64_MAX;
    const std::vector<Row> rows = {
        {"start", {{0, 4, 4}}, 0, 0, 0, 1920, 0, 0, 0, none, 4},
        {"second bar", {{0, 4, 4}}, 1920, 1, 1920, 3840, 0, 0, 0, none, 4},
        {"second beat", {{0, 4, 4}}, 2400, 1, 1920, 3840, 1, 0, 0, none, 4},
        {"fraction kept", {{0, 4, 4}}, 2400.25, 1, 1920, 3840, 1, 0.25, 0, none, 4},
        {"6/8 beat", {{0, 6, 8}}, 1680, 1, 1440, 2880, 1, 0, 0, none, 6},
        {"3/4 from 3840", {{0, 4, 4}, {3840, 3, 4}}, 3840, 2, 3840, 5280, 0, 0, 3840, none, 3},
        {"after 3/4 bar", {{0, 4, 4}, {3840, 3, 4}}, 5280, 3, 5280, 6720, 0, 0, 3840, none, 3},
        {"end of 4/4 region", {{0, 4, 4}, {3840, 3, 4}}, 3839, 1, 1920, 3840, 3, 479, 0, 3840, 4},
        {"partial bar cut", {{0, 4, 4}, {2880, 3, 4}}, 2000, 1, 1920, 2880, 0, 80, 0, 2880, 4},
        {"partial bar shares its number", {{0, 4, 4}, {2880, 3, 4}}, 2880, 1, 2880, 4320, 0, 0, 2880, none, 3},
        {"before zero", {{0, 4, 4}}, -100, -1, -1920, 0, 3, 380, 0, 0, 4},
        {"bar line before zero", {{0, 4, 4}}, -1920, -1, -1920, 0, 0, 0, 0, 0, 4},
        {"two bars before zero", {{0, 3, 4}}, -1500, -2, -2880, -1440, 2, 420, 0, 0, 3},
    };
    for (const Row& row : rows) {
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent);
        MSignatureTrackNode* node = track->getSignatureNode();
        for (const SigEntry& s : row.map) node->addEvent(new MTimeSignatureEvent(s.position, s.numerator, s.denominator));
        BarInfo info;
        ASSERT_TRUE(track->getBarInfo(row.ticks, info)) << row.label;
        EXPECT_EQ(info.bar, row.bar) << row.label;
        EXPECT_EQ(info.barStart, row.barStart) << row.label;
        EXPECT_EQ(info.barEnd, row.barEnd) << row.label;
        EXPECT_EQ(info.beat, row.beat) << row.label;
        EXPECT_DOUBLE_EQ(info.tick, row.tick) << row.label;
        EXPECT_EQ(info.signaturePosition, row.signature) << row.label;
        EXPECT_EQ(info.nextSignaturePosition, row.nextSignature) << row.label;
        EXPECT_EQ(info.numerator, row.numerator) << row.label;
        // The parts add up to the position again.
        const double beatTicks = static_cast<double>(MSignature::ticksPerBeat(info.denominator));
        EXPECT_DOUBLE_EQ(static_cast<double>(info.barStart) + info.beat * beatTicks + info.tick, row.ticks)
            << row.label;
    }
}

TEST(MSignatureTrack, BarInfoRefusesWhatItCannotPlace) {
    CmRef<MSignatureTrackEvent> empty(new MSignatureTrackEvent);
    BarInfo info;
    EXPECT_FALSE(empty->getBarInfo(100, info));
    EXPECT_FALSE(empty->hasSignatureEvents());

    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    EXPECT_TRUE(track->hasSignatureEvents());
    for (double bad : {1e19, -1e19, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(track->getBarInfo(bad, info)) << bad;
}

TEST(MSignatureTrack, BarToPpq) {
    struct Row {
        const char* label;
        std::vector<SigEntry> map;
        std::int64_t bar;
        std::int32_t beat;
        double tick;
        double expected;
    };
    const std::vector<Row> rows = {
        {"4/4 bar 2 beat 1", {{0, 4, 4}}, 2, 1, 0, 4320},
        {"with ticks", {{0, 4, 4}}, 0, 3, 12.5, 1452.5},
        {"into the 3/4 region", {{0, 4, 4}, {3840, 3, 4}}, 3, 0, 0, 5280},
        {"last 4/4 bar", {{0, 4, 4}, {3840, 3, 4}}, 1, 0, 0, 1920},
        {"negative bar", {{0, 4, 4}, {3840, 3, 4}}, -1, 0, 0, -1920},
        {"partial bar cut", {{0, 4, 4}, {2880, 3, 4}}, 1, 0, 0, 2880},
    };
    for (const Row& row : rows) {
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent);
        for (const SigEntry& s : row.map)
            track->getSignatureNode()->addEvent(new MTimeSignatureEvent(s.position, s.numerator, s.denominator));
        EXPECT_DOUBLE_EQ(track->barToPpq(row.bar, row.beat, row.tick), row.expected) << row.label;
    }
    CmRef<MSignatureTrackEvent> empty(new MSignatureTrackEvent);
    EXPECT_EQ(empty->barToPpq(0, 0, 0), 9223372036854775808.0);
}

TEST(MSignatureTrack, BarToPpqInvertsBarInfo) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 3, 4}, {6720, 7, 8}, {10080, 5, 16}});
    for (double ticks = -3000; ticks < 14000; ticks += 37.5) {
        BarInfo info;
        ASSERT_TRUE(track->getBarInfo(ticks, info)) << ticks;
        EXPECT_DOUBLE_EQ(track->barToPpq(info.bar, info.beat, info.tick), ticks) << ticks;
    }
}

TEST(MSignatureTrack, SnapToBar) {
    struct Row {
        std::int64_t position;
        std::int32_t mode, threshold;
        std::int64_t expected;
    };
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    const std::vector<Row> rows = {
        {959, 0, 0, 0},      {961, 0, 0, 1920},    {960, 0, 0, 0},     {101, 2, 100, 1920},
        {100, 2, 100, 0},    {1919, 1, 0, 0},      {3841, 1, 0, 3840}, {-5, 0, 0, 0},
        {3840, 0, 0, 3840},  {5000, 0, 0, 5760},
    };
    for (const Row& row : rows)
        EXPECT_EQ(track->snapToBar(row.position, row.mode, row.threshold), row.expected)
            << row.position << " mode " << row.mode;

    // In 3/4 from 3840 the bar lines are 1440 apart; the signature itself stays.
    CmRef<MSignatureTrackEvent> mixed = sigTrack({{0, 4, 4}, {3840, 3, 4}});
    EXPECT_EQ(mixed->snapToBar(3840, 0, 0), 3840);
    EXPECT_EQ(mixed->snapToBar(4600, 0, 0), 5280);
    EXPECT_EQ(mixed->snapToBar(4500, 0, 0), 3840);
}

TEST(MSignatureTrack, AddingAndRemovingKeepsLaterSignaturesOnTheirBars) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {5760, 4, 4}, {7680, 6, 8}});
    MSignatureTrackNode* node = track->getSignatureNode();
    auto* inserted = new MTimeSignatureEvent(1920, 3, 4);
    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
        ASSERT_TRUE(access->add(inserted));
    }
    // Two bars of 1440 instead of 1920: everything after moves by -960.
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{
                                   {0, 4, 4}, {1920, 3, 4}, {4800, 4, 4}, {6720, 6, 8}}));
    BarInfo info;
    ASSERT_TRUE(track->getBarInfo(4800, info));
    EXPECT_EQ(info.bar, 3);  // the bar number of the 4/4 is kept

    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
        ASSERT_TRUE(access->remove(inserted));
    }
    inserted->releaseCount();
    EXPECT_EQ(sigList(*track),
              (std::vector<std::vector<std::int64_t>>{{0, 4, 4}, {5760, 4, 4}, {7680, 6, 8}}));
    ASSERT_TRUE(track->getBarInfo(5760, info));
    EXPECT_EQ(info.bar, 3);
}

TEST(MSignatureTrack, AccessorRefusesOtherEvents) {
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    CmRef<MSignatureTrackEvent> other(new MSignatureTrackEvent(4, 4));
    CmRef<MAccessor> access(track->getSignatureNode()->createAccessor(MAccessor::kUnlocked));
    EXPECT_FALSE(access->add(other.get()));
    EXPECT_EQ(access->count(), 1);
}

TEST(MSignatureTrack, EventStartRoundsAndLocksTickZero) {
    struct Row {
        double start;
        std::int64_t stored;
        bool locked;
    };
    const std::vector<Row> rows = {
        {1919.5, 1920, false}, {0.4, 0, true}, {-0.4, 0, true}, {1920.49, 1920, false}, {480.0, 480, false},
    };
    for (const Row& row : rows) {
        CmRef<MTimeSignatureEvent> event(new MTimeSignatureEvent(960, 4, 4));
        event->setStart(row.start);
        EXPECT_EQ(event->getPosition(), row.stored) << row.start;
        EXPECT_EQ(event->getStart(), static_cast<double>(row.stored)) << row.start;
        EXPECT_EQ(event->isPositionLocked(), row.locked) << row.start;
        EXPECT_EQ(event->canDelete(), !row.locked) << row.start;
    }
    CmRef<MTimeSignatureEvent> event(new MTimeSignatureEvent(960, 4, 4));
    event->setStart(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(event->getPosition(), 960);
    event->setLength(100);
    EXPECT_EQ(event->getLength(), 0.0);
    EXPECT_TRUE(event->isPointEvent());
}

TEST(MSignatureTrack, SignatureObjectSetterChecksValues) {
    struct Row {
        std::int32_t numerator, denominator;
        Krelthorn::tresult expected;
    };
    const std::vector<Row> rows = {
        {3, 4, Krelthorn::kResultOk},          {127, 64, Krelthorn::kResultOk},      {1, 1, Krelthorn::kResultOk},
        {0, 4, Krelthorn::kInvalidArgument},   {-3, 4, Krelthorn::kInvalidArgument}, {128, 4, Krelthorn::kInvalidArgument},
        {4, 0, Krelthorn::kInvalidArgument},   {4, 3, Krelthorn::kInvalidArgument},  {4, 128, Krelthorn::kInvalidArgument},
        {4, 4096, Krelthorn::kInvalidArgument}, {4, -4, Krelthorn::kInvalidArgument},
    };
    for (const Row& row : rows) {
        CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 4, 4}});
        MTimeSignatureEvent* later = sigAt(*track, 3840);
        Krelthorn::ISignatureObject* face = nullptr;
        ASSERT_EQ(later->queryInterface(Krelthorn::ISignatureObject::iid, reinterpret_cast<void**>(&face)),
                  Krelthorn::kResultOk);
        EXPECT_EQ(face->setSignature(nullptr, row.numerator, row.denominator, nullptr), row.expected)
            << row.numerator << "/" << row.denominator;
        BarInfo info;
        ASSERT_TRUE(track->getBarInfo(3840, info));
        if (row.expected == Krelthorn::kResultOk) {
            EXPECT_EQ(face->getNumerator(), row.numerator);
            // The published map follows at once.
            EXPECT_EQ(info.numerator, row.numerator);
            EXPECT_EQ(info.denominator, row.denominator);
        } else {
            EXPECT_EQ(face->getNumerator(), 4);
            EXPECT_EQ(info.denominator, 4);
        }
        face->release();
    }
}

TEST(MSignatureTrack, SignatureObjectRefusesProjectEdits) {
    CmRef<MTimeSignatureEvent> event(new MTimeSignatureEvent(0, 4, 4));
    CmRef<MTimeSignatureEvent> edit(new MTimeSignatureEvent(0, 4, 4));
    EXPECT_EQ(event->setSignature(nullptr, 3, 4, static_cast<Krelthorn::ISignatureObject*>(edit.get())),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(event->getNumeratorValue(), 4);
}

TEST(MSignatureTrack, SetSignatureWithoutRootAddsOrModifies) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {5760, 4, 4}});
    EXPECT_EQ(track->setSignature(1920, 3, 4), Krelthorn::kResultOk);
    EXPECT_EQ(sigList(*track),
              (std::vector<std::vector<std::int64_t>>{{0, 4, 4}, {1920, 3, 4}, {4800, 4, 4}}));
    EXPECT_EQ(track->setSignature(4800, 6, 8), Krelthorn::kResultOk);
    EXPECT_EQ(sigList(*track),
              (std::vector<std::vector<std::int64_t>>{{0, 4, 4}, {1920, 3, 4}, {4800, 6, 8}}));
    BarInfo info;
    ASSERT_TRUE(track->getBarInfo(4800 + 1440, info));
    EXPECT_EQ(info.bar, 4);
    EXPECT_EQ(info.numerator, 6);
}

TEST(MSignatureTrack, SetSignatureRefusesBadInput) {
    struct Row {
        std::int64_t position;
        std::int32_t numerator, denominator;
    };
    const std::vector<Row> rows = {{0, 0, 4}, {0, 4, 0}, {1920, 4, 3}, {1920, 4, 4096}, {-1920, 4, 4}, {1920, 200, 4}};
    for (const Row& row : rows) {
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
        EXPECT_EQ(track->setSignature(row.position, row.numerator, row.denominator), Krelthorn::kInvalidArgument)
            << row.position << " " << row.numerator << "/" << row.denominator;
        EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 4, 4}}));
    }
}

TEST(MSignatureTrack, SetSignatureInProjectIsOneUndoStepAndDoesNotDeadlock) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {7680, 6, 8}});
    track->setRoot(root.get());
    ASSERT_EQ(track->getRoot(), root.get());
    GActionProcessor* processor = root->getActionProcessor();
    ASSERT_NE(processor, nullptr);

    // The look-up holds the root's lock shared; the command needs it exclusively.
    EXPECT_EQ(track->setSignature(0, 3, 4), Krelthorn::kResultOk);
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 3, 4}, {5760, 6, 8}}));
    EXPECT_EQ(track->setSignature(2880, 2, 4), Krelthorn::kResultOk);
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 3, 4}, {2880, 2, 4}, {4800, 6, 8}}));

    processor->undo();
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 3, 4}, {5760, 6, 8}}));
    processor->undo();
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 4, 4}, {7680, 6, 8}}));
    BarInfo info;
    ASSERT_TRUE(track->getBarInfo(7680, info));
    EXPECT_EQ(info.numerator, 6);
    processor->redo();
    ASSERT_TRUE(track->getBarInfo(5760, info));
    EXPECT_EQ(info.numerator, 6);
    EXPECT_EQ(info.bar, 4);
    track->setRoot(nullptr);
}

TEST(MSignatureTrack, AlignToBarsMovesBackAndRemovesDuplicates) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {2000, 3, 4}, {2000, 6, 8}, {5000, 4, 4}});
    EXPECT_TRUE(track->alignToBars(nullptr));
    const auto aligned = sigList(*track);
    ASSERT_GE(aligned.size(), 2u);
    for (std::size_t i = 1; i < aligned.size(); ++i) {
        const std::int64_t length = MSignature::barLength(static_cast<std::int32_t>(aligned[i - 1][1]),
                                                          static_cast<std::int32_t>(aligned[i - 1][2]));
        EXPECT_GT(aligned[i][0], aligned[i - 1][0]);
        EXPECT_EQ((aligned[i][0] - aligned[i - 1][0]) % length, 0) << i;
    }
    EXPECT_FALSE(track->alignToBars(nullptr));

    CmRef<MSignatureTrackEvent> macroTrack = sigTrack({{0, 4, 4}, {2000, 3, 4}});
    CmRef<MMacroCommand> macro(MMacroCommand::create());
    EXPECT_TRUE(macroTrack->alignToBars(macro.get()));
    EXPECT_EQ(sigList(*macroTrack), (std::vector<std::vector<std::int64_t>>{{0, 4, 4}, {1920, 3, 4}}));
    EXPECT_FALSE(macro->isEmpty());
}

TEST(MSignatureTrack, AttributeFormRoundTrip) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 3, 4}, {8160, 7, 8}});
    sigAt(*track, 8160)->setSubNumerator(1, 2);
    sigAt(*track, 8160)->setSignatureFlags(5);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    CmRef<FAttributes> read = attributesThroughDocument(*tree);
    ASSERT_TRUE(read);
    CmRef<MSignatureTrackEvent> back(new MSignatureTrackEvent);
    ASSERT_TRUE(back->restoreAttributes(*read));
    EXPECT_EQ(sigList(*back), sigList(*track));
    EXPECT_EQ(sigAt(*back, 8160)->getSubNumerator(1), 2);
    EXPECT_EQ(sigAt(*back, 8160)->getSignatureFlags(), 5);
    EXPECT_TRUE(sigAt(*back, 0)->isPositionLocked());
    BarInfo info;
    ASSERT_TRUE(back->getBarInfo(8160, info));
    EXPECT_EQ(info.numerator, 7);
}

TEST(MSignatureTrack, EventWritesOnlyMembersThatAreSet) {
    CmRef<MTimeSignatureEvent> event(new MTimeSignatureEvent(1920, 5, 8));
    event->setSubNumerator(1, 3);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(event->storeAttributes(*tree));
    EXPECT_TRUE(tree->hasAttribute("Position"));
    EXPECT_TRUE(tree->hasAttribute("Numerator"));
    EXPECT_TRUE(tree->hasAttribute("Denominator"));
    EXPECT_TRUE(tree->hasAttribute("SubNumerator1"));
    EXPECT_FALSE(tree->hasAttribute("SubNumerator2"));
    EXPECT_FALSE(tree->hasAttribute("SubNumerator3"));
    EXPECT_FALSE(tree->hasAttribute("Flags"));
    EXPECT_FALSE(tree->hasAttribute("Start"));  // nothing of the event base
}

TEST(MSignatureTrack, RestoreReplacesBadSignaturesAndFillsAnEmptyTrack) {
    struct Row {
        const char* label;
        std::int64_t numerator, denominator;
    };
    const std::vector<Row> rows = {
        {"numerator 0", 0, 4}, {"negative numerator", -2, 4}, {"denominator 0", 3, 0},
        {"denominator 3", 3, 3}, {"denominator 4096", 3, 4096}, {"numerator too large", 300, 4},
    };
    for (const Row& row : rows) {
        CmRef<FAttributes> tree(new FAttributes);
        CmRef<FAttributes> first(new FAttributes);
        first->setInt("Position", 0);
        first->setInt("Numerator", 3);
        first->setInt("Denominator", 4);
        CmRef<FAttributes> bad(new FAttributes);
        bad->setInt("Position", 2880);
        bad->setInt("Numerator", row.numerator);
        bad->setInt("Denominator", row.denominator);
        // Events are stored as objects: build them through real events.
        CmRef<MTimeSignatureEvent> a(new MTimeSignatureEvent);
        CmRef<MTimeSignatureEvent> b(new MTimeSignatureEvent);
        ASSERT_TRUE(a->restoreAttributes(*first));
        ASSERT_TRUE(b->restoreAttributes(*bad));
        EXPECT_EQ(b->getNumeratorValue(), 4) << row.label;
        EXPECT_EQ(b->getDenominatorValue(), 4) << row.label;
        tree->queueObject("SignatureEvent", a.get(), false);
        tree->queueObject("SignatureEvent", b.get(), false);
        CmRef<FAttributes> read = attributesThroughDocument(*tree);
        ASSERT_TRUE(read);
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent);
        ASSERT_TRUE(track->restoreAttributes(*read));
        EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 3, 4}, {2880, 4, 4}})) << row.label;
    }

    CmRef<FAttributes> empty(new FAttributes);
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 3, 4}, {2880, 5, 4}});
    ASSERT_TRUE(track->restoreAttributes(*empty));
    EXPECT_EQ(sigList(*track), (std::vector<std::vector<std::int64_t>>{{0, 4, 4}}));
}

TEST(MSignatureTrack, PresetStoresTheFirstSignatureOnly) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 3, 4}, {2880, 5, 4}});
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | static_cast<std::uint32_t>(MSignatureTrackEvent::kStorePresetBit));
    CmRef<FAttributes> tree(new FAttributes);
    const bool stored = track->storeAttributes(*tree);
    FArchiveFlags::set(saved);
    ASSERT_TRUE(stored);
    EXPECT_EQ(tree->getQueueCount("SignatureEvent"), 1);
    CmRef<FAttributes> whole(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*whole));
    EXPECT_EQ(whole->getQueueCount("SignatureEvent"), 2);
}

TEST(MSignatureTrack, BinaryRoundTripKeepsPositionsBeyond32Bits) {
    const std::int64_t far = (std::int64_t{1} << 33) + 1920;
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 3, 4}, {far, 6, 8}});
    sigAt(*track, 3840)->setSubNumerator(3, 9);
    track->setIntIdAttribute(mEventAttributeId("Test"), 77);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(track.get());
    CmRef<MSignatureTrackEvent> back = sigReadBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(sigList(*back), sigList(*track));
    EXPECT_EQ(sigAt(*back, 3840)->getSubNumerator(3), 9);
    EXPECT_EQ(back->intAttributeById(mEventAttributeId("Test")), 77);
    BarInfo info;
    ASSERT_TRUE(back->getBarInfo(static_cast<double>(far), info));
    EXPECT_EQ(info.signaturePosition, far);
}

TEST(MSignatureTrack, BinaryReaderHandlesBrokenInput) {
    // Hand-made records of the first layout: count, then int32 position, numerator,
    // denominator per record, no attribute list.
    auto bytesOf = [](std::int32_t count, const std::vector<SigEntry>& records, bool truncate) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeInt32(count);
        for (const SigEntry& s : records) {
            stream->writeInt32(static_cast<std::int32_t>(s.position));
            stream->writeInt16(s.numerator);
            stream->writeInt16(s.denominator);
        }
        const auto* data = static_cast<const char*>(stream->getData());
        std::vector<char> bytes(data, data + stream->getSize());
        if (truncate) bytes.resize(bytes.size() - 3);
        return bytes;
    };
    auto readTrack = [](const std::vector<char>& bytes, CmRef<MSignatureTrackEvent>& track) {
        CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
        FBinaryObjectArchive archive(stream.get(), false);
        return track->readBinary(archive) && archive.getError() == kArchiveOk;
    };
    struct Case {
        const char* label;
        std::vector<char> bytes;
        bool ok;
        std::vector<std::vector<std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {"count 0 gives 4/4", bytesOf(0, {}, false), true, {{0, 4, 4}}},
        {"negative count gives 4/4", bytesOf(-5, {}, false), true, {{0, 4, 4}}},
        {"two records", bytesOf(2, {{0, 3, 4}, {2880, 6, 8}}, false), true, {{0, 3, 4}, {2880, 6, 8}}},
        {"bad signature becomes 4/4", bytesOf(2, {{0, 0, 4}, {1920, 5, 3}}, false), true, {{0, 4, 4}, {1920, 4, 4}}},
        {"huge count", bytesOf(0x7FFFFFFF, {{0, 3, 4}}, false), false, {{0, 7, 8}}},
        {"truncated record", bytesOf(2, {{0, 3, 4}, {2880, 6, 8}}, true), false, {{0, 7, 8}}},
    };
    for (const Case& c : cases) {
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(7, 8));
        EXPECT_EQ(readTrack(c.bytes, track), c.ok) << c.label;
        // A failed read leaves the track as it was.
        EXPECT_EQ(sigList(*track), c.expected) << c.label;
    }
}

TEST(MSignatureTrack, CloneOwnsItsSignatures) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 3, 4}});
    CmRef<CmObject> made(track->clone());
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("MSignatureTrackEvent"));
    auto* copy = static_cast<MSignatureTrackEvent*>(made.get());
    EXPECT_NE(copy->getSignatureNode(), track->getSignatureNode());
    EXPECT_EQ(sigList(*copy), sigList(*track));
    EXPECT_EQ(copy->setSignature(3840, 5, 4), Krelthorn::kResultOk);
    EXPECT_EQ(sigAt(*track, 3840)->getNumeratorValue(), 3);
    track.reset();  // the copy outlives its source
    BarInfo info;
    ASSERT_TRUE(copy->getBarInfo(3840, info));
    EXPECT_EQ(info.numerator, 5);
}

TEST(MSignatureTrack, InterfaceQueries) {
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    Krelthorn::ISignatureTrack* face = nullptr;
    ASSERT_EQ(track->queryInterface(Krelthorn::ISignatureTrack::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    EXPECT_DOUBLE_EQ(face->barToPpq(1, 0, 0), 1920.0);
    face->release();
    EXPECT_TRUE(track->getTrackFlags() & MTrackEvent::kTrackProjectWide);
    CmRef<MSignatureTrackEvent> invalid(new MSignatureTrackEvent(0, 3));
    EXPECT_EQ(sigList(*invalid), (std::vector<std::vector<std::int64_t>>{{0, 4, 4}}));
}

// A reader converting all the time while the UI thread changes the signatures sees only
// the map before or after each change.
TEST(MSignatureTrack, ReadersSeeWholeMapsWhileTheUiEdits) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 4, 4}});
    MTimeSignatureEvent* later = sigAt(*track, 3840);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> inconsistent{0};
    std::thread reader([&] {
        BarInfo info;
        while (!stop.load()) {
            if (!track->getBarInfo(5280, info)) {
                ++inconsistent;
                continue;
            }
            // 4/4: bar 2 beat 3; 3/4: bar 3 beat 0.
            const bool before = info.numerator == 4 && info.bar == 2 && info.beat == 3;
            const bool after = info.numerator == 3 && info.bar == 3 && info.beat == 0;
            if (!before && !after) ++inconsistent;
            ++reads;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(later->setSignature(nullptr, (i % 2) ? 4 : 3, 4, nullptr), Krelthorn::kResultOk);
    }
    while (reads.load() < 1000) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

TEST(MSignatureTrack, DuplicateThroughCopyOwnsItsSignatures) {
    CmRef<MSignatureTrackEvent> track = sigTrack({{0, 4, 4}, {3840, 3, 4}});
    CmRef<MEvent> made(track->copy(0));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("MSignatureTrackEvent"));
    auto* copy = static_cast<MSignatureTrackEvent*>(made.get());
    ASSERT_NE(copy->getSignatureNode(), nullptr);
    EXPECT_NE(copy->getSignatureNode(), track->getSignatureNode());
    EXPECT_EQ(sigList(*copy), sigList(*track));
    track.reset();
    EXPECT_DOUBLE_EQ(copy->barToPpq(3, 0, 0), 5280.0);
}
