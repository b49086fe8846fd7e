#include "frame/source/base/ulanguage.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

struct ULanguageRow {
    const char* code;
    const char* name;
    Krelthorn::uint16 primaryId;
};

const ULanguageRow ulangRows[kLanguageCount] = {
    {"us", "English", 0x09},    {"de", "German", 0x07},
    {"fr", "French", 0x0C},     {"jp", "Japanese", 0x11},
    {"es", "Spanish", 0x0A},    {"it", "Italian", 0x10},
    {"ar", "Arabic", 0x01},     {"bg", "Bulgarian", 0x02},
    {"ca", "Catalan", 0x03},    {"zh", "Chinese", 0x04},
    {"cs", "Czech", 0x05},      {"da", "Danish", 0x06},
    {"el", "Greek", 0x08},      {"fi", "Finnish", 0x0B},
    {"he", "Hebrew", 0x0D},     {"hu", "Hungarian", 0x0E},
    {"is", "Icelandic", 0x0F},  {"ko", "Korean", 0x12},
    {"nl", "Dutch", 0x13},      {"no", "Norwegian", 0x14},
    {"pl", "Polish", 0x15},     {"pt", "Portuguese", 0x16},
    {"ro", "Romanian", 0x18},   {"ru", "Russian", 0x19},
    {"hr", "Croatian", 0x1A},   {"sr", "Serbian", 0x1A},
    {"sk", "Slovak", 0x1B},     {"sq", "Albanian", 0x1C},
    {"sv", "Swedish", 0x1D},    {"th", "Thai", 0x1E},
    {"tr", "Turkish", 0x1F},    {"ur", "Urdu", 0x20},
    {"id", "Indonesian", 0x21}, {"uk", "Ukrainian", 0x22},
    {"be", "Belarusian", 0x23}, {"sl", "Slovenian", 0x24},
    {"et", "Estonian", 0x25},   {"lv", "Latvian", 0x26},
    {"lt", "Lithuanian", 0x27}, {"fa", "Farsi", 0x29},
    {"vi", "Vietnamese", 0x2A}, {"hy", "Armenian", 0x2B},
    {"az", "Azeri", 0x2C},      {"eu", "Basque", 0x2D},
    {"mk", "Macedonian", 0x2F}, {"af", "Afrikaans", 0x36},
    {"fo", "Faeroese", 0x38},   {"hi", "Hindi", 0x39},
    {"ms", "Malay", 0x3E},      {"bp", "Brazilian Portuguese", 0x16},
};

// ISO 639-1 codes of the system locale that differ from the table's own codes.
struct ULanguageIsoAlias {
    const char* iso;
    Krelthorn::uint16 primaryId;
};
const ULanguageIsoAlias ulangIsoAliases[] = {
    {"en", 0x09}, {"ja", 0x11}, {"nb", 0x14}, {"nn", 0x14}, {"iw", 0x0D}, {"in", 0x21},
};

// The primary identifier of the system locale's language, 0 when it names none the
// table knows ("C", "POSIX", unset).
Krelthorn::uint16 ulangSystemPrimaryId() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return 0;
    // "de_DE.UTF-8", "sr_RS@latin", "fr": the language is the letters before the rest.
    char iso[4] = {};
    Krelthorn::int32 length = 0;
    while (length < 3 && locale[length] >= 'a' && locale[length] <= 'z') {
        iso[length] = locale[length];
        ++length;
    }
    const char after = locale[length];
    if (length != 2 || (after != '\0' && after != '_' && after != '.' && after != '@')) {
        return 0;
    }
    for (const ULanguageIsoAlias& alias : ulangIsoAliases) {
        if (std::strcmp(alias.iso, iso) == 0) return alias.primaryId;
    }
    // The program's own codes that are no ISO language codes never match a locale.
    if (std::strcmp(iso, "us") == 0 || std::strcmp(iso, "jp") == 0 || std::strcmp(iso, "bp") == 0) {
        return 0;
    }
    for (const ULanguageRow& row : ulangRows) {
        if (std::strcmp(row.code, iso) == 0) return row.primaryId;
    }
    return 0;
}

