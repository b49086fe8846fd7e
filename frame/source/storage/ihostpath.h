#pragma once
// Krelthorn::IHostPath: a host path as plug-in modules see it, through text buffers.
// Results: kResultOk (0) on success, kResultFalse (1) otherwise.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Texts are copied into the caller's buffer together with their terminating zero; a
// buffer whose capacity cannot hold the whole text gets nothing and the call answers
// kResultFalse, so a plug-in never receives a cut path it might act on.
//
// Kinds: 0 file, 1 folder, 2 shortcut, 3 reserved; any other value given in becomes 0.
//
// Threading: a path is used by one thread at a time.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/ffiletype.h"

namespace Krelthorn {

class IHostPath : public FUnknown {
public:
    virtual tresult getPathText(char* buffer, int32 capacity) = 0;
    virtual tresult setPathText(const char* text, int32 kind) = 0;
    virtual tresult setNameText(const char* name) = 0;
    virtual tresult getNameText(char* buffer, int32 capacity) = 0;
    virtual tresult getFolderText(char* buffer, int32 capacity) = 0;
    virtual tresult getKindValue(int32& kind) = 0;
    virtual tresult descendTo(const char* name, int32 kind) = 0;
    virtual tresult ascendOne() = 0;
    virtual tresult getFileTypeRecord(FileTypeRecord& record) = 0;
    virtual tresult setFileTypeRecord(const FileTypeRecord& record) = 0;
    virtual tresult makeUniqueName() = 0;
    // `copy` receives the clone's interface with one reference for the caller.
    virtual tresult clonePath(IHostPath*& copy) = 0;
    virtual tresult applyFileExtension(bool replace) = 0;
    // kResultFalse when there is no extension or it has 32 characters or more.
    virtual tresult getExtensionText(char* buffer, int32 capacity) = 0;
    // Without the type check.
    virtual tresult getNameWithoutExtensionText(char* buffer, int32 capacity) = 0;

    // The two identifiers the path answers with this interface.
    static const TUID iid;
    static const TUID iidAlternate;

protected:
    ~IHostPath() = default;
};

}  // namespace Krelthorn
