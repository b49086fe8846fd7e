#include "vizo/source/media/pmediadescriptor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/farchivemanager.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/transport/ttime.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;

CmClassRecord PMediaDescriptor::classRecord(
    "PMediaDescriptor", &MListNode::classRecord,
    []() -> CmObject* { return new PMediaDescriptor; },
    static_cast<std::uint16_t>(sizeof(PMediaDescriptor)), PMediaDescriptor::kClassVersion);

namespace {

// Only native paths can be asked of the disk.
FNPath* pmediaNativeOf(FPath* path) noexcept {
    return path && path->isA("FNPath") ? static_cast<FNPath*>(path) : nullptr;
}

// A relative text would be looked up wherever the process happens to stand.
bool pmediaIsUsableAbsolute(const FNPath& path) {
    FString full;
    path.getFullPath(full);
    const char* text = full.getText();
    if (text[0] == '.' && text[1] == '.') return false;
    return path.isAbsolute();
}

// Each shown field of the time display, zero-padded to its digits, with its separator.
void pmediaClockText(double seconds, Krelthorn::String& text) {
    const TTimeFields fields(TTime(TTimeDomain(), seconds), TTimeFields::kLength);
    int32 first = 0;
    int32 last = 0;
    fields.visibleFields(false, first, last);
    text.assignChars("");
    for (int32 i = first; i <= last; ++i) {
        char part[32];
        std::snprintf(part, sizeof part, "%0*lld", static_cast<int>(fields.digits(i)),
                      static_cast<long long>(fields.getDisplayField(i)));
        text.appendChars(part);
        if (i < last) text.appendChars(fields.separator(i));
    }
}

}  // namespace

PMediaDescriptor::PMediaDescriptor(FPath* newFile) : file(newFile) {
    if (file) file->addRefCount();
    updateName(false);
}

PMediaDescriptor::PMediaDescriptor(const PMediaDescriptor& other)
    : MListNode(other),
      PMediaAttributeList(other),
      Krelthorn::IMedium(),
      file(other.file),
      assetId(other.assetId),
      originTime(other.originTime) {
    if (file) file->addRefCount();
    updateName(false);
}

PMediaDescriptor::~PMediaDescriptor() { releaseAndClear(file); }

void PMediaDescriptor::adoptFile(FPath* newFile) noexcept {
    FPath* old = file;
    file = newFile;
    if (old) old->releaseCount();
}

void PMediaDescriptor::markSaved() noexcept {
    if (!FArchiveFlags::isSet(FArchiveFlags::kCopying)) status |= kStatusSaved;
}

// --- FUnknown ---

tresult PMediaDescriptor::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IMedium::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IMedium*>(this);
        return Krelthorn::kResultOk;
    }
    return MListNode::queryInterface(iid, obj);
}

// --- CmObject ---

bool PMediaDescriptor::isEqual(const CmObject* other) const {
    if (!other || !other->isA("PMediaDescriptor")) return false;
    const auto* medium = static_cast<const PMediaDescriptor*>(other);
    if (medium->getLengthFrames() != getLengthFrames()) return false;
    const int32 count = getFileCount();
    if (medium->getFileCount() != count) return false;
    for (int32 index = 0; index < count; ++index) {
        const FPath* mine = getFile(index);
        const FPath* theirs = medium->getFile(index);
        if (mine && theirs && !mine->isEqual(theirs)) return false;
    }
    return true;
}

