#include "frame/source/gui/ukeycode.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"

using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

// Key numbers 1-64 in order. "Next" stands twice (8, and 62 for the media key); a
// text "Next" reads back as 8.
constexpr const char* kKeyCodeNames[UKeyCode::kNamedKeyCount] = {
    "Backspace", "Tab",    "Clear",   "Return",     "Pause",    "Esc",          "Space",
    "Next",      "End",    "Home",    "Left Arrow", "Up Arrow", "Right Arrow",  "Down Arrow",
    "PgUp",      "PgDown", "Select",  "Print",      "Enter",    "Print Screen", "Insert",
    "Del",       "Help",   "Pad0",    "Pad1",       "Pad2",     "Pad3",         "Pad4",
    "Pad5",      "Pad6",   "Pad7",    "Pad8",       "Pad9",     "Pad *",        "Pad +",
    "Separator", "Pad -",  "Pad .",   "Pad /",      "F1",       "F2",           "F3",
    "F4",        "F5",     "F6",      "F7",         "F8",       "F9",           "F10",
    "F11",       "F12",    "NumLock", "Scroll",     "Shift",    "Ctrl",         "Alt",
    "Equals",    "AppKey", "Play",    "Stop",       "Prev",     "Next",         "VolUp",
    "VolDown"};

// The order in which a key code writes and lists its modifiers.
struct KeyCodeModifierName {
    uint8 bit;
    const char* name;
};
constexpr KeyCodeModifierName kKeyCodeModifierOrder[] = {
    {UKeyCode::kCtrl, "Ctrl"},
    {UKeyCode::kMeta, "Meta"},
    {UKeyCode::kAlt, "Alt"},
    {UKeyCode::kShift, "Shift"},
};
constexpr int kKeyCodeModifierCount = 4;

// The order of getModifierText.
constexpr KeyCodeModifierName kModifierTextOrder[] = {
    {UKeyCode::kShift, "Shift"},
    {UKeyCode::kCtrl, "Ctrl"},
    {UKeyCode::kAlt, "Alt"},
    {UKeyCode::kMeta, "Meta"},
};

// The words parseModifiers looks for.
constexpr KeyCodeModifierName kModifierWords[] = {
    {UKeyCode::kShift, "Shift"},  {UKeyCode::kAlt, "Alt"},      {UKeyCode::kAlt, "Option"},
    {UKeyCode::kCtrl, "Ctrl"},    {UKeyCode::kCtrl, "Command"}, {UKeyCode::kMeta, "Meta"},
    {UKeyCode::kMeta, "Control"},
};

constexpr char kKeyCodeTranslationSuffix[] = "[Key]";

// Filled by the start-up hook; empty until then.
struct KeyCodeLocalizedNames {
    std::vector<std::string> keys;       // index = key number - 1
    std::vector<std::string> modifiers;  // in kKeyCodeModifierOrder
};

KeyCodeLocalizedNames& keyCodeLocalized() {
    static KeyCodeLocalizedNames names;
    return names;
}

bool keyCodeLocalizedReady() {
    const KeyCodeLocalizedNames& names = keyCodeLocalized();
    return names.keys.size() == static_cast<std::size_t>(UKeyCode::kNamedKeyCount) &&
           names.modifiers.size() == static_cast<std::size_t>(kKeyCodeModifierCount);
}

const char* keyCodeKeyName(int index, bool localized) {
    if (localized && keyCodeLocalizedReady()) return keyCodeLocalized().keys[index].c_str();
    return kKeyCodeNames[index];
}

const char* keyCodeModifierName(int index, bool localized) {
    if (localized && keyCodeLocalizedReady()) return keyCodeLocalized().modifiers[index].c_str();
    return kKeyCodeModifierOrder[index].name;
}

uint8 keyCodeUpper(uint8 c) {
    return static_cast<uint8>(Krelthorn::String::toUpperChar(static_cast<char>(c)));
}

bool keyCodeHasNoCase(uint8 c) {
    const char ch = static_cast<char>(c);
    return Krelthorn::String::toUpperChar(ch) == Krelthorn::String::toLowerChar(ch);
}

// Digits and upper-case letters have key numbers of their own.
bool keyCodeIsKeyCharacter(uint8 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

uint8 keyCodeCharacterKey(uint8 upper) {
    return static_cast<uint8>(upper + UKeyCode::kCharacterKeyOffset);
}

std::string keyCodeTranslate(const TranslationTable& table, const char* name) {
    const std::string key = std::string(name) + kKeyCodeTranslationSuffix;
    const char* translated = table.translate(key.c_str());
    std::string text = translated ? translated : key;
    const std::size_t cut = text.find(kKeyCodeTranslationSuffix);
    if (cut != std::string::npos && cut > 0) text.resize(cut);
    return text;
}

FInitializer keyCodeInitializer(&UKeyCode::initLocalizedNames, "UKeyCode");

}  // namespace

bool UKeyCode::operator==(const UKeyCode& other) const noexcept {
    if (modifiers != other.modifiers) return false;
    if (key != 0 && other.key != 0) return key == other.key;
    return keyCodeUpper(character) == keyCodeUpper(other.character);
}

void UKeyCode::normalize() noexcept {
    character = keyCodeUpper(character);
    if (key == 0 && keyCodeIsKeyCharacter(character)) key = keyCodeCharacterKey(character);
    if (key != 0) character = 0;
    if (modifiers == kShift && key == 0 && character != 0 && keyCodeHasNoCase(character))
        modifiers = 0;
}

