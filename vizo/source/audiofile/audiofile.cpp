#include "vizo/source/audiofile/audiofile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofileaccess.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/media/attributes/attributeitemlist.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(AudioFile, AudioStream);

namespace {

// Document member names.
constexpr const char* kAfilePathMember = "FPath";
constexpr const char* kAfileFrameCountMember = "FrameCount";
constexpr const char* kAfileSampleSizeMember = "Sample Size";
constexpr const char* kAfileFrameSizeMember = "Frame Size";
constexpr const char* kAfileSpeakersMember = "SpeakerArr";
constexpr const char* kAfileRateMember = "Rate";
constexpr const char* kAfileFormatMember = "Format";
constexpr const char* kAfileByteOrderMember = "ByteOrder";
constexpr const char* kAfileDataOffsetMember = "DataOffset";

// Loop pairs are kept as arrays of this growth step.
constexpr std::size_t kAfileLoopGrowth = 10;

Krelthorn::FUnknown* afileUnknownOf(CmObject* object) noexcept {
    return static_cast<Krelthorn::FUnknown*>(object);
}

// A copy of a path with one reference for the caller; null for null or when memory runs
// out.
FPath* afileCopyPath(const FPath* path) {
    if (!path) return nullptr;
    CmObject* copy = path->clone();
    return static_cast<FPath*>(copy);
}

int16 afileToInt16(int64 value) noexcept {
    if (value > std::numeric_limits<int16>::max()) return std::numeric_limits<int16>::max();
    if (value < std::numeric_limits<int16>::min()) return std::numeric_limits<int16>::min();
    return static_cast<int16>(value);
}

int32 afileToInt32(int64 value) noexcept {
    if (value > std::numeric_limits<int32>::max()) return std::numeric_limits<int32>::max();
    if (value < std::numeric_limits<int32>::min()) return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

// An integer attribute as it stands; 0 when absent or not an integer.
int64 afileIntOrZero(AudioFile& file, const char* key) {
    int64 value = 0;
    return file.getIntAttribute(key, value) ? value : 0;
}

// A format value after reading the header; 0 when absent or not an integer.
int64 afileHeaderInt(AudioFile& file, const char* key) {
    file.ensureHeader();
    return afileIntOrZero(file, key);
}

// A float a component or a document may hand us; NaN and infinities are not rates.
bool afileUsableRate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0; }

void afileRegisterCreateFunctions() {
    registerCreateFunction(Krelthorn::IAudioFileCreator::iid, &AudioFile::createCreatorInstance);
    registerCreateFunction(Krelthorn::IAudioFileReader::iid, &AudioFile::createReaderInstance);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar afileRegistrar(afileRegisterCreateFunctions);

}  // namespace

// ---------------------------------------------------------------- lifecycle

AudioFile::AudioFile(FPath* filePath, bool isNew) : path(filePath) {
    if (path) path->addRefCount();
    loops.reserve(kAfileLoopGrowth);
    resetAttributes(false);
    if (path) findHandler();
    if (isNew) fileFlags |= kHeaderLoaded;
}

AudioFile::AudioFile(const AudioFile& other)
    : AudioStream(other),
      KrMedia::IMedium(),
      Krelthorn::IAudioFileCreator(),
      Krelthorn::IAudioFileReader(),
      // The original keeps the duty to delete a temporary file: a copy that took it
      // would delete the file under the original when the copy goes first.
      fileFlags(static_cast<std::uint16_t>(other.fileFlags & ~kTemporary)),
      attributes(other.attributes),
      path(afileCopyPath(other.path)),
      loopLimit(other.loopLimit),
      loops(other.loops) {
    setFilePathAttribute();
    if (path) findHandler();
}

AudioFile::~AudioFile() {
    dropHandler();
    if ((fileFlags & kTemporary) && !(fileFlags & (kStored | kFailed)) && path)
        FNFileSystem::program().removeFile(path);
    releaseAndClear(path);
    dropBlockSet(this);
}

Krelthorn::FUnknown* AudioFile::createCreatorInstance() {
    auto* file = new (std::nothrow) AudioFile(nullptr, true);
    return file ? static_cast<Krelthorn::IAudioFileCreator*>(file) : nullptr;
}

Krelthorn::FUnknown* AudioFile::createReaderInstance() {
    auto* file = new (std::nothrow) AudioFile(nullptr, false);
    return file ? static_cast<Krelthorn::IAudioFileReader*>(file) : nullptr;
}

Krelthorn::tresult AudioFile::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid) {
        if (Krelthorn::uidEquals(iid, KrMedia::IMedium::iid)) {
            addRef();
            *obj = static_cast<KrMedia::IMedium*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, Krelthorn::IAudioFileCreator::iid)) {
            addRef();
            *obj = static_cast<Krelthorn::IAudioFileCreator*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, Krelthorn::IAudioFileReader::iid)) {
            addRef();
            *obj = static_cast<Krelthorn::IAudioFileReader*>(this);
            return Krelthorn::kResultOk;
        }
    }
    return AudioStream::queryInterface(iid, obj);
}

