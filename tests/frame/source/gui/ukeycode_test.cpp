#include "frame/source/gui/ukeycode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/source/base/translationtable.h"

using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

constexpr uint8 kKeyS = UKeyCode::kShift;
constexpr uint8 kKeyA = UKeyCode::kAlt;
constexpr uint8 kKeyC = UKeyCode::kCtrl;
constexpr uint8 kKeyM = UKeyCode::kMeta;

std::string keyText(const UKeyCode& code, bool localized = false, bool modifiersOnly = false) {
    Krelthorn::String out("stale");
    code.toString(out, localized, modifiersOnly);
    return out.getText();
}

UKeyCode keyParse(const char* text, bool localized = false) {
    UKeyCode code(9, 9, 9);
    code.fromString(text, localized);
    return code;
}

std::string keyDescribe(const UKeyCode& code) {
    return "(" + std::to_string(code.character) + ", " + std::to_string(code.key) + ", " +
           std::to_string(code.modifiers) + ")";
}

// A translation table in German (as a stored choice), for the localized forms.
struct KeyCodeGermanTable {
    KeyCodeGermanTable() {
        table.setLanguageStore({[] { return std::string("de"); }, [](const char*) {}});
        table.setMessenger({[](const char*, const char*) {}, [](const char*) {}});
        const std::string bytes =
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
            "<LanguageTable><language key=\"us\">English</language>"
            "<language key=\"de\">Deutsch</language></LanguageTable>\n"
            "<StringTable>\n"
            "<String Key=\"Ctrl[Key]\"><de>Strg[Key]</de></String>\n"
            "<String Key=\"Shift[Key]\"><de>Umschalt</de></String>\n"
            "<String Key=\"Del[Key]\"><de>Entf[Key]</de></String>\n"
            "<String Key=\"Space[Key]\"><de>[Key]Leer</de></String>\n"
            "</StringTable>\n";
        table.load("/nonexistent-keycode-translations", bytes);
    }
    TranslationTable table;
};

// Restores the English-only state for the tests that follow.
struct KeyCodeEnglishNames {
    ~KeyCodeEnglishNames() {
        TranslationTable english;
        UKeyCode::initLocalizedNamesFrom(english);
    }
};

}  // namespace

TEST(UKeyCodeTest, IsThreeBytesInOrder) {
    const UKeyCode code('x', 145, kKeyC);
    const auto* bytes = reinterpret_cast<const uint8*>(&code);
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_EQ(bytes[1], 145);
    EXPECT_EQ(bytes[2], kKeyC);
}

TEST(UKeyCodeTest, TextFormTable) {
    struct Row {
        UKeyCode code;
        const char* expected;
    };
    const Row rows[] = {
        {{0, 145, kKeyC | kKeyS}, "Ctrl+Shift+A"},
        {{0, 40, kKeyA}, "Alt+F1"},
        {{'!', 0, kKeyS}, "!"},  // a shifted symbol stands for itself
        {{'!', 0, kKeyS | kKeyC}, "Ctrl+Shift+!"},
        {{'a', 0, 0}, "A"},
        {{0, 0, 0}, ""},
        {{'1', 0, kKeyS}, "Shift+1"},  // a digit has a key number, so Shift stays
        {{'a', 0, kKeyS}, "Shift+A"},
        {{'+', 0, kKeyC}, "Ctrl++"},
        {{0, 35, kKeyC}, "Ctrl+Pad +"},
        {{'z', 22, 0}, "Del"},  // with a key number the character is not written
        {{0, 8, 0}, "Next"},
        {{0, 62, 0}, "Next"},
        {{0, 64, kKeyM | kKeyA | kKeyS | kKeyC}, "Ctrl+Meta+Alt+Shift+VolDown"},
        {{0, 137, kKeyM}, "Meta+9"},
        {{0, 100, kKeyC}, "Ctrl+"},  // an unused key number writes no key
        {{0xE9, 0, 0}, "\xC9"},      // upper-cased in the code page
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(keyDescribe(row.code));
        EXPECT_EQ(keyText(row.code), row.expected);
    }
}