bool PMediaDescriptor::writeBinary(FBinaryArchive& archive) {
    if (!MListNode::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    if (!archive.writeObject(file, true) || !stream->writeStringWithLength(assetId.getText()) ||
        !stream->writeInt16(0) || !stream->writeInt32(historyNumber) ||
        !stream->writeDouble(originTime) || !writeAttributeList(archive))
        return archive.failed();
    markSaved();
    return archive.getError() == kArchiveOk;
}

bool PMediaDescriptor::readBinary(FBinaryArchive& archive) {
    if (!MListNode::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    pool = nullptr;
    status = 0;
    CmObject* storedFile = archive.readObject("FPath", true);
    if (storedFile && !storedFile->isA("FPath")) {
        storedFile->releaseCount();
        storedFile = nullptr;
    }
    adoptFile(static_cast<FPath*>(storedFile));
    if (archive.getError() != kArchiveOk) return false;

    // A stored empty text and a missing one both read as no text.
    char* asset = stream->readStringWithLength();
    assetId.assignChars(asset ? asset : "");
    std::free(asset);
    Krelthorn::int16 reserved = 0;
    int32 number = 0;
    double origin = 0.0;
    if (!stream->readInt16(reserved) || !stream->readInt32(number) || !stream->readDouble(origin))
        return archive.failed();
    historyNumber = number;
    originTime = origin;
    if (archive.getClassVersion("PMediaDescriptor") > 0 && !readAttributeList(archive))
        return archive.failed();
    markSaved();
    return archive.getError() == kArchiveOk;
}

bool PMediaDescriptor::storeAttributes(FAttributes& attributes) {
    if (!MListNode::storeAttributes(attributes)) return false;
    if (file) {
        // The tree holds its own copy: it may be written after the file changed.
        CmObject* copy = file->clone();
        if (!copy || !attributes.setObject(kPathMember, copy, true)) {
            if (copy) copy->releaseCount();
            return false;
        }
    }
    if (historyNumber > 0) attributes.setInt(kHistoryMember, historyNumber);
    if (originTime != 0.0) attributes.setFloat(kOriginMember, originTime);
    if (assetId.length() > 0) attributes.setString(kAssetMember, assetId, true);
    attributes.storeAdditionalAttributes(static_cast<const PMediaAttributeList&>(*this));
    markSaved();
    return true;
}

bool PMediaDescriptor::restoreAttributes(FAttributes& attributes) {
    if (!MListNode::restoreAttributes(attributes)) return false;
    pool = nullptr;
    status = 0;
    adoptFile(static_cast<FPath*>(attributes.getObject(kPathMember, "FPath")));
    uint32 number = 0;
    attributes.getUInt32(kHistoryMember, number);
    historyNumber = static_cast<int32>(number);
    double origin = 0.0;
    attributes.getDouble(kOriginMember, origin);
    originTime = origin;
    Krelthorn::String asset;
    assetId.assignChars(attributes.getString(kAssetMember, asset) ? asset.getText() : "");
    attributes.restoreAdditionalAttributes(static_cast<PMediaAttributeList&>(*this));
    markSaved();
    return true;
}

// --- files ---

FPath* PMediaDescriptor::getFile(int32 index) const { return index == 0 ? file : nullptr; }

bool PMediaDescriptor::setFile(FPath* newFile, int32 index) {
    if (index != 0) return false;
    if (newFile != file) {
        if (newFile) newFile->addRefCount();
        adoptFile(newFile);
    }
    status &= ~kStatusChecked;
    if (file) updateName(true);
    return true;
}

bool PMediaDescriptor::fileExists(int32 index) const {
    FNPath* native = pmediaNativeOf(getFile(index));
    return native && pmediaIsUsableAbsolute(*native) && FNFileSystem::program().fileExists(native);
}

bool PMediaDescriptor::deleteFile() {
    if (!file) return false;
    FNFileSystem& system = FNFileSystem::program();
    if (!system.fileExists(file)) return true;
    return system.removeFile(file);
}

bool PMediaDescriptor::renameFile(const char* newName) {
    if (!file || !newName || !FNFileSystem::program().renameFile(file, newName)) return false;
    updateName(true);
    return true;
}

bool PMediaDescriptor::isArchiveMember() const {
    const FArchiveManager* manager = FArchiveManager::peekInstance();
    return file && manager && manager->isRegisteredUrl(file);
}

bool PMediaDescriptor::isAvailable() {
    if (!file) return false;
    if ((status & kStatusChecked) == 0) checkAvailability();
    return (status & kStatusAvailable) != 0;
}

bool PMediaDescriptor::checkAvailability() {
    bool allPresent = true;
    const int32 count = getFileCount();
    for (int32 index = 0; index < count && allPresent; ++index)
        allPresent = fileExists(index);
    if (!allPresent) {
        status &= ~kStatusAvailable;
    } else {
        // Only a file that was found missing before and came back is news.
        if ((status & (kStatusChecked | kStatusAvailable)) == kStatusChecked) {
            addChangeFlags(kChangeAvailability | kChangeContent);
            changed(kCmChanged);
        }
        status |= kStatusAvailable;
    }
    status |= kStatusChecked;
    return (status & kStatusAvailable) != 0;
}

// --- lengths and texts ---

double PMediaDescriptor::getLengthSeconds() const {
    const double rate = getSampleRate();
    if (!(rate > 0.0)) return 0.0;
    return TTimeDomain::convert(TTimeDomain(TTimeDomain::kSamples, rate), TTimeDomain(),
                                static_cast<double>(getLengthFrames()));
}

bool PMediaDescriptor::getLengthText(Krelthorn::String& text) const {
    const double seconds = getLengthSeconds();
    if (seconds < 60.0) {
        char buffer[30];
        std::snprintf(buffer, sizeof buffer, "%.3lf s", seconds);
        text.assignChars(buffer);
        return true;
    }
    Krelthorn::String clock;
    pmediaClockText(seconds, clock);
    // The display ends in the fraction of the second (".mmm"), which a length omits.
    const int32 keep = clock.length() > 4 ? clock.length() - 4 : 0;
    clock.remove(keep);
    text.printf(seconds < 3600.0 ? "%s m" : "%s h", clock.getText());
    return true;
}

bool PMediaDescriptor::getInfoText(Krelthorn::String& text) const {
    Krelthorn::String length;
    getLengthText(length);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.3f kHz   %lld Frames   %s",
                  static_cast<double>(getSampleRate()) / 1000.0,
                  static_cast<long long>(getLengthFrames()), length.getText());
    text.assignChars(buffer);
    return true;
}

bool PMediaDescriptor::getTypeText(Krelthorn::String& text) const {
    if (!file) return false;
    text.assignChars(file->getFileType().getDescription().getText());
    return true;
}

bool PMediaDescriptor::getDateText(Krelthorn::String& text) const {
    if (!file) return false;
    CmTime modified;
    CmTime created;
    if (!FNFileSystem::program().getFileTimes(file, modified, created)) return false;
    Krelthorn::String date;
    Krelthorn::String time;
    modified.localDate().format(date, 0);
    modified.format(time, false);
    text.assign(date);
    text.appendChars("   ");
    text.append(time);
    return true;
}

// --- name and numbers ---

void PMediaDescriptor::updateName(bool notify) {
    FString text;
    if (file) {
        file->getNameWithoutExtension(text, true);
        if (historyNumber > 0) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, " (%lld)",
                          static_cast<long long>(historyNumber) + 1);
            text.appendChars(suffix);
        }
    }
    if (notify)
        setName(text.getText());
    else
        GModel::setName(text.getText());
}

