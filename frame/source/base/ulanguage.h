#pragma once
// The program's table of 50 user-interface languages, the process-wide record of which
// one is in use, and the date and time wording of those languages.
//
// The row index is the language index used everywhere (settings, translation tables).
// Codes are the program's own: "us" is English, "jp" Japanese, "bp" Brazilian
// Portuguese.
//
// Threading: the table and the date wording are constant. The process-wide record is
// made on first use without a lock and belongs to the user-interface thread.

#include "frame/source/base/ftypes.h"

constexpr Krelthorn::int32 kLanguageCount = 50;

// Which language the system has (detected once) and which one the user chose.
struct ULanguageSettings {
    Krelthorn::int32 detectedIndex = 0;
    Krelthorn::int32 chosenIndex = 0;
    bool detectedValid = false;
    bool chosenValid = false;
};

// The process-wide record, zeroed on first use.
ULanguageSettings& getLanguageSettings();

void setUiLanguageIndex(ULanguageSettings& settings, Krelthorn::int32 index);
// The system's language: taken from the locale environment (LC_ALL, else LC_MESSAGES,
// else LANG) once and remembered; 0 (English) when it is not in the table.
Krelthorn::int32 getSystemLanguageIndex(ULanguageSettings& settings);
// The chosen language when one was chosen, else the system's.
Krelthorn::int32 getUiLanguageIndex(ULanguageSettings& settings);

// The row's code; null for an index outside 0 to 49.
const char* getLanguageCode(Krelthorn::int32 index);
// The first row whose code equals the text exactly; 0 when none does (also for null).
Krelthorn::int32 findLanguageByCode(const char* code);
// The row's primary language identifier (the low 10 bits of a language identifier);
// 0 for an index outside 0 to 49.
Krelthorn::uint16 getLanguageId(Krelthorn::int32 index);
// The first row with that primary identifier (Croatian for the identifier Serbian
// shares, Portuguese for Brazilian Portuguese's); -1 when none has it.
Krelthorn::int32 findLanguageById(Krelthorn::uint16 primaryId);
// How dates and times are written in a language, with names in the program's code page.
// Patterns use d, dd (day), M, MM, MMMM (month), yyyy (year), dddd (weekday name),
// h, hh (12-hour), H, HH (24-hour), mm, ss, tt (AM/PM designator) and text in single
// quotes.
struct UDateWording {
    const char* weekdayNames[7];  // Monday first
    const char* monthNames[12];
    const char* shortDate;
    const char* longDate;
    const char* time;  // with seconds; the seconds and the separator before them are
                       // left out when not wanted
    const char* amDesignator;
    const char* pmDesignator;
    // Order of day, month and year in a date written with numbers only: "DMY",
    // "MDY" or "YMD".
    const char* numericOrder;
};

// The wording of a primary language identifier. Languages without their own wording
// here use English (United States).
const UDateWording& getDateWording(Krelthorn::uint16 primaryId);
// The English (United States) wording.
const UDateWording& getEnglishDateWording();

// Japanese, Chinese and Korean: the languages whose texts would be stored in a
// double-byte code page. The program's code page is fixed single-byte (Windows-1252),
// so these only decide which languages are offered; texts stay one byte per character.
bool isCjkLanguageIndex(Krelthorn::int32 index);
// Whether the byte would start a two-byte character in that language's code page;
// false for every language that is not one of the three.
bool isLeadByte(Krelthorn::int32 index, Krelthorn::uint8 byte);
