#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/mfadecommands.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/pprojectedit.h"

using Krelthorn::int32;

namespace {

// Clip and project both run at this rate, so one second is this many clip frames.
constexpr double kAeeRate = 44100.0;
constexpr double kAeeNear = 1e-9;

double aeeFrames(double seconds) { return seconds * kAeeRate; }

}  // namespace

// A project with one track; audio events over real clips lie on the track and are seen
// through the track's edit context (global times in seconds, event times in frames).
class AudioEventEditingTest : public ProcessorFixture {
protected:
    AudioEventEditingTest() {
        runClassRegistrars();
        root->activate();
        root->setLength(1000.0);
        track = new MTestTrackEvent("Drums");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        context = CmRef<MEditContext>(root->getContext(track));
    }
    ~AudioEventEditingTest() override {
        edit.reset();
        context.reset();
        MReplaceCommand::runEndOfChange(root.get());
        root->getActionProcessor()->clear();
        closeProcessor();
    }

    // A mono clip at 44.1 kHz whose frame i holds first + i.
    CmRef<PAudioClip> clip(const std::string& name, int32 frames, int32 first = 0) {
        files.write16(name, frames, first, static_cast<float>(kAeeRate));
        CmRef<FNPath> path = files.pathOf(name);
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }
    // An event on the track: start in seconds, length and offset in seconds of audio.
    MAudioEvent* add(PAudioClip* source, double start, double length, double offset = 0.0) {
        auto* made = new MAudioEvent(source);
        made->setStart(start);
        made->setLength(aeeFrames(length));
        made->setOffset(aeeFrames(offset));
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer && writer->add(made));
        return made;
    }
    // Global values through the track's context.
    double startOf(const MEvent* event) const { return context->eventStart(event); }
    double endOf(const MEvent* event) const { return context->eventEnd(event); }
    double offsetOf(const MEvent* event) const { return context->eventOffset(event); }

    Krelthorn::FUnknown* asContext(MEditContext* edited) {
        return static_cast<Krelthorn::IProjectContext*>(edited);
    }
    Krelthorn::FUnknown* asEdit() { return static_cast<Krelthorn::IProjectEdit2*>(edit.get()); }
    Krelthorn::FUnknown* project() { return static_cast<Krelthorn::IProjectObject2*>(root.get()); }
    Krelthorn::IAudioEvent* face(MAudioEvent* event) {
        return static_cast<Krelthorn::IAudioEvent*>(event);
    }

    AclusTest::WaveFolder files;
    CmRef<MRoot> root{new MRoot(nullptr)};
    MTestTrackEvent* track = nullptr;  // the root list's
    CmRef<MEditContext> context;
    CmRef<PProjectEdit> edit{new PProjectEdit};
};

// --- the editing operations ------------------------------------------------------------

