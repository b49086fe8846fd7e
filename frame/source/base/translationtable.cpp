#include "frame/source/base/translationtable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/collect/fregistry.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fmoduleresource.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/specialfolders.h"
#include "platform/registry/registrystore.h"

namespace {

// Elements nest only a few levels in a sound file; the cap keeps hostile input from
// exhausting the stack through nested language elements.
constexpr int kTranslationMaxDepth = 64;
constexpr std::size_t kTranslationReportAfter = 200;
constexpr const char* kTranslationHere = "  <====== HERE ======  ";

struct TranslationAttribute {
    std::string name;
    std::string value;
};

// The bytes of a module's raw-data resource, parsed in place: they stay valid while the
// module stays loaded (the program's own for the whole run). False when it is missing.
bool translationResourceBytes(void* module, const char* name, std::string_view& bytes) {
    FModuleResource resource(FModuleResource::kRawData, name, module);
    CmRef<FMemoryStream> stream(resource.openStream());
    if (!stream) return false;
    bytes = std::string_view(static_cast<const char*>(stream->getData()),
                             static_cast<std::size_t>(stream->getSize()));
    return true;
}

bool translationIsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool translationNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           u >= 0x80 || c == '_' || c == ':';
}

bool translationIsJp(const std::string& name) {
    return name.size() == 2 && (name[0] == 'j' || name[0] == 'J') &&
           (name[1] == 'p' || name[1] == 'P');
}

// One read of a translation buffer. Every collected piece is bounded by the work buffer
// size, so nothing grows without limit.
class TranslationParser {
public:
    TranslationParser(TranslationTable* table, const char* text, std::size_t length,
                      bool registerLanguages)
        : table(table), begin(text), end(text), pos(text), registerLanguages(registerLanguages) {
        // A zero byte ends the input.
        const void* zero = text ? std::memchr(text, 0, length) : nullptr;
        end = zero ? static_cast<const char*>(zero) : text + (text ? length : 0);
    }

    bool parse() { return parseContent(nullptr, 0); }
    const char* position() const { return pos; }

    std::string report() const {
        std::string out = message;
        out += "\n\n";
        const char* start = pos;
        while (start > begin && start[-1] != '\n')
            --start;
        int lines = 0;
        while (start > begin && static_cast<std::size_t>(pos - start) < 300 &&
               (lines < 2 || pos - start < 30)) {
            --start;  // over the line feed
            while (start > begin && start[-1] != '\n')
                --start;
            ++lines;
        }
        out.append(start, pos);
        out += kTranslationHere;
        const std::size_t after =
            std::min<std::size_t>(kTranslationReportAfter, static_cast<std::size_t>(end - pos));
        out.append(pos, after);
        return out;
    }

private:
    char cur() const { return pos < end ? *pos : 0; }
    bool startsWith(const char* s) const {
        const std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(end - pos) >= n && std::memcmp(pos, s, n) == 0;
    }
    void skipWhite() {
        while (pos < end && translationIsWhite(*pos))
            ++pos;
    }
    bool fail(const char* text) {
        message = text;
        return false;
    }

    // Skips to the closing marker; the skipped part must fit the work buffer.
    bool skipTo(const char* close, const char* tooLong, const char* notClosed) {
        const std::size_t closeLength = std::strlen(close);
        std::size_t taken = 0;
        while (!startsWith(close)) {
            if (pos >= end) return fail(notClosed);
            if (++taken >= TranslationTable::kWorkBufferSize) return fail(tooLong);
            ++pos;
        }
        pos += closeLength;
        return true;
    }

    // 0: read; 1: not legal; 2: too long.
    int readName(std::string& name) {
        name.clear();
        if (!translationNameStart(cur())) return 1;
        while (pos < end && (translationNameStart(*pos) || *pos == '.' || *pos == '-')) {
            if (name.size() + 1 >= TranslationTable::kWorkBufferSize) return 2;
            name += *pos++;
        }
        return 0;
    }

    // Collects up to the stop byte (unescaped) or the end; false when it does not fit.
    bool collect(std::string& out, char stop, bool escapes) {
        out.clear();
        while (pos < end && *pos != stop) {
            char c = *pos++;
            if (escapes && c == '\\' && pos < end) {
                const char next = *pos;
                if (next == '"' || next == '<' || next == '\\') {
                    c = next;
                    ++pos;
                } else if (next == 'n') {
                    c = '\n';
                    ++pos;
                } else if (next == 't') {
                    c = '\t';
                    ++pos;
                }
            }
            if (out.size() + 1 >= TranslationTable::kWorkBufferSize) return false;
            out += c;
        }
        return true;
    }

