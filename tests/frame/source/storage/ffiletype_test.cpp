#include "frame/source/storage/ffiletype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

std::string fileTypeTestText(const FString& text) { return text.getText(); }

}  // namespace

TEST(FFileType, TypeStringsAreLowerCasedDescriptionIsNot) {
    FFileType type("My MIDI File", "Midi", "MID", "mid", "Audio/MIDI", "AUDIO/X-Midi");
    EXPECT_EQ(fileTypeTestText(type.getExtension()), "mid");
    EXPECT_EQ(fileTypeTestText(type.getSecondExtension()), "mid");
    EXPECT_EQ(fileTypeTestText(type.getMimeType()), "audio/midi");
    EXPECT_EQ(fileTypeTestText(type.getSecondMimeType()), "audio/x-midi");
    EXPECT_EQ(fileTypeTestText(type.getDescription()), "My MIDI File");
    EXPECT_EQ(type.getTypeCode(), 0x4D696469u);
}

TEST(FFileType, OnlyAsciiLettersAreLowerCased) {
    // 0xC4 is a capital letter of the code page; it is not an ASCII letter.
    FFileType type(nullptr, nullptr, "\xC4XT");
    EXPECT_EQ(fileTypeTestText(type.getExtension()), "\xC4xt");
    type.setMimeType("Text/PLAIN+1");
    EXPECT_EQ(fileTypeTestText(type.getMimeType()), "text/plain+1");
}

TEST(FFileType, TypeCodeFromTextFirstByteHighest) {
    struct Row {
        const char* text;
        uint32 code;
    };
    const Row rows[] = {
        {"AIFF", 0x41494646u},  {"MID", 0x4D494400u},  // the terminator is the last byte
        {"AB", 0x41420000u},                           // nothing after the terminator is read
        {"ABCDE", 0x41424344u}, {"", 0u},
        {nullptr, 0u},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FFileType::typeCodeFromText(row.text), row.code)
            << (row.text ? row.text : "(null)");
    }
}

TEST(FFileType, MatchesByAnyPairOfNonEmptyTexts) {
    struct Row {
        FFileType a;
        FFileType b;
        bool match;
        const char* label;
    };
    const Row rows[] = {
        {FFileType(nullptr, nullptr, "wav"), FFileType(nullptr, nullptr, "WAV"), true, "extension"},
        {FFileType(nullptr, nullptr, nullptr, "aiff"), FFileType(nullptr, nullptr, "x", "aiff"),
         true, "second extension"},
        {FFileType(nullptr, nullptr, nullptr, nullptr, "audio/x-aiff"),
         FFileType(nullptr, nullptr, nullptr, nullptr, "audio/aiff", "audio/x-aiff"), true,
         "mime against second mime"},
        {FFileType(nullptr, nullptr, nullptr, nullptr, "a/b", "audio/x-aiff"),
         FFileType(nullptr, nullptr, nullptr, nullptr, "audio/x-aiff"), true,
         "second mime against mime"},
        {FFileType("Same", "AIFF", nullptr), FFileType("Same", "AIFF", nullptr), false,
         "type code and description only"},
        {FFileType(nullptr, nullptr, "aif"), FFileType(nullptr, nullptr, nullptr, "aif"), false,
         "extension against second extension"},
        {FFileType(), FFileType(), false, "both empty"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.a.matches(row.b), row.match) << row.label;
        EXPECT_EQ(row.b.matches(row.a), row.match) << row.label;
    }
}

TEST(FFileType, IsEqualNeedsAFileTypeThatMatches) {
    FFileType wav(nullptr, nullptr, "wav");
    FFileType other(nullptr, nullptr, "wav", nullptr, nullptr, nullptr);
    CmObject plain;
    EXPECT_TRUE(wav.isEqual(&other));
    EXPECT_FALSE(wav.isEqual(&plain));
    EXPECT_FALSE(wav.isEqual(nullptr));
}

