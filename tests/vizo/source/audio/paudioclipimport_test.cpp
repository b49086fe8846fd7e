// What a clip imports from its first file's metadata, the stretch preset its musical
// category suggests, its information, type and broadcast texts, and the origin time it
// writes back through the medium interface; on clips over real Wave files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/activeproject.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocliphistory.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/iprojectdocument.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// The program-wide undo history for the life of the scope.
class CimpGlobalHistory {
public:
    explicit CimpGlobalHistory(GActionProcessor* processor) {
        GActionProcessorBase::setGlobalProcessor(processor);
        GActionProcessorBase::setUndoLimit(-1);
    }
    ~CimpGlobalHistory() { GActionProcessorBase::setGlobalProcessor(nullptr); }
    CimpGlobalHistory(const CimpGlobalHistory&) = delete;
    CimpGlobalHistory& operator=(const CimpGlobalHistory&) = delete;
};

// What a file item list holds: each item's values under their keys, as floats, integers
// or texts.
struct CimpValue {
    const char* key;
    enum Kind { kFloat, kInt, kText } kind;
    double number;
    const char* text;
};

CmRef<AttributeItemList> cimpItemList(const std::vector<std::vector<CimpValue>>& items) {
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (const auto& values : items) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        for (const CimpValue& v : values) {
            if (v.kind == CimpValue::kFloat)
                setAudioFloatAttribute(*item, v.key, v.number, 0);
            else if (v.kind == CimpValue::kInt)
                setAudioIntAttribute(*item, v.key, static_cast<int64>(v.number), 0);
            else
                setAudioTextAttribute(*item, v.key, v.text, 0);
        }
        EXPECT_EQ(list->appendItem(item->getInterface()), Krelthorn::kResultOk);
    }
    return list;
}

void cimpPutList(AudioFile& file, const char* key, AttributeItemList& list) {
    TaggedValue value;
    value.setInterface(list.getInterface(), false);
    setAudioAttribute(file.getAttributeSet(), key, value, 0);
}

// The change bits the clip told its dependents while `action` ran (0 when it told them
// nothing).
std::uint32_t cimpToldBits(PAudioClip& clip, const std::function<void()>& action) {
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    std::uint32_t bits = 0;
    {
        NodeWatching watching(&clip, watcher);
        action();
        FDependencies::getInstance()->flushDeferred();
    }
    for (const NodeSeen& seen : watcher.seen)
        if (seen.sender == &clip) bits |= seen.mask;
    return bits;
}

// The clip's events of one class, in list order.
template <class Event>
std::vector<Event*> cimpEvents(PAudioClip& clip, const char* className) {
    std::vector<Event*> found;
    for (int32 i = 0; i < clip.getEventCount(); ++i) {
        MEvent* event = clip.getEvent(i);
        if (event && event->isA(className)) found.push_back(static_cast<Event*>(event));
    }
    return found;
}

class ClipImportTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (clip) clip->setRoot(nullptr);
        root = CmRef<MRoot>();
        clip = CmRef<PAudioClip>();
    }

    // A Wave file of silent integer frames, closed again; with `broadcast` it carries a
    // broadcast-wave chunk.
    CmRef<FNPath> writeWave(const std::string& name, int16 channels, int16 bits, float rate, int32 frames,
                            bool broadcast = false) {
        CmRef<FNPath> path = files.pathOf(name);
        CmRef<AudioFile> file(new AudioFile(path.get(), true));
        if (broadcast) {
            EXPECT_TRUE(file->enableChunk("BWF", true));
        }
        file->setChannels(channels);
        file->setSampleSize(bits);
        file->setSampleFormat(kSampleFormatInteger);
        file->setSampleRate(rate);
        AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
        EXPECT_NE(access, nullptr) << name;
        if (!access) return path;
        std::vector<std::uint8_t> silence(static_cast<std::size_t>(frames) * channels * (bits / 8));
        if (frames > 0) {
            EXPECT_EQ(access->write(frames, silence.data()), frames);
        }
        access->close();
        access->release();
        return path;
    }

    void makeClip(int32 frames = 44100, float rate = 44100.0f, int16 channels = 1, int16 bits = 16) {
        CmRef<FNPath> path = writeWave("clip.wav", channels, bits, rate, frames);
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_NE(clip->getFirstFile(), nullptr);
        ASSERT_EQ(clip->getLengthFrames(), frames);
    }

    AudioFile& file() { return *clip->getFirstFile(); }
    KrMedia::PAttributes& fileSet() { return file().getAttributeSet(); }

    void setText(const char* key, const char* text) { setAudioTextAttribute(fileSet(), key, text, 0); }

    // The file's rhythm: a signature object and a beat count, and a tempo when given.
    void setRhythm(int32 numerator, int32 denominator, int64 beats, double tempo = 0.0) {
        CmRef<CmRational> signature(new CmRational(numerator, denominator));
        file().setObjectAttribute("MusicalSignature", signature.get(), false);
        setAudioIntAttribute(fileSet(), "MusicalBeats", beats, 0);
        if (tempo > 0.0) setAudioFloatAttribute(fileSet(), "MusicalTempo", tempo, 0);
    }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
    CmRef<MRoot> root;
};

}  // namespace