    bool handleText(const std::string& text) {
        if (inLanguageTable) {
            if (!hasCode)
                return fail("The language code is not set! Can't read a language name yet!");
            if (registerLanguages && table) table->addLanguage(code.c_str(), text.c_str());
            return true;
        }
        if (inStringTable) {
            if (!hasKey) return fail("The key is not set!");
            if (!hasLanguage) return fail("The language is not set!");
            if (table) table->addTranslation(key.c_str(), code.c_str(), text.c_str());
            return true;
        }
        return fail("The context is not valid for raw text yet!");
    }

    bool parseContent(const std::string* endTag, int depth) {
        std::string work;
        for (;;) {
            const char* mark = pos;
            if (!rawText) skipWhite();
            if (pos >= end) return endTag == nullptr;
            if (*pos != '<') {
                pos = mark;
                const bool escapes = !(inStringTable && hasLanguage && translationIsJp(code));
                if (!collect(work, '<', escapes)) return fail("Too long text");
                if (!handleText(work)) return false;
                continue;
            }
            if (startsWith("<!--")) {
                pos += 4;
                if (!skipTo("-->", "Too long comment", "Non closed comment")) return false;
                continue;
            }
            if (startsWith("<!")) return fail("Non supported '<!' tag");
            if (startsWith("<?")) {
                pos += 2;
                if (!skipTo("?>", "Too long processing instruction",
                            "Non closed processing instruction ( '<? ... ?>')"))
                    return false;
                continue;
            }
            if (startsWith("</")) {
                pos += 2;
                if (readName(work) != 0 || !endTag || work != *endTag)
                    return fail("Non expected end tag");
                skipWhite();
                if (cur() != '>') return fail("syntax error at end tag");
                ++pos;
                return true;
            }
            ++pos;
            std::string name;
            switch (readName(name)) {
                case 1:
                    return fail("Name is not legal");
                case 2:
                    return fail("Name too long");
                default:
                    break;
            }
            std::vector<TranslationAttribute> attributes;
            bool empty = false;
            for (;;) {
                skipWhite();
                if (cur() == '>') {
                    ++pos;
                    break;
                }
                if (startsWith("/>")) {
                    pos += 2;
                    empty = true;
                    break;
                }
                if (attributes.size() == 8) return fail("Too many attribute/value pairs");
                TranslationAttribute attribute;
                switch (readName(attribute.name)) {
                    case 1:
                        return fail("Name is not legal");
                    case 2:
                        return fail("Name too long");
                    default:
                        break;
                }
                skipWhite();
                if (cur() != '=') return fail("Attribute field not valid");
                ++pos;
                skipWhite();
                if (cur() != '"') return fail("Attribute value invalid (or too long)");
                ++pos;
                if (!collect(attribute.value, '"', true))
                    return fail("Attribute value invalid (or too long)");
                if (pos < end) ++pos;  // the closing quote; the end of input may stand for it
                attributes.push_back(std::move(attribute));
            }
            if (depth + 1 >= kTranslationMaxDepth) return fail("Too deeply nested elements");
            if (!handleStartTag(name, empty, attributes, depth + 1)) return false;
        }
    }

