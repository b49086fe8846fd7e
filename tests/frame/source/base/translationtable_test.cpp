#include "frame/source/base/translationtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ulanguage.h"
#include "platform/registry/registrystore.h"
#include "tests/support/tempfolder.h"

namespace {

// Pins the system language for one test and puts the process-wide record back after.
class TranslationSystemLanguage {
public:
    explicit TranslationSystemLanguage(int index) : saved(getLanguageSettings()) {
        ULanguageSettings& settings = getLanguageSettings();
        settings.detectedIndex = index;
        settings.detectedValid = true;
    }
    ~TranslationSystemLanguage() { getLanguageSettings() = saved; }

private:
    ULanguageSettings saved;
};

// A table whose settings and messages are captured instead of reaching the store or
// the terminal.
struct TranslationFixture {
    explicit TranslationFixture(std::string storedLanguage = {})
        : stored(std::move(storedLanguage)) {
        table.setLanguageStore(
            {[this] { return stored; }, [this](const char* code) { written.push_back(code); }});
        table.setMessenger({[this](const char* title, const char* text) {
                                warnings.push_back(std::string(title) + "|" + text);
                            },
                            [this](const char* text) { notices.push_back(text); }});
    }
    void loadBuiltIn(const std::string& bytes) {
        table.load("/nonexistent-translation-folder", bytes);
    }

    TranslationTable table;
    std::string stored;
    std::vector<std::string> written;
    std::vector<std::string> warnings;
    std::vector<std::string> notices;
};

const char* const kTranslationLanguages =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
    "<!-- languages -->\n"
    "<LanguageTable>\n"
    "  <language key=\"us\">English</language>\n"
    "  <language key=\"de\">Deutsch</language>\n"
    "  <language key=\"fr\">Fran\xE7"
    "ais</language>\n"
    "  <language key=\"jp\">Japanese</language>\n"
    "</LanguageTable>\n";

std::string translationTable(const std::string& strings) {
    return std::string(kTranslationLanguages) + "<StringTable>\n" + strings + "</StringTable>\n";
}

std::string translationValidate(const std::string& text) {
    TranslationTable table;
    std::string report;
    table.validate(text.data(), text.size(), report);
    return report;
}

}  // namespace

TEST(TranslationTable, FirstEntryOfKeyWins) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(
        translationTable("<String Key=\"Open\"><de>\xD6"
                         "ffnen</de><fr>Ouvrir</fr></String>\n"
                         "<String Key=\"Open\"><de>Aufmachen</de></String>\n"));
    EXPECT_STREQ(f.table.currentLanguageCode(), "de");
    EXPECT_STREQ(f.table.translate("Open"),
                 "\xD6"
                 "ffnen");
    EXPECT_TRUE(f.warnings.empty());
    // A later load through memory cannot replace it either.
    const std::string more =
        "<StringTable><String Key=\"Open\"><de>Neu</de></String>"
        "<String Key=\"Close\"><de>Schlie\xDF"
        "en</de></String></StringTable>";
    EXPECT_TRUE(f.table.loadFromMemory(more.data(), more.size()));
    EXPECT_STREQ(f.table.translate("Open"),
                 "\xD6"
                 "ffnen");
    EXPECT_STREQ(f.table.translate("Close"),
                 "Schlie\xDF"
                 "en");
}

TEST(TranslationTable, ProgramFolderFileBeatsBuiltInTable) {
    TranslationSystemLanguage system(1);
    TestSupport::TempFolder folder("translation");
    ASSERT_FALSE(folder.path().empty());
    {
        std::ofstream out(folder / "translation.xml", std::ios::binary);
        out << translationTable("<String Key=\"Save\"><de>Sichern</de></String>\n");
    }
    TranslationFixture f;
    f.table.load(folder.path(),
                 translationTable("<String Key=\"Save\"><de>Speichern</de></String>\n"
                                  "<String Key=\"Quit\"><de>Beenden</de></String>\n"));
    EXPECT_STREQ(f.table.translate("Save"), "Sichern");
    // The file succeeded, so the built-in table was not read at all.
    EXPECT_STREQ(f.table.translate("Quit"), "Quit");
    EXPECT_EQ(f.table.languageCount(), 3);  // "jp" is not offered on a German system
}

