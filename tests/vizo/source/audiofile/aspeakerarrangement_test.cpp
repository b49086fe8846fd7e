#include "vizo/source/audiofile/aspeakerarrangement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"

namespace {

using Types = std::vector<std::int32_t>;

constexpr std::int32_t kSpkTestUndefined = ASpeakerProperty::kUndefined;
constexpr std::int32_t kSpkTestLowest = std::numeric_limits<std::int32_t>::min();

Types spkTypesOf(const ASpeakerArrangement& arrangement) {
    Types types;
    for (std::int32_t i = 0; i < arrangement.getCount(); ++i) types.push_back(arrangement.at(i)->getType());
    return types;
}

// The short speaker names of the list, space-separated.
std::string spkNamesOf(const ASpeakerArrangement& arrangement) {
    std::string names;
    for (std::int32_t i = 0; i < arrangement.getCount(); ++i) {
        Krelthorn::String name;
        arrangement.at(i)->getShortName(name);
        if (!names.empty()) names += ' ';
        names += name.getText();
    }
    return names;
}

ASpeakerArrangement spkListOf(const Types& types) {
    ASpeakerArrangement arrangement;
    for (std::int32_t type : types) arrangement.appendSpeaker(type);
    return arrangement;
}

std::string spkText(const char* text) { return text ? text : "<null>"; }

// Counts the change notices an arrangement sends its dependents.
class SpkChangeCounter : public CmObject {
public:
    void update(CmObject* /*changedObject*/, std::int32_t message) override {
        if (message == kCmChanged) ++changes;
    }
    int changes = 0;
};

class SpkNotifyTest : public ::testing::Test {
protected:
    void SetUp() override { arrangement.addDependent(counter.get()); }
    void TearDown() override { arrangement.removeDependent(counter.get()); }
    int changes() const { return counter->changes; }
    void resetChanges() { counter->changes = 0; }

    ASpeakerArrangement arrangement;
    CmRef<SpkChangeCounter> counter{new SpkChangeCounter};
};

// The binary form of a list written by the arrangement itself, without class information.
std::vector<std::uint8_t> spkBinaryForm(ASpeakerArrangement& arrangement, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_TRUE(arrangement.writeBinary(writer));
    const auto* data = static_cast<const std::uint8_t*>(stream->getData());
    return std::vector<std::uint8_t>(data, data + stream->getSize());
}

struct SpkCatalogueRow {
    std::int32_t type;
    const char* speakers;  // short speaker names in channel order
    const char* longName;
    const char* shortName;
};

const SpkCatalogueRow kSpkCatalogue[] = {
    {0, "M", "Mono", "M"},
    {1, "L R", "Stereo", "L R"},
    {2, "Ls Rs", "Stereo (Ls Rs)", "Ls Rs"},
    {3, "Lc Rc", "Stereo (Lc Rc)", "Lc Rc"},
    {4, "Sl Sr", "Stereo (Sl Sr)", "Sl Sr"},
    {5, "C Lfe", "Stereo (C Lfe)", "C Lfe"},
    {6, "L C R", "LRC", "L R C"},
    {7, "L R S", "LRS", "L R S"},
    {8, "L C R Lfe", "LRC+Lfe", "L R C Lfe"},
    {9, "L R S Lfe", "LRS+Lfe", "L R Lfe S"},
    {10, "L C R S", "LRCS", "L R C S"},
    {11, "L R Ls Rs", "Quadro", "L R Ls Rs"},
    {12, "L C R S Lfe", "LRCS+Lfe", "L R C Lfe S"},
    {13, "L R Ls Rs Lfe", "Quadro+Lfe", "L R Lfe Ls Rs"},
    {14, "L R Ls Rs C", "5.0", "L R C Ls Rs"},
    {15, "L R Ls Rs C Lfe", "5.1", "L R C Lfe Ls Rs"},
    {16, "L R Ls Rs C S", "6.0 Cine", "L R C Ls Rs Cs"},
    {17, "L R Sl Sr Ls Rs", "6.0 Music", "L R Ls Rs Sl Sr"},
    {18, "L R Ls Rs C S Lfe", "6.1 Cine", "L R C Lfe Ls Rs Cs"},
    {19, "L R Sl Sr Ls Rs Lfe", "6.1 Music", "L R Lfe Ls Rs Sl Sr"},
    {20, "L R Lc Rc Ls Rs C", "7.0 Cine", "L R C Ls Rs Lc Rc"},
    {21, "L R Sl Sr Ls Rs C", "7.0 Music", "L R C Ls Rs Sl Sr"},
    {22, "L R Lc Rc Ls Rs C Lfe", "7.1 Cine", "L R C Lfe Ls Rs Lc Rc"},
    {23, "L R Sl Sr Ls Rs C Lfe", "7.1 Music", "L R C Lfe Ls Rs Sl Sr"},
    {24, "L R Lc Rc Ls Rs C S", "8.0 Cine", "L R C Ls Rs Lc Rc Cs"},
    {25, "L R Sl Sr Ls Rs C S", "8.0 Music", "L R C Ls Rs Cs Sl Sr"},
    {26, "L R Lc Rc Ls Rs C S Lfe", "8.1 Cine", "L R C Lfe Ls Rs Lc Rc Cs"},
    {27, "L R Sl Sr Ls Rs C S Lfe", "8.1 Music", "L R C Lfe Ls Rs Cs Sl Sr"},
    {28, "L R Ls Rs C Lfe Tfl Tfr Trl Trr Tfc Lfe2", "10.2", "L R C Lfe Ls Rs Tfl Tfc Tfr Trl Trr Lfe2"},
    // These two follow their short names, which is also their channel-mask order.
    {30, "L R C Lfe Ls Rs Lc Rc Tfl Tfc Tfr Trl Trr Lfe2", "12.2",
     "L R C Lfe Ls Rs Lc Rc Tfl Tfc Tfr Trl Trr Lfe2"},
    {31, "L R Ls Rs Tfl Tfr Trl Trr", "Cube", "L R Ls Rs Tfl Tfr Trl Trr"},
};

// Lists that a fold to six channels would have changed, with duplicates and undefined
// channels a file can hold.
const Types kSpkLongLists[] = {
    {1, 2, 10, 11, 5, 6, 3, 4},          // 7.1 Music
    {1, 2, 5, 6, 3, 9, 4},               // 6.1 Cine: seven with Lfe
    {1, 2, 7, 8, 5, 6, 3, 9},            // eight with C, without Lfe
    {-1, -2, -3, -4, -5, -6, -7, -8},    // eight numbered channels
    {1, 1, 2, 2, 0, kSpkTestUndefined, 25, -4, kSpkTestLowest},
};

}  // namespace

