#include "vizo/source/audio/prhythminfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using RhythmBytes = std::vector<std::uint8_t>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PRhythmInfo rhythmMake(double tempo, int32 num, int32 denom, int32 bars, int32 beats) {
    PRhythmInfo info;
    info.setTempo(tempo);
    info.setSignature(num, denom);
    info.setBars(bars);
    info.setBeats(beats);
    return info;
}

void rhythmExpect(const PRhythmInfo& info, double tempo, int32 num, int32 denom, int32 bars,
                  int32 beats) {
    EXPECT_NEAR(info.getTempo(), tempo, 0.01);
    EXPECT_EQ(info.getNumerator(), num);
    EXPECT_EQ(info.getDenominator(), denom);
    EXPECT_EQ(info.getBars(), bars);
    EXPECT_EQ(info.getBeats(), beats);
}

// --- the object itself ---

TEST(PRhythmInfo, DefaultsAndCreationByName) {
    CmRef<CmObject> object(createObjectByName("PRhythmInfo"));
    ASSERT_TRUE(object && object->isA("PRhythmInfo"));
    rhythmExpect(*static_cast<PRhythmInfo*>(object.get()), 0.0, 4, 4, 1, 0);
}

TEST(PRhythmInfo, CloneCopiesAllFive) {
    const PRhythmInfo original = rhythmMake(97.5, 7, 8, 3, 5);
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy && copy->isA("PRhythmInfo"));
    rhythmExpect(*static_cast<PRhythmInfo*>(copy.get()), 97.5, 7, 8, 3, 5);
}

TEST(PRhythmInfo, UsableSignatures) {
    struct Case {
        int64 num, denom;
        bool usable;
    };
    const Case cases[] = {
        {4, 4, true},
        {6, 8, true},
        {1, 1, true},
        {13, 64, true},
        {3, 2, true},
        {0, 4, false},
        {4, 0, false},
        {-4, 4, false},
        {4, -4, false},
        {4, 3, false},
        {4, 128, false},
        {4, 12, false},
        {int64{1} << 32, 4, false},
        {INT32_MAX, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.denom);
        EXPECT_EQ(PRhythmInfo::isUsableSignature(c.num, c.denom), c.usable);
    }
}

// --- length and tempo ---

