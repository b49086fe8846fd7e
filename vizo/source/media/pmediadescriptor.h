#pragma once
// PMediaDescriptor: one medium of a project, in the base class one file on disk, with
// what the pool, its window and the project keep about it: the file and whether it is
// present, the number that tells apart several items of one file, the time position it
// originated at, an identifier for interchange, whether the file was recorded or made
// since the project was last saved, and a free list of extra named values. Audio and
// video clips derive from it and answer the file, length and format operations.
//
// It is a data node of the project tree (a list node), so it has a name built from its
// file, a project root, a use count and pending change bits told to its dependents.
// Callers that need only the pool view use it through Krelthorn::IMedium.
//
// Until the pool exists a descriptor belongs to no pool: it keeps the history number it
// is given, renames through the pool fail and no pool hears of its changes.
//
// Threading: none taken; UI thread only.

#include <cstdint>

#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/media/imedium.h"
#include "vizo/source/project/mlistnode.h"

class FPath;
class PPool;

using PMediaAttributeList = FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>;

class PMediaDescriptor : public MListNode, public PMediaAttributeList, public Krelthorn::IMedium {
    CM_DECLARE_CLASS(PMediaDescriptor, MListNode)
public:
    // The class version written with every descriptor; version 0 forms carry no extra
    // attributes in their binary form.
    static constexpr std::uint16_t kClassVersion = 1;

    // Status bits.
    enum Status : Krelthorn::uint32 {
        kStatusRecorded = 0x1,   // recorded into the project
        kStatusCreated = 0x4,    // written for the project (conversion, process, import)
        kStatusSaved = 0x8,      // stored into or read from a real save since it was made
        kStatusChecked = 0x10,   // availability checked since the file was last set
        kStatusAvailable = 0x20  // every file was present at the last check
    };

    // Change bits of the node this class adds.
    static constexpr std::uint32_t kChangeAvailability = 0x400;  // a missing file came back
    static constexpr std::uint32_t kChangeOriginTime = 0x800;

    // Attribute-tree member names.
    static constexpr const char* kPathMember = "Path";
    static constexpr const char* kHistoryMember = "History Number";
    static constexpr const char* kOriginMember = "Origin Time";
    static constexpr const char* kAssetMember = "AssetOID";

    // With a file or none (the class record makes one without): the file gains a
    // reference and names the descriptor, without telling dependents.
    explicit PMediaDescriptor(FPath* file = nullptr);
    // The same file (one more reference), a copy of the extra values, the asset id and
    // origin time; history number and status 0, no pool; the name rebuilt silently.
    PMediaDescriptor(const PMediaDescriptor& other);
    PMediaDescriptor& operator=(const PMediaDescriptor&) = delete;
    ~PMediaDescriptor() override;

    // --- FUnknown: both faces share the object's count ---
    // IMedium::iid answers the medium face with a reference added; anything else as
    // CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- CmObject ---
    // Another descriptor of the same length in frames and file count whose files equal
    // these wherever both have one.
    bool isEqual(const CmObject* other) const override;
    // After the list node: the file as an archive object, the asset id, a 16-bit 0, the
    // history number, the origin time, the extra values. Reading takes the extra values
    // only from archives that recorded the class at version 1 or above.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // After the list node: "Path", "History Number" (above 0), "Origin Time" (not 0),
    // "AssetOID" (not empty), "Additional Attributes" (stored values only).
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- operations media kinds answer ---
    // Index 0 names the file; no reference added.
    virtual FPath* getFile(Krelthorn::int32 index = 0) const;
    // False for an index other than 0. Clears the checked bit; a new file renames the
    // descriptor (dependents told).
    virtual bool setFile(FPath* file, Krelthorn::int32 index = 0);
    virtual Krelthorn::int32 getFileCount() const { return 1; }
    // The file is a native path, absolute (not leading up with ".."), and present.
    virtual bool fileExists(Krelthorn::int32 index) const;
    // Deletes a present file (answering whether that worked); true when it is missing,
    // false without a file.
    virtual bool deleteFile();
    // Renames the file in its folder and the descriptor after it; false without a file
    // or when the file system refuses.
    virtual bool renameFile(const char* newName);
    virtual bool isBeingRecorded() const { return false; }
    // The file lies inside a mounted content archive.
    virtual bool isArchiveMember() const;
    // Not counted.
    virtual void setPool(PPool* newPool) { pool = newPool; }
    // The length in frames at the sample rate; 0 without a usable rate.
    virtual double getLengthSeconds() const;
    virtual Krelthorn::int64 getLengthFrames() const { return 0; }
    virtual float getSampleRate() const { return 0.0f; }
    // "<kHz> kHz   <frames> Frames   <length text>"; true.
    virtual bool getInfoText(Krelthorn::String& text) const;
    // The description of the file's type; false without a file.
    virtual bool getTypeText(Krelthorn::String& text) const;
    virtual bool getLongInfoText(Krelthorn::String& /*text*/) const { return false; }
    // The file's last change as local date, three blanks, time; false when its times
    // cannot be read.
    virtual bool getDateText(Krelthorn::String& text) const;

