#pragma once
// The host application object: the host context the program hands to plug-ins, shared
// components and its own component modules when it makes or initialises them. Through
// it a component asks for the application's name, version and build, the program
// folder, the frame window, the user-interface language, translations, command
// execution, opening of a file, a progress text on the splash window, and objects of
// host classes by identifier.
//
// The object only forwards: everything it reports lives in the application object (the
// application-info seam below), the UI controller, the translation table and the
// command manager. Until the application object installs its seam, name, version and
// build read as empty texts and files cannot be opened.
//
// Threading: the operations that reach the user interface are meant for the UI thread;
// IHostApplication2::openFile tests the calling thread and posts from any other one;
// IHostApplication::openFile always posts. The seam may be installed from any thread.

#include <atomic>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class FNPath;
class FPath;

namespace Krelthorn {

// The application as components see it. Slot order after the three of FUnknown:
// getName, getVersionText, getBuildText, getApplicationPath, getFrameWindow,
// getLanguageCode, translate, executeCommand, openFile, getStoredPath.
class IHostApplication : public FUnknown {
public:
    // Never null.
    virtual const char* getName() = 0;
    virtual const char* getVersionText() = 0;
    virtual const char* getBuildText() = 0;
    // *path points to a buffer of at least kPathBufferSize bytes.
    virtual tresult getApplicationPath(char** path) = 0;
    virtual tresult getFrameWindow(void** window) = 0;
    // code: at least 3 bytes.
    virtual tresult getLanguageCode(char* code) = 0;
    virtual tresult translate(const char* key, char* buffer, int32 length) = 0;
    virtual tresult executeCommand(const char* category, const char* name, int32 execute) = 0;
    virtual tresult openFile(const char* path, const char* projectFolder) = 0;
    // *path as for getApplicationPath.
    virtual tresult getStoredPath(char** path) = 0;

    static constexpr int32 kPathBufferSize = 260;
    static const TUID iid;

protected:
    ~IHostApplication() = default;
};

// The older identifier of the same interface; the host answers it with the same table.
class IHostApplicationObsolete : public IHostApplication {
public:
    static const TUID iid;

protected:
    ~IHostApplicationObsolete() = default;
};

// Opening a file given as a path object. Slot order after the three of FUnknown:
// openFile.
class IHostApplication2 : public FUnknown {
public:
    virtual tresult openFile(FUnknown* path, FUnknown* projectFolder) = 0;

    static const TUID iid;

protected:
    ~IHostApplication2() = default;
};

// A progress text while the program starts. Slot order after the three of FUnknown:
// showText.
class ISplashDisplay : public FUnknown {
public:
    virtual tresult showText(const char* text) = 0;

    static const TUID iid;

protected:
    ~ISplashDisplay() = default;
};

}  // namespace Krelthorn

// What the host application object reports about the application and how it opens
// files. The application object implements it and installs itself while it runs;
// tests install their own. Texts stay valid while the seam is installed.
class FApplicationInfo {
public:
    virtual const char* getName() = 0;
    // The word Version and the dotted version number.
    virtual const char* getVersionText() = 0;
    // The build number in decimal.
    virtual const char* getBuildText() = 0;
    // The path kept for components, or null when there is none. Borrowed.
    virtual FNPath* getStoredPath() = 0;
    // Opens the file now (UI thread); true when that succeeded.
    virtual bool openFileNow(FPath* path, FPath* projectFolder) = 0;
    // Receives the posted "ServiceAction" messages; null when nothing would handle them.
    // It must stay alive until the messages for it are delivered or cancelled.
    virtual Krelthorn::FUnknown* getServiceReceiver() = 0;

protected:
    ~FApplicationInfo() = default;
};

// Installs the seam (null removes it) and returns the one it replaces. Any thread.
FApplicationInfo* setApplicationInfo(FApplicationInfo* info) noexcept;
FApplicationInfo* getApplicationInfo() noexcept;

// The host application object. Not reference counted: addRef and release do nothing and
// answer 1. The program's one instance is UHostApplication::program(); a host object
// that adds interfaces of its own derives from this class.
class UHostApplication : public Krelthorn::IHostApplicationObsolete,
                         public Krelthorn::IHostApplication2,
                         public Krelthorn::ISplashDisplay,
                         public FHostClasses {
public:
    explicit UHostApplication(FHostClassTable& table = FHostClassTable::program()) noexcept
        : FHostClasses(table) {}
    UHostApplication(const UHostApplication&) = delete;
    UHostApplication& operator=(const UHostApplication&) = delete;
    virtual ~UHostApplication() = default;

    // Made on first use and never destroyed, so that components find it at any time.
    static UHostApplication& program();
    // The pointer components receive as their host context.
    Krelthorn::FUnknown* getHostContext() noexcept {
        return static_cast<Krelthorn::IHostApplication*>(this);
    }

    // FUnknown (all faces).
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return 1; }
    Krelthorn::uint32 release() noexcept override { return 1; }

    // IHostApplication.
    const char* getName() noexcept override;
    const char* getVersionText() noexcept override;
    const char* getBuildText() noexcept override;
    Krelthorn::tresult getApplicationPath(char** path) noexcept override;
    // Null until the program has a frame window.
    Krelthorn::tresult getFrameWindow(void** window) noexcept override;
    Krelthorn::tresult getLanguageCode(char* code) noexcept override;
    Krelthorn::tresult translate(const char* key, char* buffer,
                                 Krelthorn::int32 length) noexcept override;
    // No command manager yet: every command is "not found" (kResultFalse).
    Krelthorn::tresult executeCommand(const char* category, const char* name,
                                      Krelthorn::int32 execute) noexcept override;
    // Posts "ServiceAction"; kResultFalse when the path is null or nothing would handle
    // the message.
    Krelthorn::tresult openFile(const char* path, const char* projectFolder) noexcept override;
    Krelthorn::tresult getStoredPath(char** path) noexcept override;

    // IHostApplication2.
    Krelthorn::tresult openFile(Krelthorn::FUnknown* path,
                                Krelthorn::FUnknown* projectFolder) noexcept override;

    // ISplashDisplay: there is no splash window yet, so the text goes to the warning
    // output.
    Krelthorn::tresult showText(const char* text) noexcept override;
};
