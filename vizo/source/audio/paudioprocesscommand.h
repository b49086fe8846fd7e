#pragma once
// PAudioProcessCommand: applies an offline process (PAudioProcess: gain, normalize,
// reverse, a plug-in process ...) to a range of a clip. It is the entry that the clip's
// edit history shows for the process and keeps the process with its settings, so that
// the history can take it back, switch it off and on, modify or remove it, also after
// the project was saved and opened again.
//
// The process is held either live or in its stored form (the "Process" block), which
// is turned into a live process when first needed (loadProcess). The block, in order:
// n (32-bit: the length of the process name + 1), the name with its terminating zero,
// then a binary object archive holding one object of class "PAudioProcess". In the
// attribute form its integers are big-endian; in the binary form little-endian, and a
// reader whose n does not match the name at offset 4 reads it big-endian. A block whose
// n lies outside 1..size-4 or whose name has no terminating zero inside the block gives
// no process, and nothing is read past the block.
//
// Undo keeps the processed audio as a redo cluster, so that redo puts it back without
// running the process again. The undo cluster covers the clip from the start frame to
// its end, not only the range.
//
// References: as PAudioCommand, plus one reference to the redo cluster and one to the
// process member (a PAudioProcess or the FMemoryStream of its stored form).
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audio/paudiocommand.h"

class AudioCluster;
class CmObject;
class FAttributes;
class FBinaryArchive;
class FMemoryStream;
class PAudioClip;
class PAudioProcess;

class PAudioProcessCommand : public PAudioCommand {
    CM_DECLARE_CLASS(PAudioProcessCommand, PAudioCommand)
public:
    // 2: the stored form as a memory stream. 1: the same, followed by a cluster that a
    // reader drops. 0: the live process object, then the redo cluster.
    static constexpr std::uint16_t kClassVersion = 2;
    // Attribute key of the stored form.
    static constexpr const char* kKeyProcess = "Process";

    // No clip, no range, no process (the class record's form).
    PAudioProcessCommand() noexcept = default;
    // The clip, start frame and frames of the process's range; a reference to the
    // process (which may be null); no redo cluster.
    explicit PAudioProcessCommand(PAudioProcess* process);
    // State, options and every member; the redo cluster and the process member are
    // shared with references of the copy's own.
    PAudioProcessCommand(const PAudioProcessCommand& other) noexcept;
    PAudioProcessCommand& operator=(const PAudioProcessCommand&) = delete;
    ~PAudioProcessCommand() override;

    // --- CmObject ---
    // After the undo record: the stored form as a memory stream (a 32-bit byte count,
    // then the bytes). Reading also takes the forms of class versions 1 and 0 (see
    // kClassVersion). Writing fails without a process; a read fails when the archive
    // reports an error.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // After the undo record: "Process", the stored form as a byte block (big-endian).
    // Writing fails without a process (a stored form is written byte for byte);
    // restoring fails when the block is missing or empty.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MCommand ---
    // Runs the process over the range (see the .cpp). Without a process, a clip or
    // frames, nothing changes and the changed option is cleared; when the clip belongs
    // to no pool, the run fails, or the process moved its range while running, the
    // clip's audio is left (or put back) as it was, the changed option is cleared and
    // the failed option set.
    void execute() override;
    // Puts the audio of the undo cluster back (from the clip's first file when the
    // undo cluster is missing or unusable). A removal that fails reports failure (the
    // failed option) and leaves the edit history entry in place.
    void undo() override;
    // Puts the processed audio back from the redo cluster, else runs the process again.
    void redo() override;

    // --- PAudioCommand ---
    // Also hands the clip to a live process.
    void setClip(PAudioClip* newClip) override;
    // The live process's name; of a stored form the name at offset 4; else empty.
    Krelthorn::String getName() override;
    // With an undo cluster whether it is usable; without one whether frames is 0.
    bool isUndoable() override;
    // Also releases the redo cluster.
    void releaseUndoData() override;
    // Whether loadProcess gives a process.
    bool isRedoable() override;

    // The live process (not referenced for the caller): a stored form is read into one
    // on the first call (the stream is then released) and given the command's clip.
    // Null without a process or when the stored form cannot be read (it is kept).
    PAudioProcess* loadProcess();
    // Releases the former process member and takes a reference to the given process
    // (or none). The clip's edit history uses it when an entry's process is modified.
    void setProcess(PAudioProcess* process);

    // Not referenced; null when there is none.
    AudioCluster* getRedoCluster() const noexcept { return redoCluster; }
    // Whether the process member is still a stored form.
    bool holdsStoredProcess() const;

    // The stored form of a process (one reference for the caller), its integers
    // big-endian when asked; null without a process or when it cannot be written.
    [[nodiscard]] static FMemoryStream* storeProcess(PAudioProcess* process, bool bigEndian);

private:
    PAudioProcess* liveProcess() const;
    FMemoryStream* storedProcess() const;
    // Takes over the caller's reference (which may be null) and releases the old one.
    void takeRedoCluster(AudioCluster* cluster) noexcept;
    void takeProcessMember(CmObject* member) noexcept;
    // The stored form this command writes: the stored member itself, or a new block of
    // the live process (`made` holds it). Null without a process.
    FMemoryStream* storedFormForWriting(bool bigEndian, CmRef<FMemoryStream>& made) const;
    // Inserts `count` frames of the clip's first file, taken from the same frame
    // positions, at the start frame; false when there is no file or the insert failed.
    bool insertFromFirstFile(Krelthorn::int64 count);

    AudioCluster* redoCluster = nullptr;  // one reference, may be null
    CmObject* process = nullptr;          // one reference: PAudioProcess or FMemoryStream
};