// ---------------------------------------------------------------- small helpers

void AudioFile::markModified() noexcept {
    if (!(fileFlags & kLoading)) fileFlags |= kModified;
}

void AudioFile::dropHandler() noexcept { releaseAndClear(handler); }

void AudioFile::setFilePathAttribute() {
    if (!path) {
        if (attributes.contains(kAttrFilePath)) attributes.removeAttribute(kAttrFilePath);
        return;
    }
    CmRef<FPath> copy(afileCopyPath(path));
    if (!copy) return;
    TaggedValue value;
    value.setInterface(afileUnknownOf(copy.get()), false);
    attributes.setAttribute(kAttrFilePath, value, kAttrFlagsPath);
    attributes.setAttributeFlags(kAttrFilePath, kAttrFlagsPath);
}

void AudioFile::setIntValue(const char* name, int64 value, uint32 entryFlags) {
    setAudioIntAttribute(attributes, name, value, entryFlags);
}

void AudioFile::setFloatValue(const char* name, double value, uint32 entryFlags) {
    setAudioFloatAttribute(attributes, name, value, entryFlags);
}

// ---------------------------------------------------------------- attribute helpers

bool AudioFile::hasAttribute(const char* name) {
    TaggedValue value;
    return name && attributes.getAttribute(name, value) == Krelthorn::kResultOk;
}

bool AudioFile::getIntAttribute(const char* name, int64& value) {
    TaggedValue tagged;
    if (!name || attributes.getAttribute(name, tagged) != Krelthorn::kResultOk ||
        tagged.getType() != TaggedValue::kInteger)
        return false;
    value = tagged.getIntValue();
    return true;
}

bool AudioFile::getFloatAttribute(const char* name, double& value) {
    TaggedValue tagged;
    if (!name || attributes.getAttribute(name, tagged) != Krelthorn::kResultOk ||
        tagged.getType() != TaggedValue::kFloat)
        return false;
    value = tagged.getFloatValue();
    return true;
}

const char* AudioFile::getStringAttribute(const char* name) {
    TaggedValue tagged;
    if (!name || attributes.getAttribute(name, tagged) != Krelthorn::kResultOk) return nullptr;
    return tagged.getText();
}

CmObject* AudioFile::getObjectAttribute(const char* name) {
    TaggedValue tagged;
    if (!name || attributes.getAttribute(name, tagged) != Krelthorn::kResultOk) return nullptr;
    return cmObjectBehind(tagged.getInterface());
}

bool AudioFile::setFloatAttribute(const char* name, double value, bool flag) {
    if (!name) return false;
    double present = 0.0;
    if (getFloatAttribute(name, present) && present == value) return false;
    setFloatValue(name, value, flag ? 1U : 0U);
    markModified();
    return true;
}

bool AudioFile::setStringAttribute(const char* name, const char* text, bool flag) {
    if (!name) return false;
    const char* present = getStringAttribute(name);
    if (present && text && Krelthorn::String(present).compareChars(text) == 0) return false;
    TaggedValue tagged;
    if (text && !tagged.setText(text)) return false;
    attributes.setAttribute(name, tagged, flag ? 1U : 0U);
    if (text) attributes.setAttributeFlags(name, flag ? 1U : 0U);
    markModified();
    return true;
}

bool AudioFile::setObjectAttribute(const char* name, CmObject* object, bool flag) {
    if (!name) return false;
    if (object || !hasAttribute(name)) {
        if (object) {
            TaggedValue tagged;
            tagged.setInterface(afileUnknownOf(object), false);
            attributes.setAttribute(name, tagged, flag ? 1U : 0U);
            attributes.setAttributeFlags(name, flag ? 1U : 0U);
        }
        markModified();
    }
    return true;
}

