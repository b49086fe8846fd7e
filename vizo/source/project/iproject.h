#pragma once
// Krelthorn::IProject, Krelthorn::IProject2, Krelthorn::IProjectPrivate and
// Krelthorn::IProjectStorageNotification: one open project as components outside the
// model (plug-ins, import and export filters, the program's own modules) see it.
//
// The project root answers the ids of IProject and of IProject2 with the same pointer;
// IProject2 only adds the modified-state slots at the end. IProjectPrivate is a second
// face of the same root for the program's own modules.
//
// Pointer results are borrowed (no reference for the caller) unless the comment says
// "one reference for the caller". Results: kResultOk (0) done / yes, kResultFalse (1)
// nothing done / no, kInvalidArgument for a bad argument.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end of
// the newest interface.
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IHostPath;
class IMarkerTrack;
class IProjectContext;
class ISignatureTrack;
class IStringResult;
class ITempoTrack;
class IProject;

// A component registered with a project (IProject::addStorageNotification) that wants to
// put its state into the project before the project is stored. The project is the
// IProject2 face of the root being stored; the answer is ignored.
class IProjectStorageNotification : public FUnknown {
public:
    virtual tresult aboutToStore(IProject* project) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xDECB6AEC, 0x8B584C65, 0x8A83DEC2, 0xF0D5859E);

protected:
    ~IProjectStorageNotification() = default;
};

class IProject : public FUnknown {
public:
    // The project's length in seconds.
    virtual double getLength() = 0;
    // Sets the length (at most 30 days); kResultOk.
    virtual tresult setLength(double seconds) = 0;
    // Grows the length to the content: kResultOk when it changed, else kResultFalse.
    virtual tresult updateLength() = 0;
    // Renames the project (its file, when it has one): kResultOk when done, kResultFalse
    // when refused or failed; kInvalidArgument for null.
    virtual tresult setName(const char* name) = 0;
    // Nominal sample rate of the project; 44100 without a set-up.
    virtual float getSampleRate() = 0;
    // The record format value of the project's set-up; 16 without a set-up.
    virtual int32 getRecordFormat() = 0;
    // Null when the project has no working directory.
    virtual IHostPath* getWorkingDirectory() = 0;
    // The path of the project's file; null when it has none.
    virtual IHostPath* getProjectPath() = 0;
    // The pool of media; null without one.
    virtual FUnknown* getPool() = 0;
    virtual IMarkerTrack* getMarkerTrack() = 0;
    virtual ITempoTrack* getTempoTrack() = 0;
    virtual ISignatureTrack* getSignatureTrack() = 0;
    // The first window showing the project; null when none is open.
    virtual FUnknown* getWindow() = 0;
    // The edit context of an event (given through any of its interfaces), or of the
    // project when null: one reference for the caller; null when there is none.
    virtual IProjectContext* getContext(FUnknown* object) = 0;
    // A new track of the registered track class of that name: one reference for the
    // caller; null for an unknown class.
    virtual FUnknown* createTrack(const char* className) = 0;
    // kResultTrue while the project is being closed, else kResultFalse.
    virtual tresult isClosing() = 0;
    // Listeners are not counted; a listener removes itself before it goes away.
    // kInvalidArgument for null; adding one twice lists it once.
    virtual tresult addStorageNotification(IProjectStorageNotification* listener) = 0;
    // kResultFalse when it was not listed.
    virtual tresult removeStorageNotification(IProjectStorageNotification* listener) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x2531C1F3, 0x97AF4DB6, 0x8F733459, 0x41A4AD40);

protected:
    ~IProject() = default;
};

class IProject2 : public IProject {
public:
    // kResultTrue when the project has changes that are not saved, else kResultFalse.
    virtual tresult isModified() = 0;
    // Marks the project changed; kResultOk.
    virtual tresult setModified() = 0;
    // Marks the current state as the saved one; kResultOk.
    virtual tresult clearModified() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x10B6C11F, 0x8F524C7D, 0xA073A934, 0xD4AF7639);

protected:
    ~IProject2() = default;
};

class IProjectPrivate : public FUnknown {
public:
    // Hands the document's path text (or the empty text) to the receiver: kResultTrue,
    // or kResultFalse without a document or path (the receiver is not called then).
    virtual tresult getDocumentPath(IStringResult* receiver) = 0;
    // kResultTrue while the project is being activated, else kResultFalse.
    virtual tresult isActivating() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x9AAF12EF, 0xBE0D4784, 0x8A0F3682, 0x910D270C);

protected:
    ~IProjectPrivate() = default;
};

}  // namespace Krelthorn