TEST(UKeyCodeTest, ModifiersOnlyEndsWithoutPlus) {
    EXPECT_EQ(keyText(UKeyCode(0, 145, kKeyC | kKeyS), false, true), "Ctrl+Shift");
    EXPECT_EQ(keyText(UKeyCode(0, 145, 0), false, true), "");
    EXPECT_EQ(keyText(UKeyCode('x', 0, 0), false, true), "");
    EXPECT_EQ(keyText(UKeyCode(0, 0, kKeyA), false, true), "Alt");
}

TEST(UKeyCodeTest, ParseTable) {
    struct Row {
        const char* text;
        UKeyCode expected;
    };
    const Row rows[] = {
        {"Ctrl++", {'+', 0, kKeyC}},
        {"Ctrl+Pad +", {0, 35, kKeyC}},
        {"Pad +", {0, 35, 0}},
        {"Shift", {0, 54, 0}},  // a modifier word alone is the key
        {"Ctrl+Shift", {0, 54, kKeyC | kKeyS}},
        {"Next", {0, 8, 0}},  // never the media key 62
        // Wrong case is no modifier word: the whole text is the key part.
        {"ctrl+a", {'c', 147, 0}},
        {"Ctrl+Shift+A", {'A', 145, kKeyC | kKeyS}},
        {"Alt+F1", {0, 40, kKeyA}},
        {"Option+Command+x", {'x', 168, kKeyA | kKeyC}},
        {"Control+Meta+Del", {0, 22, kKeyM}},
        {"!", {'!', 0, 0}},
        {"7", {'7', 135, 0}},
        {"Ctrl+", {'C', 147, kKeyC}},  // no key after the modifiers: the text is the key part
        {"+", {'+', 0, 0}},
        {"", {0, 0, 0}},
        {"Esc", {0, 6, 0}},
        {"esc", {'e', 149, 0}},  // names compare case-sensitively by default
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const UKeyCode parsed = keyParse(row.text);
        EXPECT_EQ(keyDescribe(parsed), keyDescribe(row.expected));
    }
    EXPECT_EQ(keyDescribe(keyParse(nullptr)), keyDescribe(UKeyCode()));
}

TEST(UKeyCodeTest, ParseFollowsTheDefaultCompareMode) {
    const bool saved = Krelthorn::isCaseSensitiveDefault();
    Krelthorn::setCaseSensitiveDefault(false);
    const UKeyCode parsed = keyParse("esc");
    Krelthorn::setCaseSensitiveDefault(saved);
    EXPECT_EQ(keyDescribe(parsed), keyDescribe(UKeyCode(0, 6, 0)));
}

TEST(UKeyCodeTest, TextRoundTripsForEveryNamedKeyAndCharacterKey) {
    for (int key = 1; key <= 64; ++key) {
        if (key == 62) continue;  // the second "Next" reads back as 8
        for (uint8 modifiers : {uint8(0), uint8(kKeyC), uint8(kKeyC | kKeyM | kKeyA | kKeyS)}) {
            const UKeyCode code(0, static_cast<uint8>(key), modifiers);
            const std::string text = keyText(code);
            SCOPED_TRACE(text);
            const UKeyCode parsed = keyParse(text.c_str());
            EXPECT_EQ(parsed.key, key);
            // The Shift, Ctrl and Alt keys name their own modifier: behind another one
            // the word counts as that modifier too ("Ctrl+Shift" holds Shift).
            uint8 expected = modifiers;
            if (modifiers != 0 && key == 54) expected |= kKeyS;
            if (modifiers != 0 && key == 55) expected |= kKeyC;
            if (modifiers != 0 && key == 56) expected |= kKeyA;
            EXPECT_EQ(parsed.modifiers, expected);
        }
    }
    for (int key = 128; key <= 170; ++key) {
        if (key > 137 && key < 145) continue;
        const UKeyCode code(0, static_cast<uint8>(key), kKeyA | kKeyS);
        const UKeyCode parsed = keyParse(keyText(code).c_str());
        EXPECT_TRUE(parsed == code) << keyText(code);
    }
}