// ---------------------------------------------------------------- speakers

TEST(SpeakerProperty, NamesFollowTheSpeakerTable) {
    struct Row {
        std::int32_t type;
        const char* shortName;
        const char* longName;
        const char* keyName;
        const char* displayName;
    };
    const Row rows[] = {
        {0, "M", "Mono", "mono", "Mono"},
        {1, "L", "Left", "left", "Left"},
        {3, "C", "Center", "center", "Center"},
        {4, "Lfe", "Lfe", "lfe", "Lfe"},
        {7, "Lc", "Left of Center", "left of center", "Left of Center"},
        {9, "S", "Center Surround", "center surround", "Center Surround"},
        {12, "Tm", "Top Middle", "top middle", "Top Middle"},
        {18, "Trr", "Top Rear Right", "top rear right", "Top Rear Right"},
        {19, "Lfe2", "Lfe2", "lfe2", "Lfe2"},
        {20, "XXX", "XXX", nullptr, nullptr},
        {kSpkTestUndefined, "XXX", "XXX", "undefined", "Undefined"},
        {-1, "U1", "U1", nullptr, nullptr},
        {-3, "U3", "U3", nullptr, nullptr},
        {kSpkTestLowest, "U2147483648", "U2147483648", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ASpeakerProperty speaker(row.type);
        Krelthorn::String shortName;
        Krelthorn::String longName;
        speaker.getShortName(shortName);
        speaker.getLongName(longName);
        EXPECT_STREQ(shortName.getText(), row.shortName);
        EXPECT_STREQ(longName.getText(), row.longName);
        EXPECT_EQ(spkText(speaker.getKeyName()), spkText(row.keyName));
        EXPECT_EQ(spkText(speaker.getDisplayName()), spkText(row.displayName));
    }
}

TEST(SpeakerProperty, KeyNamesAreFoundWithoutRegardToCase) {
    ASpeakerProperty speaker(3);
    EXPECT_TRUE(speaker.setFromKeyName("LEFT Surround"));
    EXPECT_EQ(speaker.getType(), 5);
    EXPECT_TRUE(speaker.setFromKeyName("Undefined"));
    EXPECT_EQ(speaker.getType(), kSpkTestUndefined);
    EXPECT_TRUE(speaker.setFromKeyName("lfe2"));
    EXPECT_EQ(speaker.getType(), 19);
    for (const char* unknown : {"left surround ", "Ls", "", "sub"}) {
        EXPECT_FALSE(speaker.setFromKeyName(unknown)) << unknown;
        EXPECT_EQ(speaker.getType(), 19);
    }
    EXPECT_FALSE(speaker.setFromKeyName(nullptr));
}

TEST(SpeakerProperty, NextTypeMaskBitAndGroupsPerCode) {
    struct Row {
        std::int32_t type;
        std::int32_t next;
        std::uint32_t bit;
        bool front;
        bool rear;
    };
    const Row rows[] = {
        {0, 2, 0x1, true, false},
        {1, 2, 0x1, true, false},
        {4, 5, 0x8, false, false},
        {5, 6, 0x10, false, true},
        {8, 9, 0x80, true, false},
        {9, 10, 0x100, false, true},
        {10, 11, 0x200, false, false},
        {12, 13, 0x800, false, false},
        {15, 16, 0x4000, true, false},
        {17, 18, 0x10000, false, true},
        {19, 20, 0x40000, false, false},
        {20, 21, 0x7FFC0000, false, false},
        {-3, -4, 0x4, false, false},
        {-19, -20, 0x40000, false, false},
        {-20, -21, 0x7FFC0000, false, false},
        {kSpkTestUndefined, 0, 0x7FFC0000, false, false},
        {kSpkTestLowest, 0, 0x7FFC0000, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const ASpeakerProperty speaker(row.type);
        EXPECT_EQ(speaker.nextType(), row.next);
        EXPECT_EQ(speaker.getChannelMaskBit(), row.bit);
        EXPECT_EQ(speaker.isFront(), row.front);
        EXPECT_EQ(speaker.isRear(), row.rear);
    }
}

TEST(SpeakerProperty, MonoIsLeftAndSignIsIgnoredForIdentity) {
    EXPECT_EQ(ASpeakerProperty::normalizeType(0), 1);
    EXPECT_EQ(ASpeakerProperty::normalizeType(-7), 7);
    EXPECT_EQ(ASpeakerProperty::normalizeType(kSpkTestLowest), kSpkTestUndefined);

    const ASpeakerProperty mono(0);
    const ASpeakerProperty left(1);
    const ASpeakerProperty minusThree(-3);
    const ASpeakerProperty three(3);
    EXPECT_TRUE(mono.isEqual(&left));
    EXPECT_TRUE(minusThree.isEqual(&three));
    EXPECT_FALSE(left.isEqual(&three));
    EXPECT_FALSE(left.isEqual(nullptr));
    const ASpeakerArrangement notASpeaker(1);
    EXPECT_FALSE(left.isEqual(&notASpeaker));
    EXPECT_EQ(mono.compare(&left), 0);
    EXPECT_EQ(left.compare(&notASpeaker), 0);
    EXPECT_EQ(left.compare(nullptr), 0);
}

TEST(SpeakerProperty, CompareSortsTheUndefinedSpeakerFirst) {
    struct Row {
        std::int32_t a;
        std::int32_t b;
        std::int32_t result;
    };
    const Row rows[] = {
        {kSpkTestUndefined, kSpkTestUndefined, 0},
        {kSpkTestUndefined, 1, -1},
        {kSpkTestUndefined, -40, -1},
        {1, kSpkTestUndefined, 1},
        {2, 3, -1},
        {-4, 3, 1},
        {0, 1, 0},
        {19, -19, 0},
    };
    for (const Row& row : rows) {
        const ASpeakerProperty a(row.a);
        const ASpeakerProperty b(row.b);
        EXPECT_EQ(a.compare(&b), row.result) << row.a << " vs " << row.b;
    }
}

TEST(SpeakerProperty, BinaryFormIsOneIntegerInTheStreamsByteOrder) {
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = order;
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASpeakerProperty speaker(-3);
            EXPECT_TRUE(speaker.writeBinary(writer));
        }
        ASSERT_EQ(stream->getSize(), 4);
        const auto* bytes = static_cast<const std::uint8_t*>(stream->getData());
        EXPECT_EQ(bytes[order == 0 ? 0 : 3], 0xFD) << "byte order " << order;
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        ASpeakerProperty read(5);
        EXPECT_TRUE(read.readBinary(reader));
        EXPECT_EQ(read.getType(), -3);
        // Nothing left: the type stays and the archive reports the failure.
        EXPECT_FALSE(read.readBinary(reader));
        EXPECT_EQ(read.getType(), -3);
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
}

// ---------------------------------------------------------------- catalogue

TEST(SpeakerArrangement, FiveOneListsItsSpeakersInChannelOrder) {
    ASpeakerArrangement arrangement(15);
    EXPECT_EQ(spkNamesOf(arrangement), "L R Ls Rs C Lfe");
    EXPECT_EQ(spkTypesOf(arrangement), (Types{1, 2, 5, 6, 3, 4}));
    EXPECT_EQ(arrangement.getType(), 15);
    EXPECT_STREQ(arrangement.getTypeName(), "5.1");
    EXPECT_STREQ(ASpeakerArrangement::getTypeNameOf(15, true), "L R C Lfe Ls Rs");
}

TEST(SpeakerArrangement, EveryCatalogueTypeBuildsItsListAndIsRecognised) {
    for (const SpkCatalogueRow& row : kSpkCatalogue) {
        SCOPED_TRACE(row.type);
        ASpeakerArrangement arrangement(row.type);
        EXPECT_EQ(spkNamesOf(arrangement), row.speakers);
        EXPECT_EQ(arrangement.getType(), row.type);
        EXPECT_EQ(spkText(arrangement.getTypeName()), row.longName);
        EXPECT_EQ(spkText(ASpeakerArrangement::getTypeNameOf(row.type, false)), row.longName);
        EXPECT_EQ(spkText(ASpeakerArrangement::getTypeNameOf(row.type, true)), row.shortName);
        // setType on a used arrangement replaces its list.
        ASpeakerArrangement reused(28);
        reused.setType(row.type);
        EXPECT_EQ(spkTypesOf(reused), spkTypesOf(arrangement));
    }
}

TEST(SpeakerArrangement, CodesWithoutAFormatBuildEmptyListsAndHaveNoName) {
    for (std::int32_t code : {-1, 29, 32, -2, 1000, kSpkTestLowest}) {
        SCOPED_TRACE(code);
        ASpeakerArrangement arrangement(code);
        EXPECT_EQ(arrangement.getCount(), 0);
        EXPECT_EQ(arrangement.getType(), -1);
        EXPECT_EQ(arrangement.getTypeName(), nullptr);
        EXPECT_EQ(ASpeakerArrangement::getTypeNameOf(code, false), nullptr);
        EXPECT_EQ(ASpeakerArrangement::getTypeNameOf(code, true), nullptr);
        ASpeakerArrangement stereo(1);
        stereo.setType(code);
        EXPECT_EQ(stereo.getCount(), 0);
    }
    EXPECT_EQ(ASpeakerArrangement().at(0), nullptr);
    EXPECT_EQ(ASpeakerArrangement(1).at(2), nullptr);
    EXPECT_EQ(ASpeakerArrangement(1).at(-1), nullptr);
}

TEST(SpeakerArrangement, TypeIsFoundByCountAndAFewSpeakersOnly) {
    struct Row {
        Types speakers;
        std::int32_t type;
    };
    const Row rows[] = {
        {{}, -1},
        {{-5}, 0},
        {{1, 3}, 1},                 // L decides, the other speaker does not matter
        {{6, 5}, 2},
        {{8, 7}, 3},
        {{11, 10}, 4},
        {{4, 3}, 5},
        {{3, 9}, -1},                // no two-speaker format: not a three-speaker type
        {{-1, -2}, 1},               // numbered channels count as the speaker of their number
        {{-12, -13}, -1},
        {{1, 2, 3}, 6},
        {{-1, -2, -3}, 6},
        {{-12, -13, -14}, 7},
        {{4, 1, 3, 2}, 8},
        {{4, 1, 2, 9}, 9},
        {{3, 1, 2, 9}, 10},
        {{12, 13, 14, 15}, 11},      // four without Lfe and C is always Quadro
        {{1, 2, 3, 4, 9}, 12},
        {{1, 2, 4, 5, 6}, 13},
        {{-1, -2, -3, -4, -5}, 12},
        {{1, 2, 5, 6, 3}, 14},
        {{1, 2, 4, -4, -5, -6}, 15},
        {{1, 2, 10, 11, 5, 6}, 17},
        {{1, 2, 5, 6, 3, 9}, 16},
        {{1, 2, 10, 11, 5, 6, 4}, 19},
        {{1, 2, 5, 6, 3, 9, 4}, 18},
        {{1, 2, 10, 11, 5, 6, 3}, 21},
        {{1, 2, 7, 8, 5, 6, 3}, 20},
        {{1, 2, 10, 11, 5, 6, 3, 4}, 23},
        {{1, 2, 7, 8, 5, 6, 3, 4}, 22},
        {{1, 2, 10, 11, 5, 6, 3, 9}, 25},
        {{1, 2, 5, 6, 13, 15, 16, 18}, 31},
        {{1, 2, 7, 8, 5, 6, 3, 9}, 24},
        {{1, 2, 10, 11, 5, 6, 3, 9, 4}, 27},
        {{1, 2, 7, 8, 5, 6, 3, 9, 4}, 26},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}, -1},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11}, -1},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12}, 28},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13}, -1},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14}, 30},
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.speakers));
        EXPECT_EQ(spkListOf(row.speakers).getType(), row.type);
    }
}