int32 UKeyCode::toInt() const noexcept {
    const std::uint32_t packed = static_cast<std::uint32_t>(character) |
                                 (static_cast<std::uint32_t>(key) << 16) |
                                 (static_cast<std::uint32_t>(modifiers) << 24);
    return static_cast<int32>(packed);
}

void UKeyCode::fromInt(int32 packed) noexcept {
    const auto bits = static_cast<std::uint32_t>(packed);
    character = static_cast<uint8>(bits & 0xFF);
    key = static_cast<uint8>((bits >> 16) & 0xFF);
    modifiers = static_cast<uint8>((bits >> 24) & 0xFF);
}

Krelthorn::String& UKeyCode::toString(Krelthorn::String& out, bool localized,
                                      bool modifiersOnly) const {
    const uint8 c = keyCodeUpper(character);
    int k = key;
    bool writeCharacter = k == 0 && c != 0;
    if (k == 0 && keyCodeIsKeyCharacter(c)) {
        k = keyCodeCharacterKey(c);
        writeCharacter = false;
    }

    std::string text;
    // A shifted symbol stands for itself: '!' rather than Shift+!.
    const bool shiftedSymbol = modifiers == kShift && k == 0 && c != 0 && keyCodeHasNoCase(c);
    bool wroteModifier = false;
    if (modifiers != 0 && !shiftedSymbol) {
        for (int i = 0; i < kKeyCodeModifierCount; ++i) {
            if (!(modifiers & kKeyCodeModifierOrder[i].bit)) continue;
            if (wroteModifier) text += '+';
            text += keyCodeModifierName(i, localized);
            wroteModifier = true;
        }
    }
    if (!modifiersOnly) {
        if (wroteModifier) text += '+';
        if (k >= 1 && k <= kNamedKeyCount)
            text += keyCodeKeyName(k - 1, localized);
        else if (k >= 128)
            text += static_cast<char>(k - kCharacterKeyOffset);
        else if (writeCharacter)
            text += static_cast<char>(c);
    }
    out = Krelthorn::String();
    if (!text.empty()) out.assignChars(text.c_str(), static_cast<int32>(text.size()));
    return out;
}

void UKeyCode::fromString(const char* text, bool localized) {
    character = 0;
    key = 0;
    modifiers = 0;
    if (!text) return;
    const std::string_view all(text);

    if (localized) {
        for (int i = 0; i < kKeyCodeModifierCount; ++i) {
            const char* name = keyCodeModifierName(i, true);
            if (*name && all.find(name) != std::string_view::npos)
                modifiers |= kKeyCodeModifierOrder[i].bit;
        }
    } else {
        modifiers = static_cast<uint8>(parseModifiers(text));
    }

    std::string_view keyPart = all;
    if (modifiers != 0) {
        std::size_t plus = all.rfind('+');
        if (plus == std::string_view::npos) {
            // A modifier word alone is that key ("Shift" is the Shift key).
            modifiers = 0;
        } else {
            // A trailing "+" is the key itself, as in Ctrl++.
            if (plus + 1 == all.size())
                plus = plus == 0 ? std::string_view::npos : all.rfind('+', plus - 1);
            if (plus != std::string_view::npos) keyPart = all.substr(plus + 1);
        }
    }
    if (keyPart.empty()) return;

    // Key names compare in the program's default mode, as every name lookup does.
    const Krelthorn::String part(keyPart.data(), static_cast<int32>(keyPart.size()));
    for (int i = 0; i < kNamedKeyCount; ++i) {
        if (part.compareChars(keyCodeKeyName(i, localized)) == 0) {
            key = static_cast<uint8>(i + 1);
            return;
        }
    }
    character = static_cast<uint8>(keyPart.front());
    const uint8 upper = keyCodeUpper(character);
    key = keyCodeIsKeyCharacter(upper) ? keyCodeCharacterKey(upper) : 0;
}

const char* UKeyCode::keyName(int keyNumber) noexcept {
    if (keyNumber < 1 || keyNumber > kNamedKeyCount) return nullptr;
    return kKeyCodeNames[keyNumber - 1];
}

bool UKeyCode::initLocalizedNames() { return initLocalizedNamesFrom(*gTranslator); }

bool UKeyCode::initLocalizedNamesFrom(const TranslationTable& table) {
    KeyCodeLocalizedNames& names = keyCodeLocalized();
    std::vector<std::string> keys;
    keys.reserve(kNamedKeyCount);
    for (const char* name : kKeyCodeNames)
        keys.push_back(keyCodeTranslate(table, name));
    std::vector<std::string> mods;
    mods.reserve(kKeyCodeModifierCount);
    for (const KeyCodeModifierName& modifier : kKeyCodeModifierOrder)
        mods.push_back(keyCodeTranslate(table, modifier.name));
    names.keys.swap(keys);
    names.modifiers.swap(mods);
    return true;
}

Krelthorn::String getModifierText(int32 modifiers) {
    std::string text;
    for (const KeyCodeModifierName& modifier : kModifierTextOrder) {
        if (!(modifiers & modifier.bit)) continue;
        if (!text.empty()) text += '+';
        text += modifier.name;
    }
    Krelthorn::String out;
    if (!text.empty()) out.assignChars(text.c_str(), static_cast<int32>(text.size()));
    return out;
}

int32 parseModifiers(const char* text) {
    if (!text) return 0;
    int32 bits = 0;
    for (const KeyCodeModifierName& word : kModifierWords) {
        if (std::strstr(text, word.name)) bits |= word.bit;
    }
    return bits;
}
