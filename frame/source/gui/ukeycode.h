#pragma once
// UKeyCode: one key stroke as three bytes (the character the keyboard layout produced,
// the program's own key number, the modifiers held), with its normal form, the packed
// integer that identifies a command key, and the two text forms: English names in
// key-command files, translated names in the key-command editor.
//
// Key numbers: 0 none; 1-64 the named keys (keyName); 128-137 the digit keys '0'-'9'
// and 145-170 the letter keys 'A'-'Z', each its upper-case character plus 80.
//
// getModifierText and parseModifiers are the text forms of a modifier set that the
// message loop shows and reads; UKeyCode parses its stored modifiers through the same
// words.
//
// Threading: a key code is a plain value. The translated names are built once by the
// start-up hook "UKeyCode" on the UI thread; after that any thread may read them.
// Until they are built the localized forms use the English names.

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class TranslationTable;

class UKeyCode {
public:
    // Modifier bits.
    static constexpr Krelthorn::uint8 kShift = 0x01;
    static constexpr Krelthorn::uint8 kAlt = 0x02;
    static constexpr Krelthorn::uint8 kCtrl = 0x04;
    static constexpr Krelthorn::uint8 kMeta = 0x08;

    static constexpr int kNamedKeyCount = 64;
    static constexpr Krelthorn::uint8 kCharacterKeyOffset = 80;  // '0' is 128, 'A' is 145

    Krelthorn::uint8 character = 0;  // in the program's code page; 0 none
    Krelthorn::uint8 key = 0;        // key number; 0 none
    Krelthorn::uint8 modifiers = 0;  // kShift | kAlt | kCtrl | kMeta

    constexpr UKeyCode() noexcept = default;
    constexpr UKeyCode(Krelthorn::uint8 c, Krelthorn::uint8 k, Krelthorn::uint8 m) noexcept
        : character(c), key(k), modifiers(m) {}
    constexpr UKeyCode(const UKeyCode&) noexcept = default;
    constexpr UKeyCode& operator=(const UKeyCode&) noexcept = default;

    // Equal modifiers, and either both key numbers set and equal, or (one of them 0)
    // the same character regardless of case.
    bool operator==(const UKeyCode& other) const noexcept;
    bool operator!=(const UKeyCode& other) const noexcept { return !(*this == other); }

    // Upper-case character; a digit or letter gets its key number; a key number drops
    // the character; a shifted symbol without case loses the Shift ('!' for Shift+'!').
    void normalize() noexcept;

    // character + key * 65536 + modifiers * 16777216; bits 8-15 are zero.
    Krelthorn::int32 toInt() const noexcept;
    // Takes the three bytes from those places and ignores bits 8-15.
    void fromInt(Krelthorn::int32 packed) noexcept;

    // The text form, such as "Ctrl+Shift+A", "Alt+F1" or "!", into `out` (emptied
    // first). Modifiers are written in the order Ctrl, Meta, Alt, Shift; with
    // `modifiersOnly` the text ends after them, without a trailing "+".
    Krelthorn::String& toString(Krelthorn::String& out, bool localized = false,
                                bool modifiersOnly = false) const;
    // Sets the key code from a text form; all zero first. The result is not normalised:
    // a parsed letter keeps its character beside its key number. Modifier words are
    // found anywhere in the text, case-sensitively; a text with modifier words but no
    // "+" is the key alone ("Shift" is the Shift key). Null reads as empty.
    void fromString(const char* text, bool localized = false);

    // English name of a named key (1-64); null for any other number.
    static const char* keyName(int keyNumber) noexcept;

    // The start-up hook: translates "<name>[Key]" for the 64 key names and the four
    // modifier names (Ctrl, Meta, Alt, Shift) through the program's translation table.
    // Rebuilds the lists when run again. True.
    static bool initLocalizedNames();
    // The same through a given table.
    static bool initLocalizedNamesFrom(const TranslationTable& table);
};

static_assert(sizeof(UKeyCode) == 3, "a key code is three bytes");

// The words of the set bits of a modifier set in the order "Shift", "Ctrl", "Alt",
// "Meta", joined by "+"; empty for none. Bits above 0x08 are ignored.
Krelthorn::String getModifierText(Krelthorn::int32 modifiers);
// The modifier bits whose words occur anywhere in the text (case-sensitive): "Shift" 1,
// "Alt" or "Option" 2, "Ctrl" or "Command" 4, "Meta" or "Control" 8. 0 for null.
Krelthorn::int32 parseModifiers(const char* text);