// ---------------------------------------------------------------- list operations

TEST_F(SpkNotifyTest, MonoAfterLeftIsADuplicateThatStillNotifies) {
    EXPECT_TRUE(arrangement.addSpeaker(1));
    EXPECT_FALSE(arrangement.addSpeaker(0));
    EXPECT_EQ(spkTypesOf(arrangement), Types{1});
    EXPECT_EQ(changes(), 2);
    EXPECT_TRUE(arrangement.contains(0));
    EXPECT_EQ(arrangement.indexOf(0), 0);
    EXPECT_EQ(arrangement.indexOf(2), -1);

    arrangement.appendSpeaker(0);
    arrangement.appendSpeaker(-1);
    EXPECT_EQ(spkTypesOf(arrangement), (Types{1, 0, -1})) << "append skips the duplicate test";
    EXPECT_EQ(arrangement.indexOf(1), 0) << "first match in list order";
    EXPECT_EQ(changes(), 4);
}

TEST_F(SpkNotifyTest, SetTypeNotifiesOncePerSpeaker) {
    arrangement.setType(15);
    EXPECT_EQ(changes(), 6);
    resetChanges();
    arrangement.setType(29);
    EXPECT_EQ(arrangement.getCount(), 0);
    EXPECT_EQ(changes(), 0) << "emptying for a new type is silent";
}