TEST(TranslationTable, BrokenFileKeepsItsEntriesAheadOfBuiltInTable) {
    TranslationSystemLanguage system(1);
    TestSupport::TempFolder folder("translation");
    {
        std::ofstream out(folder / "translation.xml", std::ios::binary);
        out << translationTable("<String Key=\"Save\"><de>Sichern</de></String>\n<Bad x>");
    }
    TranslationFixture f;
    f.table.load(folder.path(),
                 translationTable("<String Key=\"Save\"><de>Speichern</de></String>\n"
                                  "<String Key=\"Quit\"><de>Beenden</de></String>\n"));
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(
        f.warnings[0].rfind("Translation Error|An error occurred while parsing translation:\n", 0),
        0u);
    EXPECT_STREQ(f.table.translate("Save"), "Sichern");
    EXPECT_STREQ(f.table.translate("Quit"), "Beenden");
}

TEST(TranslationTable, EqualsSignGivesKeyItself) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(
        translationTable("<String Key=\"Tempo\"><de>=</de></String>\n"
                         "<String Key=\"Equal\"><de>==</de></String>\n"));
    const char* key = "Tempo";
    const char* result = f.table.translate(key);
    EXPECT_STREQ(result, "Tempo");
    EXPECT_NE(result, key);  // the stored copy, not the caller's text
    EXPECT_STREQ(f.table.translate("Equal"), "==");
    EXPECT_STREQ(f.table.untranslate("Tempo"), "Tempo");
}

TEST(TranslationTable, EnglishReplacementAndReverseLookUp) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(
        translationTable("<String Key=\"Colour Set 1\"><us>Colors 1</us></String>\n"
                         "<String Key=\"Same\"><us>Same</us></String>\n"
                         "<String Key=\"Red\"><de>Rot</de><us>Red!</us></String>\n"));
    // No German entry: the English replacement.
    EXPECT_STREQ(f.table.translate("Colour Set 1"), "Colors 1");
    EXPECT_STREQ(f.table.translate("Red"), "Rot");
    EXPECT_STREQ(f.table.translate("Unknown"), "Unknown");
    EXPECT_EQ(f.table.translate(nullptr), nullptr);
    // With an index only the index is searched.
    EXPECT_STREQ(f.table.untranslate("Rot"), "Red");
    EXPECT_EQ(f.table.untranslate("Colors 1"), nullptr);
    EXPECT_EQ(f.table.untranslate(nullptr), nullptr);
}

TEST(TranslationTable, WithoutOfferedLanguageReplacementsServeReverseLookUp) {
    TranslationSystemLanguage system(23);  // Russian: not declared
    TranslationFixture f;
    f.loadBuiltIn(
        translationTable("<String Key=\"Colour Set 1\"><us>Colors 1</us></String>\n"
                         "<String Key=\"Red\"><de>Rot</de></String>\n"));
    EXPECT_STREQ(f.table.currentLanguageCode(), "us");
    EXPECT_FALSE(f.table.hasIndex());
    EXPECT_STREQ(f.table.translate("Red"), "Red");
    EXPECT_STREQ(f.table.translate("Colour Set 1"), "Colors 1");
    EXPECT_STREQ(f.table.untranslate("Colors 1"), "Colour Set 1");
    EXPECT_EQ(getUiLanguageIndex(getLanguageSettings()), 0);
}

TEST(TranslationTable, StoredLanguageChoosesAndThreeCharactersAreIgnored) {
    struct Row {
        const char* stored;
        const char* expected;
    };
    const Row rows[] = {
        {"fr", "fr"},                             // two characters: taken
        {"fra", "de"},                            // three: ignored, the system's language
        {"f", "de"},   {"", "de"}, {"ru", "us"},  // not declared: English
        {"jp", "us"},  // double-byte language on a German system is not offered
    };
    for (const Row& row : rows) {
        TranslationSystemLanguage system(1);
        TranslationFixture f(row.stored);
        f.loadBuiltIn(
            translationTable("<String Key=\"Yes\"><de>Ja</de><fr>Oui</fr><jp>Hai</jp></String>\n"));
        EXPECT_STREQ(f.table.currentLanguageCode(), row.expected) << row.stored;
        EXPECT_EQ(getUiLanguageIndex(getLanguageSettings()), findLanguageByCode(row.expected))
            << row.stored;
    }
}