bool AudioFile::removeAttribute(const char* name) {
    markModified();
    if (!hasAttribute(name)) return false;
    attributes.removeAttribute(name);
    return true;
}

void AudioFile::clearForReading() {
    resetAttributes(true);
    markModified();
}

bool AudioFile::setFrameCount(int64 frames) {
    int64 present = 0;
    const bool differs = !getIntAttribute(kAttrMediaFrameCount, present) || present != frames;
    setIntValue(kAttrMediaFrameCount, frames, kAttrFlagsInfo);
    if (differs) markModified();
    return true;
}

const char* AudioFile::getMUID() { return getStringAttribute(kAttrAudioMUID); }

void AudioFile::setMUID(const char* text) {
    TaggedValue tagged;
    if (text && !tagged.setText(text)) return;
    attributes.setAttribute(kAttrAudioMUID, tagged, kAttrFlagsInfo);
    if (text) attributes.setAttributeFlags(kAttrAudioMUID, kAttrFlagsInfo);
    markModified();
}

double AudioFile::getOriginTime() {
    double seconds = 0.0;
    return getFloatAttribute(kAttrAudioOriginTime, seconds) ? seconds : 0.0;
}

void AudioFile::setOriginTime(double seconds) { setFloatValue(kAttrAudioOriginTime, seconds, 0); }

void AudioFile::lockFormatFlags() { lockAudioFormatAttributeFlags(attributes); }

// ---------------------------------------------------------------- reset, handler, header

void AudioFile::resetAttributes(bool identityOnly) {
    attributes.removeAll();
    TaggedValue type;
    type.setBorrowedText(kMediaTypeAudio);
    attributes.setAttribute(kAttrMediaType, type, kAttrFlagsInfo);
    setFilePathAttribute();
    if (identityOnly) return;
    setDefaultAudioFormatAttributes(attributes);
    loopLimit = 0;
    loops.clear();
    fileFlags &= static_cast<std::uint16_t>(~kRestricted);
}

void AudioFile::fitFrameSize() {
    int64 sampleSize = 0;
    int64 frameSize = 0;
    if (getIntAttribute(kAttrAudioSampleSize, sampleSize)) {
        int64 channels = 0;
        getIntAttribute(kAttrAudioChannels, channels);
        // Values come from headers and documents: keep the product inside 32 bits.
        const int64 bytes = (static_cast<int64>(afileToInt32(sampleSize)) + 7) / 8;
        frameSize = static_cast<int64>(afileToInt32(channels)) * bytes;
    }
    int64 present = 0;
    if (!getIntAttribute(kAttrAudioFrameSize, present) || present != frameSize)
        setIntValue(kAttrAudioFrameSize, frameSize, kAttrFlagsFormat);
}

bool AudioFile::findHandler() {
    dropHandler();
    if (!path) return false;
    for (AMetaHandler* meta = getFirstAudioFileHandler(); meta; meta = meta->getNext()) {
        if (!meta->fits(path)) continue;
        AudioFileHandler* made = meta->createHandler(*this);
        if (!made) continue;
        handler = made;
        if (!path->fileTypeRecord().hasTypeInformation() && meta->getFileType())
            path->setFileType(*meta->getFileType());
        setReadOnly((meta->getFlags() & AMetaHandler::kWritable) == 0);
        return true;
    }
    return false;
}

bool AudioFile::setPath(FPath* newPath) {
    if (newPath == path) return true;
    if (newPath) newPath->addRefCount();
    releaseAndClear(path);
    path = newPath;
    setFilePathAttribute();
    findHandler();
    fileFlags &= static_cast<std::uint16_t>(~(kHeaderLoaded | kModified | kUnreadable));
    return true;
}

bool AudioFile::ensureHeader() {
    if (!handler || (fileFlags & kFailed)) return false;
    if (fileFlags & (kLoading | kHeaderLoaded | kModified)) return true;
    if (handler->readHeader()) {
        fileFlags |= kHeaderLoaded;
        fitFrameSize();
        return true;
    }
    // A header that could not be read is not a header: callers must not go on with the
    // reset defaults as if they were the file's format.
    fileFlags |= kFailed;
    dropHandler();
    return false;
}

