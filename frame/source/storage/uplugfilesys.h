#pragma once
// UPlugFileSys: the read-only file system over a hosted component's own resource files,
// made by the plug-in hosting code while it builds a view from the component's skin, so
// that bitmaps and other files named there are read from the component.
//
// Files are read whole into memory streams: openFile asks the component for the size,
// then for the bytes. The stream owns its copy, so it frees it however it is released.
// The adaptor keeps a reference on every stream it hands out until the stream comes
// back through closeStream (or the adaptor goes): closeStream takes back only those, so
// a stream made elsewhere is never released by mistake.
//
// Threading: one thread at a time (the component's interface is called from it).

#include <vector>

#include "frame/source/base/funknown.h"
#include "frame/source/storage/ffilesystem.h"

namespace Krelthorn {

// What a component offers its files through. Only readFile is called here; the two
// slots before it belong to the component's own protocol and keep their places.
class IPlugFileSource : public FUnknown {
public:
    virtual tresult unusedSlot1() = 0;
    virtual tresult unusedSlot2() = 0;
    // With a null buffer, stores the file's size in *size; otherwise fills the buffer
    // with at most *size bytes of the file. 0 for success.
    virtual tresult readFile(const char* name, void* buffer, int32* size) = 0;

protected:
    ~IPlugFileSource() = default;
};

}  // namespace Krelthorn

class UPlugFileSys : public FFileSystem {
    CM_DECLARE_CLASS(UPlugFileSys, FFileSystem)
public:
    // Holds one reference to the source (none allowed: no files then).
    explicit UPlugFileSys(Krelthorn::IPlugFileSource* source = nullptr);
    // Shares the source (own reference); the streams handed out stay with the original.
    UPlugFileSys(const UPlugFileSys& other);
    UPlugFileSys& operator=(const UPlugFileSys&) = delete;
    ~UPlugFileSys() override;

    // A new FMemoryStream holding the whole file, or null: no source, a mode with bits
    // other than kRead and kShareRead, a failed or empty size, a failed read.
    [[nodiscard]] FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                    Krelthorn::int32* error = nullptr) override;
    // Releases a stream this adaptor handed out; false (untouched) for anything else.
    bool closeStream(FStream* stream) override;
    // Size of a memory stream; 0 for others.
    Krelthorn::int64 getStreamSize(FStream* stream) override;
    // What the component reports; 0 when it reports nothing.
    Krelthorn::int64 getFileSize(FPath* path) override;

    Krelthorn::IPlugFileSource* getFileSource() const noexcept { return fileSource; }
    // Streams handed out and not yet closed.
    Krelthorn::int32 countOpenStreams() const noexcept {
        return static_cast<Krelthorn::int32>(openStreams.size());
    }

private:
    Krelthorn::IPlugFileSource* fileSource = nullptr;
    // One reference each.
    std::vector<FStream*> openStreams;
};
