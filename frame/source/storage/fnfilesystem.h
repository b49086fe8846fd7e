#pragma once
// FNFileSystem: the program's one native file system, the FFileSystem over the disk,
// plus the native-only services the program calls on it directly: volumes and their
// kinds, free space, legal names, file times, writable state, tree operations and the
// recycle bin (the freedesktop Trash).
//
// Paths are FNPath objects; their native text (FNPath::getNativePath) is turned into a
// disk path by the platform layer. Any other path object makes an operation fail
// quietly (null, false or 0). Texts that name a drive or a network share name nothing
// here: operations on them fail like operations on missing files.
//
// Symbolic links are never followed by a recursive operation: removing a tree removes
// a link, not its target; copying a tree copies a link as a link; walking a tree does
// not enter a link. A link named "<name>.lnk" is a shortcut.
//
// Shell integration: shortcuts are made and followed as such links; documents and
// folders open in the desktop's applications through its opener program, started with
// the path as one argument (never through a shell). Volume listeners hear of volumes
// mounted and unmounted: while there is one, the mount table is compared on a timer
// of the UI controller (pollVolumes), and each listener gets "VolMount" or "VolUnmount"
// with the mount point's folder path as the object argument "kRootPath", posted
// through gMessenger. A listener must leave (and cancel its pending messages, as every
// receiver of posted messages) before it is destroyed.
//
// Lifetime: program() makes the program-wide object on first use and it lives to the
// end of the run; its reference counting answers 1 and never frees it. Every FNPath
// consults that object.
//
// Threading: the object keeps no state that operations change except the default path
// and the current folder of the process; use it from the main thread, or from worker
// threads for operations on separate files.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/ihostfilesystem.h"

class CmContainer;
class FFileType;
class FNFileIterator;
class UController;
class UTimer;

namespace Platform {
class VolumeWatch;
}

class FNFileSystem : public FFileSystem, public Krelthorn::IHostFileSystem {
    CM_DECLARE_CLASS_COMMON(FNFileSystem, FFileSystem)
    // The one native file system is not copied.
    CmObject* clone() const override { return nullptr; }

public:
    // Kinds of notifyFileChange.
    enum FileChange : Krelthorn::int32 {
        kFileCreated = 1,  // created or written
        kFileRemoved = 2,
        kFileMoved = 4,  // renamed or moved
    };

    // Volume kinds, a bit each; kAllVolumes selects every kind but unknown.
    enum VolumeKind : Krelthorn::uint32 {
        kVolumeUnknown = 0,
        kVolumeFixed = 2,
        kVolumeRemovable = 4,
        kVolumeOptical = 8,
        kVolumeRamDisk = 16,
        kVolumeRemote = 32,
        kVolumeArchive = 64,
        kAllVolumes = 126,
    };

    // Longest legal name; makeLegalFileName cuts longer ones.
    static constexpr Krelthorn::int32 kMaxNameLength = 260;

    // The program-wide native file system, made on first use.
    static FNFileSystem& program();
    // The program-wide one when it exists, else null.
    static FNFileSystem* getInstance() noexcept;

    // Makes the new object the program-wide one (when there is none yet).
    FNFileSystem();
    FNFileSystem(const FNFileSystem&) = delete;
    FNFileSystem& operator=(const FNFileSystem&) = delete;
    ~FNFileSystem() override;

    // Never frees the object.
    std::uint32_t addRefCount() override { return 1; }
    std::uint32_t releaseCount() override { return 1; }

    // Krelthorn::FUnknown for both faces; IHostFileSystem's two identifiers answer the
    // plug-in face.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    // The create function under those identifiers: the program-wide object's plug-in
    // face (no reference added; there is nothing to count).
    static Krelthorn::FUnknown* createHostInstance();

