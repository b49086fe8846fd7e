#include "frame/source/graphed/fpreset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"
#include "tests/frame/source/graphed/presetlevelsettings.h"

CM_DEFINE_CLASS(PresetLevelSettings, CmObject);

namespace {

TEST(FPresetTest, NewPresetIsModifiableAndNotRenamed) {
    FPreset preset;
    EXPECT_EQ(preset.getFlags(), 1u);
    EXPECT_TRUE(preset.isModifiable());
    EXPECT_FALSE(preset.isRenamed());
    EXPECT_EQ(preset.getObject(), nullptr);
    EXPECT_STREQ(preset.getName().getText(), "");
}

TEST(FPresetTest, HoldsOneReferenceAndReleasesItWhenDestroyed) {
    CmRef<PresetLevelSettings> settings(new PresetLevelSettings(4));
    settings->addRefCount();  // the preset takes over this one
    auto* preset = new FPreset("Warm", settings.get());
    EXPECT_EQ(settings->getRefCount(), 2);
    preset->releaseCount();
    EXPECT_EQ(settings->getRefCount(), 1);
}

TEST(FPresetTest, CopySharesTheObjectAndCopiesNameAndFlags) {
    auto* settings = new PresetLevelSettings(9);
    CmRef<FPreset> original(new FPreset("Bright", settings, FPreset::kRenamed));
    CmRef<CmObject> copy(original->clone());
    ASSERT_TRUE(copy->isA("FPreset"));
    auto* presetCopy = static_cast<FPreset*>(copy.get());
    EXPECT_EQ(presetCopy->getObject(), settings);
    EXPECT_EQ(settings->getRefCount(), 2);
    EXPECT_STREQ(presetCopy->getName().getText(), "Bright");
    EXPECT_EQ(presetCopy->getFlags(), static_cast<Krelthorn::uint32>(FPreset::kRenamed));
    original.reset();
    EXPECT_EQ(settings->getRefCount(), 1);
    EXPECT_EQ(presetLevelOf(presetCopy->getObject()), 9);
}

TEST(FPresetTest, SetObjectReleasesTheOldOne) {
    CmRef<PresetLevelSettings> first(new PresetLevelSettings(1));
    first->addRefCount();
    FPreset preset("P", first.get());
    preset.setObject(new PresetLevelSettings(2));
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(presetLevelOf(preset.getObject()), 2);
}

TEST(FPresetTest, OrdersByName) {
    CmArray array(0, 10);
    array.setOwnership(kCmOwning);
    for (const char* name : {"delta", "Alpha", "charlie", "Bravo"})
        array.add(new FPreset(name, nullptr));
    array.sort();
    std::vector<std::string> names;
    for (int i = 0; i < array.getCount(); ++i)
        names.emplace_back(static_cast<FPreset*>(array.at(i))->getName().getText());
    // The default compare mode is case-sensitive: capitals first.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));

    FPreset same("Alpha", nullptr, 0);
    EXPECT_TRUE(same.isEqual(array.at(0)));
    EXPECT_FALSE(same.isEqual(array.at(1)));
    EXPECT_LT(same.compare(array.at(1)), 0);
    EXPECT_GT(FPreset("zulu", nullptr).compare(&same), 0);
}

TEST(FPresetTest, StoredFlagsFollowTheFlagsAndReadBack) {
    struct Case {
        Krelthorn::uint32 flags;
        bool noModifyWritten;
        bool unrenamedWritten;
    };
    const Case cases[] = {
        {0u, true, true},
        {FPreset::kModifiable, false, true},
        {FPreset::kRenamed, true, false},
        {FPreset::kModifiable | FPreset::kRenamed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FPreset preset("Deep", new PresetLevelSettings(42), c.flags);
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(preset.storeAttributes(*node));
        EXPECT_STREQ(node->getStringChars("Name"), "Deep");
        EXPECT_EQ(node->hasAttribute("No Modify"), c.noModifyWritten);
        EXPECT_EQ(node->hasAttribute("Unrenamed"), c.unrenamedWritten);
        if (c.noModifyWritten) {
            EXPECT_EQ(node->intValue("No Modify"), 1);
        }
        if (c.unrenamedWritten) {
            EXPECT_EQ(node->intValue("Unrenamed"), 1);
        }

        FPreset back;
        ASSERT_TRUE(back.restoreAttributes(*node));
        EXPECT_EQ(back.getFlags(), c.flags);
        EXPECT_STREQ(back.getName().getText(), "Deep");
        EXPECT_EQ(presetLevelOf(back.getObject()), 42);
    }
}

TEST(FPresetTest, FlagAttributesOfZeroDoNotClearFlags) {
    CmRef<FAttributes> node(new FAttributes);
    node->setString("Name", Krelthorn::String("N"), true);
    node->setObject("Object", new PresetLevelSettings(3), true);
    node->setInt("No Modify", 0);
    node->setInt("Unrenamed", 0);
    FPreset preset("old", nullptr, 0);
    ASSERT_TRUE(preset.restoreAttributes(*node));
    EXPECT_TRUE(preset.isModifiable());
    EXPECT_TRUE(preset.isRenamed());
}

TEST(FPresetTest, ReadingWithoutAnObjectFailsAndKeepsThePreset) {
    CmRef<FAttributes> node(new FAttributes);
    node->setString("Name", Krelthorn::String("Empty"), true);
    FPreset preset("Kept", new PresetLevelSettings(5));
    EXPECT_FALSE(preset.restoreAttributes(*node));
    EXPECT_STREQ(preset.getName().getText(), "Kept");
    EXPECT_EQ(presetLevelOf(preset.getObject()), 5);

    FPreset nothing;
    EXPECT_FALSE(nothing.storeAttributes(*node));
}

TEST(FPresetTest, StoredFormSurvivesAnXmlDocument) {
    FPreset preset("Night", new PresetLevelSettings(-7), 0);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(preset.storeAttributes(*node));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.write("PresetDoc", *node));
    }
    stream->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    ASSERT_TRUE(reader.read("PresetDoc", *read));
    FPreset back;
    ASSERT_TRUE(back.restoreAttributes(*read));
    EXPECT_STREQ(back.getName().getText(), "Night");
    EXPECT_FALSE(back.isModifiable());
    EXPECT_FALSE(back.isRenamed());
    EXPECT_EQ(presetLevelOf(back.getObject()), -7);
}