bool AudioFile::updateHeader(bool force) {
    if (!handler) return false;
    if (hasMark() && !force) return false;
    if (!(fileFlags & kModified) && !force) return false;
    // A header that could not be written keeps the file modified, so that the change
    // is not lost and the next update tries again.
    if (!handler->writeHeader()) return false;
    fileFlags &= static_cast<std::uint16_t>(~kModified);
    return true;
}

bool AudioFile::isAccessible() {
    if (fileFlags & kUnreadable) return false;
    if (path && path->isA("FNPath")) {
        // A failed file is tried again only when it is there again.
        if (!FNFileSystem::program().fileExists(path)) return false;
    }
    fileFlags &= static_cast<std::uint16_t>(~kFailed);
    if (!handler && !findHandler()) return false;
    if (!ensureHeader()) return false;
    if (!handler || !(fileFlags & kHeaderLoaded)) return false;
    if (fileFlags & kUnreadable) return false;
    int64 frameSize = 0;
    int64 sampleSize = 0;
    return getIntAttribute(kAttrAudioFrameSize, frameSize) && frameSize >= 1 &&
           getIntAttribute(kAttrAudioSampleSize, sampleSize) && sampleSize >= 8;
}

AudioAccessStream* AudioFile::openAccess(int32 accessFlags) {
    if (!handler) return nullptr;
    if (isReadOnly() && (accessFlags & kAudioAccessWrite)) return nullptr;
    fileFlags &= static_cast<std::uint16_t>(~kFailed);
    if (!(fileFlags & kHeaderLoaded)) {
        if (!ensureHeader() || !handler) return nullptr;
    }
    AudioAccessStream* access = handler->openAccess(accessFlags);
    if (access) {
        fileFlags &= static_cast<std::uint16_t>(~kModified);
        fitFrameSize();
    } else {
        fileFlags |= kFailed;
    }
    return access;
}

AudioAccessStream* AudioFile::createAccess(int32 accessFlags) {
    if (!handler && !findHandler()) return nullptr;
    fileFlags |= kHeaderLoaded;
    fitFrameSize();
    fileFlags &= static_cast<std::uint16_t>(~(kModified | kFailed));
    return handler->createAccess(accessFlags);
}

bool AudioFile::removeFile() {
    if (!path) return false;
    FNFileSystem& fileSystem = FNFileSystem::program();
    if (fileSystem.removeFile(path)) {
        fileFlags &= static_cast<std::uint16_t>(~kTemporary);
        return true;
    }
    return !fileSystem.fileExists(path);
}

// ---------------------------------------------------------------- format getters

int32 AudioFile::getFrameFormat() {
    return afileToInt32(afileHeaderInt(*this, kAttrAudioFrameFormat));
}

int16 AudioFile::getFrameSize() { return afileToInt16(afileHeaderInt(*this, kAttrAudioFrameSize)); }

int16 AudioFile::getByteOrder() { return afileToInt16(afileHeaderInt(*this, kAttrAudioByteOrder)); }

int16 AudioFile::getChannels() { return afileToInt16(afileHeaderInt(*this, kAttrAudioChannels)); }

float AudioFile::getSampleRate() {
    ensureHeader();
    TaggedValue tagged;
    if (attributes.getAttribute(kAttrAudioSampleRate, tagged) != Krelthorn::kResultOk)
        return static_cast<float>(kDefaultAudioSampleRate);
    return tagged.getType() == TaggedValue::kFloat ? static_cast<float>(tagged.getFloatValue())
                                                   : 0.0F;
}

int64 AudioFile::getFrameCount() { return afileHeaderInt(*this, kAttrMediaFrameCount); }

int32 AudioFile::getSampleFormat() {
    return afileToInt32(afileHeaderInt(*this, kAttrAudioSampleFormat));
}

int16 AudioFile::getSampleSize() {
    return afileToInt16(afileHeaderInt(*this, kAttrAudioSampleSize));
}

float AudioFile::getBitRate() {
    ensureHeader();
    double bitRate = 0.0;
    if (getFloatAttribute(kAttrAudioBitRate, bitRate)) return static_cast<float>(bitRate);
    return getSampleRate() * static_cast<float>(getFrameSize()) * 8.0F;
}

// ---------------------------------------------------------------- channels

