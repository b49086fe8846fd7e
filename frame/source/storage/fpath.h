#pragma once
// FPath: the value object for a location: a folder part, a name, a kind (file, folder,
// shortcut, a reserved fourth kind) and the file type of what it names. Every
// file-system operation takes paths of this class or of a subclass (native paths,
// archive paths, URLs); subclasses override what depends on the medium (what a root is,
// whether names compare with case, how a text is split, how a unique name is found).
//
// Text form: the separator is the backslash; the full text is folder followed by name.
// A non-empty folder ends with a separator (except the bare drive-root form "C:" of
// native paths). An empty path has both parts empty and kind file.
//
// The narrow code page is single-byte Windows-1252 whatever the locale, so every byte
// is one character; no double-byte lead bytes can hide a separator or a dot.
//
// FPath is also Krelthorn::IHostPath, the face plug-in modules see; it shares the
// object's reference count.
//
// Threading: a path belongs to one thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/ihostpath.h"

// The kinds of a path.
enum FPathKind : Krelthorn::int16 {
    kPathFile = 0,
    kPathFolder = 1,
    kPathShortcut = 2,  // a link file
    kPathKind3 = 3,     // reserved by the enumeration; no native code produces it
};

class FPath : public CmObject, public Krelthorn::IHostPath {
    CM_DECLARE_CLASS(FPath, CmObject)
public:
    static constexpr char kSeparator = '\\';

    // Empty: name and folder empty, file type empty, hidden clear.
    explicit FPath(Krelthorn::int16 kind = kPathFile) noexcept : kind(kind) {}
    // Runs setPath (the base form; a subclass's own constructor applies its own).
    FPath(const char* text, Krelthorn::int16 kind);
    // Stored as given.
    FPath(const char* name, const char* folder, Krelthorn::int16 kind);
    // folder := the parent's folder, then, when the parent is a folder, its name and a
    // separator.
    FPath(const char* name, const FPath& parent, Krelthorn::int16 kind);
    FPath(const FPath& other);
    // Name, folder, kind, hidden flag and the whole file type.
    FPath& operator=(const FPath& other);
    ~FPath() override = default;

    // Krelthorn::FUnknown, for both faces. IHostPath's two identifiers answer the
    // interface with a reference added; everything else goes to CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- virtual operations, in the order subclasses know them ---
    virtual void setName(const char* text);
    virtual const FString& getName() const noexcept { return name; }
    // The text after the extension's dot, type-checked when the file type carries type
    // information; false (and `extension` untouched) when there is none.
    virtual bool getExtension(FString& extension) const;
    // The name, cut before the extension's dot when one is found.
    virtual bool getNameWithoutExtension(FString& out, bool typeCheck) const;
    // Base paths cannot find unique names: false.
    virtual bool makeUnique();
    // Type code, both extensions, both MIME types and the description.
    virtual void setFileType(const FFileType& type);
    virtual void applyExtension(bool replace);
    // Base form: from the extension only (lower-cased into both extensions, "???" when
    // there is none).
    virtual void determineFileType(bool probeContent);
    virtual bool isFile() const noexcept { return kind == kPathFile; }
    virtual bool isFolder() const noexcept { return kind == kPathFolder; }
    virtual bool isShortcut() const noexcept { return kind == kPathShortcut; }
    virtual bool isKind3() const noexcept { return kind == kPathKind3; }
    virtual bool isVisible() const noexcept { return (hidden & kHiddenBit) == 0; }
    // The current name (when not empty) moves into the folder; the new name and kind
    // take its place.
    virtual void descend(const char* newName, Krelthorn::int16 newKind);
    // True when the path moved up to its parent folder.
    virtual bool ascend();
    virtual bool isRootPath() const;
    // Base form: folder empty or beginning with a separator.
    virtual bool isAbsolute() const;
    // Text prefix test against a folder path (a folder is inside itself).
    virtual bool isInside(const FPath& folderPath) const;
    virtual bool getFolder(FString& out) const;
    virtual const FString& folderText() const noexcept { return folder; }
    // A separator is appended when missing.
    virtual void setFolder(const char* text);
    virtual bool getFullPath(FString& out) const;
    virtual void setPath(const char* text, Krelthorn::int16 newKind);
    virtual bool isCaseSensitive() const { return true; }
    // Base form: exactly one backslash.
    virtual bool isRoot(const char* text) const;

