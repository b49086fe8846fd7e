#include "frame/source/storage/fmoduleresource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/kernel/dynamiclibrary.h"
#include "platform/kernel/moduleresources.h"
#include "tests/support/pluginfixture.h"

namespace {

std::string moduleResourceSource(const char* name) {
    std::ifstream in(std::string(DRAVIK_STORAGE_RESOURCE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything a stream holds, read from its start.
std::string moduleResourceContent(FMemoryStream& stream) {
    stream.rewind();
    std::string bytes(static_cast<std::size_t>(stream.getSize()), '\0');
    EXPECT_EQ(stream.readRaw(bytes.data(), stream.getSize()), stream.getSize());
    return bytes;
}

// A fixture library opened for one test.
class ModuleResourceFixtureLibrary {
public:
    explicit ModuleResourceFixtureLibrary(const char* fixture) {
        std::string error;
        handle = Platform::openLibrary(TestSupport::fixturePath(fixture), &error);
        EXPECT_NE(handle, nullptr) << error;
    }
    ~ModuleResourceFixtureLibrary() {
        if (handle) Platform::closeLibrary(handle);
    }
    ModuleResourceFixtureLibrary(const ModuleResourceFixtureLibrary&) = delete;
    ModuleResourceFixtureLibrary& operator=(const ModuleResourceFixtureLibrary&) = delete;
    void* get() const { return handle; }

private:
    void* handle = nullptr;
};

// A table whose language choice and messages stay inside the test, and which puts the
// process-wide language settings back afterwards.
struct ModuleResourceTranslations {
    ModuleResourceTranslations() : savedSettings(getLanguageSettings()) {
        table.setLanguageStore({[] { return std::string("de"); }, [](const char*) {}});
        table.setMessenger({[this](const char*, const char* text) { warnings.push_back(text); },
                            [](const char*) {}});
    }
    ~ModuleResourceTranslations() { getLanguageSettings() = savedSettings; }

    ULanguageSettings savedSettings;
    TranslationTable table;
    std::vector<std::string> warnings;
};

}  // namespace

TEST(FModuleResource, ConstructorsSetNameOrNumber) {
    FModuleResource numbered(FModuleResource::kRawData, 42);
    EXPECT_EQ(numbered.getKind(), FModuleResource::kRawData);
    EXPECT_EQ(numbered.getNumber(), 42);
    EXPECT_EQ(numbered.getName(), nullptr);
    EXPECT_EQ(numbered.getModule(), nullptr);

    int moduleStandIn = 0;
    FModuleResource named(FModuleResource::kCursor, "Shared", &moduleStandIn);
    EXPECT_EQ(named.getKind(), FModuleResource::kCursor);
    EXPECT_EQ(named.getNumber(), -1);
    EXPECT_STREQ(named.getName(), "Shared");
    EXPECT_EQ(named.getModule(), &moduleStandIn);
}

TEST(FModuleResource, ProgramResourcesByNameAndNumber) {
    struct Case {
        FModuleResource resource;
        const char* file;
    };
    Case cases[] = {
        {FModuleResource(FModuleResource::kRawData, "ModuleText"), "moduletext.txt"},
        {FModuleResource(FModuleResource::kRawData, "moduletext"), "moduletext.txt"},
        {FModuleResource(FModuleResource::kRawData, 42), "numbered.txt"},
        {FModuleResource(FModuleResource::kRawData, "Shared"), "shared.txt"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string expected = moduleResourceSource(c.file);
        EXPECT_EQ(c.resource.getSize(), static_cast<Krelthorn::int32>(expected.size()));
        CmRef<FMemoryStream> stream(c.resource.openStream());
        ASSERT_TRUE(stream);
        EXPECT_EQ(moduleResourceContent(*stream), expected);
        EXPECT_EQ(stream->tell(), stream->getSize());
    }
}

TEST(FModuleResource, NamedDescriptorIgnoresItsNumber) {
    // The constructor for names fixes the number at -1; a name found through openStream
    // must not fall back to a number, and a wrong name finds nothing although 42 exists.
    FModuleResource named(FModuleResource::kRawData, "NoSuchName");
    EXPECT_EQ(named.getNumber(), -1);
    EXPECT_EQ(named.getSize(), 0);
    EXPECT_EQ(named.openStream(), nullptr);
    FModuleResource numbered(FModuleResource::kRawData, 41);
    EXPECT_EQ(numbered.getSize(), 0);
    EXPECT_EQ(numbered.openStream(), nullptr);
}

TEST(FModuleResource, MissingResourceGivesNullAndSizeZero) {
    struct Case {
        const char* label;
        FModuleResource resource;
    };
    Case cases[] = {
        {"unknown name", FModuleResource(FModuleResource::kRawData, "Nowhere")},
        {"unknown number", FModuleResource(FModuleResource::kRawData, 4242)},
        {"null name and number -1", FModuleResource(FModuleResource::kRawData, nullptr)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.resource.openStream(), nullptr);
        EXPECT_EQ(c.resource.getSize(), 0);
        EXPECT_EQ(c.resource.getSize(), 0);  // nothing recorded by the failed look-ups
    }
}

TEST(FModuleResource, CursorSizeUnknownIsZeroWithoutLookUp) {
    // "Shared" is both a cursor and raw data: a look-up of either kind would find bytes.
    FModuleResource cursor(FModuleResource::kCursor, "Shared");
    EXPECT_EQ(cursor.getSize(), 0);
    EXPECT_EQ(cursor.loadCursor(), nullptr);  // no user-interface layer to make cursors yet
    FModuleResource rawCursor(FModuleResource::kRawData, "Shared");
    EXPECT_GT(rawCursor.getSize(), 0);
}

TEST(FModuleResource, OpenStreamRecordsSizeAndSharesTheModulesBytes) {
    FModuleResource resource(FModuleResource::kRawData, "ModuleText");
    CmRef<FMemoryStream> first(resource.openStream());
    ASSERT_TRUE(first);
    EXPECT_EQ(resource.getSize(), first->getSize());
    CmRef<FMemoryStream> second(resource.openStream());
    ASSERT_TRUE(second);
    // Both streams lie over the module's own bytes, not over copies.
    const Platform::ResourceData found =
        Platform::findResource(nullptr, Platform::kResourceRawData, "ModuleText", -1);
    EXPECT_EQ(first->getData(), found.bytes);
    EXPECT_EQ(second->getData(), found.bytes);
    EXPECT_TRUE(first->isTypeOf("FMemoryStream"));
    EXPECT_FALSE(first->trimToSize());  // a lent block, never the stream's to free
}

TEST(FModuleResource, StreamRefusesToWriteTheModulesBytes) {
    const std::string expected = moduleResourceSource("moduletext.txt");
    FModuleResource resource(FModuleResource::kRawData, "ModuleText");
    CmRef<FMemoryStream> stream(resource.openStream());
    ASSERT_TRUE(stream);
    stream->rewind();
    EXPECT_EQ(stream->writeRaw("XXXX", 4), 0);
    EXPECT_FALSE(stream->writeInt32(7));
    EXPECT_EQ(stream->writeText("over", true), 0);
    FMemoryStream source;
    source.writeRaw("ABCDEF", 6);
    source.rewind();
    EXPECT_FALSE(stream->readFrom(source, 6));
    EXPECT_EQ(moduleResourceContent(*stream), expected);
    // Cutting and growing again must not zero-fill the module's bytes.
    CmRef<FMemoryStream> cut(resource.openStream());
    ASSERT_TRUE(cut);
    cut->setSize(2);
    cut->setSize(static_cast<Krelthorn::int64>(expected.size()));
    EXPECT_EQ(cut->getSize(), 2);
    EXPECT_EQ(moduleResourceContent(*stream), expected);

    // A clone owns a copy of its own, which may be written.
    CmRef<FMemoryStream> copy(static_cast<FMemoryStream*>(stream->clone()));
    ASSERT_TRUE(copy);
    copy->rewind();
    EXPECT_EQ(copy->writeRaw("XXXX", 4), 4);
    EXPECT_NE(copy->getData(), stream->getData());
    EXPECT_EQ(moduleResourceContent(*stream), expected);
}

TEST(FModuleResource, EmptyResourceOpensAsEmptyStream) {
    FModuleResource resource(FModuleResource::kRawData, "Empty");
    EXPECT_EQ(resource.getSize(), 0);
    CmRef<FMemoryStream> stream(resource.openStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getSize(), 0);
    char byte = 0;
    EXPECT_EQ(stream->readRaw(&byte, 1), 0);
}

TEST(FModuleResource, ResourcesOfALoadedLibrary) {
    ModuleResourceFixtureLibrary library("fixture_resources");
    ASSERT_NE(library.get(), nullptr);
    FModuleResource named(FModuleResource::kRawData, "PluginText", library.get());
    EXPECT_EQ(named.getSize(), 45);
    CmRef<FMemoryStream> stream(named.openStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ(moduleResourceContent(*stream), "Bytes of the plug-in library's own resource.\n");

    FModuleResource numbered(FModuleResource::kRawData, 3, library.get());
    EXPECT_GT(numbered.getSize(), 0);
    // The program's resources are not the library's, and the other way round.
    FModuleResource programs(FModuleResource::kRawData, "ModuleText", library.get());
    EXPECT_EQ(programs.openStream(), nullptr);
    EXPECT_EQ(programs.getSize(), 0);
    FModuleResource plugins(FModuleResource::kRawData, "PluginText");
    EXPECT_EQ(plugins.getSize(), 0);
}

TEST(FModuleResource, LibraryWithoutResourcesGivesNothing) {
    ModuleResourceFixtureLibrary library("fixture_plain");
    ASSERT_NE(library.get(), nullptr);
    FModuleResource resource(FModuleResource::kRawData, 3, library.get());
    EXPECT_EQ(resource.getSize(), 0);
    EXPECT_EQ(resource.openStream(), nullptr);
}

TEST(FModuleResource, TranslationTableReadsBuiltInResource) {
    ModuleResourceTranslations f;
    // No "translation.xml" in the test program's folder: the resource is the table.
    f.table.load();
    EXPECT_TRUE(f.warnings.empty());
    EXPECT_STREQ(f.table.currentLanguageCode(), "de");
    EXPECT_EQ(f.table.languageCount(), 2);
    EXPECT_STREQ(f.table.translate("Save"), "Speichern");
    EXPECT_STREQ(f.table.translate("Load"), "Laden");
}

TEST(FModuleResource, TranslatorLoadsResourcesOfProgramAndLibraries) {
    ModuleResourceTranslations f;
    f.table.load();
    ITranslator* translator = f.table.getTranslator();

    EXPECT_EQ(translator->loadResource(nullptr, "MoreTranslations", "more"), Krelthorn::kResultOk);
    EXPECT_STREQ(f.table.translate("Quantize"), "Quantisieren");
    EXPECT_STREQ(f.table.translate("Save"), "Speichern");  // the first translation stays
    // A name loaded before answers at once, without reading (the broken table would warn).
    EXPECT_EQ(translator->loadResource(nullptr, "BrokenTranslations", "more"),
              Krelthorn::kResultOk);
    EXPECT_TRUE(f.warnings.empty());

    // A broken resource is reported, and its unique name is not kept.
    EXPECT_EQ(translator->loadResource(nullptr, "BrokenTranslations", "broken"),
              Krelthorn::kResultFalse);
    EXPECT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(translator->loadResource(nullptr, "BrokenTranslations", "broken"),
              Krelthorn::kResultFalse);
    EXPECT_EQ(f.warnings.size(), 2u);

    // Missing resources fail silently; languages are never added this way.
    EXPECT_EQ(translator->loadResource(nullptr, "NoTranslations", nullptr),
              Krelthorn::kResultFalse);
    EXPECT_EQ(translator->loadResource(nullptr, nullptr, "none"), Krelthorn::kResultFalse);
    EXPECT_EQ(f.warnings.size(), 2u);

    ModuleResourceFixtureLibrary library("fixture_resources");
    ASSERT_NE(library.get(), nullptr);
    EXPECT_EQ(translator->loadResource(library.get(), "PluginTranslations", "plugin"),
              Krelthorn::kResultOk);
    EXPECT_STREQ(f.table.translate("Plug-in Open"), "Plug-in oeffnen");
    EXPECT_STREQ(f.table.translate("Plug-in Close"), "Plug-in schliessen");
    EXPECT_EQ(translator->loadResource(library.get(), "MoreTranslations", nullptr),
              Krelthorn::kResultFalse);
    EXPECT_EQ(f.table.languageCount(), 2);
}
