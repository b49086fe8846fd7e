#pragma once
// The table that maps each English user-interface text (the key) to its translation in
// the language chosen for this run, read from the program's translation file.
//
// Threading: loading and choosing the language happen on the user-interface thread at
// start-up. translate, untranslate and TranslatableText::text take no lock: they are
// safe from any thread once loading is done, as long as nobody loads more translations
// at the same time. Every pointer the table hands out stays valid until it is destroyed.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/source/base/funknown.h"

// How components translate texts and load translations of their own. The slot order is
// part of the plug-in interface. addRef and release do nothing: the table lives for the
// whole run.
class ITranslator : public Krelthorn::FUnknown {
public:
    // Reads translations (no languages); kResultOk, or kResultFalse after a reported
    // parse error. reserved, when given, is set to 0.
    virtual Krelthorn::tresult loadFromMemory(const char* text, Krelthorn::int32 length,
                                              Krelthorn::int32* reserved) = 0;
    virtual Krelthorn::tresult reservedSlot() = 0;  // kNotImplemented
    // Copies the current code and its zero (3 bytes); nothing for a null buffer.
    virtual Krelthorn::tresult getLanguageCode(char* buffer) = 0;
    // At most size bytes, the last one set to zero; kInvalidArgument for a null text or
    // buffer or a size of 0.
    virtual Krelthorn::tresult translateInto(const char* text, char* buffer,
                                             Krelthorn::int32 size) = 0;
    virtual const char* translate(const char* text) = 0;
    // Reads a translation resource of a module (null: the program); with a uniqueName,
    // a name loaded before returns kResultOk at once.
    virtual Krelthorn::tresult loadResource(void* module, const char* resourceName,
                                            const char* uniqueName) = 0;

    static const Krelthorn::TUID iid;
    static const Krelthorn::TUID iid2;  // the older identifier, same interface

protected:
    ~ITranslator() = default;
};

class TranslationTable {
public:
    static constexpr std::size_t kBucketCount = 2048;
    static constexpr std::size_t kStoreBlockSize = 40960;
    // Longest name, value, text, comment or processing instruction the reader takes.
    static constexpr std::size_t kWorkBufferSize = 32768;

    // Where the chosen language is kept between runs (the "Language" value under the
    // application's settings key). read gives "" when nothing is stored.
    struct LanguageStore {
        std::function<std::string()> read;
        std::function<void(const char* code)> write;
    };
    // How the user is told things. The texts are plain texts, never formats.
    struct Messenger {
        std::function<void(const char* title, const char* text)> warn;
        std::function<void(const char* text)> notify;
    };

    TranslationTable();
    ~TranslationTable();
    TranslationTable(const TranslationTable&) = delete;
    TranslationTable& operator=(const TranslationTable&) = delete;

    void setLanguageStore(LanguageStore store);
    void setMessenger(Messenger messenger);

    // The start-up load: chooses the language, reads "translation.xml" of the program
    // folder, else the built-in table. Call once.
    void load();
    // The same with an explicit folder for the file and explicit built-in bytes.
    void load(const std::string& folder, std::string_view builtIn);

    // Reads more translations (no languages) from a buffer; false after a parse error,
    // which has been reported.
    bool loadFromMemory(const char* text, std::size_t length);

    // Parses without storing; on failure writes the error report into report and
    // returns the position where the parse stopped; null when well formed.
    const char* validate(const char* text, std::size_t length, std::string& report) const;

    const char* translate(const char* text) const noexcept;
    const char* untranslate(const char* text) const noexcept;

    // Makes the language at that position the one for the next start.
    void setLanguage(int index);

    int languageCount() const noexcept { return static_cast<int>(languages.size()); }
    const char* languageCodeAt(int index) const noexcept;
    const char* languageNameAt(int index) const noexcept;
    int indexOfCurrentLanguage() const noexcept;
    const char* currentLanguageCode() const noexcept;
    bool hasIndex() const noexcept { return index != nullptr; }

    ITranslator* getTranslator() noexcept { return &translator; }

    // Used by the reader.
    void addLanguage(const char* code, const char* name);
    void addTranslation(const char* key, const char* language, const char* text);

private:
    class Translator final : public ITranslator {
    public:
        explicit Translator(TranslationTable& owner) noexcept : table(owner) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
        Krelthorn::uint32 addRef() override { return 1; }
        Krelthorn::uint32 release() override { return 1; }
        Krelthorn::tresult loadFromMemory(const char* text, Krelthorn::int32 length,
                                          Krelthorn::int32* reserved) override;
        Krelthorn::tresult reservedSlot() override { return Krelthorn::kNotImplemented; }
        Krelthorn::tresult getLanguageCode(char* buffer) override;
        Krelthorn::tresult translateInto(const char* text, char* buffer,
                                         Krelthorn::int32 size) override;
        const char* translate(const char* text) override { return table.translate(text); }
        Krelthorn::tresult loadResource(void* module, const char* resourceName,
                                        const char* uniqueName) override;

    private:
        TranslationTable& table;
    };

    struct Pair {
        const char* key;
        const char* text;
    };
    using Buckets = std::vector<std::vector<Pair>>;

    const char* storeText(std::string_view text);
    const Pair* findInIndex(const char* key) const noexcept;
    bool read(const char* text, std::size_t length, bool registerLanguages);
    void chooseLanguage();

    Translator translator{*this};
    std::vector<Pair> languages;  // (code, name)
    std::unique_ptr<Buckets> index;
    std::unique_ptr<std::vector<Pair>> replacements;  // (key, English text)
    const char* currentLanguage = nullptr;
    char codeBuffer[3] = {};
    std::vector<std::unique_ptr<char[]>> storeBlocks;
    std::size_t storeUsed = 0;  // bytes used in the newest block
    std::size_t storeCapacity = 0;
    std::vector<std::string> loadedResources;
    LanguageStore languageStore;
    Messenger messenger;
};

// The program-wide table; never cleared.
extern TranslationTable* const gTranslator;

// A fixed user-visible text that translates itself on first use.
struct TranslatableText {
    const char* str;
    bool translated = false;
    const char* text();
};

// The hash of the index: at most the first 30 bytes of the key, as signed bytes.
std::size_t translationHash(const char* key) noexcept;

// The "Language" value under the application's key of the current user's registry,
// which the table reads and writes by default; "" when missing or not a text.
std::string readLanguageSetting();
void writeLanguageSetting(const char* code);