TEST(FFileType, TypeInformationAndClear) {
    EXPECT_FALSE(FFileType().hasTypeInformation());
    EXPECT_FALSE(FFileType("Only a description", nullptr, nullptr).hasTypeInformation());
    // The second MIME type alone does not count.
    EXPECT_FALSE(
        FFileType(nullptr, nullptr, nullptr, nullptr, nullptr, "a/b").hasTypeInformation());
    EXPECT_TRUE(FFileType(0x54455854u).hasTypeInformation());
    EXPECT_TRUE(FFileType(nullptr, nullptr, nullptr, "x").hasTypeInformation());

    FFileType type("Text File", "TEXT", "txt", "text", "text/plain", "text/x-plain");
    type.clear();
    EXPECT_EQ(type.getTypeCode(), 0u);
    EXPECT_EQ(type.getExtension().length() + type.getSecondExtension().length() +
                  type.getMimeType().length() + type.getSecondMimeType().length() +
                  type.getDescription().length(),
              0);
}

TEST(FFileType, CloneAndCreateByName) {
    FFileType type("Text File", "TEXT", "txt", "text", "text/plain", "text/x-plain");
    CmRef<CmObject> copy(type.clone());
    ASSERT_TRUE(copy->isA("FFileType"));
    const auto& cloned = static_cast<const FFileType&>(*copy);
    EXPECT_EQ(cloned.getTypeCode(), type.getTypeCode());
    EXPECT_EQ(fileTypeTestText(cloned.getSecondMimeType()), "text/x-plain");
    EXPECT_EQ(fileTypeTestText(cloned.getDescription()), "Text File");

    CmRef<CmObject> made(createObjectByName("FFileType"));
    ASSERT_TRUE(made);
    EXPECT_FALSE(static_cast<FFileType&>(*made).hasTypeInformation());
}

TEST(FFileType, AttributeFormLeavesEmptyMembersOut) {
    {
        // Only MIME types and no description: nothing is written.
        FFileType mimeOnly(nullptr, nullptr, nullptr, nullptr, "audio/aiff", "audio/x-aiff");
        CmRef<FAttributes> tree(new FAttributes);
        EXPECT_TRUE(mimeOnly.storeAttributes(*tree));
        for (const char* name : {"MacType", "DosType", "UnixType", "Name"})
            EXPECT_FALSE(tree->hasAttribute(name)) << name;
    }
    {
        FFileType noExtension("Plain", "TEXT", nullptr, "text");
        CmRef<FAttributes> tree(new FAttributes);
        EXPECT_TRUE(noExtension.storeAttributes(*tree));
        EXPECT_FALSE(tree->hasAttribute("DosType"));
        EXPECT_STREQ(tree->getStringChars("UnixType"), "text");
        EXPECT_STREQ(tree->getStringChars("Name"), "Plain");
        EXPECT_EQ(tree->intValue("MacType"), 0x54455854);
    }
}

TEST(FFileType, AttributeFormRoundTripKeepsStoredMembers) {
    FFileType type("Odd Type", nullptr, "odd", "od2", "x/odd", "x/odd2");
    type.setTypeCode(0xFFFFFFFEu);  // above the signed 32-bit range
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(type.storeAttributes(*tree));

    FFileType restored;
    ASSERT_TRUE(restored.restoreAttributes(*tree));
    EXPECT_EQ(restored.getTypeCode(), 0xFFFFFFFEu);
    EXPECT_EQ(fileTypeTestText(restored.getExtension()), "odd");
    EXPECT_EQ(fileTypeTestText(restored.getSecondExtension()), "od2");
    EXPECT_EQ(fileTypeTestText(restored.getDescription()), "Odd Type");
    EXPECT_EQ(restored.getMimeType().length(), 0);  // MIME types are not stored
}

TEST(FFileType, RestoreTakesTextsAsStored) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setStringChars("DosType", "WAV", true);
    FFileType restored;
    ASSERT_TRUE(restored.restoreAttributes(*tree));
    EXPECT_EQ(fileTypeTestText(restored.getExtension()), "WAV");
}

TEST(FFileType, RecordCutsLongTextsAndReadsWithinItsFields) {
    FFileType type(
        "A description that is far longer than the sixty-three characters a record holds", "AIFF",
        "extension", "second", "a/b", "c/d");
    FileTypeRecord record;
    std::memset(&record, 0x55, sizeof record);
    type.toRecord(record);
    EXPECT_EQ(record.type, 0x41494646u);
    EXPECT_STREQ(record.extension, "extensi");
    EXPECT_EQ(std::strlen(record.description), 63u);

    // A record filled to the brim, as a careless plug-in might hand it over.
    FileTypeRecord full;
    full.type = 7;
    std::memset(full.extension, 'E', sizeof full.extension);
    std::memset(full.description, 'd', sizeof full.description);
    FFileType taken(nullptr, nullptr, "old", "old2", "x/y", "x/z");
    taken.fromRecord(full);
    EXPECT_EQ(taken.getTypeCode(), 7u);
    EXPECT_EQ(fileTypeTestText(taken.getExtension()), std::string(8, 'e'));
    EXPECT_EQ(fileTypeTestText(taken.getDescription()), std::string(64, 'd'));
    EXPECT_EQ(taken.getSecondExtension().length() + taken.getMimeType().length() +
                  taken.getSecondMimeType().length(),
              0);
}

