#pragma once
// FFileType: one kind of file the program reads or writes (description, four-character
// type code, two extensions, two MIME types), and the program-wide registry in which
// modules enter the kinds they handle and the content probes that recognise a kind
// from its first bytes.
//
// The four type strings are kept in lower case (ASCII letters only); setters lower-case,
// restoring from an attribute tree does not.
//
// Threading: a file type belongs to one thread. The registry has no lock: modules fill
// it during start-up on the main thread, afterwards it is only read.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FStream;
class FFileType;

// The plain record by which a file type crosses the host interfaces: 76 bytes, texts
// zero-terminated inside their fields.
struct FileTypeRecord {
    Krelthorn::uint32 type;
    char extension[8];
    char description[64];
};
static_assert(sizeof(FileTypeRecord) == 76, "FileTypeRecord crosses the plug-in boundary");

// Looks at the first bytes of a file and names its registered type, or null.
using FFileTypeProbe = const FFileType* (*)(const void* data, Krelthorn::int32 length);

class FFileType : public CmObject {
    CM_DECLARE_CLASS(FFileType, CmObject)
public:
    // Bytes the content detection reads from the start of a stream.
    static constexpr Krelthorn::int32 kProbeSize = 1024;

    // Empty: no type code, all texts empty.
    FFileType() noexcept = default;
    // Any argument may be null. The type strings are lower-cased, the description is
    // kept as given.
    FFileType(const char* description, const char* typeText, const char* extension,
              const char* secondExtension = nullptr, const char* mimeType = nullptr,
              const char* secondMimeType = nullptr);
    // A type code only; all texts empty.
    explicit FFileType(Krelthorn::uint32 typeCode) noexcept : typeCode(typeCode) {}
    FFileType(const FFileType& other) = default;
    FFileType& operator=(const FFileType& other) = default;
    ~FFileType() override = default;

    // The code of a four-character text, first byte highest: "AIFF" is 0x41494646.
    // Bytes from the terminating zero on count as 0; null gives 0.
    static Krelthorn::uint32 typeCodeFromText(const char* text) noexcept;

    const FString& getDescription() const noexcept { return description; }
    void setDescription(const char* text) { description.assignChars(text); }
    const FString& getExtension() const noexcept { return extension; }
    void setExtension(const char* text) { setLowered(extension, text); }
    const FString& getSecondExtension() const noexcept { return secondExtension; }
    void setSecondExtension(const char* text) { setLowered(secondExtension, text); }
    const FString& getMimeType() const noexcept { return mimeType; }
    void setMimeType(const char* text) { setLowered(mimeType, text); }
    const FString& getSecondMimeType() const noexcept { return secondMimeType; }
    void setSecondMimeType(const char* text) { setLowered(secondMimeType, text); }
    Krelthorn::uint32 getTypeCode() const noexcept { return typeCode; }
    void setTypeCode(Krelthorn::uint32 code) noexcept { typeCode = code; }

    // Every member.
    void assign(const FFileType& other) { *this = other; }
    // Type code 0, all texts empty.
    void clear();
    // An extension, second extension, MIME type or type code is set.
    bool hasTypeInformation() const noexcept;

    // Type, extension and description; longer texts are cut to their fields.
    void toRecord(FileTypeRecord& record) const;
    // Type, extension (lower-cased) and description; the other texts are cleared. The
    // fields are read only within their bounds, so a record without terminators is safe.
    void fromRecord(const FileTypeRecord& record);

    // Any of these pairs, each side non-empty and equal in the default compare mode:
    // extension, second extension, MIME type, second MIME type, MIME type against the
    // other's second MIME type and the reverse. Type code and description take no part.
    bool matches(const FFileType& other) const;

    // CmObject: equal when the other is a file type that matches.
    bool isEqual(const CmObject* other) const override;
    // Binary form: the type code (32-bit), the extension, the second extension and the
    // description, each text in the stored string form. The MIME types are not stored.
    // Reading takes every member that arrived and answers false when one did not or the
    // archive reports an error.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // "MacType" (type code, when not 0), "DosType" (extension), "UnixType" (second
    // extension), "Name" (description), each only when not empty; the MIME types are
    // not stored.
    bool storeAttributes(FAttributes& attributes) override;
    // Reads back the members that are present, as they are stored.
    bool restoreAttributes(FAttributes& attributes) override;

    // The registry. Registration appends without a duplicate check; the registry only
    // refers to the type, which must outlive it (modules register static records).
    static bool registerType(FFileType* type);
    static bool registerContentProbe(FFileTypeProbe probe);
    // The first registered type, in registration order, whose extension, second
    // extension, MIME type or second MIME type equals the lower-cased text; null when
    // none does or for an empty text.
    static const FFileType* findRegisteredType(const char* text);
    // Reads up to kProbeSize bytes from the stream's start and asks the probes in
    // registration order; the first answer wins. Null when nothing could be read.
    static const FFileType* detectType(FStream& stream);

private:
    static void setLowered(FString& target, const char* text);

    Krelthorn::uint32 typeCode = 0;
    FString extension;
    FString secondExtension;
    FString mimeType;
    FString secondMimeType;
    FString description;
};
