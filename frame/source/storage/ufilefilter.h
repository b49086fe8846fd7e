#pragma once
// UFileFilter: writes objects of one class into a stream of one file type and reads
// them back. Subsystems derive their formats from it and register them with the
// program's converter (uconverter.h), which picks the filter by object class and file
// type. The base reads and writes nothing.
//
// The stream is not owned: it is set before each read or write and valid only during
// that one operation.
//
// Threading: the main thread only.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/ffiletype.h"

class FPath;
class FStream;

class UFileFilter : public CmObject {
    CM_DECLARE_CLASS(UFileFilter, CmObject)
public:
    // Empty file type and class name, no stream.
    UFileFilter() = default;
    // The type is copied; a null class name counts as "".
    UFileFilter(FStream* stream, const char* objectClass, const FFileType& type);
    UFileFilter(const UFileFilter& other) = default;
    UFileFilter& operator=(const UFileFilter&) = delete;
    ~UFileFilter() override = default;

    // Fills the object from the stream.
    virtual bool readObject(CmObject* object);
    virtual bool canImport() const { return false; }
    // Writes the object into the stream.
    virtual bool writeObject(CmObject* object);
    virtual bool canExport() const { return false; }
    // The object is exactly of the filter's class (derived classes are not).
    virtual bool accepts(const CmObject* object) const;
    virtual const FFileType& getFileType() const noexcept { return fileType; }
    virtual const char* getObjectClass() const noexcept { return objectClass.getText(); }
    virtual void setStream(FStream* newStream) noexcept { stream = newStream; }

    FStream* getStream() const noexcept { return stream; }

    // Writes the object into a file of the filter's type. The data go to a temporary
    // file in the destination's folder that replaces the old file only when every
    // write succeeded, so a failed export leaves a file that was there untouched; the
    // user then sees the warning "Could not export <name>". Missing folders are made.
    // Without a path the user would choose the file; this program has no file dialogs
    // yet, so that answers false. False as well for a filter that cannot export and a
    // path that is no native path or names nothing on disk.
    bool exportToFile(CmObject* object, FPath* path = nullptr);

protected:
    FStream* stream = nullptr;
    FFileType fileType;
    FString objectClass;
};