TEST_F(AudioEventEditingTest, EditingOperationsTable) {
    CmRef<PAudioClip> take = clip("take.wav", 3 * 44100);
    CmRef<PAudioClip> shortTake = clip("short.wav", 44100 / 2);
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"split inside the crossfade into the next event drops the right piece",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0);
             MAudioEvent* b = add(take.get(), 1.9, 1.0, 1.0);
             a->setFadeOutLength(aeeFrames(0.1));
             b->setFadeInLength(aeeFrames(0.1));
             a->linkCrossfade(b);
             const double crossfadeStart = endOf(a) - a->crossfadeLength(context.get());
             for (double position : {crossfadeStart, crossfadeStart + 0.05}) {
                 SCOPED_TRACE(position);
                 MEvent* left = nullptr;
                 MEvent* right = reinterpret_cast<MEvent*>(1);
                 ASSERT_TRUE(a->split(context.get(), position, left, right));
                 ASSERT_NE(left, nullptr);
                 EXPECT_EQ(right, nullptr);
                 EXPECT_NEAR(endOf(left), position, kAeeNear);
                 EXPECT_EQ(static_cast<MAudioEvent*>(left)->getFadeOut(), nullptr);
                 left->releaseCount();
             }
             // At or before the previous partner's end the left piece of the later one goes.
             MEvent* left = reinterpret_cast<MEvent*>(1);
             MEvent* right = nullptr;
             ASSERT_TRUE(b->split(context.get(), endOf(a), left, right));
             EXPECT_EQ(left, nullptr);
             ASSERT_NE(right, nullptr);
             EXPECT_NEAR(startOf(right), endOf(a), kAeeNear);
             EXPECT_EQ(static_cast<MAudioEvent*>(right)->getFadeIn(), nullptr);
             right->releaseCount();
             // Before the crossfade both pieces stay; the event itself never changes.
             ASSERT_TRUE(a->split(context.get(), 1.5, left, right));
             EXPECT_NE(left, nullptr);
             EXPECT_NE(right, nullptr);
             left->releaseCount();
             right->releaseCount();
             EXPECT_EQ(a->getNextCrossfadePartner(), b);
             EXPECT_NEAR(endOf(a), 2.0, kAeeNear);
         }},
        {"an overlap without link or fades keeps both pieces",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0);
             add(take.get(), 1.9, 1.0);
             MEvent* left = nullptr;
             MEvent* right = nullptr;
             ASSERT_TRUE(a->split(context.get(), 1.95, left, right));
             ASSERT_NE(left, nullptr);
             ASSERT_NE(right, nullptr);
             EXPECT_NEAR(endOf(right), endOf(a), kAeeNear);
             EXPECT_NEAR(offsetOf(right), offsetOf(a) + 0.95, kAeeNear);
             left->releaseCount();
             right->releaseCount();
             // Outside the event nothing is cut.
             for (double position : {1.0, 2.0, 0.5, 2.5}) {
                 EXPECT_FALSE(a->split(context.get(), position, left, right)) << position;
                 EXPECT_EQ(left, nullptr);
                 EXPECT_EQ(right, nullptr);
             }
         }},
        {"a fade-in longer than the left piece is cut to the piece",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0);
             a->setFadeInLength(aeeFrames(0.5));
             a->setFadeOutLength(aeeFrames(0.2));
             MEvent* left = nullptr;
             MEvent* right = nullptr;
             ASSERT_TRUE(a->split(context.get(), 1.25, left, right));
             auto* l = static_cast<MAudioEvent*>(left);
             auto* r = static_cast<MAudioEvent*>(right);
             ASSERT_NE(l->getFadeIn(), nullptr);
             EXPECT_NEAR(l->getFadeInLength(), l->getLength(), kAeeNear);
             EXPECT_NEAR(l->getLength(), aeeFrames(0.25), 1e-6);
             EXPECT_EQ(l->getFadeOut(), nullptr);
             EXPECT_EQ(r->getFadeIn(), nullptr);
             EXPECT_NEAR(r->getFadeOutLength(), a->getFadeOutLength(), kAeeNear);
             left->releaseCount();
             right->releaseCount();
             // The same on the right: a fade-out longer than the right piece.
             ASSERT_TRUE(a->split(context.get(), 1.9, left, right));
             r = static_cast<MAudioEvent*>(right);
             EXPECT_NEAR(r->getFadeOutLength(), r->getLength(), kAeeNear);
             EXPECT_NEAR(static_cast<MAudioEvent*>(left)->getFadeInLength(), a->getFadeInLength(),
                         kAeeNear);
             left->releaseCount();
             right->releaseCount();
             EXPECT_NEAR(a->getFadeInLength(), aeeFrames(0.5), kAeeNear);
         }},
        {"gluing the pieces of one cut event gives the event back",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0, 0.25);
             a->setFadeInLength(aeeFrames(0.1));
             a->setFadeOutLength(aeeFrames(0.2));
             MEvent* left = nullptr;
             MEvent* right = nullptr;
             ASSERT_TRUE(a->split(context.get(), 1.4, left, right));
             CmRef<MEvent> l(left);
             CmRef<MEvent> r(right);
             // Either piece may receive the other.
             for (auto [receiver, other] : {std::pair{r.get(), l.get()}, std::pair{l.get(), r.get()}}) {
                 CmRef<MEvent> glued(receiver->glue(context.get(), other));
                 ASSERT_NE(glued.get(), nullptr);
                 ASSERT_TRUE(glued->isTypeOf("MAudioEvent"));
                 auto* g = static_cast<MAudioEvent*>(glued.get());
                 EXPECT_EQ(g->getClip(), take.get());
                 EXPECT_NEAR(startOf(g), startOf(a), kAeeNear);
                 EXPECT_NEAR(endOf(g), endOf(a), 1e-9);
                 EXPECT_NEAR(g->getOffset(), a->getOffset(), 1e-6);
                 EXPECT_NEAR(g->getFadeInLength(), a->getFadeInLength(), kAeeNear);
                 ASSERT_NE(g->getFadeOut(), nullptr);
                 EXPECT_NEAR(g->getFadeOutLength(), a->getFadeOutLength(), kAeeNear);
             }
             // Pieces of one clip that play it from different origins do not join into one
             // event: without a track there is nothing to glue them into.
             CmRef<MContext> bare(new MContext(root.get()));
             MAudioEvent* moved = add(take.get(), 3.0, 0.5, 0.0);
             EXPECT_EQ(l->glue(bare.get(), moved), nullptr);
             EXPECT_EQ(l->glue(nullptr, r.get()), nullptr);
             EXPECT_EQ(l->glue(context.get(), track), nullptr);
         }},
        {"flag 0x1 lifts the latest end while the content stays in place",
         [&] {
             auto* flagged = new MAudioEvent;
             FAttributes stored;
             stored.setInt("AudioEventFlags", MAudioEvent::kUnlimitedEnd);
             ASSERT_TRUE(flagged->restoreAttributes(stored));
             ASSERT_EQ(flagged->getAudioEventFlags(), MAudioEvent::kUnlimitedEnd);
             flagged->setClip(take.get());
             flagged->setStart(2.0);
             flagged->setLength(aeeFrames(1.0));
             flagged->setOffset(aeeFrames(0.5));
             {
                 CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
                 ASSERT_TRUE(writer->add(flagged));
             }
             MAudioEvent* plain = add(take.get(), 6.0, 1.0, 0.5);
             const double sample = 1.0 / kAeeRate;
             const double clipSpan = 3.0;
             for (MAudioEvent* event : {flagged, plain}) {
                 SCOPED_TRACE(event == flagged ? "flagged" : "plain");
                 double minStart = -1.0, maxStart = -1.0, minEnd = -1.0, maxEnd = -1.0;
                 ASSERT_TRUE(event->getSizeLimits(context.get(), true, minStart, maxStart, minEnd, maxEnd));
                 const double origin = startOf(event) - offsetOf(event);
                 EXPECT_NEAR(minStart, origin, kAeeNear);
                 EXPECT_NEAR(maxStart, endOf(event) - sample, kAeeNear);
                 EXPECT_NEAR(minEnd, startOf(event) + sample, kAeeNear);
                 if (event == flagged)
                     EXPECT_EQ(maxEnd, std::numeric_limits<double>::max());
                 else
                     EXPECT_NEAR(maxEnd, origin + clipSpan, 1e-9);
                 // Moving the edge with the content: bounded by the audio beyond each edge.
                 ASSERT_TRUE(event->getSizeLimits(context.get(), false, minStart, maxStart, minEnd, maxEnd));
                 const double after = clipSpan - offsetOf(event) - (endOf(event) - startOf(event));
                 EXPECT_NEAR(minStart, startOf(event) - after, 1e-9);
                 EXPECT_NEAR(maxEnd, endOf(event) + offsetOf(event), 1e-9);
             }
         }},
        {"crossfade partners bound the edges",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0);
             MAudioEvent* b = add(take.get(), 1.8, 1.0);
             a->linkCrossfade(b);
             const double sample = 1.0 / kAeeRate;
             double minStart = 0.0, maxStart = 0.0, minEnd = 0.0, maxEnd = 0.0;
             ASSERT_TRUE(a->getSizeLimits(context.get(), true, minStart, maxStart, minEnd, maxEnd));
             EXPECT_NEAR(maxStart, startOf(b) - sample, kAeeNear);
             ASSERT_TRUE(b->getSizeLimits(context.get(), true, minStart, maxStart, minEnd, maxEnd));
             EXPECT_NEAR(minEnd, endOf(a), kAeeNear);
             // An event without a clip has no audio to bound it.
             auto* empty = new MAudioEvent;
             empty->setStart(5.0);
             empty->setLength(1.0);
             CmRef<MEvent> holder(empty);
             ASSERT_TRUE(empty->getSizeLimits(context.get(), true, minStart, maxStart, minEnd, maxEnd));
             EXPECT_EQ(minStart, 0.0);
             EXPECT_EQ(maxEnd, std::numeric_limits<double>::max());
             EXPECT_FALSE(a->getSizeLimits(nullptr, true, minStart, maxStart, minEnd, maxEnd));
         }},
        {"an event longer than its clip reports a negative greatest offset",
         [&] {
             MAudioEvent* longer = add(shortTake.get(), 1.0, 1.0);
             MAudioEvent* inside = add(take.get(), 3.0, 1.0);
             for (auto [event, span] : {std::pair{longer, 0.5}, std::pair{inside, 3.0}}) {
                 double least = -7.0;
                 double greatest = -7.0;
                 ASSERT_TRUE(event->getOffsetLimits(context.get(), least, greatest));
                 EXPECT_EQ(least, 0.0);
                 EXPECT_NEAR(greatest, span - (endOf(event) - startOf(event)), 1e-9);
             }
             double least = 0.0;
             double greatest = 0.0;
             ASSERT_TRUE(longer->getOffsetLimits(context.get(), least, greatest));
             EXPECT_LT(greatest, 0.0);
             EXPECT_FALSE(longer->getOffsetLimits(nullptr, least, greatest));
         }},
        {"trimming the start past the fade-in leaves a fade-in of length 0",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0, 0.25);
             a->setFadeInLength(aeeFrames(0.1));
             const double oldOffset = offsetOf(a);
             a->trimStart(context.get(), 0.3);
             EXPECT_NEAR(startOf(a), 1.3, kAeeNear);
             EXPECT_NEAR(endOf(a), 2.0, 1e-9);
             EXPECT_NEAR(offsetOf(a), oldOffset + 0.3, 1e-9);
             ASSERT_NE(a->getFadeIn(), nullptr);
             EXPECT_EQ(a->getFadeInLength(), 0.0);
             // A shorter trim keeps the fade-in's global end.
             MAudioEvent* b = add(take.get(), 4.0, 1.0);
             b->setFadeInLength(aeeFrames(0.2));
             b->trimStart(context.get(), 0.05);
             EXPECT_NEAR(context->eventLengthToGlobal(b, b->getFadeInLength()), 0.15, 1e-9);
             // A fade-out that would begin before the new start is cut to begin there.
             MAudioEvent* c = add(take.get(), 6.0, 1.0);
             c->setFadeOutLength(aeeFrames(0.5));
             c->trimStart(context.get(), 0.7);
             EXPECT_NEAR(c->getFadeOutLength(), c->getLength(), 1e-6);
             EXPECT_NEAR(c->getLength(), aeeFrames(0.3), 1e-6);
         }},
        {"trimming the end keeps the fade-out's start and cuts a fade-in",
         [&] {
             MAudioEvent* a = add(take.get(), 1.0, 1.0);
             a->setFadeOutLength(aeeFrames(0.2));
             a->setFadeInLength(aeeFrames(0.9));
             a->trimEnd(context.get(), 0.15);
             EXPECT_NEAR(endOf(a), 1.85, 1e-9);
             EXPECT_NEAR(context->lengthBeforeEndToGlobal(a, a->getFadeOutLength()), 0.05, 1e-9);
             EXPECT_NEAR(a->getFadeInLength(), a->getLength(), 1e-6);
             // Past the whole fade-out: length 0; the event never gets a negative length.
             a->trimEnd(context.get(), 0.1);
             EXPECT_EQ(a->getFadeOutLength(), 0.0);
             a->trimEnd(context.get(), 5.0);
             EXPECT_EQ(a->getLength(), 0.0);
             EXPECT_EQ(a->getFadeInLength(), 0.0);
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        entry.run();
    }
}

