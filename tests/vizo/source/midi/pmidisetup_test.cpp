#include "vizo/source/midi/pmidisetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/failingstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/midi/pmidichasefiltersetup.h"
#include "vizo/source/midi/pmidifilefiltersetup.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

// Writes the node into an XML settings file and reads it back into a new node.
CmRef<FAttributes> setupThroughXmlFile(FAttributes& node, const char* label) {
    TestSupport::TempFolder folder("midisetup");
    EXPECT_FALSE(folder.path().empty());
    const std::string file = folder / (std::string(label) + ".xml");
    EXPECT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "MidiSetup", node));
    CmRef<FAttributes> read(new FAttributes);
    EXPECT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "MidiSetup", *read));
    return read;
}

// A reading archive over the given bytes; the stream lives as long as the archive.
struct SetupReader {
    explicit SetupReader(const std::vector<uint8>& bytes) : stream(new FMemoryStream) {
        if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
        stream->rewind();
    }
    CmRef<FMemoryStream> stream;
    FBinaryObjectArchive archive{stream.get(), false};
};

// --- the chase filter's test ---

// Every kind of status byte against several state words: a status is left out of
// chasing exactly when the word has the bit of its event type. Bits follow the order
// note, poly pressure, controller, program change, aftertouch, pitch bend, system.
TEST(PMidiChaseFilter, EachStatusKindFollowsItsTypeBit) {
    struct Row {
        uint8 status;
        int32 bit;  // the type's bit, -1: no type (never filtered)
        const char* label;
    };
    const Row rows[] = {
        {0x80, 0, "note off, channel 1"},
        {0x8F, 0, "note off, channel 16"},
        {0x90, 0, "note on"},
        {0x9A, 0, "note on, channel 11"},
        {0xA0, 1, "poly pressure"},
        {0xAF, 1, "poly pressure, channel 16"},
        {0xB0, 2, "controller"},
        {0xB7, 2, "controller, channel 8"},
        {0xC0, 3, "program change"},
        {0xC5, 3, "program change, channel 6"},
        {0xD0, 4, "aftertouch"},
        {0xDF, 4, "aftertouch, channel 16"},
        {0xE0, 5, "pitch bend"},
        {0xE9, 5, "pitch bend, channel 10"},
        {0xF0, 6, "system exclusive"},
        {0xF2, 6, "song position"},
        {0xF7, 6, "end of exclusive"},
        {0xF8, 6, "clock"},
        {0xFF, 6, "reset"},
        {0x60, -1, "the program's crescendo status"},
        {0x00, -1, "data byte 0"},
        {0x7F, -1, "data byte 127"},
    };
    const uint32 words[] = {PMidiChaseFilterSetup::kDefaultChaseStates,
                            0,
                            0x7F,
                            PMidiChaseFilterSetup::LimitToPartBoundaries,
                            0xFFFFFFFF,
                            1u << 0,
                            1u << 1,
                            1u << 2,
                            1u << 3,
                            1u << 4,
                            1u << 5,
                            1u << 6,
                            0x7F & ~(1u << 2)};
    PMidiSetup setup;
    for (uint32 word : words) {
        setup.chaseFilters.setChaseStates(word);
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.label << ", word 0x" << std::hex << word);
            const bool expected = row.bit >= 0 && (word >> row.bit) & 1u;
            EXPECT_EQ(PMidiChaseFilterSetup::typeBit(row.status), row.bit);
            EXPECT_EQ(setup.chaseFilters.isFiltered(row.status), expected);
            EXPECT_EQ(setup.isChaseFiltered(row.status), expected);
        }
    }
}

TEST(PMidiChaseFilter, DefaultChasesAllButNotesAndSystem) {
    PMidiChaseFilterSetup filter;
    EXPECT_EQ(filter.getChaseStates(), 65u);
    EXPECT_EQ(filter.getChaseStates() & PMidiChaseFilterSetup::LimitToPartBoundaries, 0u);
    PMidiSetup setup;
    EXPECT_EQ(setup.chaseFilters.getChaseStates(), 65u);
    for (uint8 status : {uint8{0x80}, uint8{0x90}, uint8{0xF0}})
        EXPECT_TRUE(setup.isChaseFiltered(status)) << int(status);
    for (uint8 status : {uint8{0xA0}, uint8{0xB0}, uint8{0xC0}, uint8{0xD0}, uint8{0xE0}})
        EXPECT_FALSE(setup.isChaseFiltered(status)) << int(status);
}