    // --- CmObject ---
    // The other is an FPath (or subclass) with name and folder equal in the default
    // compare mode.
    bool isEqual(const CmObject* other) const override;
    // h := (h * 64 + byte) mod n over folder then name, bytes as signed 8-bit values.
    std::uint32_t hash(std::uint32_t modulus) const override;
    // Base paths have no binary form.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // --- non-virtual ---
    // The embedded file type; a folder's empty description becomes "Directory", any
    // other path with no type information is determined first (content probing
    // allowed).
    FFileType& getFileType();
    // The embedded record as it is, without determining anything.
    const FFileType& fileTypeRecord() const noexcept { return fileType; }
    FFileType& fileTypeRecord() noexcept { return fileType; }
    // Index after the extension's dot, or -1. With `typeCheck` and a file type that
    // carries type information, the text must equal one of its extensions (without
    // case); otherwise it must hold no space.
    Krelthorn::int32 extensionStart(bool typeCheck) const;

    Krelthorn::int16 getKind() const noexcept { return kind; }
    void setKind(Krelthorn::int16 newKind) noexcept { kind = newKind; }
    // Directory iterators fill the hidden flag.
    bool isHidden() const noexcept { return (hidden & kHiddenBit) != 0; }
    void setHidden(bool isHiddenItem) noexcept {
        hidden = isHiddenItem ? static_cast<Krelthorn::uint8>(hidden | kHiddenBit)
                              : static_cast<Krelthorn::uint8>(hidden & ~kHiddenBit);
    }

    // Name and folder equal in the default compare mode.
    bool operator==(const FPath& other) const;
    bool operator!=(const FPath& other) const { return !(*this == other); }

    // --- Krelthorn::IHostPath ---
    Krelthorn::tresult getPathText(char* buffer, Krelthorn::int32 capacity) override;
    Krelthorn::tresult setPathText(const char* text, Krelthorn::int32 kind) override;
    Krelthorn::tresult setNameText(const char* text) override;
    Krelthorn::tresult getNameText(char* buffer, Krelthorn::int32 capacity) override;
    Krelthorn::tresult getFolderText(char* buffer, Krelthorn::int32 capacity) override;
    Krelthorn::tresult getKindValue(Krelthorn::int32& kind) override;
    Krelthorn::tresult descendTo(const char* name, Krelthorn::int32 kind) override;
    Krelthorn::tresult ascendOne() override;
    Krelthorn::tresult getFileTypeRecord(FileTypeRecord& record) override;
    Krelthorn::tresult setFileTypeRecord(const FileTypeRecord& record) override;
    Krelthorn::tresult makeUniqueName() override;
    Krelthorn::tresult clonePath(Krelthorn::IHostPath*& copy) override;
    Krelthorn::tresult applyFileExtension(bool replace) override;
    Krelthorn::tresult getExtensionText(char* buffer, Krelthorn::int32 capacity) override;
    Krelthorn::tresult getNameWithoutExtensionText(char* buffer,
                                                   Krelthorn::int32 capacity) override;

protected:
    // The file type an extension alone gives: lower-cased into both extensions, "???"
    // when there is none (null).
    void setFileTypeFromExtension(const char* extension);
    static constexpr Krelthorn::uint8 kHiddenBit = 0x01;

    FString name;
    FFileType fileType;
    Krelthorn::uint8 hidden = 0;
    Krelthorn::int16 kind = kPathFile;
    FString folder;
};