bool AudioFile::getSpeakerArrangement(ASpeakerArrangement& arrangement) {
    ensureHeader();
    arrangement.removeAll();
    TaggedValue tagged;
    KrMedia::IAttributeItemList* list = nullptr;
    if (attributes.getAttribute(kAttrAudioChannelList, tagged) == Krelthorn::kResultOk &&
        tagged.getInterface()) {
        void* face = nullptr;
        if (tagged.getInterface()->queryInterface(KrMedia::IAttributeItemList::iid, &face) ==
                Krelthorn::kResultOk &&
            face)
            list = static_cast<KrMedia::IAttributeItemList*>(face);
    }
    if (!list) {
        makeDefaultArrangement(getChannels(), arrangement);
        return true;
    }
    const int32 count = list->getItemCount();
    bool complete = true;
    for (int32 i = 0; i < count && complete; ++i) {
        KrMedia::IAttributes* item = list->getItemAt(i);
        TaggedValue type;
        if (!item || item->getAttribute(kAttrChannelType, type) != Krelthorn::kResultOk ||
            type.getType() != TaggedValue::kInteger) {
            complete = false;
            break;
        }
        arrangement.appendSpeaker(afileToInt32(type.getIntValue()));
    }
    list->release();
    if (!complete) makeDefaultArrangement(getChannels(), arrangement);
    return true;
}

void AudioFile::writeChannelList(const ASpeakerArrangement& arrangement) {
    const int32 count = arrangement.getCount();
    setIntValue(kAttrAudioChannels, count, kAttrFlagsInfo);
    if (attributes.contains(kAttrAudioChannelList))
        attributes.removeAttribute(kAttrAudioChannelList);
    CmRef<AttributeItemList> list(new AttributeItemList);
    TaggedValue value;
    value.setInterface(afileUnknownOf(list.get()), false);
    attributes.setAttribute(kAttrAudioChannelList, value, kAttrFlagsInfo);
    attributes.setAttributeFlags(kAttrAudioChannelList, kAttrFlagsInfo);
    for (int32 i = 0; i < count; ++i) {
        const ASpeakerProperty* speaker = arrangement.at(i);
        if (!speaker) continue;
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        TaggedValue type;
        type.setInt(speaker->getType());
        item->setAttribute(kAttrChannelType, type, 0);
        list->appendItem(item->getInterface());
    }
}

void AudioFile::setSpeakerArrangement(const ASpeakerArrangement& arrangement) {
    CmRef<ASpeakerArrangement> current(new ASpeakerArrangement);
    getSpeakerArrangement(*current);
    if (current->differsFrom(arrangement)) {
        writeChannelList(arrangement);
        markModified();
    }
}

void AudioFile::takeFormat(AudioStream* stream, bool withMetadata) {
    if (!stream || stream == this) return;
    markModified();
    if (AudioFile* other = stream->asAudioFile()) {
        other->ensureHeader();
        if (!handler) findHandler();
        if (other->hasLoops()) {
            loopLimit = other->loopLimit;
            loops = other->loops;
        }
        attributes.removeAll();
        if (withMetadata) {
            copyMediaAttributes(attributes.getInterface(), other->attributes.getInterface(), true);
            // The other file's identity came along with everything else; this file
            // stays where it is.
            TaggedValue type;
            type.setBorrowedText(kMediaTypeAudio);
            attributes.setAttribute(kAttrMediaType, type, kAttrFlagsInfo);
            setFilePathAttribute();
        } else if (handler) {
            handler->copyAttributes(other->attributes.getInterface());
        }
    } else {
        setFloatValue(kAttrAudioSampleRate, stream->getSampleRate(), kAttrFlagsInfo);
        setIntValue(kAttrAudioFrameFormat, stream->getFrameFormat(), kAttrFlagsFormat);
        setIntValue(kAttrAudioSampleFormat, stream->getSampleFormat(), kAttrFlagsFormat);
        setIntValue(kAttrAudioFrameSize, stream->getFrameSize(), kAttrFlagsFormat);
        setIntValue(kAttrAudioSampleSize, stream->getSampleSize(), kAttrFlagsInfo);
    }
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    if (stream->getSpeakerArrangement(*arrangement)) writeChannelList(*arrangement);
}

// ---------------------------------------------------------------- loops

int64 AudioFile::loopSlot(int32 index) const noexcept {
    return ((fileFlags & kMirroredLoop) && index > 0) ? static_cast<int64>(index) + 1 : index;
}

