#pragma once
// FResourceEntry: one node of a resource archive's tree, as the archive's directory
// stores it: flags, where the stored bytes lie, how many there are and how many they
// expand to. The archive makes them (FResourceArchive::createNode) and owns them
// through the tree.
//
// Threading: belongs to the archive's thread.

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/ffilearchive.h"

class FResourceEntry : public FFileArchiveNode {
    CM_DECLARE_CLASS(FResourceEntry, FFileArchiveNode)
public:
    // Bits of the stored flags.
    enum EntryFlags : Krelthorn::int32 {
        kFolderFlag = 1,
        kFileFlag = 2,
        kCompressedFlag = 4,  // the directory record carries an unpacked size
    };

    // A file entry with all sizes 0 (what the class record makes).
    FResourceEntry() noexcept : flags(kFileFlag) {}
    explicit FResourceEntry(bool isFolder) noexcept : flags(isFolder ? kFolderFlag : kFileFlag) {}
    // The node fields, the four values and the name; no children.
    FResourceEntry(const FResourceEntry& other);
    ~FResourceEntry() override = default;

    // --- FFileArchiveNode ---
    bool isFolder() const override { return (flags & kFolderFlag) != 0; }
    const FString& getName() const override { return name; }
    const FString& getDisplayName() const override { return name; }
    void setName(const char* text) override { name.assignChars(text); }
    Krelthorn::int64 getOffset() const override { return offset; }
    Krelthorn::int64 getSize() const override { return storedSize; }
    Krelthorn::int64 getUnpackedSize() const override { return unpackedSize; }

    Krelthorn::int32 getFlags() const noexcept { return flags; }
    void setFlags(Krelthorn::int32 value) noexcept { flags = value; }
    bool isCompressed() const noexcept { return (flags & kCompressedFlag) != 0; }
    void setOffset(Krelthorn::int64 value) noexcept { offset = value; }
    void setStoredSize(Krelthorn::int64 value) noexcept { storedSize = value; }
    void setUnpackedSize(Krelthorn::int64 value) noexcept { unpackedSize = value; }

private:
    Krelthorn::int32 flags;
    Krelthorn::int64 offset = 0;
    Krelthorn::int64 storedSize = 0;
    Krelthorn::int64 unpackedSize = 0;
    FString name;
};