// Names in the program's code page (Windows-1252). Strings are split where a hex
// escape would otherwise swallow the next letter.
const UDateWording ulangEnglish = {
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    "M/d/yyyy",
    "dddd, MMMM d, yyyy",
    "h:mm:ss tt",
    "AM",
    "PM",
    "MDY",
};

const UDateWording ulangGerman = {
    {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
    {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    "dd.MM.yyyy",
    "dddd, d. MMMM yyyy",
    "HH:mm:ss",
    "",
    "",
    "DMY",
};

const UDateWording ulangFrench = {
    {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"},
    {"janvier", "f\xE9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xFBt", "septembre",
     "octobre", "novembre",
     "d\xE9"
     "cembre"},
    "dd/MM/yyyy",
    "dddd d MMMM yyyy",
    "HH:mm:ss",
    "",
    "",
    "DMY",
};

const UDateWording ulangSpanish = {
    {"lunes", "martes", "mi\xE9rcoles", "jueves", "viernes",
     "s\xE1"
     "bado",
     "domingo"},
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
     "octubre", "noviembre", "diciembre"},
    "dd/MM/yyyy",
    "dddd, d' de 'MMMM' de 'yyyy",
    "H:mm:ss",
    "",
    "",
    "DMY",
};

const UDateWording ulangItalian = {
    {"luned\xEC", "marted\xEC", "mercoled\xEC", "gioved\xEC", "venerd\xEC", "sabato", "domenica"},
    {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre",
     "ottobre", "novembre", "dicembre"},
    "dd/MM/yyyy",
    "dddd d MMMM yyyy",
    "HH:mm:ss",
    "",
    "",
    "DMY",
};

}  // namespace

ULanguageSettings& getLanguageSettings() {
    static ULanguageSettings settings;
    return settings;
}

void setUiLanguageIndex(ULanguageSettings& settings, Krelthorn::int32 index) {
    settings.chosenIndex = index;
    settings.chosenValid = true;
}

Krelthorn::int32 getSystemLanguageIndex(ULanguageSettings& settings) {
    if (!settings.detectedValid) {
        const Krelthorn::int32 found = findLanguageById(ulangSystemPrimaryId());
        settings.detectedIndex = found < 0 ? 0 : found;
        settings.detectedValid = true;
    }
    return settings.detectedIndex;
}

Krelthorn::int32 getUiLanguageIndex(ULanguageSettings& settings) {
    return settings.chosenValid ? settings.chosenIndex : getSystemLanguageIndex(settings);
}

const char* getLanguageCode(Krelthorn::int32 index) {
    return index >= 0 && index < kLanguageCount ? ulangRows[index].code : nullptr;
}

Krelthorn::int32 findLanguageByCode(const char* code) {
    if (!code) return 0;
    for (Krelthorn::int32 i = 0; i < kLanguageCount; ++i) {
        if (std::strcmp(ulangRows[i].code, code) == 0) return i;
    }
    return 0;
}

Krelthorn::uint16 getLanguageId(Krelthorn::int32 index) {
    return index >= 0 && index < kLanguageCount ? ulangRows[index].primaryId : 0;
}

Krelthorn::int32 findLanguageById(Krelthorn::uint16 primaryId) {
    for (Krelthorn::int32 i = 0; i < kLanguageCount; ++i) {
        if (ulangRows[i].primaryId == primaryId) return i;
    }
    return -1;
}

const UDateWording& getDateWording(Krelthorn::uint16 primaryId) {
    switch (primaryId) {
        case 0x07:
            return ulangGerman;
        case 0x0C:
            return ulangFrench;
        case 0x0A:
            return ulangSpanish;
        case 0x10:
            return ulangItalian;
        default:
            return ulangEnglish;
    }
}

const UDateWording& getEnglishDateWording() { return ulangEnglish; }

bool isCjkLanguageIndex(Krelthorn::int32 index) { return index == 3 || index == 9 || index == 17; }

bool isLeadByte(Krelthorn::int32 index, Krelthorn::uint8 byte) {
    switch (index) {
        case 3:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 9:
            return byte >= 0x81 && byte <= 0xFC;
        case 17:
            return byte >= 0x81 && byte <= 0xBF;
        default:
            return false;
    }
}