TEST(TranslationTable, JapaneseOfferedOnJapaneseSystemKeepsBackslashes) {
    TranslationSystemLanguage system(3);
    TranslationFixture f;
    f.loadBuiltIn(translationTable("<String Key=\"Line\\nBreak\"><jp>a\\nb\\\"</jp></String>\n"));
    EXPECT_STREQ(f.table.currentLanguageCode(), "jp");
    EXPECT_STREQ(f.table.translate("Line\nBreak"), "a\\nb\\\"");
}

TEST(TranslationTable, EscapesAndWhiteSpaceInTexts) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(
        translationTable("<String Key=\"A\\\"b\\<c\\\\d\\x\"><de>\\t1\\n2 &amp;</de></String>\n"
                         "<String Key=\"Space\"><de> </de></String>\n"
                         "<String Key=\"Lead\"><de>  x</de></String>\n"));
    EXPECT_STREQ(f.table.translate("A\"b<c\\d\\x"), "\t1\n2 &amp;");
    EXPECT_STREQ(f.table.translate("Space"), " ");
    EXPECT_STREQ(f.table.translate("Lead"), "  x");
}

TEST(TranslationTable, SettingSameLanguageChangesNothing) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(translationTable(""));
    ASSERT_EQ(f.table.indexOfCurrentLanguage(), 1);
    f.table.setLanguage(1);   // the current one
    f.table.setLanguage(99);  // no such position
    f.table.setLanguage(-1);
    EXPECT_TRUE(f.written.empty());
    EXPECT_TRUE(f.notices.empty());
    f.table.setLanguage(2);
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], "fr");
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0],
              "You must restart the application for the language switch to take effect.");
    // The running table does not change.
    EXPECT_STREQ(f.table.currentLanguageCode(), "de");
}

TEST(TranslationTable, TranslatedNoticeIsNeverUsedAsFormat) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(translationTable(
        "<String Key=\"You must restart the application for the language switch to take "
        "effect.\"><de>%s%n%x</de></String>\n"));
    f.table.setLanguage(0);
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0], "%s%n%x");
}

TEST(TranslationTable, ErrorReportShowsFormatCharactersLiterally) {
    TranslationFixture f;
    const std::string text = "<StringTable>%s%n</StringTable>";
    EXPECT_FALSE(f.table.loadFromMemory(text.data(), text.size()));
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(f.warnings[0],
              "Translation Error|An error occurred while parsing translation:\n"
              "The key is not set!\n\n<StringTable>%s%n  <====== HERE ======  </StringTable>");
}