TEST_F(AudioEventEditingTest, GluingEventsOfTwoClipsOnATrackMakesANamedPartEvent) {
    CmRef<PAudioClip> first = clip("first.wav", 44100);
    CmRef<PAudioClip> second = clip("second.wav", 44100);
    MAudioEvent* a = add(first.get(), 2.0, 1.0);
    MAudioEvent* b = add(second.get(), 2.5, 1.5);
    a->setVertical(3);  // the glued argument's lane goes to the part
    struct Case {
        const char* description;  // of the first event; null: none
        const char* expected;
    };
    const Case cases[] = {{"Kick", "Kick"}, {nullptr, "Drums"}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.expected);
        a->setDescription(entry.description);
        CmRef<MEvent> glued(b->glue(context.get(), a));
        ASSERT_NE(glued.get(), nullptr);
        ASSERT_TRUE(glued->isTypeOf("MAudioPartEvent"));
        EXPECT_STREQ(glued->getName(), entry.expected);
        EXPECT_NEAR(startOf(glued.get()), startOf(a), kAeeNear);
        EXPECT_NEAR(endOf(glued.get()), endOf(b), 1e-9);
        EXPECT_EQ(glued->getVertical(), a->getVertical());
        MDataNode* node = glued->getNode();
        ASSERT_EQ(node->getEventCount(), 2);
        CmRef<MContext> inside(new MContext(*context, glued.get()));
        for (int32 i = 0; i < 2; ++i) {
            auto* copy = static_cast<MAudioEvent*>(node->getEvent(i));
            MAudioEvent* source = copy->getClip() == first.get() ? a : b;
            EXPECT_NE(copy, source);
            EXPECT_NEAR(inside->eventStart(copy), startOf(source), 1e-9);
            EXPECT_NEAR(inside->eventEnd(copy), endOf(source), 1e-9);
        }
    }
    // The description of the second one names it when the first has none.
    b->setDescription("Snare");
    CmRef<MEvent> glued(a->glue(context.get(), b));
    ASSERT_NE(glued.get(), nullptr);
    EXPECT_STREQ(glued->getName(), "Snare");
    // An audio part event takes the event in.
    CmRef<MEvent> part(a->glue(context.get(), glued.get()));
    ASSERT_NE(part.get(), nullptr);
    EXPECT_TRUE(part->isTypeOf("MAudioPartEvent"));
    EXPECT_EQ(part->getNode()->getEventCount(), 3);
}