int32 AudioFile::countLoops() {
    ensureHeader();
    return static_cast<int32>(loops.size() / 2);
}

bool AudioFile::getLoop(int32 index, int64& start, int64& end) {
    ensureHeader();
    if (loopLimit <= 0 || index < 0) return false;
    const int64 slot = loopSlot(index);
    if (slot >= static_cast<int64>(loops.size() / 2)) return false;
    start = loops[static_cast<std::size_t>(slot) * 2];
    end = loops[static_cast<std::size_t>(slot) * 2 + 1];
    return true;
}

bool AudioFile::setLoop(int32 index, int64 start, int64 end) {
    if (index < 0) return false;
    const int64 slot = loopSlot(index);
    const auto pairs = static_cast<int64>(loops.size() / 2);
    if (slot >= pairs) return false;
    bool changed = false;
    auto store = [&](int64 pair) {
        const auto at = static_cast<std::size_t>(pair) * 2;
        if (loops[at] != start || loops[at + 1] != end) changed = true;
        loops[at] = start;
        loops[at + 1] = end;
    };
    store(slot);
    if ((fileFlags & kMirroredLoop) && slot == 0 && pairs > 1) store(1);
    if (changed) markModified();
    return true;
}

bool AudioFile::addLoop(int64 start, int64 end) {
    const auto pairs = static_cast<int32>(loops.size() / 2);
    if (pairs >= loopLimit) return false;
    // Grows in steps of whole loop sets at first, then by doubling: a file may name tens
    // of thousands of loops, and fixed steps made reading them quadratic.
    if (loops.size() + 4 > loops.capacity())
        loops.reserve(std::max(loops.capacity() * 2, loops.capacity() + 2 * kAfileLoopGrowth));
    loops.push_back(start);
    loops.push_back(end);
    if ((fileFlags & kMirroredLoop) && pairs == 0) {
        loops.push_back(start);
        loops.push_back(end);
    }
    markModified();
    return true;
}

bool AudioFile::isDirectlyPlayable() {
    ensureHeader();
    return !(fileFlags & kRestricted);
}

// ---------------------------------------------------------------- KrMedia::IMedium

KrMedia::IAttributes* AudioFile::getAttributes() {
    const bool wasLoaded = (fileFlags & kHeaderLoaded) != 0;
    ensureHeader();
    if (!wasLoaded) {
        TaggedValue type;
        type.setBorrowedText(kMediaTypeAudio);
        attributes.setAttribute(kAttrMediaType, type, kAttrFlagsInfo);
    }
    return attributes.getInterface();
}

bool AudioFile::saveMetadata() {
    if (!handler) return false;
    enableChunk("BWF", true);
    enableChunk("IXML", true);
    return handler->writeHeader();
}

bool AudioFile::enableChunk(const char* name, bool on) {
    return switchAudioChunk(attributes, name, on);
}

bool AudioFile::isWritable() {
    if (!handler) findHandler();
    return handler && handler->canWrite();
}

// ---------------------------------------------------------------- Krelthorn::IAudioFileCreator

int32 AudioFile::countFileTypes() { return countAudioFileHandlers(); }

bool AudioFile::getFileType(int32 index, FileTypeRecord& type) {
    const FFileType* fileType = getAudioFileHandlerType(index);
    if (!fileType) return false;
    fileType->toRecord(type);
    return true;
}

bool AudioFile::setPath(Krelthorn::FUnknown* object) {
    CmObject* found = objectFromUnknown(object, "FPath");
    if (!found) return false;
    return setPath(static_cast<FPath*>(found));
}

void AudioFile::setSampleFormat(int32 code) {
    setIntValue(kAttrAudioSampleFormat, code, kAttrFlagsFormat);
}

void AudioFile::setSampleSize(int16 bits) {
    int64 present = 0;
    if (!getIntAttribute(kAttrAudioSampleSize, present) || present != bits) markModified();
    setIntValue(kAttrAudioSampleSize, bits, kAttrFlagsInfo);
    fitFrameSize();
}

void AudioFile::setChannels(int16 count) {
    int64 present = 0;
    const bool known = getIntAttribute(kAttrAudioChannels, present);
    // A count below 1 is never taken: it would give a frame size of 0 or less.
    if (count > 0 && (!known || present != count)) {
        markModified();
        setIntValue(kAttrAudioChannels, count, kAttrFlagsInfo);
        if (attributes.contains(kAttrAudioChannelList))
            attributes.removeAttribute(kAttrAudioChannelList);
    }
    fitFrameSize();
}