TEST(TranslationTable, ReaderErrorTexts) {
    const std::string longName(TranslationTable::kWorkBufferSize, 'n');
    const std::string longValue(TranslationTable::kWorkBufferSize, 'v');
    const std::string longComment(TranslationTable::kWorkBufferSize, 'c');
    struct Row {
        std::string input;
        const char* message;
    };
    const Row rows[] = {
        {"<!--" + longComment + "-->", "Too long comment"},
        {"<!-- open", "Non closed comment"},
        {"<!DOCTYPE x>", "Non supported '<!' tag"},
        {"<?" + longComment + "?>", "Too long processing instruction"},
        {"<?xml", "Non closed processing instruction ( '<? ... ?>')"},
        {"<StringTable></LanguageTable>", "Non expected end tag"},
        {"</StringTable>", "Non expected end tag"},
        {"<StringTable><String Key=\"a\"></String x>", "syntax error at end tag"},
        {"<StringTable a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\">",
         "Too many attribute/value pairs"},
        {"<StringTable a>", "Attribute field not valid"},
        {"<StringTable a=1>", "Attribute value invalid (or too long)"},
        {"<StringTable a=\"" + longValue + "\">", "Attribute value invalid (or too long)"},
        {"<" + longName + ">", "Name too long"},
        {"<StringTable " + longName + "=\"1\">", "Name too long"},
        {"<-x>", "Name is not legal"},
        {"<StringTable>text</StringTable>", "The key is not set!"},
        {"<StringTable><String Key=\"a\">text</String></StringTable>", "The language is not set!"},
        {"<LanguageTable>English</LanguageTable>",
         "The language code is not set! Can't read a language name yet!"},
        {"loose", "The context is not valid for raw text yet!"},
        {"<LanguageTable><lang key=\"us\"/></LanguageTable>",
         "This tag is not supported in that context!"},
        {"<LanguageTable><language/></LanguageTable>",
         "The language tag requires a single key/value pair!"},
        {"<LanguageTable><language Key=\"us\"/></LanguageTable>",
         "This tag doesnt support this attribute name!"},
        {"<StringTable><String Key=\"a\"><String Key=\"b\"/></String></StringTable>",
         "The string key is already set!"},
        {"<StringTable><String/></StringTable>",
         "The string tag requires a single 'key' attribute with value!"},
        {"<StringTable><String key=\"a\"/></StringTable>",
         "The string tag doesn't support this attribute name!"},
        {"<StringTable><de>x</de></StringTable>", "You must set the string key first!"},
        {"<StringTable><String Key=\"a\"><de x=\"1\">y</de></String></StringTable>",
         "Attribute/value pairs are not supported in that context!"},
        {"<StringTable><String Key=\"a\"><de><fr>y</fr></de></String></StringTable>",
         "You haven't finished the previous translation!"},
        {"<Other/>", "This tag is not supported in that context!"},
        {"<StringTable x=\"1\"/>", "This tag doesn't support attributes (or unknown tag)!"},
    };
    for (const Row& row : rows) {
        const std::string report = translationValidate(row.input);
        const std::string expected = std::string(row.message) + "\n\n";
        EXPECT_EQ(report.substr(0, expected.size()), expected) << row.input.substr(0, 60);
    }
}

TEST(TranslationTable, WellFormedInputsValidate) {
    const char* const rows[] = {
        "",
        "  \n",
        "<LanguageTable/><StringTable/>",
        "<StringTable><String Key=\"a\"/><String Key=\"b\"><de/></String></StringTable>",
        "<StringTable><String Key=\"a\" ><de>x</de ></String></StringTable>",
        "<StringTable><String Key=\"a\"><de>x</de></String></StringTable>\0<garbage",
        "<LanguageTable><language key=\"de\">D & E</language></LanguageTable>",
    };
    for (const char* row : rows) {
        TranslationTable table;
        std::string report;
        EXPECT_EQ(table.validate(row, std::strlen(row), report), nullptr) << row << report;
    }
    // The end of the input may stand for the closing quote, but the element stays open.
    std::string report;
    TranslationTable table;
    const std::string open = "<StringTable x=\"1";
    EXPECT_NE(table.validate(open.data(), open.size(), report), nullptr);
}

TEST(TranslationTable, ReportTakesWholeLinesBeforeAndAtMost200BytesAfter) {
    // The error sits on the fourth line; two earlier lines are taken (the part is then
    // long enough), not the first.
    const std::string tail(300, 't');
    const std::string text =
        "<!-- line one -->\n<!-- line two is longer -->\n<!-- line three, also long -->\n"
        "<StringTable></Bad>" +
        tail;
    std::string report;
    TranslationTable table;
    const char* at = table.validate(text.data(), text.size(), report);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, text.data() + text.find("></Bad>") + 6);
    EXPECT_EQ(
        report,
        "Non expected end tag\n\n<!-- line two is longer -->\n<!-- line three, also long -->\n"
        "<StringTable></Bad  <====== HERE ======  >" +
            tail.substr(0, 199));
}

TEST(TranslationTable, ReportTakesMoreLinesWhileShorterThan30Bytes) {
    const std::string text = "<!--a-->\n<!--b-->\n<!--c-->\n<!--d-->\n<Bad/>";
    std::string report;
    TranslationTable table;
    ASSERT_NE(table.validate(text.data(), text.size(), report), nullptr);
    EXPECT_EQ(report,
              "This tag is not supported in that context!\n\n<!--b-->\n<!--c-->\n<!--d-->\n<Bad/>"
              "  <====== HERE ======  ");
}

