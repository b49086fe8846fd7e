#include "frame/source/storage/ufilefilter.h"

#include <string>

#include "frame/source/base/fwarning.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/atomicfile.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(UFileFilter, CmObject);

namespace {

const char* fileFilterTranslate(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// The stream an export writes through: the temporary file of an atomic save. Errors
// stay recorded in the file, so the commit refuses a save that lost a write even when
// the filter did not notice.
class FileFilterSaveStream final : public FStream {
public:
    Platform::AtomicFile save;

    CmObject* clone() const override { return nullptr; }

    int64 readRaw(void* buffer, int64 count) override {
        if (!buffer || count <= 0) return 0;
        const int64 got = save.file().read(buffer, static_cast<size_t>(count));
        return got > 0 ? got : 0;
    }
    int64 writeRaw(const void* bytes, int64 count) override {
        if (!bytes || count <= 0) return 0;
        const int64 written = save.file().write(bytes, static_cast<size_t>(count));
        return written > 0 ? written : 0;
    }
    int64 seek(int64 position, int32 mode) override {
        if (mode < kSeekSet || mode > kSeekEnd) return -1;
        return save.file().seek(position, static_cast<Platform::SeekOrigin>(mode));
    }
    int64 tell() override { return save.file().tell(); }
    using FStream::seek;
    using FStream::tell;
    void rewind() override { seek(0, kSeekSet); }
    bool isValid() override { return save.file().isOpen() && !save.file().hasError(); }
};

}  // namespace

UFileFilter::UFileFilter(FStream* stream, const char* objectClass, const FFileType& type)
    : stream(stream), fileType(type) {
    this->objectClass.assignChars(objectClass ? objectClass : "");
}

bool UFileFilter::readObject(CmObject*) { return false; }

bool UFileFilter::writeObject(CmObject*) { return false; }

bool UFileFilter::accepts(const CmObject* object) const {
    return object && object->isTypeOf(objectClass.getText());
}

bool UFileFilter::exportToFile(CmObject* object, FPath* path) {
    if (!canExport() || !path) return false;
    std::string disk;
    if (!path->isA("FNPath") || path->isFolder() || !FNFileSystem::diskPathOf(path, disk))
        return false;

    FNFileSystem& files = FNFileSystem::program();
    FNPath parent(*static_cast<FNPath*>(path));
    if (parent.ascend()) files.createFolder(&parent);

    CmRef<FileFilterSaveStream> target(new FileFilterSaveStream);
    if (!target->save.begin(disk)) return false;
    target->setFileType(fileType);

    FStream* const previous = stream;
    setStream(target.get());
    bool written = false;
    try {
        written = writeObject(object);
    } catch (...) {
        written = false;
    }
    setStream(previous);

    if (written && target->save.commit()) {
        files.notifyFileChange(FNFileSystem::kFileCreated, path);
        return true;
    }
    // The old file was never touched; only the temporary one goes.
    target->save.abandon();
    FString text;
    text.assignChars(fileFilterTranslate("Could not export"));
    text.appendChars(" ");
    text.append(path->getName());
    showWarning(text.getText());
    return false;
}
