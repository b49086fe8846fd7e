#pragma once
// The byte-stream interface shared with plug-in libraries. The slot order after the
// three FUnknown operations (read, write, seek, tell), the argument widths and the
// result codes are part of the binary interface: do not change them.
//
// Results: kResultOk (0) success; kResultFalse (1) nothing or not everything was
// transferred, or a seek gave a negative position; kInvalidArgument for a bad argument.

#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IBStream : public FUnknown {
public:
    // Seek modes of this interface and of every stream of the program.
    enum SeekMode : int32 { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

    // numBytesRead and numBytesWritten may be null; they are left untouched when the
    // result is not kResultOk.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(const void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // result may be null.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

    static const TUID iid;

protected:
    ~IBStream() = default;
};

}  // namespace Krelthorn