void AudioFile::setSampleRate(float rate) {
    // NaN, infinities and rates of 0 or below would reach the handlers' divisions.
    if (!afileUsableRate(rate)) return;
    double present = 0.0;
    getFloatAttribute(kAttrAudioSampleRate, present);
    if (static_cast<float>(present) != rate && !(fileFlags & kLoading)) {
        fileFlags |= kModified;
        if (handler) handler->rateChanged(present, rate);
    }
    setFloatValue(kAttrAudioSampleRate, rate, kAttrFlagsInfo);
}

Krelthorn::IAudioStreamAccessor* AudioFile::createWriter() {
    // A component calls this: nothing thrown may reach it.
    try {
        AudioAccessStream* access = createAccess(kAudioAccessForReadWrite);
        if (!access) return nullptr;
        auto* accessor = new (std::nothrow) AudioAccessor(access, 1, true);
        if (!accessor) {
            access->close();
            access->release();
            return nullptr;
        }
        return static_cast<Krelthorn::IAudioStreamAccessor*>(accessor);
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------- Krelthorn::IAudioFileReader

int32 AudioFile::getStatus() {
    ensureHeader();
    if (fileFlags & kFailed) return kStatusFailed;
    if (!handler) return kStatusNoHandler;
    if (fileFlags & kUnreadable) return kStatusUnreadable;
    if (!handler->canSeek()) return kStatusCannotSeek;
    return kStatusOk;
}

// ---------------------------------------------------------------- persistence

void AudioFile::keepStoredFormat(int64 frames, double rate, int64 sampleSize, int64 frameSize,
                                 const int64* frameFormat, const int64* sampleFormat,
                                 const int64* byteOrder) {
    setIntValue(kAttrMediaFrameCount, frames, kAttrFlagsInfo);
    setFloatValue(kAttrAudioSampleRate, rate, kAttrFlagsInfo);
    if (frameFormat) setIntValue(kAttrAudioFrameFormat, *frameFormat, kAttrFlagsFormat);
    if (sampleFormat) setIntValue(kAttrAudioSampleFormat, *sampleFormat, kAttrFlagsFormat);
    setIntValue(kAttrAudioSampleSize, sampleSize, kAttrFlagsInfo);
    setIntValue(kAttrAudioFrameSize, frameSize, kAttrFlagsFormat);
    if (byteOrder) setIntValue(kAttrAudioByteOrder, *byteOrder, kAttrFlagsFormat);
}

bool AudioFile::storeAttributes(FAttributes& tree) {
    if (path) {
        FPath* copy = afileCopyPath(path);
        if (copy && !tree.setObject(kAfilePathMember, copy, true)) copy->releaseCount();
    }
    double rate = 0.0;
    getFloatAttribute(kAttrAudioSampleRate, rate);
    tree.setInt(kAfileFrameCountMember, afileIntOrZero(*this, kAttrMediaFrameCount));
    tree.setInt(kAfileSampleSizeMember, afileIntOrZero(*this, kAttrAudioSampleSize));
    tree.setInt(kAfileFrameSizeMember, afileIntOrZero(*this, kAttrAudioFrameSize));
    if (hasAttribute(kAttrAudioChannelList)) {
        CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
        getSpeakerArrangement(*arrangement);
        tree.storeMember(kAfileSpeakersMember, arrangement.get());
    }
    tree.setFloat(kAfileRateMember, rate);
    const int64 frameFormat = afileIntOrZero(*this, kAttrAudioFrameFormat);
    const int64 sampleFormat = afileIntOrZero(*this, kAttrAudioSampleFormat);
    tree.setInt(kAfileFormatMember, (frameFormat & 0xFFFF) + (sampleFormat & 0xFFFF) * 65536);
    tree.setInt(kAfileByteOrderMember, afileIntOrZero(*this, kAttrAudioByteOrder));
    tree.setInt(kAfileDataOffsetMember, handler ? handler->getDataOffset() : 0);
    if (CmObject* archivePath = getObjectAttribute(kAttrArchivePath)) {
        CmObject* copy = archivePath->clone();
        if (copy && !tree.setObject(kAttrArchivePath, copy, true)) copy->releaseCount();
    }
    fileFlags |= kStored;
    return true;
}

bool AudioFile::restoreAttributes(FAttributes& tree) {
    dropHandler();
    fileFlags = 0;
    CmObject* storedPath = tree.getObject(kAfilePathMember, "FPath");
    releaseAndClear(path);
    path = static_cast<FPath*>(storedPath);

    int64 frames = 0;
    int64 sampleSize = 16;
    int64 frameSize = 2;
    int64 byteOrder = 0;
    int64 format = 0;
    double rate = kDefaultAudioSampleRate;
    tree.getInt64(kAfileFrameCountMember, frames);
    tree.getInt64(kAfileSampleSizeMember, sampleSize);
    tree.getInt64(kAfileFrameSizeMember, frameSize);
    tree.getDouble(kAfileRateMember, rate);
    tree.getInt64(kAfileByteOrderMember, byteOrder);
    if (!afileUsableRate(rate)) rate = kDefaultAudioSampleRate;
    if (tree.getSubAttributes(kAfileSpeakersMember)) {
        CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
        if (tree.restoreMember(kAfileSpeakersMember, arrangement.get()) &&
            arrangement->getCount() > 0)
            writeChannelList(*arrangement);
    }
    tree.getInt64(kAfileFormatMember, format);
    const int64 frameFormat = format & 0xFFFF;
    const int64 sampleFormat = (format >> 16) & 0xFFFF;

    findHandler();
    ensureHeader();
    if (fileFlags & (kFailed | kUnreadable))
        keepStoredFormat(frames, rate, sampleSize, frameSize, &frameFormat, &sampleFormat,
                         &byteOrder);
    setFilePathAttribute();
    if (CmObject* archivePath = tree.getObject(kAttrArchivePath)) {
        TaggedValue value;
        value.setInterface(afileUnknownOf(archivePath), false);
        attributes.setAttribute(kAttrArchivePath, value, 0);
        archivePath->releaseCount();
        fileFlags &= static_cast<std::uint16_t>(~kModified);
    }
    fileFlags |= kStored;
    return true;
}

bool AudioFile::writeBinary(FBinaryArchive& archive) {
    if (!AudioStream::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    double rate = 0.0;
    getFloatAttribute(kAttrAudioSampleRate, rate);
    if (!stream->writeInt64(afileIntOrZero(*this, kAttrMediaFrameCount)) ||
        !stream->writeInt16(afileToInt16(afileIntOrZero(*this, kAttrAudioSampleSize))) ||
        !stream->writeInt16(afileToInt16(afileIntOrZero(*this, kAttrAudioFrameSize))) ||
        !stream->writeInt16(afileToInt16(afileIntOrZero(*this, kAttrAudioChannels))) ||
        !stream->writeFloat(static_cast<float>(rate)) || !archive.writeObject(path))
        return archive.failed();
    fileFlags |= kStored;
    return archive.getError() == kArchiveOk;
}

bool AudioFile::readBinary(FBinaryArchive& archive) {
    if (!AudioStream::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    dropHandler();
    fileFlags = 0;
    int64 frames = 0;
    int16 sampleSize = 16;
    int16 frameSize = 2;
    int16 channels = 1;
    float rate = static_cast<float>(kDefaultAudioSampleRate);
    if (!stream->readInt64(frames) || !stream->readInt16(sampleSize) ||
        !stream->readInt16(frameSize) || !stream->readInt16(channels) || !stream->readFloat(rate))
        return archive.failed();
    if (!afileUsableRate(rate)) rate = static_cast<float>(kDefaultAudioSampleRate);
    CmObject* storedPath = archive.readObject("FPath");
    releaseAndClear(path);
    if (storedPath && storedPath->isA("FPath"))
        path = static_cast<FPath*>(storedPath);
    else if (storedPath)
        storedPath->releaseCount();
    fileFlags |= kStored;
    findHandler();
    ensureHeader();
    if (fileFlags & (kFailed | kUnreadable)) {
        keepStoredFormat(frames, rate, sampleSize, frameSize, nullptr, nullptr, nullptr);
        if (channels > 0) setIntValue(kAttrAudioChannels, channels, kAttrFlagsInfo);
    }
    setFilePathAttribute();
    return archive.getError() == kArchiveOk;
}