TEST(UKeyCodeTest, NormalFormTable) {
    struct Row {
        UKeyCode code;
        UKeyCode expected;
    };
    const Row rows[] = {
        {{'a', 145, 0}, {0, 145, 0}},
        {{'a', 0, kKeyC}, {0, 145, kKeyC}},
        {{'5', 0, 0}, {0, 133, 0}},
        {{'!', 0, kKeyS}, {'!', 0, 0}},
        {{'!', 129, kKeyS}, {0, 129, kKeyS}},  // Shift with the digit key 1 keeps its Shift
        {{'!', 0, kKeyS | kKeyC}, {'!', 0, kKeyS | kKeyC}},
        {{0xE9, 0, kKeyS}, {0xC9, 0, kKeyS}},  // a letter of the code page has case
        {{0, 40, kKeyA}, {0, 40, kKeyA}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(keyDescribe(row.code));
        UKeyCode code = row.code;
        code.normalize();
        EXPECT_EQ(keyDescribe(code), keyDescribe(row.expected));
    }
}

TEST(UKeyCodeTest, ComparisonTable) {
    struct Row {
        UKeyCode a;
        UKeyCode b;
        bool equal;
    };
    const Row rows[] = {
        {{'a', 145, 0}, {0, 145, 0}, true},  // both key numbers set
        {{'a', 0, 0}, {'A', 0, 0}, true},    // case ignored without key numbers
        {{'a', 145, 0}, {'A', 0, 0}, true},  // one key number 0: characters decide
        {{0, 145, 0}, {'a', 0, 0}, false},   // ... and 0 is not 'A'
        {{'x', 40, 0}, {'y', 40, 0}, true},  // key numbers decide
        {{0, 40, 0}, {0, 41, 0}, false},       {{0, 40, kKeyC}, {0, 40, kKeyA}, false},
        {{'!', 0, kKeyS}, {'!', 0, 0}, false},  // not normalised by the comparison
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(keyDescribe(row.a) + " vs " + keyDescribe(row.b));
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
    // A typed key and its parsed text are the same command key once normalised.
    UKeyCode typed('a', 145, kKeyC);
    UKeyCode parsed = keyParse("Ctrl+A");
    typed.normalize();
    parsed.normalize();
    EXPECT_EQ(typed.toInt(), parsed.toInt());
}

TEST(UKeyCodeTest, PackedIntegerLayout) {
    UKeyCode code('a', 145, 0);
    code.normalize();
    EXPECT_EQ(code.toInt(), 145 << 16);
    EXPECT_EQ(static_cast<std::uint32_t>(UKeyCode(0, 145, kKeyC | kKeyS).toInt()), 0x05910000u);
    EXPECT_EQ(static_cast<std::uint32_t>(UKeyCode(0x41, 0xFF, 0xFF).toInt()), 0xFFFF0041u);
    UKeyCode unpacked(1, 2, 3);
    unpacked.fromInt(static_cast<int32>(0x0891AB21u));  // bits 8-15 are ignored
    EXPECT_EQ(keyDescribe(unpacked), keyDescribe(UKeyCode(0x21, 0x91, 0x08)));
}

TEST(UKeyCodeTest, PackedIntegerRoundTripsForEveryCode) {
    std::uint32_t mismatches = 0;
    for (std::uint32_t bits = 0; bits < (1u << 24); ++bits) {
        const UKeyCode code(static_cast<uint8>(bits), static_cast<uint8>(bits >> 8),
                            static_cast<uint8>(bits >> 16));
        UKeyCode back(static_cast<uint8>(~bits), 0, 0);
        back.fromInt(code.toInt());
        if (back.character != code.character || back.key != code.key ||
            back.modifiers != code.modifiers)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(UKeyCodeTest, ModifierTexts) {
    struct Row {
        int32 bits;
        const char* text;
    };
    const Row rows[] = {
        {15, "Shift+Ctrl+Alt+Meta"},
        {0, ""},
        {1, "Shift"},
        {2, "Alt"},
        {4, "Ctrl"},
        {8, "Meta"},
        {12, "Ctrl+Meta"},
        {0x10 | 2, "Alt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        EXPECT_STREQ(getModifierText(row.bits).getText(), row.text);
    }
    // Each call has its own text.
    const Krelthorn::String first = getModifierText(1);
    const Krelthorn::String second = getModifierText(8);
    EXPECT_STREQ(first.getText(), "Shift");
    EXPECT_STREQ(second.getText(), "Meta");
}

TEST(UKeyCodeTest, ParseModifiersFindsWordsAnywhere) {
    struct Row {
        const char* text;
        int32 bits;
    };
    const Row rows[] = {
        {"Option+Command", 6},
        {"Shift+Ctrl+Alt+Meta", 15},
        {"Control", 8},
        {"xxShiftyy", 1},
        {"shift ctrl alt meta", 0},  // case-sensitive
        {"", 0},
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "null");
        EXPECT_EQ(parseModifiers(row.text), row.bits);
    }
    for (int32 bits = 0; bits < 16; ++bits)
        EXPECT_EQ(parseModifiers(getModifierText(bits).getText()), bits);
}

TEST(UKeyCodeTest, HookTranslatesThroughTheProgramTable) {
    // The test program loads no translations: the names stay English.
    EXPECT_TRUE(UKeyCode::initLocalizedNames());
    EXPECT_EQ(keyText(UKeyCode(0, 22, kKeyC), true), "Ctrl+Del");
    EXPECT_EQ(keyDescribe(keyParse("Ctrl+Del", true)), keyDescribe(UKeyCode(0, 22, kKeyC)));
}

TEST(UKeyCodeTest, LocalizedFormsUseTheTranslatedNames) {
    KeyCodeEnglishNames restore;
    // Before the names are translated the localized forms are the English ones.
    {
        TranslationTable english;
        UKeyCode::initLocalizedNamesFrom(english);
    }
    EXPECT_EQ(keyText(UKeyCode(0, 22, kKeyC | kKeyS), true), "Ctrl+Shift+Del");

    KeyCodeGermanTable german;
    ASSERT_STREQ(german.table.currentLanguageCode(), "de");
    EXPECT_TRUE(UKeyCode::initLocalizedNamesFrom(german.table));
    // "[Key]" is cut where it follows a name; at the start it stays.
    EXPECT_EQ(keyText(UKeyCode(0, 22, kKeyC | kKeyS), true), "Strg+Umschalt+Entf");
    EXPECT_EQ(keyText(UKeyCode(0, 7, 0), true), "[Key]Leer");
    EXPECT_EQ(keyText(UKeyCode(0, 40, kKeyA), true), "Alt+F1");
    EXPECT_EQ(keyText(UKeyCode(0, 22, kKeyC | kKeyS), true, true), "Strg+Umschalt");
    // The English form is unaffected.
    EXPECT_EQ(keyText(UKeyCode(0, 22, kKeyC | kKeyS)), "Ctrl+Shift+Del");

    EXPECT_EQ(keyDescribe(keyParse("Strg+Umschalt+Entf", true)),
              keyDescribe(UKeyCode(0, 22, kKeyC | kKeyS)));
    // Localized parsing knows only the translated words.
    EXPECT_EQ(keyDescribe(keyParse("Ctrl+Del", true)), keyDescribe(UKeyCode('C', 147, 0)));
    EXPECT_EQ(keyDescribe(keyParse("Strg+Del", true)), keyDescribe(UKeyCode('D', 148, kKeyC)));
    EXPECT_EQ(keyDescribe(keyParse("Umschalt", true)), keyDescribe(UKeyCode(0, 54, 0)));

    // Run again, the lists are rebuilt rather than grown.
    EXPECT_TRUE(UKeyCode::initLocalizedNamesFrom(german.table));
    EXPECT_EQ(keyText(UKeyCode(0, 64, kKeyS), true), "Umschalt+VolDown");
}

TEST(UKeyCodeTest, KeyNames) {
    EXPECT_STREQ(UKeyCode::keyName(1), "Backspace");
    EXPECT_STREQ(UKeyCode::keyName(35), "Pad +");
    EXPECT_STREQ(UKeyCode::keyName(40), "F1");
    EXPECT_STREQ(UKeyCode::keyName(54), "Shift");
    EXPECT_STREQ(UKeyCode::keyName(64), "VolDown");
    EXPECT_EQ(UKeyCode::keyName(0), nullptr);
    EXPECT_EQ(UKeyCode::keyName(65), nullptr);
}