TEST_F(SpkNotifyTest, RemovalsNotifyExceptRemoveSpeaker) {
    arrangement.setType(14);  // L R Ls Rs C
    resetChanges();
    EXPECT_TRUE(arrangement.removeSpeaker(-5));
    EXPECT_FALSE(arrangement.removeSpeaker(4));
    EXPECT_EQ(spkNamesOf(arrangement), "L R Rs C");
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(arrangement.removeSpeakerAt(0));
    EXPECT_FALSE(arrangement.removeSpeakerAt(3));
    EXPECT_FALSE(arrangement.removeSpeakerAt(-1));
    EXPECT_EQ(spkNamesOf(arrangement), "R Rs C");
    EXPECT_EQ(changes(), 1);
    arrangement.removeAll();
    EXPECT_EQ(arrangement.getCount(), 0);
    EXPECT_EQ(changes(), 2);
}

TEST_F(SpkNotifyTest, MoveSpeakerMovesOnlyToAValidOtherIndex) {
    arrangement.setType(15);  // L R Ls Rs C Lfe
    resetChanges();
    EXPECT_TRUE(arrangement.moveSpeaker(3, 2));
    EXPECT_EQ(spkNamesOf(arrangement), "L R C Ls Rs Lfe");
    EXPECT_TRUE(arrangement.moveSpeaker(0, 5));  // mono finds Left
    EXPECT_EQ(spkNamesOf(arrangement), "R C Ls Rs Lfe L");
    EXPECT_EQ(changes(), 2);
    struct Row {
        std::int32_t type;
        std::int32_t index;
    };
    for (const Row& refused : {Row{9, 0}, Row{2, 0}, Row{2, -1}, Row{2, 6}}) {
        EXPECT_FALSE(arrangement.moveSpeaker(refused.type, refused.index))
            << refused.type << " to " << refused.index;
    }
    EXPECT_EQ(spkNamesOf(arrangement), "R C Ls Rs Lfe L");
    EXPECT_EQ(changes(), 2);
}