void PMediaDescriptor::setHistoryNumber(int32 number) {
    if (number == historyNumber) return;
    historyNumber = number;
    updateName(true);
}

// --- Krelthorn::IMedium ---

Krelthorn::IHostPath* PMediaDescriptor::getPath() {
    FNPath* native = pmediaNativeOf(file);
    return native ? static_cast<Krelthorn::IHostPath*>(native) : nullptr;
}

tresult PMediaDescriptor::setPath(Krelthorn::IHostPath* path) {
    CmObject* object = objectFromUnknown(path, "FNPath");
    if (!object) return Krelthorn::kResultFalse;
    setFile(static_cast<FPath*>(object), 0);
    return Krelthorn::kResultOk;
}

tresult PMediaDescriptor::getName(char* buffer, int32 capacity) {
    if (!buffer || capacity <= 0) return Krelthorn::kInvalidArgument;
    const FString& text = GModel::getName();
    const int32 count = text.length() < capacity - 1 ? text.length() : capacity - 1;
    if (count > 0) std::memcpy(buffer, text.getText(), static_cast<size_t>(count));
    buffer[count] = 0;
    return Krelthorn::kResultOk;
}

tresult PMediaDescriptor::setAttribute(const char* name, TaggedValue& value, bool persistent) {
    if (!name) return Krelthorn::kInvalidArgument;
    // Both marks: neither stored nor copied with the medium.
    const Krelthorn::uint16 marks = persistent ? 0 : 3;
    bool done = false;
    switch (value.getType()) {
        case TaggedValue::kInteger:
            done = setIntAttribute(name, value.getIntValue(), marks);
            break;
        case TaggedValue::kFloat:
            done = setFloatAttribute(name, value.getFloatValue(), marks);
            break;
        case TaggedValue::kText:
            done = setStringAttribute(name, value.getText(), false, marks);
            break;
        case TaggedValue::kInterface: {
            Krelthorn::FUnknown* unknown = value.getInterface();
            if (CmObject* object = cmObjectBehind(unknown)) {
                done = setObjectAttribute(name, object, 2, marks);
                break;
            }
            if (!unknown) {
                PMediaAttributeList::removeAttribute(name);
                done = true;
                break;
            }
            FStringIDAttribute* cell = findAttributeCell(name);
            if (!cell) {
                cell = new FStringIDAttribute(name, marks);
                if (!makeAttributeList().add(cell)) {
                    cell->releaseCount();
                    return Krelthorn::kInternalError;
                }
            }
            cell->setInterface(unknown, FAttributeValue::kShared);
            done = true;
            break;
        }
        default: return Krelthorn::kNotImplemented;
    }
    return done ? Krelthorn::kResultOk : Krelthorn::kInternalError;
}