    // --- FFileSystem ---
    // Creates missing parent folders, then creates or empties the file. The stream
    // holds a reference to the path and takes its file type.
    [[nodiscard]] FStream* createFile(FPath* path, Krelthorn::uint32 mode,
                                      Krelthorn::int32* error = nullptr) override;
    // An existing file (not a folder).
    [[nodiscard]] FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                    Krelthorn::int32* error = nullptr) override;
    // Only FFileStreams (false for others, left untouched); notifies kFileCreated for a
    // stream opened for writing. False when the close reports an error: written data
    // may be lost.
    bool closeStream(FStream* stream) override;
    // A read-only file is made writable for one more try.
    bool removeFile(FPath* path) override;
    // Anything at the path: file, folder or link.
    bool fileExists(FPath* path) override;
    // An absolute new name moves the file there; otherwise it is renamed in its folder.
    bool renameFile(FPath* path, const char* newName) override;
    bool moveFile(FPath* path, FPath* destination, bool follow) override;
    // An existing destination folder receives the source's name (the destination path
    // descends into it); never overwrites. Returns the destination or null.
    FPath* copyFile(FPath* source, FPath* destination, UProgressHook* hook = nullptr,
                    Krelthorn::int32* error = nullptr) override;
    // A file path creates its folder; parents first; an existing folder succeeds.
    bool createFolder(FPath* path) override;
    bool setCurrentFolder(FPath* path) override;
    // The volume's label, every character after the first lower-cased; without a label
    // the name of the volume's kind.
    bool getVolumeName(FPath* path, Krelthorn::String& name) override;
    // Recursive: every entry first (links removed as links), stopping at the first
    // failure.
    bool removeFolder(FPath* path, bool recursive) override;
    // Local times; false, with both left as they were, when the item is missing.
    bool getFileTimes(FPath* path, CmTime& modified, CmTime& created) override;
    Krelthorn::int64 getStreamSize(FStream* stream) override;
    // 0 for a missing file or a folder.
    Krelthorn::int64 getFileSize(FPath* path) override;
    // Cuts to kMaxNameLength, then each of \ * ? / : < > | " becomes the replacement
    // ('_' for 0).
    bool makeLegalFileName(Krelthorn::String& name, char replacement = 0) override;
    // A new FNFileIterator; null for a path that is not an FNPath.
    [[nodiscard]] std::unique_ptr<FFileIterator> newIterator(FPath* folder, bool flag) override;

    // --- native operations ---
    // Creates the folder structure of `source` below `target` (no files). A target
    // inside the source is not copied into itself.
    virtual bool copyFolderStructure(FPath* source, FPath* target);
    // Copies the entries of `source` into `target`, folders `depth` levels deep (-1: all
    // levels). Links are copied as links.
    virtual void copyFolderContents(FPath* source, FPath* target, Krelthorn::int32 depth);
    // Removes every empty folder below `folder`; true when no file remains below it.
    virtual bool removeEmptyFolders(FPath* folder);
    virtual bool isFolderEmpty(FPath* folder);
    // Moves the item into the freedesktop Trash.
    virtual bool moveToRecycleBin(FPath* path);
    // The path takes the type and its extension, then the file is renamed to match.
    virtual bool changeFileType(FPath* path, const FFileType& type);
    // A folder (links to folders count) at the path; the path's kind becomes folder.
    virtual bool folderExists(FPath* path);
    // Adds a copy of every entry named `name` (in the program's default compare mode)
    // below `folder` to the list: a sharing list adds its own reference, any other
    // takes over the copy's. Links are not entered.
    virtual void findFiles(const char* name, FPath* folder, CmContainer& result);
    // Kept constant: no caller gives it a meaning.
    virtual bool reservedQueryFalse() const { return false; }
    // "%.3f %s": the size in KB, MB or GB (up to `largestUnit`, 1 to 4), or in Bytes
    // divided by 1000. False for a missing or empty file.
    virtual bool formatFileSize(FPath* path, Krelthorn::String& text, Krelthorn::int32 largestUnit);
    // --- volume listeners (shell integration) ---
    // The first listener starts watching the mount table; each one makes sure the UI
    // controller's timer runs the watch (when a controller exists). The listener is not
    // counted. False for null.
    virtual bool addVolumeListener(CmObject* listener);
    // The last one leaving stops the watch. False when the listener is not listed.
    virtual bool removeVolumeListener(CmObject* listener);
    // --- end of volume listeners ---
    // Adds a new folder-kind path for the mount point of every volume whose kind is in
    // the mask (references handed over as for findFiles).
    virtual bool listVolumes(CmContainer& list, Krelthorn::uint32 kindMask);
    virtual Krelthorn::uint32 getVolumeKind(FPath* path);
    // "Harddisk", "Removable Drive", "Compact Disc", "Network Drive"; empty for others.
    virtual const char* getVolumeKindName(Krelthorn::uint32 kind) const;
    // The mount point of the volume holding the path, as a new folder-kind path.
    [[nodiscard]] virtual CmRef<FNPath> getVolumeRoot(FPath* path);
    // Of the volume holding the path (or its nearest existing folder).
    virtual bool getFreeSpace(FPath* path, Krelthorn::uint64& available, Krelthorn::uint64& total);
    // False for missing and read-only items and for read-only or optical volumes.
    virtual bool canWrite(FPath* path);
    // False for missing items and when the state already matches. A refused change to
    // writable makes the parent folder writable first and tries once more.
    virtual bool setWritable(FPath* path, bool writable);
    // True for no path; otherwise the name starts with a dot.
    virtual bool isHidden(FPath* path);
    // Kept constant: no caller gives it a meaning.
    virtual bool reservedQueryTrue() const { return true; }
    // Folder starting with ".." (longer than 2): false; a leading backslash or a drive
    // letter and colon: true.
    virtual bool isAbsolutePath(const FPath* path) const;
    // At most one character; "X:"; "X:\"; a UNC share root "\\server\share[\]".
    virtual bool isRootText(const char* text) const;
    // Hook for derived file systems; nothing here.
    virtual void notifyFileChange(Krelthorn::int32 kind, FPath* path, FPath* oldPath = nullptr);

    // --- non-virtual ---
    // Keeps the first colon and backslashes; later colons and ? * / " < > | become the
    // replacement, or by default "S" for ?, "x" for *, '_' for the others. True when
    // the text changed.
    static bool makeLegalFolderText(Krelthorn::String& text, char replacement = 0);
    static bool isRootTextOf(const char* text) noexcept;
    // A stable number of the volume holding the path; 0 when unknown.
    Krelthorn::uint32 getVolumeSerialNumber(FPath* path);
    // The message text of a system error number.
    static Krelthorn::String getErrorText(Krelthorn::int32 systemError);

    // The path of a drive's root ("D:" for the mask 0x8), marked as a folder; null
    // without a drive bit in the lowest 26. Only texts from old files name drives; on
    // this system they name nothing.
    [[nodiscard]] static CmRef<FNPath> driveRootPath(Krelthorn::uint32 driveMask);

    // The program-wide default folder (initial folder of folder choices).
    FNPath& getDefaultPath() noexcept { return *defaultPath; }

    // The disk path of an FNPath; false for other paths and texts that name nothing.
    static bool diskPathOf(const FPath* path, std::string& disk, std::uint32_t* error = nullptr);

    // --- shell integration ---
    // Messages to volume listeners and their argument.
    static constexpr const char* kMsgVolumeMounted = "VolMount";
    static constexpr const char* kMsgVolumeUnmounted = "VolUnmount";
    static constexpr const char* kVolumeRootPathArgument = "kRootPath";
    // How often the mount table is compared while there are listeners.
    static constexpr Krelthorn::int32 kVolumePollInterval = 1000;
    // Fills the text of a mount table; tests give a fake one.
    using MountInfoSource = std::function<bool(std::string& text)>;

    // A shortcut to `target` beside `location`: a link named after the location with
    // ".lnk" added, made unique in its folder (song.wav.lnk, else song.wav-01.lnk …).
    bool createShortcut(FPath* target, FPath* location);
    // For a path whose name ends in ".lnk" (any case) that is a link to something that
    // exists: the path takes the target's text and kind (file or folder) and forgets
    // its file type. False, with the path unchanged, otherwise.
    bool resolveShortcut(FPath* path);
    // With an application: starts it with the document's absolute disk path as its one
    // argument. Without: the desktop opens the document, which must exist. True when
    // the program started.
    bool openDocument(FPath* application, FPath* document);
    // Opens the desktop's file browser on a folder, or on the folder of a file (the
    // browser cannot be asked to select it). Nothing for an item that does not exist.
    void showInShell(FPath* path);
    // Posts a copy of the message `name` with the root path (a copy) as "kRootPath" to
    // every listener listed now. Only the two volume messages are accepted.
    bool notifyVolumeChange(const char* name, const FNPath& root);
    // One look at the mount table while there are listeners: every volume unmounted
    // since the last look is noticed, then every one mounted. The UI controller's timer
    // calls it; false when not watching or the table cannot be read.
    bool pollVolumes();
    // Replaces the system's mount table (an empty source restores it). Takes effect
    // when the next first listener starts the watch.
    void setMountInfoSource(MountInfoSource source);
    Krelthorn::int32 countVolumeListeners() const;
    // "Timer" of the volume timer: pollVolumes. Everything else as the base.
    std::int32_t handleMessage(FMessage* message) override;
    // --- end of shell integration ---

    // --- Krelthorn::IHostFileSystem ---
    // Dialogs (selectFile, selectFolder, selectFiles) answer kResultFalse: this program
    // has no file dialogs yet.
    Krelthorn::tresult createHostFile(Krelthorn::FUnknown* path, Krelthorn::int32 mode,
                                      Krelthorn::IBStream** stream) override;
    Krelthorn::tresult openHostFile(Krelthorn::FUnknown* path, Krelthorn::int32 mode,
                                    Krelthorn::IBStream** stream) override;
    Krelthorn::tresult closeHostStream(Krelthorn::FUnknown* stream) override;
    Krelthorn::tresult removeHostPath(Krelthorn::FUnknown* path) override;
    Krelthorn::tresult hostFileExists(Krelthorn::FUnknown* path, Krelthorn::int32* exists) override;
    Krelthorn::tresult renameHostFile(Krelthorn::FUnknown* path, const char* newName) override;
    Krelthorn::tresult moveHostFile(Krelthorn::FUnknown* source, Krelthorn::FUnknown* target,
                                    Krelthorn::int32 update) override;
    Krelthorn::tresult makeLegalHostName(char* name) override;
    Krelthorn::tresult pathFromUrl(const char* text, Krelthorn::IHostPath** path) override;
    Krelthorn::tresult selectHostFile(Krelthorn::int32 save, const char* title,
                                      const FileTypeRecord* type,
                                      Krelthorn::IHostPath** path) override;
    Krelthorn::tresult hostFolderExists(Krelthorn::FUnknown* path) override;
    Krelthorn::tresult createHostFolder(Krelthorn::FUnknown* path) override;
    Krelthorn::tresult getHostVolumeSerial(Krelthorn::FUnknown* path,
                                           Krelthorn::uint32* serial) override;
    Krelthorn::tresult selectHostFolder(Krelthorn::int32 mayCreate, const char* title,
                                        Krelthorn::FUnknown* initialPath,
                                        Krelthorn::IHostPath** path) override;
    Krelthorn::tresult getHostFileTime(Krelthorn::FUnknown* path, Krelthorn::int32 which,
                                       Krelthorn::FUnknown* time) override;
    Krelthorn::tresult selectHostFiles(const char* title, const FileTypeRecord* types,
                                       Krelthorn::int32 count, Krelthorn::int32 typeIndex,
                                       Krelthorn::FUnknown* initialPath, Krelthorn::int32 flags,
                                       Krelthorn::FUnknown** result) override;

private:
    bool removeTree(const std::string& disk);
    bool copyContentsInto(FNPath& source, FNPath& target, Krelthorn::int32 depth);
    bool removeEmptyBelow(FNPath& folder);
    void findFilesIn(const char* name, FNPath& folder, CmContainer& result, Krelthorn::int32 depth);
    bool createFolderChain(FNPath& folder, Krelthorn::int32 depth);

    CmRef<FNPath> defaultPath;
    // Volume listeners (references only).
    CmRef<CmLinkedList> volumeListeners;
    // --- shell integration ---
    void startVolumeTimer();
    void stopVolumeTimer();
    MountInfoSource mountInfoSource;
    std::unique_ptr<Platform::VolumeWatch> volumeWatch;  // while there are listeners
    UTimer* volumeTimer = nullptr;                       // the controller's; not counted
    UController* volumeTimerOwner = nullptr;             // the controller that runs it
    // --- end of shell integration ---
    // Entry streams handed out for archive URLs, each with one reference of ours, so
    // that closeStream releases only streams this file system made.
    std::mutex archiveStreamLock;
    std::unordered_set<FStream*> archiveStreams;
};
