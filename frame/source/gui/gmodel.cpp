#include "frame/source/gui/gmodel.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(GModel, CmObject);

GModel::GModel(const char* initialName) { setName(initialName); }

GModel::GModel(const GModel& other) : CmObject(other), name(other.name) {}

GModel::~GModel() = default;

void GModel::setName(const char* newName) {
    if (newName) {
        name.assignChars(newName);
    } else {
        name = FString();
    }
}

bool GModel::writeBinary(FBinaryArchive& archive) {
    if (writeArchive(name, archive)) return true;
    if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return false;
}

bool GModel::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    auto refuse = [&archive]() {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    };
    if (!stream) return refuse();
    // The stored length is looked at first, so that a length the stream cannot hold
    // allocates nothing.
    const std::int64_t left = archiveBytesLeft(archive);
    std::int32_t length = 0;
    if (!stream->readInt32(length)) return refuse();
    stream->seek(-4, Krelthorn::IBStream::kSeekCur);
    if (length < 0 || (left >= 0 && length > left - 4)) return refuse();
    // Above the string form's limit the reader steps over the text and fails.
    Krelthorn::String text;
    if (!readStream(text, *stream)) return refuse();
    name = text;
    return archive.getError() == kArchiveOk;
}

bool GModel::storeAttributes(FAttributes& attributes) {
    return attributes.setString("Name", name, true);
}

bool GModel::restoreAttributes(FAttributes& attributes) {
    Krelthorn::String text;
    if (!attributes.getString("Name", text)) return false;
    name = text;
    return true;
}