TEST_F(AudioEventEditingTest, DomainConversionKeepsTheGlobalSpansOfFadesAndSnapPoint) {
    CmRef<PAudioClip> take = clip("take.wav", 3 * 44100);
    MAudioEvent* a = add(take.get(), 1.0, 1.0, 0.5);
    a->setFadeInLength(aeeFrames(0.1));
    a->setFadeOutLength(aeeFrames(0.25));
    a->setSnapPoint(aeeFrames(0.4));
    MAudioEvent* bare = add(take.get(), 3.0, 1.0);  // no fades, no snap point
    const TTimeDomain target(TTimeDomain::kSamples, 48000.0);
    struct Case {
        const char* className;
        double seconds;  // the event's global span of that value; 0: no command
    };
    for (MAudioEvent* event : {a, bare}) {
        SCOPED_TRACE(event == a ? "faded" : "bare");
        const Case cases[] = {{"MFadeInLengthCommand", event->getFadeInLength() / kAeeRate},
                              {"MFadeOutLengthCommand", event->getFadeOutLength() / kAeeRate},
                              {"MSnapPointCommand", event->getSnapPoint() / kAeeRate}};
        CmRef<MMacroCommand> macro(new MMacroCommand);
        CmLinkedList visited;
        ASSERT_TRUE(event->convertTimeDomain(context.get(), macro.get(), target, &visited));
        for (const Case& entry : cases) {
            SCOPED_TRACE(entry.className);
            CmLinkedList found;
            macro->collectCommands(entry.className, found);
            if (entry.seconds == 0.0) {
                EXPECT_EQ(found.getCount(), 0);
                continue;
            }
            ASSERT_EQ(found.getCount(), 1);
            double value = 0.0;
            CmObject* command = found.at(0);
            if (command->isA("MFadeInLengthCommand"))
                value = static_cast<MFadeInLengthCommand*>(command)->getLength();
            else if (command->isA("MFadeOutLengthCommand"))
                value = static_cast<MFadeOutLengthCommand*>(command)->getLength();
            else
                value = static_cast<MSnapPointCommand*>(command)->getPosition();
            EXPECT_NEAR(value, entry.seconds * 48000.0, 1e-6);
        }
        CmLinkedList sizes;
        macro->collectCommands("MSizeCommand", sizes);
        EXPECT_GE(sizes.getCount(), 1);
    }
    // Into the clip's own domain nothing is re-expressed.
    CmRef<MMacroCommand> same(new MMacroCommand);
    ASSERT_TRUE(a->convertTimeDomain(context.get(), same.get(), take->getDomain(), nullptr));
    EXPECT_FALSE(same->containsClass("MFadeInLengthCommand"));
}