TEST(PMidiSetup, InstanceAnswersTheChaseTestUntilReleased) {
    ASSERT_EQ(PMidiSetup::instance, nullptr);
    PMidiSetup::instance = new PMidiSetup;
    EXPECT_FALSE(PMidiSetup::instance->isChaseFiltered(0xB0));
    PMidiSetup::instance->chaseFilters.setChaseStates(PMidiChaseFilterSetup::kChaseNoControllers);
    EXPECT_TRUE(PMidiSetup::instance->isChaseFiltered(0xB3));
    EXPECT_FALSE(PMidiSetup::instance->isChaseFiltered(0x90));
    PMidiSetup::releaseInstance();  // the sanitizer's leak check sees a missed release
    EXPECT_EQ(PMidiSetup::instance, nullptr);
    PMidiSetup::releaseInstance();  // nothing held: nothing happens
    EXPECT_EQ(PMidiSetup::instance, nullptr);
}

TEST(PMidiSetup, CloneCopiesTheChaseWordAndStaysApart) {
    PMidiSetup setup;
    setup.chaseFilters.setChaseStates(0x9C);
    CmRef<CmObject> copy(setup.clone());
    ASSERT_TRUE(copy && copy->isA("PMidiSetup"));
    auto* cloned = static_cast<PMidiSetup*>(copy.get());
    EXPECT_EQ(cloned->chaseFilters.getChaseStates(), 0x9Cu);
    cloned->chaseFilters.setChaseStates(0);
    EXPECT_EQ(setup.chaseFilters.getChaseStates(), 0x9Cu);

    PMidiChaseFilterSetup filter;
    filter.setChaseStates(0x33);
    CmRef<CmObject> filterCopy(filter.clone());
    ASSERT_TRUE(filterCopy && filterCopy->isA("PMidiChaseFilterSetup"));
    EXPECT_EQ(static_cast<PMidiChaseFilterSetup*>(filterCopy.get())->getChaseStates(), 0x33u);
}

// --- stored forms of the chase filter and the setup ---

TEST(PMidiSetup, ChaseWordRoundTripsThroughAnXmlFile) {
    for (uint32 word : {uint32{0}, uint32{0x80}, uint32{0x7F}, uint32{0xFFFFFFFF}, uint32{0x5A}}) {
        SCOPED_TRACE(word);
        PMidiSetup setup;
        setup.chaseFilters.setChaseStates(word);
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(setup.storeAttributes(*node));
        FAttributes* nested = node->getSubAttributes("chaseFilters");
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->intValue("chaseStates"), static_cast<int64>(word));

        CmRef<FAttributes> read = setupThroughXmlFile(*node, "chase");
        ASSERT_TRUE(read);
        PMidiSetup restored;
        EXPECT_TRUE(restored.restoreAttributes(*read));
        EXPECT_EQ(restored.chaseFilters.getChaseStates(), word);
    }
}

class PMidiSetupByteOrder : public ::testing::TestWithParam<int16> {};

TEST_P(PMidiSetupByteOrder, ChaseFilterBinaryFormIsOneWord) {
    PMidiChaseFilterSetup filter;
    filter.setChaseStates(0x12345680);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(filter.writeBinary(writer));
    }
    ASSERT_EQ(stream->getSize(), 4);
    stream->rewind();
    uint32 word = 0;
    ASSERT_TRUE(stream->readUInt32(word));
    EXPECT_EQ(word, 0x12345680u);

    CmRef<CmObject> read = TestSupport::objectRoundTrip(&filter, GetParam(), "PMidiChaseFilterSetup");
    ASSERT_TRUE(read && read->isA("PMidiChaseFilterSetup"));
    EXPECT_EQ(static_cast<PMidiChaseFilterSetup*>(read.get())->getChaseStates(), 0x12345680u);
}

TEST_P(PMidiSetupByteOrder, FileOptionsBinaryFormIsTwoWords) {
    PMidiFileFilterSetup options;
    options.setImportFlags(0x2A5);
    options.setExportFlags(0x1C3);
    options.setExportResolution(96);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(options.writeBinary(writer));
    }
    ASSERT_EQ(stream->getSize(), 8);
    stream->rewind();
    uint32 first = 0;
    uint32 second = 0;
    ASSERT_TRUE(stream->readUInt32(first));
    ASSERT_TRUE(stream->readUInt32(second));
    EXPECT_EQ(first, 0x2A5u);
    EXPECT_EQ(second, 0x1C3u);

    CmRef<CmObject> read = TestSupport::objectRoundTrip(&options, GetParam(), "PMidiFileFilterSetup");
    ASSERT_TRUE(read && read->isA("PMidiFileFilterSetup"));
    const auto* back = static_cast<PMidiFileFilterSetup*>(read.get());
    EXPECT_EQ(back->getImportFlags(), 0x2A5u);
    EXPECT_EQ(back->getExportFlags(), 0x1C3u);
    // The resolution is no part of the stored form.
    EXPECT_EQ(back->getExportResolution(), PMidiFileFilterSetup::kDefaultExportResolution);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PMidiSetupByteOrder, ::testing::Values(int16{0}, int16{1}));