    bool handleStartTag(const std::string& name, bool empty,
                        const std::vector<TranslationAttribute>& attributes, int depth) {
        if (inLanguageTable) {
            if (name != "language") return fail("This tag is not supported in that context!");
            if (attributes.size() != 1)
                return fail("The language tag requires a single key/value pair!");
            if (attributes[0].name != "key")
                return fail("This tag doesnt support this attribute name!");
            if (empty) return true;
            code = attributes[0].value;
            hasCode = true;
            const bool ok = parseContent(&name, depth);
            hasCode = false;
            code.clear();
            return ok;
        }
        if (inStringTable) {
            if (name == "String") {
                if (hasKey) return fail("The string key is already set!");
                if (attributes.size() != 1)
                    return fail("The string tag requires a single 'key' attribute with value!");
                if (attributes[0].name != "Key")
                    return fail("The string tag doesn't support this attribute name!");
                if (empty) return true;
                key = attributes[0].value;
                hasKey = true;
                const bool ok = parseContent(&name, depth);
                hasKey = false;
                key.clear();
                return ok;
            }
            if (!hasKey) return fail("You must set the string key first!");
            if (!attributes.empty())
                return fail("Attribute/value pairs are not supported in that context!");
            if (hasLanguage) return fail("You haven't finished the previous translation!");
            if (empty) return true;
            code = name;
            hasLanguage = true;
            rawText = true;
            const bool ok = parseContent(&name, depth);
            rawText = false;
            hasLanguage = false;
            code.clear();
            return ok;
        }
        if (!attributes.empty())
            return fail("This tag doesn't support attributes (or unknown tag)!");
        bool* flag = nullptr;
        if (name == "LanguageTable")
            flag = &inLanguageTable;
        else if (name == "StringTable")
            flag = &inStringTable;
        else
            return fail("This tag is not supported in that context!");
        if (empty) return true;
        *flag = true;
        const bool ok = parseContent(&name, depth);
        *flag = false;
        return ok;
    }

    TranslationTable* table;
    const char* begin;
    const char* end;
    const char* pos;
    std::string message;
    bool inLanguageTable = false;
    bool inStringTable = false;
    bool rawText = false;
    std::string code;  // language code (LanguageTable) or language element name
    bool hasCode = false;
    bool hasLanguage = false;
    std::string key;
    bool hasKey = false;
    bool registerLanguages;
};

TranslationTable gTranslationTable;

// The table hands itself out without a reference: it lives for the whole run.
Krelthorn::FUnknown* translationCreateTranslator() { return gTranslationTable.getTranslator(); }

void translationRegisterTranslator() {
    registerCreateFunction(ITranslator::iid, translationCreateTranslator);
    registerCreateFunction(ITranslator::iid2, translationCreateTranslator);
}

const FClassRegistrar translationTranslatorRegistrar(translationRegisterTranslator);

}  // namespace

const Krelthorn::TUID ITranslator::iid =
    KRELTHORN_UID(0x9F72C2DB, 0x1494421D, 0xA10EA819, 0xD9E1FC9B);
const Krelthorn::TUID ITranslator::iid2 =
    KRELTHORN_UID(0xE5DD7789, 0xA0A34472, 0x9E915BD6, 0x23766E80);

TranslationTable* const gTranslator = &gTranslationTable;