// ---------------------------------------------------------------- stretch preset

TEST_F(ClipImportTest, CategoryInstrumentAndCharacterSuggestAPreset) {
    makeClip(100);
    struct Case {
        const char* category;
        const char* instrument;
        const char* character;
        int32 preset;
    };
    const Case cases[] = {
        {nullptr, "Rap", "Soft", 4},                 // no category at all
        {"Drum&Percussion", nullptr, nullptr, 4},
        {"Drums", "Other", nullptr, 4},
        {"Guitar/Plucked", nullptr, nullptr, 1},
        {"Guitar/Plucked", nullptr, "Soft, Clean", 4},
        {"Bass", "E-Bass", nullptr, 1},
        {"Acoustic Guitar", nullptr, nullptr, 4},   // "Guitar" not at the start
        {"Synth Pad", "Analog", nullptr, 2},
        {"Synth Pad", "Digital", nullptr, 2},
        {"Synth Pad", "Synth  Choir", nullptr, 2},
        {"Synth Pad", "Synth Choir", nullptr, 4},   // one blank only
        {"Synth Pad", "Analog Other", nullptr, 4},  // "Other" wins last
        {"Vocal", "Rap", nullptr, 3},
        {"Vocal", "Spoken", nullptr, 3},
        {"Vocal", "FX", nullptr, 3},
        {"Vocal", "Rap", "Ensemble", 4},
        {"Vocal", "Rap", "Single", 4},
        {"Vocal", "Lead Vocal Rap", nullptr, 4},
        {"Vocal", "Adlibs FX", nullptr, 4},
        {"Vocal", "Choir", nullptr, 4},
        {"Keyboard", "Harpsichord", nullptr, 1},
        {"Keyboard", "Clavinet", nullptr, 1},
        {"Keyboard", "Piano", nullptr, 4},
        {"Chromatic Perc.", "Other", nullptr, 1},
        {"Chromatic Perc.", "Marimba", nullptr, 1},
        {"Brass", "Trumpet", nullptr, 4},
        {"Brass", "Other", nullptr, 4},
        {"Woodwinds", "Flute", nullptr, 4},
        {"Strings", "Violin", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category ? c.category : "-") + " / " + (c.instrument ? c.instrument : "-") +
                     " / " + (c.character ? c.character : "-"));
        for (const char* key : {"MusicalCategory", "MusicalInstrument", "MusicalCharacter"})
            fileSet().removeAttribute(key);
        if (c.category) setText("MusicalCategory", c.category);
        if (c.instrument) setText("MusicalInstrument", c.instrument);
        if (c.character) setText("MusicalCharacter", c.character);
        EXPECT_EQ(clip->stretchPresetFromCategory(), c.preset);
    }
}

TEST_F(ClipImportTest, CategoryStoredAsAnotherKindCountsAsAbsent) {
    makeClip(100);
    setAudioIntAttribute(fileSet(), "MusicalCategory", 7, 0);
    setText("MusicalInstrument", "Harpsichord");
    EXPECT_EQ(clip->stretchPresetFromCategory(), 4);
    CmRef<PAudioClip> empty(new PAudioClip);
    EXPECT_EQ(empty->stretchPresetFromCategory(), 4);
}