// --- the MIDI file options ---

TEST(PMidiFileFilterSetup, DefaultsSetExactlyTheListedOptions) {
    using F = PMidiFileFilterSetup;
    const F options;
    EXPECT_EQ(options.getImportFlags(), 0x3D0u);
    EXPECT_EQ(options.getExportFlags(), 0x28u);
    EXPECT_EQ(options.getExportResolution(), 480);
    struct Row {
        uint32 flag;
        bool import;
        bool on;
        const char* label;
    };
    const Row rows[] = {
        {F::kImportExtractFirstPatch, true, false, "Extract First Patch"},
        {F::kImportExtractFirstVolumePan, true, false, "Extract First Volume/Pan"},
        {F::kImportControllerAsAutomation, true, false, "Import Controller as Automation Tracks"},
        {F::kImportDroppedFileAsSinglePart, true, false, "Import dropped File as single Part"},
        {F::kImportAutoDissolveFormat0, true, true, "Auto Dissolve Format 0"},
        {F::kImportToLeftLocator, true, false, "Import to Left Locator"},
        {F::kImportIgnoreMastertrackOnMerge, true, true, "Ignore Mastertrack Events on Merge"},
        {F::kImportCarried, true, true, "bit 7"},
        {F::kImportMarker, true, true, "Import Marker"},
        {F::kImportToInstrumentTracks, true, true, "Import To Instrument Tracks"},
        {F::kExportInspectorPatch, false, false, "Export Inspector Patch"},
        {F::kExportInspectorVolumePan, false, false, "Export Inspector Volume/Pan"},
        {F::kExportAutomation, false, false, "Export Automation"},
        {F::kExportInserts, false, true, "Export Inserts"},
        {F::kExportSends, false, false, "Export Sends"},
        {F::kExportMarker, false, true, "Export Marker"},
        {F::kExportAsType0, false, false, "Export as Type 0"},
        {F::kExportLocatorRange, false, false, "Export Locator Range"},
        {F::kExportIncludesDelay, false, false, "Export includes Delay"},
    };
    uint32 importSeen = 0;
    uint32 exportSeen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        uint32& seen = row.import ? importSeen : exportSeen;
        EXPECT_EQ(seen & row.flag, 0u) << "two options share a bit";
        seen |= row.flag;
        EXPECT_EQ(row.import ? options.isImportFlagSet(row.flag) : options.isExportFlagSet(row.flag),
                  row.on);
    }
    // Bits 0 to 9 of the import word and 0 to 8 of the export word, nothing above.
    EXPECT_EQ(importSeen, 0x3FFu);
    EXPECT_EQ(exportSeen, 0x1FFu);
}

TEST(PMidiFileFilterSetup, ExportResolutionStaysWithinItsRange) {
    const struct {
        int32 asked;
        int32 kept;
    } rows[] = {{480, 480}, {24, 24}, {960, 960}, {23, 24}, {0, 24}, {-480, 24},
                {961, 960}, {INT32_MAX, 960}, {INT32_MIN, 24}, {96, 96}};
    for (const auto& row : rows) {
        PMidiFileFilterSetup options;
        options.setExportResolution(row.asked);
        EXPECT_EQ(options.getExportResolution(), row.kept) << row.asked;
    }
}

TEST(PMidiFileFilterSetup, FlagsRoundTripThroughAnXmlFile) {
    const struct {
        uint32 importFlags;
        uint32 exportFlags;
    } rows[] = {{0, 0}, {0x3FF, 0x1FF}, {0x3D0, 0x28}, {0x005, 0x142}, {0xFFFFFFFF, 0x80000000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.importFlags << " " << row.exportFlags);
        PMidiFileFilterSetup options;
        options.setImportFlags(row.importFlags);
        options.setExportFlags(row.exportFlags);
        options.setExportResolution(120);
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(options.storeAttributes(*node));
        EXPECT_FALSE(node->hasAttribute("exportResolution"));
        CmRef<FAttributes> read = setupThroughXmlFile(*node, "smf");
        ASSERT_TRUE(read);
        PMidiFileFilterSetup restored;
        EXPECT_TRUE(restored.restoreAttributes(*read));
        EXPECT_EQ(restored.getImportFlags(), row.importFlags);
        EXPECT_EQ(restored.getExportFlags(), row.exportFlags);
        EXPECT_EQ(restored.getExportResolution(), 480);
    }
}