TEST(TranslationTable, DeepNestingFailsInsteadOfExhaustingStack) {
    std::string text = "<LanguageTable>";
    for (int i = 0; i < 100000; ++i)
        text += "<language key=\"de\">";
    std::string report;
    TranslationTable table;
    EXPECT_NE(table.validate(text.data(), text.size(), report), nullptr);
    EXPECT_EQ(report.rfind("Too deeply nested elements\n\n", 0), 0u);
}

TEST(TranslationTable, HashUsesFirst30SignedBytes) {
    const std::string base(30, 'k');
    EXPECT_EQ(translationHash((base + "x").c_str()), translationHash((base + "y").c_str()));
    EXPECT_EQ(translationHash(nullptr), 0u);
    // 'a' = 97, then 97*63 + (-1) for a byte of 0xFF read as signed.
    EXPECT_EQ(translationHash("a\xFF"), (97u * 63u - 1u) % 2048u);
    EXPECT_LT(translationHash("anything at all"), TranslationTable::kBucketCount);
}

TEST(TranslationTable, LargeTableStaysReachable) {
    // More than one store block.
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    std::string strings;
    for (int i = 0; i < 3000; ++i) {
        strings += "<String Key=\"Key number " + std::to_string(i) +
                   "\"><de>Schl\xFC"
                   "ssel " +
                   std::to_string(i) + "</de></String>\n";
    }
    f.loadBuiltIn(translationTable(strings));
    for (int i = 0; i < 3000; i += 97) {
        const std::string key = "Key number " + std::to_string(i);
        EXPECT_EQ(std::string(f.table.translate(key.c_str())),
                  "Schl\xFC"
                  "ssel " +
                      std::to_string(i));
    }
}

TEST(TranslationTable, LanguageListAccessors) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(std::string(kTranslationLanguages) +
                  "<LanguageTable><language key=\"de\">Zweimal</language></LanguageTable>");
    ASSERT_EQ(f.table.languageCount(), 3);
    EXPECT_STREQ(f.table.languageCodeAt(1), "de");
    EXPECT_STREQ(f.table.languageNameAt(1), "Deutsch");  // the first declaration stays
    EXPECT_STREQ(f.table.languageNameAt(2),
                 "Fran\xE7"
                 "ais");
    EXPECT_EQ(f.table.languageCodeAt(3), nullptr);
    EXPECT_EQ(f.table.languageNameAt(-1), nullptr);
}

TEST(TranslatableText, EmptyTextGivesEmptyWithoutTranslating) {
    TranslatableText none{nullptr};
    EXPECT_STREQ(none.text(), "");
    EXPECT_FALSE(none.translated);
    TranslatableText empty{""};
    EXPECT_STREQ(empty.text(), "");
    EXPECT_FALSE(empty.translated);
}

TEST(TranslatableText, TranslatesOnceThroughProgramTable) {
    const std::string more = "<StringTable><String Key=\"Translatable text probe\"><" +
                             std::string(gTranslator->currentLanguageCode()) + ">Probe</" +
                             gTranslator->currentLanguageCode() + "></String></StringTable>";
    ASSERT_TRUE(gTranslator->loadFromMemory(more.data(), more.size()));
    TranslatableText probe{"Translatable text probe"};
    EXPECT_STREQ(probe.text(), "Probe");
    EXPECT_TRUE(probe.translated);
    const char* first = probe.text();
    EXPECT_EQ(probe.text(), first);
}

