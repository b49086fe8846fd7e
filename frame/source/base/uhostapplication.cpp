#include "frame/source/base/uhostapplication.h"

#include <cstring>
#include <new>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fnpath.h"

const Krelthorn::TUID Krelthorn::IHostApplication::iid =
    KRELTHORN_UID(0x5271FEA0, 0x6A1540B3, 0x9DFB3CE9, 0x96257297);
const Krelthorn::TUID Krelthorn::IHostApplicationObsolete::iid =
    KRELTHORN_UID(0xF1F44471, 0xD4494B6F, 0x92EC0143, 0xC5560799);
const Krelthorn::TUID Krelthorn::IHostApplication2::iid =
    KRELTHORN_UID(0x9AC8440D, 0x8AF74D31, 0x97481D60, 0xDBC85788);
const Krelthorn::TUID Krelthorn::ISplashDisplay::iid =
    KRELTHORN_UID(0xD7CCAD55, 0xF5804BA0, 0xBCDB5A6C, 0xC73778D5);

namespace {

std::atomic<FApplicationInfo*> hostAppInfo{nullptr};

const char* hostAppText(const char* text) noexcept { return text ? text : ""; }

// Writes the path's native form into *buffer (kPathBufferSize bytes); a path that does
// not fit gives an empty text.
void hostAppWritePath(const FNPath& path, char** buffer) {
    if (!buffer || !*buffer) return;
    if (!path.getNativePath(*buffer, Krelthorn::IHostApplication::kPathBufferSize))
        (*buffer)[0] = 0;
}

// The framework path object behind an interface pointer, recognised only by the
// program's private identification.
FPath* hostAppPathBehind(Krelthorn::FUnknown* unknown) {
    return static_cast<FPath*>(objectFromUnknown(unknown, "FPath"));
}

// Posts "ServiceAction"/"OpenFile" to the application; takes over both paths. False
// (paths released) when nothing would receive it.
bool hostAppPostOpenFile(FPath* path, FPath* projectFolder) {
    CmRef<FPath> pathHolder(path);
    CmRef<FPath> folderHolder(projectFolder);
    FApplicationInfo* info = getApplicationInfo();
    Krelthorn::FUnknown* receiver = info ? info->getServiceReceiver() : nullptr;
    if (!receiver || !gMessenger || !path) return false;
    CmRef<FMessage> message(new FMessage("ServiceAction"));
    message->setString("Command", "OpenFile");
    message->setObject("Path", pathHolder.detach(), true);
    if (projectFolder) message->setObject("ProjectDir", folderHolder.detach(), true);
    gMessenger->post(receiver, message.detach());
    return true;
}

}  // namespace

FApplicationInfo* setApplicationInfo(FApplicationInfo* info) noexcept {
    return hostAppInfo.exchange(info, std::memory_order_acq_rel);
}

FApplicationInfo* getApplicationInfo() noexcept {
    return hostAppInfo.load(std::memory_order_acquire);
}

UHostApplication& UHostApplication::program() {
    static UHostApplication* const instance = new UHostApplication;
    return *instance;
}

Krelthorn::tresult UHostApplication::queryInterface(const Krelthorn::TUID iid,
                                                    void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return Krelthorn::kNoInterface;
    using namespace Krelthorn;
    if (uidEquals(iid, FUnknown::iid) || uidEquals(iid, IHostApplication::iid) ||
        uidEquals(iid, IHostApplicationObsolete::iid)) {
        *obj = static_cast<IHostApplication*>(this);
    } else if (uidEquals(iid, IHostApplication2::iid)) {
        *obj = static_cast<IHostApplication2*>(this);
    } else if (uidEquals(iid, ISplashDisplay::iid)) {
        *obj = static_cast<ISplashDisplay*>(this);
    } else if (uidEquals(iid, IHostClasses::iid)) {
        *obj = static_cast<IHostClasses*>(this);
    } else {
        return kNoInterface;
    }
    return kResultOk;
}

const char* UHostApplication::getName() noexcept {
    FApplicationInfo* info = getApplicationInfo();
    return info ? hostAppText(info->getName()) : "";
}

const char* UHostApplication::getVersionText() noexcept {
    FApplicationInfo* info = getApplicationInfo();
    return info ? hostAppText(info->getVersionText()) : "";
}

const char* UHostApplication::getBuildText() noexcept {
    FApplicationInfo* info = getApplicationInfo();
    return info ? hostAppText(info->getBuildText()) : "";
}

Krelthorn::tresult UHostApplication::getApplicationPath(char** path) noexcept {
    try {
        hostAppWritePath(UController::getApplicationFolder(), path);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UHostApplication::getFrameWindow(void** window) noexcept {
    if (window) *window = nullptr;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UHostApplication::getLanguageCode(char* code) noexcept {
    if (!code) return Krelthorn::kResultOk;
    // The table falls back to the system's language when it has none of its own.
    const char* current = hostAppText(gTranslator->currentLanguageCode());
    code[0] = current[0];
    code[1] = current[0] ? current[1] : 0;
    code[2] = 0;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UHostApplication::translate(const char* key, char* buffer,
                                               Krelthorn::int32 length) noexcept {
    if (!key || !buffer || length <= 0) return Krelthorn::kInvalidArgument;
    const char* text = hostAppText(gTranslator->translate(key));
    const std::size_t size = std::strlen(text);
    if (size < static_cast<std::size_t>(length))
        std::memcpy(buffer, text, size + 1);
    else
        buffer[0] = 0;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UHostApplication::executeCommand(const char*, const char*,
                                                    Krelthorn::int32) noexcept {
    return Krelthorn::kResultFalse;
}

Krelthorn::tresult UHostApplication::openFile(const char* path,
                                              const char* projectFolder) noexcept {
    if (!path) return Krelthorn::kResultFalse;
    try {
        FPath* file = new FNPath(path, kPathFile);
        FPath* folder = projectFolder ? new FNPath(projectFolder, kPathFolder) : nullptr;
        return hostAppPostOpenFile(file, folder) ? Krelthorn::kResultOk
                                                 : Krelthorn::kResultFalse;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::tresult UHostApplication::getStoredPath(char** path) noexcept {
    FApplicationInfo* info = getApplicationInfo();
    FNPath* stored = info ? info->getStoredPath() : nullptr;
    if (!stored) return Krelthorn::kResultFalse;
    hostAppWritePath(*stored, path);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UHostApplication::openFile(Krelthorn::FUnknown* path,
                                              Krelthorn::FUnknown* projectFolder) noexcept {
    FPath* file = hostAppPathBehind(path);
    if (!file) return Krelthorn::kResultFalse;
    FPath* folder = hostAppPathBehind(projectFolder);
    try {
        if (UController::isUiThread()) {
            FApplicationInfo* info = getApplicationInfo();
            return info && info->openFileNow(file, folder) ? Krelthorn::kResultOk
                                                           : Krelthorn::kResultFalse;
        }
        // The caller keeps its objects: the message owns clones.
        FPath* fileCopy = static_cast<FPath*>(file->clone());
        FPath* folderCopy = folder ? static_cast<FPath*>(folder->clone()) : nullptr;
        return hostAppPostOpenFile(fileCopy, folderCopy) ? Krelthorn::kResultOk
                                                         : Krelthorn::kResultFalse;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::tresult UHostApplication::showText(const char* text) noexcept {
    if (text) showWarning(text);
    return Krelthorn::kResultOk;
}