TEST_F(SpkNotifyTest, SortPutsTheUndefinedSpeakerFirstThenAscending) {
    for (std::int32_t type : {6, -2, kSpkTestUndefined, 0, 19, 4}) arrangement.appendSpeaker(type);
    resetChanges();
    arrangement.sortSpeakers();
    EXPECT_EQ(spkTypesOf(arrangement), (Types{kSpkTestUndefined, 0, -2, 4, 6, 19}));
    EXPECT_EQ(changes(), 1);
    arrangement.setType(0);
    resetChanges();
    arrangement.sortSpeakers();
    EXPECT_EQ(changes(), 1) << "a single speaker is not sorted but still notifies";
}

TEST_F(SpkNotifyTest, ChannelCountBuildsNumberedUndefinedChannels) {
    arrangement.setType(15);
    resetChanges();
    arrangement.setChannelCount(3);
    EXPECT_EQ(spkTypesOf(arrangement), (Types{-1, -2, -3}));
    EXPECT_EQ(spkNamesOf(arrangement), "U1 U2 U3");
    EXPECT_EQ(arrangement.getChannelMask(), 0x7u);
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(arrangement.nextFreeType(), -4);

    resetChanges();
    arrangement.setChannelCount(0);
    EXPECT_EQ(arrangement.getCount(), 0);
    EXPECT_EQ(changes(), 1);
    arrangement.setChannelCount(-4);
    EXPECT_EQ(arrangement.getCount(), 0);

    arrangement.setChannelCount(1000);
    ASSERT_EQ(arrangement.getCount(), 1000);
    EXPECT_EQ(arrangement.at(999)->getType(), -1000);
}

TEST(SpeakerArrangement, NextFreeTypeFollowsTheGreatestSpeaker) {
    struct Row {
        Types speakers;
        std::int32_t next;
    };
    const Row rows[] = {
        {{}, 0},
        {{kSpkTestUndefined}, 0},
        {{0}, 2},
        {{3, 0, kSpkTestUndefined}, 4},
        {{-1, -2, 1}, -3},  // -2 is greater than Left
        {{5, -5}, 6},       // equal speakers: the first stays the greatest
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.speakers));
        EXPECT_EQ(spkListOf(row.speakers).nextFreeType(), row.next);
    }
}

// ---------------------------------------------------------------- channel masks