TEST_F(ClipImportTest, ImportKeepsAValidStoredPresetAndReplacesAnInvalidOne) {
    makeClip(100);
    setText("MusicalCategory", "Guitar");
    const struct {
        int64 stored;
        int32 expected;
    } cases[] = {{2, 2}, {0, 0}, {5, 5}, {6, 1}, {-1, 1}};
    for (const auto& c : cases) {
        clip->setIntAttribute("Stretch Preset", c.stored);
        clip->importFileAttributes();
        EXPECT_EQ(clip->getStretchPreset(), c.expected) << c.stored;
    }
    // A file that is still being recorded always gets 4.
    clip->setIntAttribute("Stretch Preset", 2);
    file().setMark(true);
    clip->importFileAttributes();
    EXPECT_EQ(clip->getStretchPreset(), 4);
    file().setMark(false);
}

// ---------------------------------------------------------------- events

TEST_F(ClipImportTest, RegionsAndHitpointsComeFromTheFilesLists) {
    makeClip(44100);
    using V = CimpValue;
    CmRef<AttributeItemList> regions = cimpItemList({
        {{"AudioMarkerStart", V::kFloat, 1000.0, nullptr},
         {"AudioMarkerEnd", V::kFloat, 5000.0, nullptr},
         {"AudioMarkerName", V::kText, 0, "Verse"},
         {"AudioMarkerRefTime", V::kFloat, 12.5, nullptr}},
        // Integers count as absent; a reference time of 0 leaves the origin unknown.
        {{"AudioMarkerStart", V::kInt, 20000, nullptr},
         {"AudioMarkerEnd", V::kFloat, 300.0, nullptr},
         {"AudioMarkerRefTime", V::kFloat, 0.0, nullptr}},
    });
    CmRef<AttributeItemList> hitpoints = cimpItemList({
        {{"AudioMarkerStart", V::kFloat, 2205.0, nullptr},
         {"AudioMarkerWeight", V::kFloat, 0.75, nullptr},
         {"AudioMarkerEnd", V::kFloat, 40.0, nullptr}},
        {{"AudioMarkerStart", V::kFloat, 8820.0, nullptr},
         {"AudioMarkerWeight", V::kInt, 3, nullptr},
         {"AudioMarkerEnd", V::kFloat, -5.0, nullptr}},
    });
    cimpPutList(file(), "AudioRegionList", *regions);
    cimpPutList(file(), "AudioHitpointList", *hitpoints);
    clip->importFileAttributes();

    const std::vector<MRegionMarker*> readRegions = cimpEvents<MRegionMarker>(*clip, "MRegionMarker");
    ASSERT_EQ(readRegions.size(), 2u);
    const struct {
        double start;
        double length;
        const char* name;
        double origin;
    } expectedRegions[] = {{0.0, 300.0, "", MRegionMarker::kUnknownOrigin}, {1000.0, 5000.0, "Verse", 12.5}};
    for (std::size_t i = 0; i < readRegions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(readRegions[i]->getStart(), expectedRegions[i].start);
        EXPECT_DOUBLE_EQ(readRegions[i]->getLength(), expectedRegions[i].length);
        EXPECT_STREQ(readRegions[i]->getName(), expectedRegions[i].name);
        EXPECT_DOUBLE_EQ(readRegions[i]->getOrigin(), expectedRegions[i].origin);
    }

    const std::vector<MHitPointEvent*> readHits = cimpEvents<MHitPointEvent>(*clip, "MHitPointEvent");
    ASSERT_EQ(readHits.size(), 2u);
    EXPECT_DOUBLE_EQ(readHits[0]->getStart(), 2205.0);
    EXPECT_FLOAT_EQ(readHits[0]->getLevel(true), 0.75f);
    EXPECT_EQ(readHits[0]->getRawLength(), 40);
    EXPECT_DOUBLE_EQ(readHits[1]->getStart(), 8820.0);
    EXPECT_FLOAT_EQ(readHits[1]->getLevel(true), 0.0f);
    EXPECT_FALSE(readHits[1]->hasLength());

    // A second import replaces the events rather than adding to them.
    clip->importFileAttributes();
    EXPECT_EQ(cimpEvents<MRegionMarker>(*clip, "MRegionMarker").size(), 2u);
    EXPECT_EQ(cimpEvents<MHitPointEvent>(*clip, "MHitPointEvent").size(), 2u);
}

