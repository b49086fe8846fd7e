#include "frame/source/storage/fbinaryobjectfile.h"

#include <string>

#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "platform/files/filesystem.h"

namespace {

// The file's path in a folder, typed and with its extension.
CmRef<FNPath> bofPath(const FNPath& folder, const char* name) {
    FNPath parent(folder);
    parent.setKind(kPathFolder);
    std::string fileName(name);
    fileName += ".bin";
    CmRef<FNPath> path(new FNPath(fileName.c_str(), parent, kPathFile));
    path->setFileType(binaryObjectFileType());
    return path;
}

// The user settings folder of the UI controller (made on first use); false before a
// controller has named it.
bool bofSettingsFolder(FNPath& folder) {
    return folder.setSpecialFolder(FNPath::kSettingsFolder, nullptr, true);
}

bool bofValidName(const char* name) { return name && *name; }

}  // namespace

const FFileType& binaryObjectFileType() {
    static const FFileType* const type = new FFileType("Krelthorn BIN File", "DATA", "bin", "bin");
    return *type;
}

bool storeBinaryObjectFileIn(const FNPath& folder, const char* name, CmObject* object) {
    if (!bofValidName(name) || !object) return false;
    FNFileSystem& system = FNFileSystem::program();
    CmRef<FNPath> path = bofPath(folder, name);

    // The temporary file lies next to the old one, so the rename never crosses devices.
    CmRef<FNPath> temporary(new FNPath(*path));
    temporary->setName((std::string(name) + ".bin.part").c_str());
    temporary->makeUnique();

    FStream* stream = system.createFile(temporary.get(), FFileSystem::kWrite);
    if (!stream) return false;
    bool written;
    {
        FBinaryObjectArchive archive(stream, true);
        written = object->writeBinary(archive) && archive.getError() == 0;
    }
    if (written) {
        stream->flush();
        written = !(stream->isA("FFileStream") && static_cast<FFileStream*>(stream)->hasError());
    }
    written = system.closeStream(stream) && written;

    std::string from, to;
    if (written && FNFileSystem::diskPathOf(temporary.get(), from) &&
        FNFileSystem::diskPathOf(path.get(), to) && Platform::movePath(from, to, true)) {
        system.notifyFileChange(FNFileSystem::kFileCreated, path.get());
        return true;
    }
    system.removeFile(temporary.get());
    return false;
}

namespace {

enum class BofLoad { noFile, failed, loaded };

BofLoad bofLoad(const FNPath& folder, const char* name, CmObject* object) {
    if (!bofValidName(name) || !object) return BofLoad::noFile;
    FNFileSystem& system = FNFileSystem::program();
    CmRef<FNPath> path = bofPath(folder, name);
    FStream* stream = system.openFile(path.get(), FFileSystem::kRead);
    if (!stream) return BofLoad::noFile;
    bool read;
    {
        FBinaryObjectArchive archive(stream, false);
        read = object->readBinary(archive);
    }
    system.closeStream(stream);
    return read ? BofLoad::loaded : BofLoad::failed;
}

}  // namespace

bool loadBinaryObjectFileFrom(const FNPath& folder, const char* name, CmObject* object) {
    return bofLoad(folder, name, object) == BofLoad::loaded;
}

bool storeBinaryObjectFile(const char* name, CmObject* object) {
    FNPath folder(kPathFolder);
    return bofSettingsFolder(folder) && storeBinaryObjectFileIn(folder, name, object);
}

bool loadBinaryObjectFile(const char* name, CmObject* object) {
    // The program's folder is asked only when the settings folder has no file.
    FNPath settings(kPathFolder);
    if (bofSettingsFolder(settings)) {
        const BofLoad result = bofLoad(settings, name, object);
        if (result != BofLoad::noFile) return result == BofLoad::loaded;
    }
    FNPath program(kPathFolder);
    return program.setSpecialFolder(FNPath::kApplicationFolder, nullptr, false) &&
           loadBinaryObjectFileFrom(program, name, object);
}

bool removeBinaryObjectFile(const char* name) {
    FNPath folder(kPathFolder);
    if (!bofValidName(name) || !bofSettingsFolder(folder)) return false;
    return FNFileSystem::program().removeFile(bofPath(folder, name).get());
}

bool binaryObjectFileExists(const char* name) {
    FNPath folder(kPathFolder);
    if (!bofValidName(name) || !bofSettingsFolder(folder)) return false;
    return FNFileSystem::program().fileExists(bofPath(folder, name).get());
}