// --- Krelthorn::IAudioEvent --------------------------------------------------------------

TEST_F(AudioEventEditingTest, InterfaceIsAnsweredAndItsGettersReadTheEvent) {
    CmRef<PAudioClip> take = clip("take.wav", 44100);
    MAudioEvent* a = add(take.get(), 1.0, 0.5);
    MAudioEvent* b = add(take.get(), 1.4, 0.5);
    a->linkCrossfade(b);
    a->setFadeInLength(aeeFrames(0.1));
    a->setFadeOutLength(aeeFrames(0.2));
    a->setVolume(0.25f);
    void* answered = nullptr;
    ASSERT_EQ(a->queryInterface(Krelthorn::IAudioEvent::iid, &answered), Krelthorn::kResultOk);
    auto* audio = static_cast<Krelthorn::IAudioEvent*>(answered);
    EXPECT_EQ(audio, face(a));
    EXPECT_EQ(audio->getEventClip(), static_cast<Krelthorn::IAudioClip*>(take.get()));
    EXPECT_EQ(audio->getEventDescription(), nullptr);
    EXPECT_EQ(audio->getEventVolume(), 0.25f);
    EXPECT_NEAR(audio->getFadeInTime(asContext(context.get())), 0.1, 1e-9);
    EXPECT_NEAR(audio->getFadeOutTime(asContext(context.get())), 0.2, 1e-9);
    EXPECT_EQ(audio->getFadeInTime(nullptr), 0.0);
    EXPECT_EQ(audio->getFadeOutTime(asEdit()), 0.0);
    EXPECT_EQ(audio->getNextCrossfadeEvent(), face(b));
    EXPECT_EQ(audio->getPreviousCrossfadeEvent(), nullptr);
    EXPECT_EQ(face(b)->getPreviousCrossfadeEvent(), audio);
    audio->release();
    MAudioEvent unbound;
    EXPECT_EQ(unbound.getEventClip(), nullptr);
}