TEST_F(ClipImportTest, ListsThatAreNoListsOrHoldBadValuesImportSafely) {
    makeClip(44100);
    // A text where the list belongs, and a list whose values are not finite.
    setText("AudioRegionList", "not a list");
    using V = CimpValue;
    CmRef<AttributeItemList> hitpoints = cimpItemList({
        {{"AudioMarkerStart", V::kFloat, std::nan(""), nullptr},
         {"AudioMarkerWeight", V::kFloat, 1e300, nullptr},
         {"AudioMarkerEnd", V::kFloat, 1e300, nullptr}},
    });
    cimpPutList(file(), "AudioHitpointList", *hitpoints);
    clip->importFileAttributes();
    EXPECT_TRUE(cimpEvents<MRegionMarker>(*clip, "MRegionMarker").empty());
    const std::vector<MHitPointEvent*> hits = cimpEvents<MHitPointEvent>(*clip, "MHitPointEvent");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_DOUBLE_EQ(hits[0]->getStart(), 0.0);
    EXPECT_TRUE(std::isfinite(hits[0]->getLevel(true)));
    EXPECT_GT(hits[0]->getRawLength(), 0);
}

TEST_F(ClipImportTest, ImportDropsOldEventsAndEveryUndoStepThatEditedThem) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CimpGlobalHistory history(processor.get());
    makeClip(44100);
    CmRef<PAudioClip> other(new PAudioClip);
    auto* kept = new MHitPointEvent(10.0, 0.5f, 4);
    ASSERT_TRUE(other->addEvent(kept));
    auto* dropped = new MHitPointEvent(100.0, 0.5f, 4);
    ASSERT_TRUE(clip->addEvent(dropped));

    // Two separate undo steps edit the clip's hitpoint, one the other clip's.
    const struct {
        MHitPointEvent* hitpoint;
        PAudioClip* owner;
        std::uint16_t state;
    } edits[] = {{dropped, clip.get(), MHitPointEvent::kStateMuted},
                 {kept, other.get(), MHitPointEvent::kStateMuted},
                 {dropped, clip.get(), MHitPointEvent::kStateEnabled}};
    for (const auto& e : edits) {
        CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(e.hitpoint, e.owner, e.state));
        command->submit("Edit Hitpoint", nullptr);
    }
    ASSERT_EQ(processor->getUndoStack().getCount(), 3);

    clip->importFileAttributes();
    EXPECT_EQ(clip->getEventCount(), 0);
    EXPECT_EQ(processor->getUndoStack().getCount(), 1);
    MEventActionIdentifier otherEdit(kept);
    EXPECT_NE(processor->findAction(&otherEdit), nullptr);
    // What is left undoes and redoes the other clip's edit without touching the dropped one.
    processor->undo();
    EXPECT_EQ(kept->getEditState(), 0);
    processor->redo();
    EXPECT_EQ(kept->getEditState(), MHitPointEvent::kStateMuted);
}