    // --- non-virtual ---
    Krelthorn::int32 getHistoryNumber() const noexcept { return historyNumber; }
    // A different number renames the descriptor (dependents told).
    void setHistoryNumber(Krelthorn::int32 number);
    const Krelthorn::String& getAssetID() const noexcept { return assetId; }
    void setAssetID(const char* text) { assetId.assignChars(text ? text : ""); }
    Krelthorn::uint32 getStatus() const noexcept { return status; }
    void addStatus(Krelthorn::uint32 bits) noexcept { status |= bits; }
    void removeStatus(Krelthorn::uint32 bits) noexcept { status &= ~bits; }
    PPool* getPoolObject() const noexcept { return pool; }
    // False without a file; else the cached result of checkAvailability.
    bool isAvailable();
    // Asks every file; a missing one clears the available bit. When all are present
    // after an earlier check found one missing, change bits 0x400 and 0x1 are told.
    // Sets the checked bit; answers the available bit.
    bool checkAvailability();
    // Under a minute "%.3lf s", else the time display's text without its fraction and
    // " m" (under an hour) or " h"; true.
    bool getLengthText(Krelthorn::String& text) const;
    // The file's name without its extension, and " (n+1)" for history number n above 0;
    // empty without a file. With `notify` dependents are told.
    void updateName(bool notify);

    // --- Krelthorn::IMedium ---
    Krelthorn::IHostPath* getPath() override;
    Krelthorn::tresult setPath(Krelthorn::IHostPath* path) override;
    Krelthorn::tresult getName(char* buffer, Krelthorn::int32 capacity) override;
    using GModel::getName;
    Krelthorn::tresult setAttribute(const char* name, TaggedValue& value, bool persistent) override;
    Krelthorn::tresult getAttribute(const char* name, TaggedValue& value) override;
    // The list's own const test stays reachable beside the interface's.
    Krelthorn::tresult hasAttribute(const char* name) override;
    using PMediaAttributeList::hasAttribute;
    Krelthorn::tresult removeAttribute(const char* name) override;
    Krelthorn::tresult rename(const char* newName, bool interactive) override;
    void markRecorded() override { status |= kStatusRecorded; }
    void markCreated() override { status |= kStatusCreated; }
    Krelthorn::FUnknown* getPool() override;
    double getOriginTime() override { return originTime; }
    void setOriginTime(double seconds) override;

private:
    // The saved bit, unless the program-wide archive flags say an in-memory copy is
    // being made.
    void markSaved() noexcept;
    // Releases the held file and holds `newFile` (adopting the caller's reference).
    void adoptFile(FPath* newFile) noexcept;

    Krelthorn::int32 historyNumber = 0;
    Krelthorn::uint32 status = 0;
    FPath* file = nullptr;  // one reference held
    PPool* pool = nullptr;  // not counted
    FString assetId;
    double originTime = 0.0;
};