TEST_F(AudioEventEditingTest, SettersWithACollectingEditChangeNothingUntilItRuns) {
    CmRef<PAudioClip> take = clip("take.wav", 44100);
    CmRef<PAudioClip> other = clip("other.wav", 44100 / 2);
    MAudioEvent* a = add(take.get(), 1.0, 0.5);
    // The crossfade pair lies apart from `a`, whose fades the other setters set.
    MAudioEvent* b = add(take.get(), 3.0, 0.5);
    MAudioEvent* c = add(take.get(), 3.4, 0.5);
    Krelthorn::FUnknown* ctx = asContext(context.get());
    // Each setter with the value it sets, and what the event shows once it is set.
    struct Case {
        const char* name;
        std::function<Krelthorn::tresult(Krelthorn::FUnknown* edit)> set;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"clip", [&](auto* e) { return face(a)->setEventClip(ctx, static_cast<Krelthorn::IAudioClip*>(other.get()), e); },
         [&] { return a->getClip() == other.get(); }},
        {"description", [&](auto* e) { return face(a)->setEventDescription(ctx, "Loop", e); },
         [&] { return a->getDescription() && std::string(a->getDescription()) == "Loop"; }},
        {"volume", [&](auto* e) { return face(a)->setEventVolume(ctx, 0.5f, e); },
         [&] { return a->getVolume() == 0.5f; }},
        {"fade-in", [&](auto* e) { return face(a)->setFadeInTime(ctx, 0.05, e); },
         [&] { return std::abs(a->getFadeInTime(ctx) - 0.05) < 1e-9; }},
        {"fade-out", [&](auto* e) { return face(a)->setFadeOutTime(ctx, 0.125, e); },
         [&] { return std::abs(a->getFadeOutTime(ctx) - 0.125) < 1e-9; }},
        {"crossfade", [&](auto* e) { return face(b)->setCrossfadeEvent(ctx, face(c), e); },
         [&] { return b->getNextCrossfadePartner() == c && c->getPreviousCrossfadePartner() == b; }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_FALSE(entry.applied());
        ASSERT_EQ(entry.set(asEdit()), Krelthorn::kResultOk);
        EXPECT_FALSE(entry.applied());
    }
    EXPECT_EQ(root->getActionProcessor()->getUndoStack().getCount(), 0);
    ASSERT_EQ(edit->commitEdit(project(), "Edit Audio"), Krelthorn::kResultOk);
    for (const Case& entry : cases) EXPECT_TRUE(entry.applied()) << entry.name;
    EXPECT_EQ(root->getActionProcessor()->getUndoStack().getCount(), 1);
    root->getActionProcessor()->undo();
    for (const Case& entry : cases) EXPECT_FALSE(entry.applied()) << entry.name;

    // In the direct mode each takes effect at once and leaves no undo step.
    ASSERT_EQ(edit->setEditMode(PProjectEdit::kDirect), Krelthorn::kResultOk);
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_EQ(entry.set(asEdit()), Krelthorn::kResultOk);
        EXPECT_TRUE(entry.applied());
    }
    EXPECT_EQ(edit->commitEdit(project(), "Direct"), Krelthorn::kResultOk);
    EXPECT_EQ(root->getActionProcessor()->getUndoStack().getCount(), 0);
}