TEST_F(ClipImportTest, NothingBeyondEventsAndPresetWithoutFramesOrWhileRecording) {
    using V = CimpValue;
    CmRef<AttributeItemList> regions = cimpItemList({{{"AudioMarkerStart", V::kFloat, 10.0, nullptr}}});
    const struct {
        const char* label;
        int32 frames;
        bool recording;
    } cases[] = {{"no frames", 0, false}, {"being recorded", 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FNPath> path = writeWave(std::string("stop") + std::to_string(c.frames) + ".wav", 1, 16, 44100.0f,
                                       c.frames);
        CmRef<PAudioClip> stopped(new PAudioClip(path.get()));
        AudioFile* first = stopped->getFirstFile();
        ASSERT_NE(first, nullptr);
        cimpPutList(*first, "AudioRegionList", *regions);
        setAudioFloatAttribute(first->getAttributeSet(), "AudioOriginTime", 5.0, 0);
        setAudioIntAttribute(first->getAttributeSet(), "AudioSyncpoint", 20, 0);
        if (c.recording) first->setMark(true);
        stopped->setGridDefinition(nullptr);
        ASSERT_TRUE(stopped->addEvent(new MHitPointEvent(1.0, 0.5f, 1)));
        stopped->importFileAttributes();
        EXPECT_EQ(stopped->getEventCount(), 0);
        EXPECT_EQ(stopped->getOriginTime(), 0.0);
        EXPECT_EQ(stopped->getGridDefinition(false), nullptr);
        EXPECT_EQ(stopped->getStretchPreset(), 4);
        first->setMark(false);
    }
    // Without any file the events still go.
    CmRef<PAudioClip> bare(new PAudioClip);
    ASSERT_TRUE(bare->addEvent(new MHitPointEvent(1.0, 0.5f, 1)));
    bare->importFileAttributes();
    EXPECT_EQ(bare->getEventCount(), 0);
    EXPECT_EQ(bare->getStretchPreset(), 4);
}

// ---------------------------------------------------------------- sync point, musical mode

TEST_F(ClipImportTest, SyncPointFromTheFileOrFromTheGridsUpbeat) {
    makeClip(44100);
    const struct {
        const char* label;
        bool integerSync;
        bool otherSync;  // present but not an integer
        double upbeat;
        int64 expected;
    } cases[] = {
        {"file's sync point", true, false, 0.0, 1234},
        {"not an integer: at 0", false, true, 0.0, 0},
        {"file's sync point beats the upbeat", true, false, 0.25, 1234},
        {"upbeat in frames at the clip's rate", false, false, 0.25, 11025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* key : {"AudioSyncpoint", "MusicalUpbeat", "MusicalSignature", "MusicalBeats", "MusicalTempo"})
            fileSet().removeAttribute(key);
        if (c.integerSync) setAudioIntAttribute(fileSet(), "AudioSyncpoint", 1234, 0);
        if (c.otherSync) setAudioFloatAttribute(fileSet(), "AudioSyncpoint", 1234.0, 0);
        if (c.upbeat > 0.0) {
            setRhythm(4, 4, 4, 120.0);
            setAudioFloatAttribute(fileSet(), "MusicalUpbeat", c.upbeat, 0);
        }
        clip->importFileAttributes();
        EXPECT_EQ(clip->getSyncPoint(), c.expected);
        bool hasMarker = false;
        for (MMarkerEvent* marker : cimpEvents<MMarkerEvent>(*clip, "MMarkerEvent"))
            hasMarker = hasMarker || marker->getId() == PAudioClip::kMarkerSyncPoint;
        EXPECT_TRUE(hasMarker);
    }
}

TEST_F(ClipImportTest, MusicalCheckFollowsTempoSyncAndWholeBars) {
    makeClip(44100);
    const struct {
        const char* label;
        int32 tempoSync;  // -1: absent
        bool syncAsFloat;
        int32 beats;      // 0: no rhythm in the file
        bool inProject;
        bool restored;
        bool expected;
    } cases[] = {
        {"TempoSync 1, 4/4, 8 beats", 1, false, 8, false, false, true},
        {"TempoSync 0 blocks the bar rule", 0, false, 8, false, false, false},
        {"TempoSync stored as a float", 1, true, 8, false, false, false},
        {"no TempoSync, 2 whole bars", -1, false, 8, false, false, true},
        {"no TempoSync, 16 whole bars", -1, false, 64, false, false, true},
        {"no TempoSync, 17 bars", -1, false, 68, false, false, false},
        {"no TempoSync, 6 beats", -1, false, 6, false, false, false},
        {"TempoSync 1 inside a project", 1, false, 8, true, false, false},
        {"TempoSync 1 on a restored item", 1, false, 8, false, true, false},
        {"TempoSync 1 without rhythm: forced grid", 1, false, 0, false, false, true},
        {"nothing musical", -1, false, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* key : {"TempoSync", "MusicalSignature", "MusicalBeats", "MusicalTempo"})
            fileSet().removeAttribute(key);
        clip->setGridDefinition(nullptr);
        clip->setMusicalCheck(false);
        if (c.tempoSync >= 0) {
            if (c.syncAsFloat)
                setAudioFloatAttribute(fileSet(), "TempoSync", c.tempoSync, 0);
            else
                setAudioIntAttribute(fileSet(), "TempoSync", c.tempoSync, 0);
        }
        if (c.beats > 0) setRhythm(4, 4, c.beats);
        if (c.restored) clip->addStatus(PAudioClip::kStatusRestored);
        CmRef<MRoot> project;
        if (c.inProject) {
            project = CmRef<MRoot>(new MRoot(nullptr));
            clip->setRoot(project.get());
        }
        clip->importFileAttributes();
        EXPECT_EQ(clip->needsMusicalCheck(), c.expected);
        // Either the file's grid or a forced one.
        EXPECT_NE(clip->getGridDefinition(false), nullptr);
        clip->setRoot(nullptr);
        clip->removeStatus(PAudioClip::kStatusRestored);
    }
}

TEST_F(ClipImportTest, TempoSyncedLoopSwitchesToMusicalModeInAProject) {
    makeClip(176400);
    setAudioIntAttribute(fileSet(), "TempoSync", 1, 0);
    setRhythm(4, 4, 8, 120.0);
    clip->importFileAttributes();
    ASSERT_TRUE(clip->needsMusicalCheck());
    PGridDefinition* grid = clip->getGridDefinition(false);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getBeats(), 8);
    EXPECT_FALSE(clip->isMusical());

    root = CmRef<MRoot>(new MRoot(nullptr));
    root->setLength(100.0);
    clip->setRoot(root.get());
    EXPECT_TRUE(clip->isMusical());
    EXPECT_FALSE(clip->needsMusicalCheck());
}

