#pragma once
// FFileStream: a stream on an open file of the disk (Platform::File). File systems make
// it in createFile/openFile and close it in closeStream.
//
// Errors: every failed system call records its Windows error number (fileerror.h);
// only the first one since the last clearError is kept, so the cause of a failure
// survives the calls that fail after it. Nothing throws: a failed read or write
// answers the bytes it moved (0), a failed seek -1.
//
// A progress hook, when set, follows the transfers; a cancelled hook turns every read
// and write into -1 without touching the file.
//
// The stream holds one reference to its path. Clone is refused (null): two objects
// must not own one handle.
//
// Threading: one thread at a time.

#include "frame/source/base/fstring.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/file.h"

class FPath;
class UProgressHook;

class FFileStream : public FStream {
    CM_DECLARE_CLASS_COMMON(FFileStream, FStream)
    CmObject* clone() const override { return nullptr; }

public:
    // Native file error codes of getError (the system errors they stand for).
    enum NativeError : Krelthorn::int32 {
        kNativeErrorNone = 0,
        kNativeErrorOther = -2000,
        kNativeErrorFault = -2001,        // 29, 30, 31: read, write or general fault
        kNativeErrorNotFound = -2002,     // 2
        kNativeErrorBadName = -2003,      // 123
        kNativeErrorDiskFull = -2004,     // 112
        kNativeErrorCode6009 = -2005,     // 6009
        kNativeErrorAccessDenied = -2006  // 5
    };

    // Not open: no path, no handle.
    FFileStream() noexcept = default;
    // Takes over the open file and adds a reference to `path` (may be null). With
    // FFileSystem::kDirect the file's block size is recorded as the sector size.
    FFileStream(FPath* path, Krelthorn::uint32 mode, Platform::File&& file);
    FFileStream(const FFileStream&) = delete;
    FFileStream& operator=(const FFileStream&) = delete;
    // Closes a handle still held and releases the path.
    ~FFileStream() override;

    // Krelthorn::FStreamer
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Modes 0, 1, 2; another mode records kFileErrorInvalidParameter and answers -1.
    Krelthorn::int64 seek(Krelthorn::int64 distance, Krelthorn::int32 mode) override;
    // -1 with a recorded error when not open.
    Krelthorn::int64 tell() override;
    using FStream::seek;
    using FStream::tell;

    // FStream
    // Hook value 0, position 0.
    void rewind() override;
    // Hands written data to the disk when opened with kWrite or kShareWrite.
    void flush() override;
    bool isValid() override { return isOpen(); }
    void setProgressHook(UProgressHook* newHook) override { hook = newHook; }

    bool isOpen() const noexcept { return file.isOpen(); }
    // Closes the handle (the path stays); false when the close reported an error,
    // which is recorded.
    bool close();
    bool hasError() const noexcept { return lastError != 0; }
    Krelthorn::uint32 getSectorSize() const noexcept { return sectorSize; }
    FPath* getPath() const noexcept { return path; }
    Platform::File& getHandle() noexcept { return file; }
    Krelthorn::uint32 getMode() const noexcept { return mode; }
    void setMode(Krelthorn::uint32 newMode) noexcept { mode = newMode; }
    // Position at or past the file's size.
    bool isAtEnd();
    // File size in bytes; -1 with a recorded error when it cannot be read.
    Krelthorn::int64 getSize();
    // Ends the file at `size`, the position stays; false with a recorded error.
    bool truncate(Krelthorn::int64 size);

    // The first error since clearError: the system's number with `raw`, else its native
    // file error code (translateError).
    Krelthorn::int32 getError(bool raw = false) const noexcept;
    void clearError() noexcept { lastError = 0; }
    // Stored only when no error is recorded.
    void setError(Krelthorn::int32 error) noexcept;
    // The message of the recorded error ("No error occurred." for none).
    Krelthorn::String getErrorText() const;

    // System error number -> native file error code (table above; others -2000).
    static Krelthorn::int32 translateError(Krelthorn::int32 systemError) noexcept;

private:
    bool hookCancelled() const;
    void advanceHook(Krelthorn::int64 amount);
    void takeFileError();

    FPath* path = nullptr;
    Krelthorn::uint32 mode = 0;
    Krelthorn::int32 lastError = 0;
    Krelthorn::uint32 sectorSize = 0;
    Platform::File file;
    UProgressHook* hook = nullptr;
};