TEST_F(AudioEventEditingTest, WrongArgumentsAreRefusedAndChangeNothing) {
    CmRef<PAudioClip> take = clip("take.wav", 44100);
    MAudioEvent* a = add(take.get(), 1.0, 0.5);
    MAudioEvent* b = add(take.get(), 1.4, 0.5);
    Krelthorn::FUnknown* ctx = asContext(context.get());
    Krelthorn::FUnknown* notAContext = asEdit();
    Krelthorn::FUnknown* anEvent = face(b);
    struct Case {
        const char* name;
        std::function<Krelthorn::tresult()> call;
    };
    const Case cases[] = {
        {"a project edit as context", [&] { return face(a)->setEventDescription(notAContext, "x", nullptr); }},
        {"an event as context", [&] { return face(a)->setEventVolume(anEvent, 0.1f, nullptr); }},
        {"an event as edit", [&] { return face(a)->setEventVolume(ctx, 0.1f, anEvent); }},
        {"collecting without context", [&] { return face(a)->setEventDescription(nullptr, "x", asEdit()); }},
        {"fade-in without context", [&] { return face(a)->setFadeInTime(nullptr, 0.1, nullptr); }},
        {"fade-out with a wrong context", [&] { return face(a)->setFadeOutTime(anEvent, 0.1, asEdit()); }},
        {"crossfade with a wrong context", [&] { return face(a)->setCrossfadeEvent(notAContext, anEvent, nullptr); }},
        {"an event as clip", [&] { return face(a)->setEventClip(ctx, anEvent, nullptr); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.call(), static_cast<Krelthorn::tresult>(0x80070057u));
    }
    EXPECT_EQ(a->getDescription(), nullptr);
    EXPECT_EQ(a->getVolume(), 1.0f);
    EXPECT_EQ(a->getFadeIn(), nullptr);
    EXPECT_EQ(a->getFadeOut(), nullptr);
    EXPECT_EQ(a->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(a->getClip(), take.get());
    EXPECT_EQ(edit->getCommand(), nullptr);
    // Without an edit the context may be left out, except for the fades.
    EXPECT_EQ(face(a)->setEventVolume(nullptr, 0.75f, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(a->getVolume(), 0.75f);
    // Anything but an audio event as partner ends the crossfade.
    ASSERT_EQ(face(a)->setCrossfadeEvent(nullptr, anEvent, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(a->getNextCrossfadePartner(), b);
    ASSERT_EQ(face(a)->setCrossfadeEvent(nullptr, asEdit(), nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(a->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(b->getPreviousCrossfadePartner(), nullptr);
}

TEST_F(AudioEventEditingTest, SettingAClipOnAnEmptyEventGivesItTheClipsLength) {
    CmRef<PAudioClip> take = clip("take.wav", 12345);
    CmRef<PAudioClip> other = clip("other.wav", 999);
    auto* empty = new MAudioEvent;
    {
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(writer->add(empty));
    }
    Krelthorn::FUnknown* ctx = asContext(context.get());
    ASSERT_EQ(face(empty)->setEventClip(ctx, static_cast<Krelthorn::IAudioClip*>(take.get()), nullptr),
              Krelthorn::kResultOk);
    EXPECT_EQ(empty->getClip(), take.get());
    EXPECT_EQ(empty->getLength(), static_cast<double>(take->getLengthFrames()));
    // An event with a length keeps it.
    ASSERT_EQ(face(empty)->setEventClip(ctx, static_cast<Krelthorn::IAudioClip*>(other.get()), nullptr),
              Krelthorn::kResultOk);
    EXPECT_EQ(empty->getClip(), other.get());
    EXPECT_EQ(empty->getLength(), static_cast<double>(take->getLengthFrames()));
    // Null unbinds.
    ASSERT_EQ(face(empty)->setEventClip(ctx, nullptr, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(empty->getClip(), nullptr);
}

// --- snapping ------------------------------------------------------------------------------

TEST_F(AudioEventEditingTest, SnapMovesToTheNearestZeroCrossingOfTheClip) {
    // Frame i holds i - 2000: the only zero lies at frame 2000.
    CmRef<PAudioClip> ramp = clip("ramp.wav", 4000, -2000);
    const double offsetSeconds = 1000.0 / kAeeRate;
    MAudioEvent* a = add(ramp.get(), 2.0, 3000.0 / kAeeRate, offsetSeconds);
    const double zero = startOf(a) + (2000.0 - 1000.0) / kAeeRate;
    for (double frame : {1900.0, 1999.0, 2000.0}) {
        SCOPED_TRACE(frame);
        double position = startOf(a) + (frame - 1000.0) / kAeeRate;
        EXPECT_TRUE(a->snapPosition(context.get(), position));
        EXPECT_NEAR(position, zero, 1e-9);
    }
    // No context or no clip: the position stays.
    double position = 2.01;
    EXPECT_TRUE(a->snapPosition(nullptr, position));
    EXPECT_EQ(position, 2.01);
    MAudioEvent unbound;
    EXPECT_TRUE(unbound.snapPosition(context.get(), position));
    EXPECT_EQ(position, 2.01);
}