// ---------------------------------------------------------------- origin time

TEST_F(ClipImportTest, ImportedOriginTimeCountsAtTheEnginesRate) {
    makeClip(44100);
    setAudioFloatAttribute(fileSet(), "AudioOriginTime", 3600.0, 0);
    const struct {
        const char* label;
        double engineRate;  // 0: no running project
        double expected;
    } cases[] = {
        {"no engine", 0.0, 3600.0},
        {"engine at the file's rate", 44100.0, 3600.0},
        {"engine at 48 kHz", 48000.0, std::trunc(44100.0 * 3600.0 + 0.5) / 48000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<ActiveProjectAtRate> running;
        if (c.engineRate > 0.0) running = std::make_unique<ActiveProjectAtRate>(c.engineRate);
        clip->importFileAttributes();
        EXPECT_DOUBLE_EQ(clip->getOriginTime(), c.expected);
    }
}

TEST_F(ClipImportTest, OriginTimeThroughTheMediumIsFoldedAndWrittenAtTheFilesRate) {
    const struct {
        const char* label;
        double engineRate;  // 0: no running project
        double written;
        double inFile;
        double inItem;
    } cases[] = {
        {"90000 s, engine at the file's rate", 44100.0, 90000.0, 3600.0, 3600.0},
        {"90000 s, no engine", 0.0, 90000.0, 3600.0, 3600.0},
        {"one hour before midnight", 44100.0, -3600.0, 82800.0, 82800.0},
        {"engine at 48 kHz", 48000.0, 3600.0, std::trunc(48000.0 * 3600.0 + 0.5) / 44100.0, 3600.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<ActiveProjectAtRate> running;
        if (c.engineRate > 0.0) running = std::make_unique<ActiveProjectAtRate>(c.engineRate);
        makeClip(44100);
        Krelthorn::IMedium* medium = clip.get();
        const std::uint32_t told = cimpToldBits(*clip, [&] { medium->setOriginTime(c.written); });
        EXPECT_DOUBLE_EQ(file().getOriginTime(), c.inFile);
        EXPECT_DOUBLE_EQ(clip->getOriginTime(), c.inItem);
        EXPECT_NE(told & PAudioClip::kChangeClipOriginTime, 0u);
        // Reading the file back gives the item's time again.
        clip->importFileAttributes();
        EXPECT_NEAR(clip->getOriginTime(), c.inItem, 1e-9);
    }
}

TEST_F(ClipImportTest, OriginTimeReachesTheFileOnDisk) {
    CmRef<FNPath> path = writeWave("clip.wav", 1, 16, 44100.0f, 44100, true);
    clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
    ASSERT_NE(clip->getFirstFile(), nullptr);
    Krelthorn::IMedium* medium = clip.get();
    medium->setOriginTime(90000.0);
    CmRef<AudioFile> reread = files.open("clip.wav");
    ASSERT_TRUE(reread->isAccessible());
    EXPECT_NEAR(reread->getOriginTime(), 3600.0, 1.0 / 44100.0);
}

TEST_F(ClipImportTest, OriginTimeWithoutAFileOrUnchangedValue) {
    CmRef<PAudioClip> bare(new PAudioClip);
    bare->setOriginTime(90000.0);
    EXPECT_EQ(bare->getOriginTime(), 90000.0);  // nothing to fold it for

    makeClip(44100);
    clip->setOriginTime(120.0);
    // The same time of day changes nothing and tells nobody.
    EXPECT_EQ(cimpToldBits(*clip, [&] { clip->setOriginTime(86400.0 + 120.0); }), 0u);
    EXPECT_EQ(clip->getOriginTime(), 120.0);
    EXPECT_EQ(file().getOriginTime(), 120.0);
}

// ---------------------------------------------------------------- texts

TEST_F(ClipImportTest, InfoTextOfASixChannelFile) {
    makeClip(48000, 48000.0f, 6, 24);
    Krelthorn::String text;
    ASSERT_TRUE(clip->getInfoText(text));
    Krelthorn::String length;
    clip->getLengthText(length);
    EXPECT_STREQ(length.getText(), "1.000 s");
    EXPECT_EQ(std::string(text.getText()), std::string("48.000 kHz   24 bits   6 Channels   ") + length.getText());
}

TEST_F(ClipImportTest, InfoTextChannelNames) {
    const struct {
        int16 channels;
        int16 bits;
        float rate;
        const char* expected;
    } cases[] = {
        {1, 16, 44100.0f, "44.100 kHz   16 bits   Mono   0.500 s"},
        {2, 24, 96000.0f, "96.000 kHz   24 bits   Stereo   0.230 s"},
        {8, 16, 22050.0f, "22.050 kHz   16 bits   8 Channels   1.000 s"},
    };
    const int32 frames[] = {22050, 22050, 22050};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].expected);
        CmRef<FNPath> path = writeWave("info" + std::to_string(i) + ".wav", cases[i].channels, cases[i].bits,
                                       cases[i].rate, frames[i]);
        CmRef<PAudioClip> info(new PAudioClip(path.get()));
        Krelthorn::String text;
        ASSERT_TRUE(info->getInfoText(text));
        EXPECT_STREQ(text.getText(), cases[i].expected);
    }
    CmRef<PAudioClip> bare(new PAudioClip);
    Krelthorn::String text;
    EXPECT_FALSE(bare->getInfoText(text));
}