TEST(PMidiFileFilterSetup, CloneCopiesAllThreeFields) {
    PMidiFileFilterSetup options;
    options.setImportFlags(0x11);
    options.setExportFlags(0x22);
    options.setExportResolution(240);
    CmRef<CmObject> copy(options.clone());
    ASSERT_TRUE(copy && copy->isA("PMidiFileFilterSetup"));
    const auto* cloned = static_cast<PMidiFileFilterSetup*>(copy.get());
    EXPECT_EQ(cloned->getImportFlags(), 0x11u);
    EXPECT_EQ(cloned->getExportFlags(), 0x22u);
    EXPECT_EQ(cloned->getExportResolution(), 240);
}

// --- broken stored forms ---

// Nodes that lack a key or hold something that is no 32-bit word keep the current
// value; restoring never fails the whole node.
TEST(PMidiSetupStoredForms, BrokenAttributesKeepCurrentValues) {
    struct Row {
        const char* label;
        void (*fill)(FAttributes& node);
        uint32 chase;  // expected chase word (current word before: 0x24)
        uint32 importFlags;  // expected (current before: 0x101)
        uint32 exportFlags;  // expected (current before: 0x44)
    };
    const Row rows[] = {
        {"empty node", [](FAttributes&) {}, 0x24, 0x101, 0x44},
        {"only importFlags",
         [](FAttributes& n) { n.setInt("importFlags", 0x3); },
         0x24, 0x3, 0x44},
        {"only exportFlags",
         [](FAttributes& n) { n.setInt("exportFlags", 0x7); },
         0x24, 0x101, 0x7},
        {"values beyond 32 bits",
         [](FAttributes& n) {
             n.setInt("chaseStates", int64{1} << 32);
             n.setInt("importFlags", int64{0x1FFFFFFFF});
             n.setInt("exportFlags", INT64_MIN);
         },
         0x24, 0x101, 0x44},
        {"signed words",
         [](FAttributes& n) {
             n.setInt("chaseStates", -1);
             n.setInt("importFlags", INT32_MIN);
             n.setInt("exportFlags", -2);
         },
         0xFFFFFFFF, 0x80000000, 0xFFFFFFFE},
        {"nested nodes where integers belong",
         [](FAttributes& n) {
             n.setObject("chaseStates", new FAttributes, true);
             n.setObject("importFlags", new FAttributes, true);
             n.setObject("exportFlags", new FAttributes, true);
         },
         0x24, 0x101, 0x44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FAttributes> node(new FAttributes);
        row.fill(*node);
        PMidiChaseFilterSetup filter;
        filter.setChaseStates(0x24);
        EXPECT_TRUE(filter.restoreAttributes(*node));
        EXPECT_EQ(filter.getChaseStates(), row.chase);
        PMidiFileFilterSetup options;
        options.setImportFlags(0x101);
        options.setExportFlags(0x44);
        EXPECT_TRUE(options.restoreAttributes(*node));
        EXPECT_EQ(options.getImportFlags(), row.importFlags);
        EXPECT_EQ(options.getExportFlags(), row.exportFlags);
    }
}

TEST(PMidiSetupStoredForms, SetupNodeWithoutAChaseNodeChangesNothing) {
    struct Row {
        const char* label;
        void (*fill)(FAttributes& node);
        uint32 expected;  // current word before: 0x11
    };
    const Row rows[] = {
        {"no member", [](FAttributes&) {}, 0x11},
        {"an integer under the key", [](FAttributes& n) { n.setInt("chaseFilters", 3); }, 0x11},
        {"a text under the key",
         [](FAttributes& n) { n.setStringChars("chaseFilters", "65", true); }, 0x11},
        {"a node without its key",
         [](FAttributes& n) {
             auto* nested = new FAttributes;
             nested->setInt("other", 1);
             n.setObject("chaseFilters", nested, true);
         },
         0x11},
        {"the word beside the node, not in it",
         [](FAttributes& n) { n.setInt("chaseStates", 0x7F); }, 0x11},
        {"a good node",
         [](FAttributes& n) {
             auto* nested = new FAttributes;
             nested->setInt("chaseStates", 0x42);
             n.setObject("chaseFilters", nested, true);
         },
         0x42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FAttributes> node(new FAttributes);
        row.fill(*node);
        PMidiSetup setup;
        setup.chaseFilters.setChaseStates(0x11);
        EXPECT_TRUE(setup.restoreAttributes(*node));
        EXPECT_EQ(setup.chaseFilters.getChaseStates(), row.expected);
    }
}

// Truncated binary forms fail the read and the archive; what was not read stays.
TEST(PMidiSetupStoredForms, TruncatedBinaryFormsFail) {
    struct Row {
        std::vector<uint8> bytes;
        bool chaseOk;
        uint32 chase;  // current word before: 0x24
        bool optionsOk;
        uint32 importFlags;  // current before: 0x101
        uint32 exportFlags;  // current before: 0x44
    };
    // The stream's default byte order is the one these little-endian rows are in.
    const Row rows[] = {
        {{}, false, 0x24, false, 0x101, 0x44},
        {{0x7F}, false, 0x24, false, 0x101, 0x44},
        {{0x7F, 0, 0}, false, 0x24, false, 0x101, 0x44},
        {{0x7F, 0, 0, 0}, true, 0x7F, false, 0x7F, 0x44},
        {{0x7F, 0, 0, 0, 0x09}, true, 0x7F, false, 0x7F, 0x44},
        {{0x7F, 0, 0, 0, 0x09, 0, 0}, true, 0x7F, false, 0x7F, 0x44},
        {{0x7F, 0, 0, 0, 0x09, 0, 0, 0}, true, 0x7F, true, 0x7F, 0x09},
    };
    {
        // Confirms the byte order the rows assume.
        CmRef<FMemoryStream> probe(new FMemoryStream);
        ASSERT_TRUE(probe->writeUInt32(1));
        ASSERT_EQ(static_cast<const uint8*>(probe->getData())[0], 1);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bytes.size() << " bytes");
        {
            SetupReader reader(row.bytes);
            PMidiChaseFilterSetup filter;
            filter.setChaseStates(0x24);
            EXPECT_EQ(filter.readBinary(reader.archive), row.chaseOk);
            EXPECT_EQ(reader.archive.getError() == kArchiveOk, row.chaseOk);
            EXPECT_EQ(filter.getChaseStates(), row.chase);
        }
        {
            SetupReader reader(row.bytes);
            PMidiFileFilterSetup options;
            options.setImportFlags(0x101);
            options.setExportFlags(0x44);
            EXPECT_EQ(options.readBinary(reader.archive), row.optionsOk);
            EXPECT_EQ(reader.archive.getError() == kArchiveOk, row.optionsOk);
            EXPECT_EQ(options.getImportFlags(), row.importFlags);
            EXPECT_EQ(options.getExportFlags(), row.exportFlags);
        }
    }
}

// A whole stored object cut short anywhere comes back as no object, never as one half
// read.
TEST(PMidiSetupStoredForms, CutStoredObjectsReadAsNothing) {
    PMidiChaseFilterSetup filter;
    filter.setChaseStates(0x3E);
    PMidiFileFilterSetup options;
    options.setImportFlags(0x155);
    struct Row {
        CmObject* object;
        const char* className;
    };
    for (const Row& row : {Row{&filter, "PMidiChaseFilterSetup"}, Row{&options, "PMidiFileFilterSetup"}}) {
        const std::vector<char> whole = TestSupport::objectStoredBytes(row.object);
        ASSERT_FALSE(whole.empty());
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << row.className << " cut at " << cut);
            std::vector<uint8> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            SetupReader reader(bytes);
            CmRef<CmObject> read(reader.archive.readObject(row.className));
            EXPECT_FALSE(read && reader.archive.getError() == kArchiveOk);
        }
    }
}

// A stream that takes no bytes fails both writers and their archives.
TEST(PMidiSetupStoredForms, RefusedWritesFail) {
    CmRef<TestSupport::FailingStream> stream(new TestSupport::FailingStream("", 0));
    {
        FBinaryObjectArchive writer(stream.get(), true);
        PMidiChaseFilterSetup filter;
        EXPECT_FALSE(filter.writeBinary(writer));
        EXPECT_NE(writer.getError(), kArchiveOk);
    }
    {
        FBinaryObjectArchive writer(stream.get(), true);
        PMidiFileFilterSetup options;
        EXPECT_FALSE(options.writeBinary(writer));
        EXPECT_NE(writer.getError(), kArchiveOk);
    }
}

}  // namespace