TEST(PRhythmInfo, TempoFromLength) {
    struct Case {
        const char* label;
        int32 num, denom, bars, beats;
        double rate;
        int64 frames;
        double tempo;
    };
    const Case cases[] = {
        {"4 bars 4/4 over 8 s", 4, 4, 4, 0, 44100, 8 * 44100, 120.0},
        {"same at another rate", 4, 4, 4, 0, 96000, 8 * 96000, 120.0},
        {"2 bars 6/8 over 3 s", 6, 8, 2, 0, 48000, 3 * 48000, 120.0},
        {"1 bar 3 beats 4/4 over 7 s", 4, 4, 1, 3, 1000, 7000, 60.0},
        // 7 eighths are 3.5 quarters, rounded to 4
        {"7/8 bar over 2 s", 7, 8, 1, 0, 1000, 2000, 120.0},
        {"denominator 0", 4, 0, 4, 0, 44100, 44100, 120.0},
        {"no frames", 4, 4, 4, 0, 44100, 0, 120.0},
        {"negative frames", 4, 4, 4, 0, 44100, -10, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PRhythmInfo info = rhythmMake(0.0, c.num, c.denom, c.bars, c.beats);
        info.tempoFromLength(c.rate, c.frames);
        EXPECT_NEAR(info.getTempo(), c.tempo, 1e-9);
        EXPECT_EQ(info.getBars(), c.bars);  // the length is not touched
    }
}

TEST(PRhythmInfo, LengthFromTempo) {
    struct Case {
        const char* label;
        double tempo;
        int32 num, denom;
        double rate;
        int64 frames;
        int32 bars, beats;
    };
    const Case cases[] = {
        {"120 4/4 over 8 s", 120, 4, 4, 44100, 8 * 44100, 4, 0},
        {"120 4/4 over 8.5 s", 120, 4, 4, 44100, 8 * 44100 + 22050, 4, 1},
        {"120 6/8 over 3 s", 120, 6, 8, 1000, 3000, 2, 0},
        {"120 6/8 over 3.25 s", 120, 6, 8, 1000, 3250, 2, 2},
        {"90 3/4 over 6 s", 90, 3, 4, 8000, 48000, 3, 0},
        {"no rate", 120, 4, 4, 0, 44100, 0, 0},
        {"numerator 0", 120, 0, 4, 44100, 44100, 0, 0},
        {"NaN tempo", kNaN, 4, 4, 44100, 44100, 0, 0},
        {"huge length saturates", 1e300, 1, 64, 1, INT64_MAX, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PRhythmInfo info = rhythmMake(c.tempo, c.num, c.denom, 9, 9);
        info.lengthFromTempo(c.rate, c.frames);
        EXPECT_EQ(info.getBars(), c.bars);
        if (c.bars != INT32_MAX) {
            EXPECT_EQ(info.getBeats(), c.beats);
        }
    }
}

TEST(PRhythmInfo, GuessFromLength) {
    struct Case {
        const char* label;
        double tempo;
        int32 num, denom;
        double seconds;
        double guessedTempo;
        int32 bars;
        int32 num2, denom2;
    };
    const Case cases[] = {
        // 3 bars at the assumed 120 become 2 (a power of two) or 4: 68.6 or 137.1.
        {"no tempo, 7 s", 0.0, 4, 4, 7.0, 16 * 60 / 7.0, 4, 4, 4},
        {"no tempo, 8 s", 0.0, 4, 4, 8.0, 120.0, 4, 4, 4},
        // 3 or 4 bars: 90 lies nearer to 100 than 120 does.
        {"100 over 8 s", 100.0, 4, 4, 8.0, 90.0, 3, 4, 4},
        // 90 and 120 lie equally far from 105: the longer choice wins.
        {"105 over 8 s", 105.0, 4, 4, 8.0, 120.0, 4, 4, 4},
        {"NaN tempo counts as unknown", kNaN, 4, 4, 7.0, 16 * 60 / 7.0, 4, 4, 4},
        {"infinite tempo counts as unknown", kInf, 4, 4, 7.0, 16 * 60 / 7.0, 4, 4, 4},
        {"signature 0/0 becomes 4/4", 0.0, 0, 0, 8.0, 120.0, 4, 4, 4},
        {"6/8 unknown tempo, 6 s", 0.0, 6, 8, 6.0, 120.0, 4, 6, 8},
        // 0 bars (tempo 0) or 1 bar (tempo 4): h is within 1 of 0.
        {"slow tempo takes one bar", 1.0, 4, 4, 60.0, 4.0, 1, 4, 4},
    };
    const double rate = 44100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PRhythmInfo info = rhythmMake(c.tempo, c.num, c.denom, 9, 3);
        ASSERT_TRUE(info.guessFromLength(rate, static_cast<int64>(c.seconds * rate)));
        rhythmExpect(info, c.guessedTempo, c.num2, c.denom2, c.bars, 0);
        // Whatever was chosen makes the audio last exactly that many bars.
        EXPECT_NEAR(info.getTempo() * c.seconds / 60.0,
                    info.getBars() * info.getNumerator() * 4.0 / info.getDenominator(), 1e-6);
    }
}

TEST(PRhythmInfo, GuessFailsWithoutChangingTheLength) {
    struct Case {
        const char* label;
        double tempo, rate;
        int64 frames;
    };
    const Case cases[] = {
        {"no rate", 120, 0, 44100},
        {"negative rate", 120, -44100, 44100},
        {"NaN rate", 120, kNaN, 44100},
        {"no frames", 120, 44100, 0},
        {"negative frames", 120, 44100, -1},
        // 0 bars or 1 bar lasting half a second (480 BPM): neither is plausible.
        {"one bar would be too fast", 10, 44100, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PRhythmInfo info = rhythmMake(c.tempo, 4, 4, 9, 3);
        EXPECT_FALSE(info.guessFromLength(c.rate, c.frames));
        EXPECT_EQ(info.getTempo(), c.tempo);
        EXPECT_EQ(info.getBars(), 9);
        EXPECT_EQ(info.getBeats(), 3);
    }
}

TEST(PRhythmInfo, GuessOnExtremeValuesEnds) {
    // Tempos that give more bars than 32 bits hold, and lengths of a single frame.
    PRhythmInfo fast = rhythmMake(1e300, 1, 64, 0, 0);
    ASSERT_TRUE(fast.guessFromLength(44100.0, INT64_MAX));
    EXPECT_GT(fast.getBars(), 0);
    EXPECT_TRUE(std::isfinite(fast.getTempo()));

    PRhythmInfo tiny;
    ASSERT_TRUE(tiny.guessFromLength(1e-300, 1));
    EXPECT_TRUE(std::isfinite(tiny.getTempo()));
    EXPECT_GT(tiny.getBars(), 0);
}

// --- stored forms ---

TEST(PRhythmInfo, AttributesRoundTripUnderTheirKeys) {
    PRhythmInfo info = rhythmMake(133.5, 7, 8, 12, 5);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(info.storeAttributes(*attributes));
    EXPECT_DOUBLE_EQ(attributes->floatValue("Tempo"), 133.5);
    EXPECT_EQ(attributes->intValue("SigNom"), 7);
    EXPECT_EQ(attributes->intValue("SigDenom"), 8);
    EXPECT_EQ(attributes->intValue("Bars"), 12);
    EXPECT_EQ(attributes->intValue("Beats"), 5);

    PRhythmInfo back;
    EXPECT_TRUE(back.restoreAttributes(*attributes));
    rhythmExpect(back, 133.5, 7, 8, 12, 5);
}

TEST(PRhythmInfo, RestoreKeepsMissingValues) {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setInt("SigDenom", 8);
    PRhythmInfo info = rhythmMake(100.0, 3, 4, 2, 1);
    EXPECT_TRUE(info.restoreAttributes(*attributes));
    rhythmExpect(info, 100.0, 3, 8, 2, 1);

    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_TRUE(info.restoreAttributes(*empty));
    rhythmExpect(info, 100.0, 3, 8, 2, 1);
}

// Values that would make later computations divide by zero, or that no signature has,
// keep the current ones.
TEST(PRhythmInfo, RestoreKeepsTheCurrentValueForAnUnusableOne) {
    struct Case {
        const char* label;
        const char* key;
        bool isFloat;
        double value;
    };
    const Case cases[] = {
        {"numerator 0", "SigNom", false, 0},
        {"negative numerator", "SigNom", false, -3},
        {"numerator beyond 32 bits", "SigNom", false, 4294967296.0},
        {"denominator 0", "SigDenom", false, 0},
        {"denominator 3", "SigDenom", false, 3},
        {"denominator 128", "SigDenom", false, 128},
        {"negative denominator", "SigDenom", false, -4},
        {"tempo NaN", "Tempo", true, kNaN},
        {"tempo infinite", "Tempo", true, kInf},
        {"negative tempo", "Tempo", true, -5},
        {"bars beyond 32 bits", "Bars", false, 8589934592.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> attributes(new FAttributes);
        if (c.isFloat)
            attributes->setFloat(c.key, c.value);
        else
            attributes->setInt(c.key, static_cast<int64>(c.value));
        PRhythmInfo info = rhythmMake(100.0, 3, 4, 2, 1);
        EXPECT_TRUE(info.restoreAttributes(*attributes));
        rhythmExpect(info, 100.0, 3, 4, 2, 1);
        info.tempoFromLength(44100, 44100);
        EXPECT_TRUE(std::isfinite(info.getTempo()));
    }
}

TEST(PRhythmInfo, RestoreAcceptsAnUnknownTempo) {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setFloat("Tempo", 0.0);
    PRhythmInfo info = rhythmMake(100.0, 3, 4, 2, 1);
    EXPECT_TRUE(info.restoreAttributes(*attributes));
    EXPECT_EQ(info.getTempo(), 0.0);
}

class PRhythmInfoByteOrder : public ::testing::TestWithParam<int16> {};

TEST_P(PRhythmInfoByteOrder, BinaryFormRoundTrips) {
    PRhythmInfo info = rhythmMake(87.25, 5, 16, 6, 4);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(info.writeBinary(writer));
    }
    EXPECT_EQ(stream->getSize(), 8 + 4 * 4);
    stream->rewind();
    double tempo = 0;
    int32 numerator = 0;
    ASSERT_TRUE(stream->readDouble(tempo));
    ASSERT_TRUE(stream->readInt32(numerator));
    EXPECT_EQ(tempo, 87.25);
    EXPECT_EQ(numerator, 5);

    CmRef<CmObject> read = TestSupport::objectRoundTrip(&info, GetParam(), "PRhythmInfo");
    ASSERT_TRUE(read && read->isA("PRhythmInfo"));
    rhythmExpect(*static_cast<PRhythmInfo*>(read.get()), 87.25, 5, 16, 6, 4);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PRhythmInfoByteOrder, ::testing::Values(int16{0}, int16{1}));

// Older archives may end early; values not there (or unusable) keep the current ones and
// the read still answers success.
TEST(PRhythmInfo, BinaryReadOfShortOrBrokenData) {
    struct Case {
        const char* label;
        double tempo;
        std::vector<int32> ints;
        double expectTempo;
        int32 num, denom, bars, beats;
    };
    const Case cases[] = {
        {"nothing after the tempo", 90.0, {}, 90.0, 3, 4, 2, 1},
        {"numerator only", 90.0, {7}, 90.0, 7, 4, 2, 1},
        {"zero signature", 90.0, {0, 0, 5, 6}, 90.0, 3, 4, 5, 6},
        {"NaN tempo, denominator 12", kNaN, {5, 12, 5, 6}, 100.0, 5, 4, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeDouble(c.tempo);
        for (int32 v : c.ints)
            stream->writeInt32(v);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        PRhythmInfo info = rhythmMake(100.0, 3, 4, 2, 1);
        EXPECT_TRUE(info.readBinary(reader));
        rhythmExpect(info, c.expectTempo, c.num, c.denom, c.bars, c.beats);
    }
    CmRef<FMemoryStream> empty(new FMemoryStream);
    FBinaryObjectArchive reader(empty.get(), false);
    PRhythmInfo info = rhythmMake(100.0, 3, 4, 2, 1);
    EXPECT_TRUE(info.readBinary(reader));
    rhythmExpect(info, 100.0, 3, 4, 2, 1);
}

// --- from an audio file's media attributes ---

void rhythmPut32(RhythmBytes& b, uint32 v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void rhythmPut16(RhythmBytes& b, uint32 v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void rhythmChunk(RhythmBytes& b, const char* id, const RhythmBytes& data) {
    b.insert(b.end(), id, id + 4);
    rhythmPut32(b, static_cast<uint32>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

// A mono 16-bit PCM Wave file of silence, with extra chunks before the samples.
RhythmBytes rhythmWave(uint32 rate, uint32 frames, const RhythmBytes& extra = {}) {
    RhythmBytes body = {'W', 'A', 'V', 'E'};
    RhythmBytes fmt;
    rhythmPut16(fmt, 1);
    rhythmPut16(fmt, 1);
    rhythmPut32(fmt, rate);
    rhythmPut32(fmt, rate * 2);
    rhythmPut16(fmt, 2);
    rhythmPut16(fmt, 16);
    rhythmChunk(body, "fmt ", fmt);
    body.insert(body.end(), extra.begin(), extra.end());
    rhythmChunk(body, "data", RhythmBytes(static_cast<size_t>(frames) * 2, 0));
    RhythmBytes file{'R', 'I', 'F', 'F'};
    rhythmPut32(file, static_cast<uint32>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The loop-tempo chunk: flags, root note, two unused words around the beat count (in
// quarter notes), meter denominator and numerator, tempo.
RhythmBytes rhythmAcid(uint32 quarterBeats, uint32 denominator, uint32 numerator, float tempo) {
    RhythmBytes a;
    rhythmPut32(a, 0);
    rhythmPut32(a, 60);
    rhythmPut32(a, 0);
    rhythmPut32(a, quarterBeats);
    rhythmPut16(a, denominator);
    rhythmPut16(a, numerator);
    uint32 bits = 0;
    std::memcpy(&bits, &tempo, 4);
    rhythmPut32(a, bits);
    RhythmBytes chunk;
    rhythmChunk(chunk, "acid", a);
    return chunk;
}

constexpr uint32 kRhythmRate = 8000;

class PRhythmInfoFromMedium : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }

    // A new Wave file on disk, opened, with its header read.
    CmRef<AudioFile> wave(double seconds, const RhythmBytes& extra = {}) {
        const std::string name = "take" + std::to_string(++count) + ".wav";
        const RhythmBytes bytes =
            rhythmWave(kRhythmRate, static_cast<uint32>(seconds * kRhythmRate), extra);
        {
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        CmRef<FNPath> path(new FNPath(name.c_str(), folderPath, kPathFile));
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        EXPECT_EQ(file->getFrameCount(), static_cast<int64>(seconds * kRhythmRate));
        EXPECT_EQ(file->getSampleRate(), static_cast<float>(kRhythmRate));
        return file;
    }

    static void setSignature(AudioFile& file, int64 num, int64 denom) {
        CmRef<CmRational> fraction(new CmRational(num, denom));
        TaggedValue value;
        value.setInterface(static_cast<Krelthorn::FUnknown*>(fraction.get()), false);
        file.getAttributeSet().setAttribute("MusicalSignature", value, 0);
    }
    static void setBeats(AudioFile& file, int64 beats) {
        TaggedValue value;
        value.setInt(beats);
        file.getAttributeSet().setAttribute("MusicalBeats", value, 0);
    }
    static void setTempo(AudioFile& file, double tempo) {
        TaggedValue value;
        value.setFloat(tempo);
        file.getAttributeSet().setAttribute("MusicalTempo", value, 0);
    }

    TestSupport::TempFolder folder{"rhythm-info"};
    FNPath folderPath;
    int count = 0;
};

TEST_F(PRhythmInfoFromMedium, SignatureAndBeatsGiveTheTempo) {
    CmRef<AudioFile> file = wave(8.0);
    setSignature(*file, 4, 4);
    setBeats(*file, 16);
    CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(info);
    rhythmExpect(*info, 120.0, 4, 4, 4, 0);
}

TEST_F(PRhythmInfoFromMedium, OnlyATempoGivesFourFourAndTheLength) {
    CmRef<AudioFile> file = wave(8.5);
    setTempo(*file, 120.0);
    CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(info);
    rhythmExpect(*info, 120.0, 4, 4, 4, 1);
}

TEST_F(PRhythmInfoFromMedium, StoredTempoWinsWhenItDiffersByOneOrMore) {
    struct Case {
        double stored, expected;
    };
    // 16 quarters over 8 s compute to 120.
    const Case cases[] = {{100.0, 100.0}, {119.0, 119.0}, {120.5, 120.0}, {119.25, 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CmRef<AudioFile> file = wave(8.0);
        setSignature(*file, 4, 4);
        setBeats(*file, 16);
        setTempo(*file, c.stored);
        CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
        ASSERT_TRUE(info);
        rhythmExpect(*info, c.expected, 4, 4, 4, 0);
    }
}

TEST_F(PRhythmInfoFromMedium, NothingStoredGivesNoneUnlessForced) {
    CmRef<AudioFile> file = wave(7.0);
    EXPECT_EQ(PRhythmInfo::fromMedium(file.get(), false), nullptr);
    CmRef<PRhythmInfo> guessed(PRhythmInfo::fromMedium(file.get(), true));
    ASSERT_TRUE(guessed);
    rhythmExpect(*guessed, 16 * 60 / 7.0, 4, 4, 4, 0);
    EXPECT_EQ(PRhythmInfo::fromMedium(nullptr, true), nullptr);
}

TEST_F(PRhythmInfoFromMedium, ForceRoundsALengthThatIsNoWholeBar) {
    // 17 quarters at 120 over 8.5 s: 4 bars and 1 beat as stored, or 4 whole bars at
    // the tempo that makes them last 8.5 s.
    CmRef<AudioFile> file = wave(8.5);
    setSignature(*file, 4, 4);
    setBeats(*file, 17);
    CmRef<PRhythmInfo> asStored(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(asStored);
    rhythmExpect(*asStored, 120.0, 4, 4, 4, 1);
    CmRef<PRhythmInfo> forced(PRhythmInfo::fromMedium(file.get(), true));
    ASSERT_TRUE(forced);
    rhythmExpect(*forced, 16 * 60 / 8.5, 4, 4, 4, 0);
}

TEST_F(PRhythmInfoFromMedium, ForcedGuessThatFailsGivesNone) {
    CmRef<AudioFile> file = wave(0.25);
    setTempo(*file, 10.0);  // 0 bars, or one bar at 960 BPM
    EXPECT_EQ(PRhythmInfo::fromMedium(file.get(), true), nullptr);
    CmRef<PRhythmInfo> unforced(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(unforced);
    rhythmExpect(*unforced, 10.0, 4, 4, 0, 0);
}

// Signatures no computation can use are absent: with a tempo the length follows from it
// in 4/4, without one there is nothing.
TEST_F(PRhythmInfoFromMedium, UnusableSignaturesCountAsAbsent) {
    struct Case {
        const char* label;
        int64 num, denom, beats;
    };
    const Case cases[] = {
        {"0/4", 0, 4, 16},
        {"4/0", 4, 0, 16},
        {"2^32/4", int64{1} << 32, 4, 16},
        {"-4/4", -4, 4, 16},
        {"4/3", 4, 3, 16},
        {"4/128", 4, 128, 16},
        {"no beats", 4, 4, 0},
        {"negative beats", 4, 4, -16},
        {"beats beyond 32 bits", 1, 4, int64{1} << 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<AudioFile> file = wave(8.0);
        setSignature(*file, c.num, c.denom);
        setBeats(*file, c.beats);
        EXPECT_EQ(PRhythmInfo::fromMedium(file.get(), false), nullptr);
        setTempo(*file, 90.0);
        CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
        ASSERT_TRUE(info);
        rhythmExpect(*info, 90.0, 4, 4, 3, 0);
    }
}

TEST_F(PRhythmInfoFromMedium, SignatureOfAnotherClassCountsAsAbsent) {
    CmRef<AudioFile> file = wave(8.0);
    CmRef<CmString> text(new CmString("4/4"));
    TaggedValue value;
    value.setInterface(static_cast<Krelthorn::FUnknown*>(text.get()), false);
    file->getAttributeSet().setAttribute("MusicalSignature", value, 0);
    setBeats(*file, 16);
    EXPECT_EQ(PRhythmInfo::fromMedium(file.get(), false), nullptr);
}

TEST_F(PRhythmInfoFromMedium, UnusableTempoCountsAsAbsent) {
    for (double tempo : {0.0, -120.0, kNaN, kInf}) {
        SCOPED_TRACE(tempo);
        CmRef<AudioFile> file = wave(8.0);
        setTempo(*file, tempo);
        EXPECT_EQ(PRhythmInfo::fromMedium(file.get(), false), nullptr);
        // With a signature the length decides the tempo.
        setSignature(*file, 4, 4);
        setBeats(*file, 16);
        CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
        ASSERT_TRUE(info);
        rhythmExpect(*info, 120.0, 4, 4, 4, 0);
    }
}

// The Wave reader turns a loop-tempo chunk into the media attributes read here.
TEST_F(PRhythmInfoFromMedium, LoopTempoChunkOfAWaveFile) {
    // 12 quarter notes in 6/8 (24 eighths, 4 bars) at 90 BPM last 8 s.
    CmRef<AudioFile> file = wave(8.0, rhythmAcid(12, 8, 6, 90.0f));
    CmObject* signature = file->getObjectAttribute("MusicalSignature");
    ASSERT_TRUE(signature && signature->isA("CmRational"));
    CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(info);
    rhythmExpect(*info, 90.0, 6, 8, 4, 0);
}

TEST_F(PRhythmInfoFromMedium, LoopTempoChunkWithAZeroDenominator) {
    // The chunk's meter is kept as the file says; a denominator of 0 makes it unusable,
    // so the stored tempo gives the length in 4/4.
    CmRef<AudioFile> file = wave(8.0, rhythmAcid(16, 0, 4, 120.0f));
    CmRef<PRhythmInfo> info(PRhythmInfo::fromMedium(file.get(), false));
    ASSERT_TRUE(info);
    rhythmExpect(*info, 120.0, 4, 4, 4, 0);
}

}  // namespace