TEST_F(ClipImportTest, TypeTextNamesWaveBroadcastAndRex) {
    makeClip(100);
    Krelthorn::String text;
    ASSERT_TRUE(clip->getTypeText(text));
    EXPECT_STREQ(text.getText(), getWaveFileType(0)->getDescription().getText());

    ASSERT_TRUE(file().enableChunk("BWF", true));
    ASSERT_TRUE(clip->getTypeText(text));
    EXPECT_STREQ(text.getText(), "Broadcast Wave File");

    CmRef<AiffRexData> rex(new AiffRexData(0));
    rex->setTempo(97.5);
    file().setObjectAttribute("RexAttribute", rex.get(), false);
    ASSERT_TRUE(clip->getTypeText(text));
    EXPECT_STREQ(text.getText(), "REX - 97.50 bpm");

    CmRef<PAudioClip> bare(new PAudioClip);
    EXPECT_FALSE(bare->getTypeText(text));
    EXPECT_FALSE(bare->getBroadcastInfoText(text));
}

TEST_F(ClipImportTest, BroadcastTextListsEveryLabelWithItsValue) {
    makeClip(44100);
    Krelthorn::String text;
    ASSERT_TRUE(clip->getBroadcastInfoText(text));
    EXPECT_STREQ(text.getText(),
                 "Description:\nOriginator:\nReference:\nTimecode:\nSmpte UMID:\nCoding History:\n");

    setText("AudioBWFDescription", "Take 3");
    setText("MediaAuthor", "Studio B");
    setText("AudioBWFOrigRef", "REF42");
    setText("AudioMUID", "UMID-7");
    setText("AudioBWFCodingHistory", "A=PCM,F=44100");
    const CmTime recorded = CmTime::fromLocal(CmDate(15, 3, 2024), 13, 45, 30);
    setAudioIntAttribute(fileSet(), "AudioRecordDate", recorded.getSeconds(), 0);
    setAudioFloatAttribute(fileSet(), "AudioOriginTime", 3723.5, 0);
    ASSERT_TRUE(clip->getBroadcastInfoText(text));
    EXPECT_STREQ(text.getText(),
                 "Description: Take 3\nOriginator: Studio B\nReference: REF42\n"
                 "Date: 2024:03:15\nTime: 13:45:30\nTimecode: 01:02:03.500\n"
                 "Smpte UMID: UMID-7\nCoding History: A=PCM,F=44100\n");
}