TEST(TranslationTable, LanguageSettingRoundTripsThroughRegistry) {
    TestSupport::TempFolder folder("translation-registry");
    Platform::RegistryStore::program().setFolder(folder.path());
    EXPECT_EQ(readLanguageSetting(), "");
    writeLanguageSetting("fr");
    EXPECT_EQ(readLanguageSetting(), "fr");
    {
        // The default store: the written value chooses the language at the next start,
        // a three-character one is ignored.
        TranslationSystemLanguage system(1);
        TranslationTable table;
        table.setMessenger({[](const char*, const char*) {}, [](const char*) {}});
        table.load("/nonexistent-translation-folder", translationTable(""));
        EXPECT_STREQ(table.currentLanguageCode(), "fr");
        table.setLanguage(1);
        EXPECT_EQ(readLanguageSetting(), "de");
    }
    writeLanguageSetting("fra");
    {
        TranslationSystemLanguage system(1);
        TranslationTable table;
        table.load("/nonexistent-translation-folder", translationTable(""));
        EXPECT_STREQ(table.currentLanguageCode(), "de");
    }
    Platform::RegistryStore::program().setFolder({});
}

TEST(TranslationTable, TranslatorInterfaceForComponents) {
    TranslationSystemLanguage system(1);
    TranslationFixture f;
    f.loadBuiltIn(translationTable("<String Key=\"Mute\"><de>Stumm</de></String>\n"));
    ITranslator* translator = f.table.getTranslator();
    EXPECT_EQ(translator->addRef(), 1u);
    EXPECT_EQ(translator->release(), 1u);

    const Krelthorn::TUID other = KRELTHORN_UID(1, 2, 3, 4);
    for (const auto* id : {&ITranslator::iid, &ITranslator::iid2, &Krelthorn::FUnknown::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(translator->queryInterface(*id, &obj), Krelthorn::kResultOk);
        EXPECT_EQ(obj, static_cast<void*>(translator));
    }
    void* obj = translator;
    EXPECT_EQ(translator->queryInterface(other, &obj), Krelthorn::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(translator->queryInterface(Krelthorn::kNullUID, &obj), Krelthorn::kNoInterface);

    EXPECT_EQ(translator->reservedSlot(), Krelthorn::kNotImplemented);
    char code[3] = {'x', 'x', 'x'};
    EXPECT_EQ(translator->getLanguageCode(code), Krelthorn::kResultOk);
    EXPECT_STREQ(code, "de");
    EXPECT_EQ(translator->getLanguageCode(nullptr), Krelthorn::kResultOk);
    EXPECT_STREQ(translator->translate("Mute"), "Stumm");
    EXPECT_EQ(translator->translate(nullptr), nullptr);

    char buffer[4];
    EXPECT_EQ(translator->translateInto("Mute", buffer, 4), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "Stu");
    EXPECT_EQ(translator->translateInto("Mute", buffer, 1), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(translator->translateInto("ab", buffer, 4), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(translator->translateInto(nullptr, buffer, 4), Krelthorn::kInvalidArgument);
    EXPECT_EQ(translator->translateInto("Mute", nullptr, 4), Krelthorn::kInvalidArgument);
    EXPECT_EQ(translator->translateInto("Mute", buffer, 0), Krelthorn::kInvalidArgument);

    // Components add translations (first wins) but no languages.
    const std::string more =
        "<LanguageTable><language key=\"it\">Italiano</language></LanguageTable>"
        "<StringTable><String Key=\"Solo\"><de>Allein</de></String></StringTable>";
    Krelthorn::int32 reserved = 7;
    EXPECT_EQ(translator->loadFromMemory(more.data(), static_cast<Krelthorn::int32>(more.size()),
                                         &reserved),
              Krelthorn::kResultOk);
    EXPECT_EQ(reserved, 0);
    EXPECT_STREQ(f.table.translate("Solo"), "Allein");
    EXPECT_EQ(f.table.languageCount(), 3);
    const char bad[] = "<Bad/>";
    EXPECT_EQ(translator->loadFromMemory(bad, 6, nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(translator->loadResource(nullptr, "translation.xml", nullptr),
              Krelthorn::kResultFalse);
}

TEST(TranslationTable, ProgramTableIsRegisteredUnderBothIdentifiers) {
    FHostClassTable& program = FHostClassTable::program();
    program.runClassRegistrars();
    for (const auto* id : {&ITranslator::iid, &ITranslator::iid2}) {
        Krelthorn::FUnknown* unknown = program.createInstanceByUid(*id);
        EXPECT_EQ(unknown, gTranslator->getTranslator());
    }
}