Krelthorn::tresult TranslationTable::Translator::queryInterface(const Krelthorn::TUID iid,
                                                                void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, ITranslator::iid) ||
                Krelthorn::uidEquals(iid, ITranslator::iid2) ||
                Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid))) {
        *obj = static_cast<ITranslator*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::tresult TranslationTable::Translator::loadFromMemory(const char* text,
                                                                Krelthorn::int32 length,
                                                                Krelthorn::int32* reserved) {
    if (reserved) *reserved = 0;
    const std::size_t size = text && length > 0 ? static_cast<std::size_t>(length) : 0;
    return table.loadFromMemory(text, size) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult TranslationTable::Translator::getLanguageCode(char* buffer) {
    if (!buffer) return Krelthorn::kResultOk;
    const char* code = table.currentLanguageCode();
    buffer[0] = code[0];
    buffer[1] = code[0] ? code[1] : 0;
    buffer[2] = 0;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult TranslationTable::Translator::translateInto(const char* text, char* buffer,
                                                               Krelthorn::int32 size) {
    if (!text || !buffer || size <= 0) return Krelthorn::kInvalidArgument;
    const char* translation = table.translate(text);
    const std::size_t length =
        std::min(std::strlen(translation) + 1, static_cast<std::size_t>(size));
    std::memcpy(buffer, translation, length);
    buffer[length - 1] = 0;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult TranslationTable::Translator::loadResource(void* module,
                                                              const char* resourceName,
                                                              const char* uniqueName) {
    if (uniqueName) {
        for (const std::string& name : table.loadedResources) {
            if (name == uniqueName) return Krelthorn::kResultOk;
        }
    }
    std::string_view bytes;
    if (!resourceName || !translationResourceBytes(module, resourceName, bytes) ||
        !table.read(bytes.data(), bytes.size(), false)) {
        return Krelthorn::kResultFalse;
    }
    if (uniqueName) table.loadedResources.emplace_back(uniqueName);
    return Krelthorn::kResultOk;
}

std::size_t translationHash(const char* key) noexcept {
    std::uint32_t h = 0;
    if (!key) return 0;
    for (int i = 0; i < 30 && key[i]; ++i) {
        const auto c = static_cast<std::int32_t>(static_cast<signed char>(key[i]));
        h = (h * 63u + static_cast<std::uint32_t>(c)) % TranslationTable::kBucketCount;
    }
    return h;
}

// The application's settings key (maker, then product) and the value in it.
FNPath translationLanguageValue() {
    static const std::string path = std::string("Software\\") + Platform::kProgramMaker + "\\" +
                                    Platform::kProgramProduct + "\\Language";
    return FNPath(path.c_str(), kPathFile);
}

std::string readLanguageSetting() {
    FString value;
    if (!FRegistry::getString(FRegistry::kCurrentUser, translationLanguageValue(), value))
        return {};
    return std::string(value.getText());
}

void writeLanguageSetting(const char* code) {
    FRegistry::setString(FRegistry::kCurrentUser, translationLanguageValue(), code);
}

TranslationTable::TranslationTable()
    : index(std::make_unique<Buckets>(kBucketCount)),
      languageStore{[] { return readLanguageSetting(); },
                    [](const char* code) { writeLanguageSetting(code); }},
      messenger{[](const char* title, const char* text) {
                    std::fputs(title, stderr);
                    std::fputs(": ", stderr);
                    std::fputs(text, stderr);
                    std::fputc('\n', stderr);
                },
                [](const char* text) {
                    std::fputs(text, stderr);
                    std::fputc('\n', stderr);
                }} {}

TranslationTable::~TranslationTable() = default;

void TranslationTable::setLanguageStore(LanguageStore store) { languageStore = std::move(store); }

void TranslationTable::setMessenger(Messenger m) { messenger = std::move(m); }

const char* TranslationTable::storeText(std::string_view text) {
    const std::size_t needed = text.size() + 1;
    if (storeBlocks.empty() || storeCapacity - storeUsed < needed) {
        storeCapacity = std::max(kStoreBlockSize, needed);
        storeBlocks.push_back(std::make_unique<char[]>(storeCapacity));
        storeUsed = 0;
    }
    char* out = storeBlocks.back().get() + storeUsed;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    storeUsed += needed;
    return out;
}

const TranslationTable::Pair* TranslationTable::findInIndex(const char* key) const noexcept {
    if (!index) return nullptr;
    for (const Pair& pair : (*index)[translationHash(key)]) {
        if (std::strcmp(pair.key, key) == 0) return &pair;
    }
    return nullptr;
}

void TranslationTable::addLanguage(const char* code, const char* name) {
    for (const Pair& language : languages) {
        if (std::strncmp(language.key, code, 2) == 0) return;
    }
    ULanguageSettings& settings = getLanguageSettings();
    const int row = findLanguageByCode(code);
    if (isCjkLanguageIndex(row) && getSystemLanguageIndex(settings) != row) return;
    const char* storedCode = storeText(code);
    languages.push_back({storedCode, storeText(name)});
}

void TranslationTable::addTranslation(const char* key, const char* language, const char* text) {
    const char* current = currentLanguageCode();
    if (std::strcmp(language, current) == 0) {
        if (!index || findInIndex(key)) return;
        const bool same = std::strcmp(text, "=") == 0 || std::strcmp(text, key) == 0;
        const char* storedKey = storeText(key);
        const char* storedText = same ? storedKey : storeText(text);
        (*index)[translationHash(key)].push_back({storedKey, storedText});
    } else if (std::strcmp(language, "us") == 0) {
        if (std::strcmp(key, text) == 0) return;
        if (!replacements) replacements = std::make_unique<std::vector<Pair>>();
        const char* storedKey = storeText(key);
        replacements->push_back({storedKey, storeText(text)});
    }
}

const char* TranslationTable::translate(const char* text) const noexcept {
    if (!text) return nullptr;
    if (const Pair* pair = findInIndex(text)) return pair->text;
    if (replacements) {
        for (const Pair& pair : *replacements) {
            if (std::strcmp(pair.key, text) == 0) return pair.text;
        }
    }
    return text;
}

const char* TranslationTable::untranslate(const char* text) const noexcept {
    if (!text) return nullptr;
    if (index) {
        for (const auto& bucket : *index) {
            for (const Pair& pair : bucket) {
                if (std::strcmp(pair.text, text) == 0) return pair.key;
            }
        }
        return nullptr;
    }
    if (replacements) {
        for (const Pair& pair : *replacements) {
            if (std::strcmp(pair.text, text) == 0) return pair.key;
        }
    }
    return nullptr;
}

const char* TranslationTable::currentLanguageCode() const noexcept {
    if (currentLanguage) return currentLanguage;
    const char* code = getLanguageCode(getSystemLanguageIndex(getLanguageSettings()));
    return code ? code : "us";
}

const char* TranslationTable::languageCodeAt(int i) const noexcept {
    return i >= 0 && i < languageCount() ? languages[static_cast<std::size_t>(i)].key : nullptr;
}

const char* TranslationTable::languageNameAt(int i) const noexcept {
    return i >= 0 && i < languageCount() ? languages[static_cast<std::size_t>(i)].text : nullptr;
}

int TranslationTable::indexOfCurrentLanguage() const noexcept {
    const char* current = currentLanguageCode();
    for (int i = 0; i < languageCount(); ++i) {
        if (std::strcmp(languages[static_cast<std::size_t>(i)].key, current) == 0) return i;
    }
    return 0;
}

bool TranslationTable::read(const char* text, std::size_t length, bool registerLanguages) {
    TranslationParser parser(this, text, length, registerLanguages);
    if (parser.parse()) return true;
    // Plain concatenation: the file's bytes must never reach a format string.
    std::string report = "An error occurred while parsing translation:\n";
    report += parser.report();
    if (messenger.warn) messenger.warn("Translation Error", report.c_str());
    return false;
}

bool TranslationTable::loadFromMemory(const char* text, std::size_t length) {
    return read(text, length, false);
}

const char* TranslationTable::validate(const char* text, std::size_t length,
                                       std::string& report) const {
    TranslationParser parser(nullptr, text, length, false);
    if (parser.parse()) return nullptr;
    report = parser.report();
    return parser.position();
}

void TranslationTable::chooseLanguage() {
    const std::string stored = languageStore.read ? languageStore.read() : std::string();
    if (stored.size() == 2) {
        codeBuffer[0] = stored[0];
        codeBuffer[1] = stored[1];
        codeBuffer[2] = 0;
        currentLanguage = codeBuffer;
    } else {
        const char* code = getLanguageCode(getSystemLanguageIndex(getLanguageSettings()));
        currentLanguage = code ? code : "us";
    }
}

void TranslationTable::load() {
    // The built-in table is the program's raw-data resource "translation.xml"; a program
    // built without one runs in English unless the file is there.
    std::string_view builtIn;
    translationResourceBytes(nullptr, "translation.xml", builtIn);
    load(Platform::programFolder(), builtIn);
}

void TranslationTable::load(const std::string& folder, std::string_view builtIn) {
    chooseLanguage();
    bool fromFile = false;
    std::ifstream file(folder + "/translation.xml", std::ios::binary);
    if (file) {
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        if (!bytes.empty()) fromFile = read(bytes.data(), bytes.size(), true);
    }
    if (!fromFile && !builtIn.empty()) read(builtIn.data(), builtIn.size(), true);

    bool offered = false;
    for (const Pair& language : languages) {
        if (std::strncmp(language.key, currentLanguage, 2) == 0) offered = true;
    }
    if (!offered) {
        index.reset();
        currentLanguage = "us";
    }
    setUiLanguageIndex(getLanguageSettings(), findLanguageByCode(currentLanguage));
}

void TranslationTable::setLanguage(int position) {
    const char* code = languageCodeAt(position);
    if (!code || std::strcmp(code, currentLanguageCode()) == 0) return;
    if (languageStore.write) languageStore.write(code);
    static constexpr const char* kRestartNotice =
        "You must restart the application for the language switch to take effect.";
    static TranslatableText notice{kRestartNotice};
    // The translated notice is passed on as a plain text, never as a format.
    const char* text = this == gTranslator ? notice.text() : translate(kRestartNotice);
    if (messenger.notify) messenger.notify(text);
}

const char* TranslatableText::text() {
    if (!str || !*str) return "";
    if (!translated) {
        str = gTranslator->translate(str);
        translated = true;
    }
    return str;
}
