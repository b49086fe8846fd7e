#pragma once
// Krelthorn::IHostFileSystem: the host's native file system as plug-in modules see it.
// Path, stream and time arguments are host objects given through any of their
// interfaces; the host finds the object behind them, and an argument of the wrong
// class gives kInvalidArgument. Results: kResultOk (0) success, kResultFalse (1)
// failure.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the host's native file system (main thread).

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/ffiletype.h"

namespace Krelthorn {

class IBStream;
class IHostPath;

class IHostFileSystem : public FUnknown {
public:
    // `mode`: the file system's kRead, kWrite, kShareRead, kShareWrite bits (others
    // are ignored). `stream` receives the new stream's byte-stream face; give it back
    // with closeStream.
    virtual tresult createHostFile(FUnknown* path, int32 mode, IBStream** stream) = 0;
    virtual tresult openHostFile(FUnknown* path, int32 mode, IBStream** stream) = 0;
    virtual tresult closeHostStream(FUnknown* stream) = 0;
    // A folder goes with everything in it.
    virtual tresult removeHostPath(FUnknown* path) = 0;
    // kResultOk when something is there; `exists` (optional) receives the same answer.
    virtual tresult hostFileExists(FUnknown* path, int32* exists) = 0;
    virtual tresult renameHostFile(FUnknown* path, const char* newName) = 0;
    virtual tresult moveHostFile(FUnknown* source, FUnknown* target, int32 update) = 0;
    // In place (the text never grows); kResultOk when something changed.
    virtual tresult makeLegalHostName(char* name) = 0;
    // A new file path (one reference for the caller) from a text.
    virtual tresult pathFromUrl(const char* text, IHostPath** path) = 0;
    virtual tresult selectHostFile(int32 save, const char* title, const FileTypeRecord* type,
                                   IHostPath** path) = 0;
    virtual tresult hostFolderExists(FUnknown* path) = 0;
    virtual tresult createHostFolder(FUnknown* path) = 0;
    virtual tresult getHostVolumeSerial(FUnknown* path, uint32* serial) = 0;
    virtual tresult selectHostFolder(int32 mayCreate, const char* title, FUnknown* initialPath,
                                     IHostPath** path) = 0;
    // `which`: 0 creation, 1 modification; `time` is a host time object, set in place.
    virtual tresult getHostFileTime(FUnknown* path, int32 which, FUnknown* time) = 0;
    virtual tresult selectHostFiles(const char* title, const FileTypeRecord* types, int32 count,
                                    int32 typeIndex, FUnknown* initialPath, int32 flags,
                                    FUnknown** result) = 0;

    // The two identifiers the file system answers with this interface.
    static const TUID iid;
    static const TUID iidAlternate;

protected:
    ~IHostFileSystem() = default;
};

}  // namespace Krelthorn