// The registry is program-wide, so these tests register static types with texts no other
// test uses, and never expect the registry to be otherwise empty.
TEST(FFileTypeRegistry, FindLowerCasesTheTextAndAnswersTheFirstRegistered) {
    static FFileType firstXml("First", nullptr, "zqxml", nullptr, "application/x-zq-first");
    static FFileType secondXml("Second", nullptr, "zqxml", "zqx2", "application/x-zq-second");
    static FFileType wave("Wave", nullptr, "zqwav", nullptr, nullptr, "audio/x-zqwav");
    static const bool registered = FFileType::registerType(&firstXml) &&
                                   FFileType::registerType(&secondXml) &&
                                   FFileType::registerType(&wave);
    ASSERT_TRUE(registered);

    EXPECT_EQ(FFileType::findRegisteredType("ZQWAV"), &wave);
    EXPECT_EQ(FFileType::findRegisteredType("audio/X-ZQWAV"), &wave);
    EXPECT_EQ(FFileType::findRegisteredType("zqxml"), &firstXml);
    EXPECT_EQ(FFileType::findRegisteredType("zqx2"), &secondXml);
    EXPECT_EQ(FFileType::findRegisteredType("application/x-zq-second"), &secondXml);
    EXPECT_EQ(FFileType::findRegisteredType("zqnone"), nullptr);
    EXPECT_EQ(FFileType::findRegisteredType(""), nullptr);
    EXPECT_EQ(FFileType::findRegisteredType(nullptr), nullptr);
    EXPECT_FALSE(FFileType::registerType(nullptr));
}

namespace {

int fileTypeProbeCalls = 0;
int32 fileTypeProbeLastLength = -1;
FFileType fileTypeProbeAnswer("Probed", nullptr, "zqprobe");

const FFileType* fileTypeTestProbe(const void* data, int32 length) {
    ++fileTypeProbeCalls;
    fileTypeProbeLastLength = length;
    return (length >= 7 && std::memcmp(data, "ZQPROBE", 7) == 0) ? &fileTypeProbeAnswer : nullptr;
}

void fileTypeTestRegisterProbe() {
    static const bool registered = FFileType::registerContentProbe(&fileTypeTestProbe);
    ASSERT_TRUE(registered);
}

}  // namespace

TEST(FFileTypeRegistry, DetectionOfAnEmptyStreamAsksNoProbe) {
    fileTypeTestRegisterProbe();
    fileTypeProbeCalls = 0;
    CmRef<FMemoryStream> empty(new FMemoryStream);
    EXPECT_EQ(FFileType::detectType(*empty), nullptr);
    EXPECT_EQ(fileTypeProbeCalls, 0);
}

TEST(FFileTypeRegistry, DetectionReadsFromTheStartAndAtMostTheProbeSize) {
    fileTypeTestRegisterProbe();
    std::vector<char> bytes(3000, 'x');
    std::memcpy(bytes.data(), "ZQPROBE", 7);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    ASSERT_EQ(stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size())), 3000);
    // The stream stands at its end: detection must go back to the start.
    fileTypeProbeCalls = 0;
    EXPECT_EQ(FFileType::detectType(*stream), &fileTypeProbeAnswer);
    EXPECT_GE(fileTypeProbeCalls, 1);
    EXPECT_EQ(fileTypeProbeLastLength, FFileType::kProbeSize);

    CmRef<FMemoryStream> other(new FMemoryStream);
    ASSERT_EQ(other->writeRaw("abc", 3), 3);
    EXPECT_EQ(FFileType::detectType(*other), nullptr);
    EXPECT_EQ(fileTypeProbeLastLength, 3);
    EXPECT_FALSE(FFileType::registerContentProbe(nullptr));
}