tresult PMediaDescriptor::getAttribute(const char* name, TaggedValue& value) {
    value.clear();
    const FStringIDAttribute* cell = name ? findAttributeCell(name) : nullptr;
    if (!cell) return Krelthorn::kResultFalse;
    switch (cell->getType()) {
        case FAttributeValue::kInteger: value.setInt(cell->getInt()); return Krelthorn::kResultOk;
        case FAttributeValue::kFloat: value.setFloat(cell->getFloat()); return Krelthorn::kResultOk;
        case FAttributeValue::kString:
            value.setBorrowedText(cell->getString());
            return Krelthorn::kResultOk;
        case FAttributeValue::kObject: {
            CmObject* object = cell->getObject();
            if (!object) return Krelthorn::kResultFalse;
            value.setInterface(static_cast<Krelthorn::FUnknown*>(object), false);
            return Krelthorn::kResultOk;
        }
        case FAttributeValue::kInterface: {
            Krelthorn::FUnknown* unknown = cell->getInterface();
            if (!unknown) return Krelthorn::kResultFalse;
            value.setInterface(unknown, false);
            return Krelthorn::kResultOk;
        }
        default: return Krelthorn::kNotImplemented;
    }
}

tresult PMediaDescriptor::hasAttribute(const char* name) {
    return name && findAttributeCell(name) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult PMediaDescriptor::removeAttribute(const char* name) {
    return name && PMediaAttributeList::removeAttribute(name) ? Krelthorn::kResultOk
                                                               : Krelthorn::kResultFalse;
}

tresult PMediaDescriptor::rename(const char* /*newName*/, bool /*interactive*/) {
    // Renaming goes through the pool, which keeps its other items of the file in step;
    // a medium outside a pool cannot be renamed this way.
    return Krelthorn::kInternalError;
}

Krelthorn::FUnknown* PMediaDescriptor::getPool() {
    // The pool's interface arrives with the pool; until then no medium is in one.
    return nullptr;
}

void PMediaDescriptor::setOriginTime(double seconds) {
    originTime = seconds;
    addChangeFlags(kChangeOriginTime);
    changed(kCmChanged);
}