TEST(FPresetTest, OldClassNameMakesAPreset) {
    CmRef<CmObject> made(createObjectByName("PPreset"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "FPreset");
    CmRef<CmObject> current(createObjectByName("FPreset"));
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->isA("FPreset"));
}

TEST(FPresetTest, BinaryFormRoundTrips) {
    const Krelthorn::uint32 flagCases[] = {0u, 1u, 3u};
    for (Krelthorn::uint32 flags : flagCases) {
        SCOPED_TRACE(flags);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FPreset preset("Archived", new PresetLevelSettings(11), flags);
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(preset.writeBinary(writer));
        }
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        FPreset back;
        ASSERT_TRUE(back.readBinary(reader));
        EXPECT_STREQ(back.getName().getText(), "Archived");
        EXPECT_EQ(back.getFlags(), flags);
        EXPECT_EQ(presetLevelOf(back.getObject()), 11);
    }
}

TEST(FPresetTest, TruncatedBinaryFormFailsWithoutChangingThePreset) {
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FPreset preset("Cut", new PresetLevelSettings(8), 3);
        FBinaryObjectArchive writer(full.get(), true);
        ASSERT_TRUE(preset.writeBinary(writer));
    }
    const auto size = static_cast<Krelthorn::int32>(full->getSize());
    ASSERT_GT(size, 4);
    // Every shorter prefix must fail; the preset read into keeps what it had.
    for (Krelthorn::int32 cut = 0; cut < size; ++cut) {
        SCOPED_TRACE(cut);
        CmRef<FMemoryStream> part(new FMemoryStream(full->getData(), cut, true));
        FBinaryObjectArchive reader(part.get(), false);
        FPreset target("Before", new PresetLevelSettings(1), 1);
        EXPECT_FALSE(target.readBinary(reader));
        EXPECT_STREQ(target.getName().getText(), "Before");
        EXPECT_EQ(presetLevelOf(target.getObject()), 1);
        EXPECT_EQ(target.getFlags(), 1u);
    }
}

}  // namespace