TEST(SpeakerArrangement, ChannelMaskBuildsSpeakersInBitOrder) {
    struct Row {
        std::uint32_t mask;
        Types speakers;
    };
    const Row rows[] = {
        {0x3F, {1, 2, 3, 4, 5, 6}},
        {0x80000, {0}},
        {0x80001, {1}},
        {0x40020, {6, 19}},
        {0x0, {}},
        {0x7FF00000, {}},  // bits above mono name no speaker
        {0xFFFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        ASpeakerArrangement arrangement(28);
        arrangement.setChannelMask(row.mask);
        EXPECT_EQ(spkTypesOf(arrangement), row.speakers);
        ASpeakerArrangement second(1);
        second.setChannelMaskMono(row.mask);
        EXPECT_EQ(spkTypesOf(second), row.speakers);
    }
    ASpeakerArrangement fiveOne;
    fiveOne.setChannelMask(0x3F);
    EXPECT_EQ(fiveOne.getType(), 15);
    EXPECT_EQ(ASpeakerArrangement(0).getChannelMask(), 0x1u);
    EXPECT_EQ(spkListOf({1, kSpkTestUndefined}).getChannelMask(), 0x7FFC0001u);
    EXPECT_EQ(ASpeakerArrangement().getChannelMask(), 0u);
}

TEST(SpeakerArrangement, EveryFormatSurvivesItsChannelMask) {
    for (const SpkCatalogueRow& row : kSpkCatalogue) {
        SCOPED_TRACE(row.type);
        ASpeakerArrangement arrangement(row.type);
        ASpeakerArrangement fromMask;
        fromMask.setChannelMask(arrangement.getChannelMask());
        EXPECT_TRUE(fromMask.isSameAs(arrangement));
        EXPECT_EQ(fromMask.getType(), row.type);
    }
}

TEST_F(SpkNotifyTest, ChannelMaskNotifies) {
    arrangement.setChannelMask(0x3);
    EXPECT_GE(changes(), 1);
    resetChanges();
    arrangement.setChannelMask(0);
    EXPECT_EQ(arrangement.getCount(), 0);
    EXPECT_EQ(changes(), 1);
}

// ---------------------------------------------------------------- sets

TEST_F(SpkNotifyTest, SameSpeakersInAnotherOrderKeepTheTargetsOrder) {
    arrangement.appendSpeaker(2);
    arrangement.appendSpeaker(1);
    const ASpeakerArrangement stereo(1);
    EXPECT_TRUE(arrangement.isSameAs(stereo));
    EXPECT_FALSE(arrangement.differsFrom(stereo));
    resetChanges();
    arrangement.assign(stereo);
    EXPECT_EQ(spkTypesOf(arrangement), (Types{2, 1}));
    EXPECT_EQ(changes(), 1);
    arrangement.assign(arrangement);
    EXPECT_EQ(changes(), 2);

    const ASpeakerArrangement fiveOne(15);
    arrangement.assign(fiveOne);
    EXPECT_EQ(spkTypesOf(arrangement), spkTypesOf(fiveOne));
    EXPECT_EQ(changes(), 3);
}

TEST(SpeakerArrangement, SameAsComparesCountAndMembership) {
    EXPECT_TRUE(spkListOf({0}).isSameAs(spkListOf({1})));
    EXPECT_TRUE(spkListOf({-3, 4}).isSameAs(spkListOf({4, 3})));
    EXPECT_FALSE(spkListOf({1, 2}).isSameAs(spkListOf({1, 2, 3})));
    EXPECT_FALSE(spkListOf({1, 2}).isSameAs(spkListOf({1, 3})));
    // Membership only: a duplicate still finds its speaker in the other list.
    EXPECT_TRUE(spkListOf({1, 1}).isSameAs(spkListOf({1, 2})));
    EXPECT_FALSE(spkListOf({1, 2}).isSameAs(spkListOf({1, 1})));
    EXPECT_TRUE(ASpeakerArrangement().isSameAs(ASpeakerArrangement(29)));
}

// A file may name tens of thousands of channels; comparing such lists must stay cheap
// (a look-up per speaker through the other list took minutes).
TEST(SpeakerArrangement, SameAsComparesLongListsInAnyOrder) {
    constexpr std::int32_t count = 30000;
    ASpeakerArrangement forward, backward;
    forward.setChannelCount(count);
    for (std::int32_t n = count; n >= 1; --n) backward.appendSpeaker(-n);
    EXPECT_TRUE(forward.isSameAs(backward));
    EXPECT_TRUE(backward.isSameAs(forward));
    backward.removeSpeakerAt(0);
    backward.appendSpeaker(-(count + 1));
    EXPECT_FALSE(forward.isSameAs(backward));
    EXPECT_FALSE(backward.isSameAs(forward));
}

TEST(SpeakerArrangement, SetOperationsFollowTheFirstListThenTheSecond) {
    struct Row {
        const char* label;
        void (*operation)(const ASpeakerArrangement&, const ASpeakerArrangement&, ASpeakerArrangement&);
        Types a;
        Types b;
        Types result;
    };
    const Row rows[] = {
        {"subtract", &ASpeakerArrangement::subtract, {1, 2, 5, 6, 3, 4}, {3, 2}, {1, 5, 6, 4}},
        {"subtract all", &ASpeakerArrangement::subtract, {1, 2}, {0, -2}, {}},
        {"intersect", &ASpeakerArrangement::intersect, {1, 2, 5, 6, 3, 4}, {4, 0, 9, 6}, {1, 6, 4}},
        {"intersect duplicates", &ASpeakerArrangement::intersect, {2, 2, 1}, {1, 2}, {2, 1}},
        {"unite", &ASpeakerArrangement::unite, {3, 1}, {2, 1, 0, 9}, {3, 1, 2, 9}},
        {"unite empty", &ASpeakerArrangement::unite, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASpeakerArrangement result(28);
        SpkChangeCounter* counter = new SpkChangeCounter;
        result.addDependent(counter);
        row.operation(spkListOf(row.a), spkListOf(row.b), result);
        EXPECT_EQ(spkTypesOf(result), row.result);
        EXPECT_GE(counter->changes, 1) << "emptying the result notifies";
        result.removeDependent(counter);
        counter->releaseCount();
    }
}

// ---------------------------------------------------------------- copies and records

TEST(SpeakerArrangement, CopiesKeepOrderAndDuplicates) {
    const ASpeakerArrangement original = spkListOf({2, 1, 1, -4, kSpkTestUndefined});
    const ASpeakerArrangement copy(original);
    EXPECT_EQ(spkTypesOf(copy), spkTypesOf(original));
    EXPECT_NE(copy.at(0), original.at(0));
    CmRef<CmObject> clone(original.clone());
    ASSERT_TRUE(clone && clone->isA("ASpeakerArrangement"));
    EXPECT_EQ(spkTypesOf(static_cast<ASpeakerArrangement&>(*clone)), spkTypesOf(original));
    CmRef<CmObject> speakerClone(ASpeakerProperty(-9).clone());
    ASSERT_TRUE(speakerClone && speakerClone->isTypeOf("ASpeakerProperty"));
    EXPECT_EQ(static_cast<ASpeakerProperty&>(*speakerClone).getType(), -9);
}

TEST(SpeakerArrangement, ClassRecordsCreateASpeakerOfTypeZeroAndAnEmptyList) {
    CmClassRecord* speakerRecord = findClassRecord("ASpeakerProperty");
    CmClassRecord* listRecord = findClassRecord("ASpeakerArrangement");
    ASSERT_TRUE(speakerRecord && listRecord);
    EXPECT_STREQ(speakerRecord->getParent()->getName(), "CmObject");
    EXPECT_STREQ(listRecord->getParent()->getName(), "CmObject");
    CmRef<CmObject> speaker(createObjectByName("ASpeakerProperty"));
    ASSERT_TRUE(speaker && speaker->isTypeOf("ASpeakerProperty"));
    EXPECT_EQ(static_cast<ASpeakerProperty&>(*speaker).getType(), 0);
    CmRef<CmObject> list(createObjectByName("ASpeakerArrangement"));
    ASSERT_TRUE(list && list->isTypeOf("ASpeakerArrangement"));
    EXPECT_EQ(static_cast<ASpeakerArrangement&>(*list).getCount(), 0);
}

// ---------------------------------------------------------------- binary form

TEST(SpeakerArrangement, BinaryFormIsCountThenTypesInTheStreamsByteOrder) {
    ASpeakerArrangement arrangement = spkListOf({1, -2});
    EXPECT_EQ(spkBinaryForm(arrangement, 0),
              (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(spkBinaryForm(arrangement, 1),
              (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(SpeakerArrangement, EveryTypeAndLongListRoundTripsThroughTheBinaryForm) {
    std::vector<Types> lists;
    for (std::int32_t type = 0; type <= 31; ++type) lists.push_back(spkTypesOf(ASpeakerArrangement(type)));
    for (const Types& list : kSpkLongLists) lists.push_back(list);
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        for (const Types& list : lists) {
            SCOPED_TRACE(::testing::PrintToString(list) + " order " + std::to_string(order));
            ASpeakerArrangement arrangement = spkListOf(list);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(&arrangement, order, "ASpeakerArrangement");
            ASSERT_TRUE(read && read->isTypeOf("ASpeakerArrangement"));
            EXPECT_EQ(spkTypesOf(static_cast<ASpeakerArrangement&>(*read)), list);
        }
    }
}

TEST(SpeakerArrangement, ReadingReplacesTheListSilentlyAndKeepsLongListsAsStored) {
    ASpeakerArrangement stored = spkListOf({1, 2, 5, 6, 3, 9, 4});  // seven with Lfe
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(stored.writeBinary(writer));
    }
    stream->rewind();
    ASpeakerArrangement target(28);
    CmRef<SpkChangeCounter> counter(new SpkChangeCounter);
    target.addDependent(counter.get());
    FBinaryObjectArchive reader(stream.get(), false);
    EXPECT_TRUE(target.readBinary(reader));
    target.removeDependent(counter.get());
    EXPECT_EQ(spkTypesOf(target), spkTypesOf(stored));
    EXPECT_EQ(target.getType(), 18);
    EXPECT_EQ(counter->changes, 0);
}

TEST(SpeakerArrangement, MalformedBinaryFormsFailWithoutCrashOrHugeAllocation) {
    struct Row {
        const char* label;
        std::vector<std::uint8_t> bytes;  // little-endian
        bool ok;
        Types speakers;
    };
    const Row rows[] = {
        {"empty", {}, false, {}},
        {"count cut short", {2, 0, 0}, false, {}},
        {"one of two speakers", {2, 0, 0, 0, 1, 0, 0, 0}, false, {}},
        {"speaker cut short", {1, 0, 0, 0, 1, 0}, false, {}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, false, {}},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, false, {}},
        {"count beyond the bytes", {0x00, 0x00, 0x01, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}, false, {}},
        {"no speakers", {0, 0, 0, 0}, true, {}},
        {"unknown codes kept", {3, 0, 0, 0, 20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80}, true,
         {20, kSpkTestUndefined, kSpkTestLowest}},
        {"trailing bytes left alone", {1, 0, 0, 0, 4, 0, 0, 0, 9}, true, {4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A stream of known length...
        CmRef<FMemoryStream> stream(new FMemoryStream);
        if (!row.bytes.empty()) stream->writeRaw(row.bytes.data(), static_cast<Krelthorn::int64>(row.bytes.size()));
        stream->rewind();
        ASpeakerArrangement arrangement(15);
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(arrangement.readBinary(reader), row.ok);
            EXPECT_EQ(reader.getError() == kArchiveOk, row.ok);
        }
        EXPECT_EQ(spkTypesOf(arrangement), row.speakers);
        // ...and one that learns its end only by reaching it.
        CmRef<FCompressionStream> expanding = TestSupport::expandingStreamOf(row.bytes);
        ASpeakerArrangement second(15);
        FBinaryObjectArchive reader(expanding.get(), false);
        EXPECT_EQ(second.readBinary(reader), row.ok);
        EXPECT_EQ(spkTypesOf(second), row.speakers);
    }
}

// ---------------------------------------------------------------- attribute form

TEST(SpeakerArrangement, AttributeFormQueuesTheTypesOnTheListType) {
    ASpeakerArrangement arrangement = spkListOf({1, -2, kSpkTestUndefined});
    FAttributes node;
    EXPECT_TRUE(arrangement.storeAttributes(node));
    EXPECT_EQ(node.getQueueCount("Type"), 3);
    Krelthorn::int64 value = 0;
    Types queued;
    while (node.unqueueInt("Type", value)) queued.push_back(static_cast<std::int32_t>(value));
    EXPECT_EQ(queued, (Types{1, -2, kSpkTestUndefined}));

    FAttributes empty;
    EXPECT_TRUE(ASpeakerArrangement().storeAttributes(empty));
    EXPECT_EQ(empty.getQueueCount("Type"), 0);
}

TEST(SpeakerArrangement, RestoringReplacesTheListSilently) {
    ASpeakerArrangement target(28);
    CmRef<SpkChangeCounter> counter(new SpkChangeCounter);
    target.addDependent(counter.get());

    FAttributes missing;
    EXPECT_TRUE(target.restoreAttributes(missing));
    EXPECT_EQ(target.getCount(), 0);

    FAttributes node;
    for (std::int32_t type : {2, 2, 1}) node.queueInt("Type", type);
    EXPECT_TRUE(target.restoreAttributes(node));
    EXPECT_EQ(spkTypesOf(target), (Types{2, 2, 1}));

    FAttributes wrongKind;
    wrongKind.setString("Type", Krelthorn::String("L R"), true);
    EXPECT_TRUE(target.restoreAttributes(wrongKind));
    EXPECT_EQ(target.getCount(), 0);

    target.removeDependent(counter.get());
    EXPECT_EQ(counter->changes, 0);
}

TEST(SpeakerArrangement, EveryTypeAndLongListRoundTripsThroughAnXmlFile) {
    TestSupport::TempFolder folder("speakers");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "arrangements.xml";

    std::vector<Types> lists;
    for (const SpkCatalogueRow& row : kSpkCatalogue) lists.push_back(spkTypesOf(ASpeakerArrangement(row.type)));
    for (const Types& list : kSpkLongLists) lists.push_back(list);
    {
        FAttributes root;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            ASpeakerArrangement arrangement = spkListOf(lists[i]);
            auto* node = new FAttributes;
            ASSERT_TRUE(arrangement.storeAttributes(*node));
            ASSERT_TRUE(root.setObject(("A" + std::to_string(i)).c_str(), node, true));
        }
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Arrangements", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Arrangements", root));
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(lists[i]));
        FAttributes* node = root.getSubAttributes(("A" + std::to_string(i)).c_str());
        ASSERT_NE(node, nullptr);
        ASpeakerArrangement read(15);
        EXPECT_TRUE(read.restoreAttributes(*node));
        EXPECT_EQ(spkTypesOf(read), lists[i]);
    }
}

TEST(SpeakerArrangement, StoredObjectIsMadeAgainByClassNameFromAnXmlFile) {
    TestSupport::TempFolder folder("speakers");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "bus.xml";
    const Types sevenOne{1, 2, 10, 11, 5, 6, 3, 4};
    {
        CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement(23));
        FAttributes root;
        ASSERT_TRUE(root.setObject("Input Arrangement", arrangement.get(), false));
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Bus", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Bus", root));
    CmRef<CmObject> read(root.getObject("Input Arrangement", "ASpeakerArrangement"));
    ASSERT_TRUE(read && read->isTypeOf("ASpeakerArrangement"));
    EXPECT_EQ(spkTypesOf(static_cast<ASpeakerArrangement&>(*read)), sevenOne);
}
