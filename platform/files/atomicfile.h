#pragma once
// Saving a file so that a failure never leaves a half-written one: the data go to a
// temporary file in the destination's folder, every write is checked, the file is
// synced, and only then renamed over the old one. Until commit succeeds the old file
// is untouched; a failed or abandoned save removes the temporary file.
//
// The new file takes the old file's permission bits (0666 less the umask for a new
// one). A symbolic link at the destination is replaced by a file (it is not followed).
//
// Threading: one thread at a time per object.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace Platform {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // without a successful commit: removes the temporary file
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file next to the destination (both disk paths).
    bool begin(std::string_view destination);
    // False from the first failed write on; later writes are refused.
    bool write(const void* data, std::size_t count);
    // The temporary file, for seeking and rewriting a header before commit. Writes made
    // through it are checked at commit through its error.
    File& file() noexcept { return file_; }
    // Flushes, syncs and renames over the destination; false (old file kept, temporary
    // removed) when anything failed on the way.
    bool commit();
    // Drops the temporary file; the destination stays as it was.
    void abandon();

    std::uint32_t error() const noexcept { return error_; }
    const std::string& temporaryPath() const noexcept { return temporaryPath_; }

private:
    void fail(std::uint32_t error);

    File file_;
    std::string destination_;
    std::string temporaryPath_;
    std::uint32_t error_ = 0;
    bool active_ = false;
};

// Writes the whole buffer to the destination through an AtomicFile.
bool saveFileAtomically(std::string_view destination, const void* data, std::size_t size,
                        std::uint32_t* error = nullptr);

}  // namespace Platform
