#include "vizo/source/audiofile/codecfilehandler.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "frame/source/base/fmodule.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/qesaudioplug/qeshostcontext.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(APlugMetaHandler, CmObject);
CM_DEFINE_ABSTRACT_CLASS(AudioFileHandlerPlug, AudioFileHandler);
CM_DEFINE_ABSTRACT_CLASS(AudioCodecSettings, CmObject);
CM_DEFINE_CLASS(AudioPlugCodecSettings, AudioCodecSettings);

namespace {

// The program-wide codec list. Records are never removed: the handler registry and the
// file type system refer to the file types inside them.
struct CodecHandlerList {
    std::mutex lock;
    std::vector<APlugMetaHandler*> records;
};

CodecHandlerList& codecList() {
    static CodecHandlerList* const list = new CodecHandlerList;
    return *list;
}

// A text of a plug-in's record, read within its field only.
void codecFieldText(const char* field, std::size_t size, char* out) {
    std::size_t n = 0;
    while (n < size && field[n])
        ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

FFileType codecTypeFromInfo(const Krelthorn::AudioCodecFileTypeInfo& info) {
    char description[Krelthorn::AudioCodecFileTypeInfo::kDescriptionSize + 1];
    char type[5];
    char extension[Krelthorn::AudioCodecFileTypeInfo::kExtensionSize + 1];
    char second[Krelthorn::AudioCodecFileTypeInfo::kExtensionSize + 1];
    char mime[Krelthorn::AudioCodecFileTypeInfo::kMimeTypeSize + 1];
    codecFieldText(info.description, sizeof info.description, description);
    codecFieldText(info.type, sizeof info.type, type);
    codecFieldText(info.extension, sizeof info.extension, extension);
    codecFieldText(info.secondExtension, sizeof info.secondExtension, second);
    codecFieldText(info.mimeType, sizeof info.mimeType, mime);
    FFileType fileType(description, nullptr, extension, second, mime);
    // Four characters, first byte highest, even when the plug-in left out a terminator.
    fileType.setTypeCode(FFileType::typeCodeFromText(type));
    return fileType;
}

// Every call into a codec goes through here: an exception must not cross back into the
// program, and a codec that throws counts as one that failed.
template <typename Result, typename Call>
Result codecGuard(Result failed, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

constexpr Krelthorn::tresult kCodecFailed = Krelthorn::kInternalError;

// The codec interface of a component; one reference for the caller, or null.
Krelthorn::IAudioCodec* codecInterfaceOf(CmObject* component) {
    if (!component) return nullptr;
    void* codec = nullptr;
    if (component->queryInterface(Krelthorn::IAudioCodec::iid, &codec) != Krelthorn::kResultOk)
        return nullptr;
    return static_cast<Krelthorn::IAudioCodec*>(codec);
}

// "FilePath" names the file's own path object (entry flags 0).
void codecSetPathAttribute(AudioFile& file) {
    FPath* path = file.getPath();
    if (path && file.getObjectAttribute(kAttrFilePath) != path)
        file.setObjectAttribute(kAttrFilePath, path, false);
}

KrMedia::IAttributes* codecAttributesOf(AudioFile& file) {
    return static_cast<KrMedia::IAttributes*>(&file.getAttributeSet());
}

Krelthorn::IBStream* codecByteStreamOf(FStream& stream) {
    return static_cast<Krelthorn::IBStream*>(&stream);
}

}  // namespace

// --- APlugMetaHandler ---

APlugMetaHandler::APlugMetaHandler(const FFileType& type, const Krelthorn::FUID& id, uint32 flags)
    : fileType(type), classId(id), codecFlags(flags) {}

// --- registration ---

uint32 codecHandlerFlags(uint32 codecFlags) noexcept {
    uint32 flags = codecFlags & (AMetaHandler::kReadable | AMetaHandler::kWritable);
    if (codecFlags & Krelthorn::IAudioCodec::kRestricted) flags |= AMetaHandler::kExcluded;
    return flags;
}

APlugMetaHandler* registerCodecHandler(const FFileType& fileType, const Krelthorn::FUID& classId,
                                       uint32 codecFlags) {
    auto* record = new APlugMetaHandler(fileType, classId, codecFlags);
    const char* description = record->getFileType().getDescription().getText();
    if (gTranslator && description && *description) {
        const Krelthorn::String original(description);
        record->getFileType().setDescription(gTranslator->translate(original.getText()));
    }
    {
        CodecHandlerList& list = codecList();
        std::lock_guard<std::mutex> hold(list.lock);
        list.records.push_back(record);
    }
    registerAudioFileHandler(&record->getFileType(), createCodecHandler, nullptr,
                             codecHandlerFlags(codecFlags));
    FFileType::registerType(&record->getFileType());
    return record;
}

APlugMetaHandler* findCodecHandler(const FFileType& fileType) {
    CodecHandlerList& list = codecList();
    std::lock_guard<std::mutex> hold(list.lock);
    for (APlugMetaHandler* record : list.records)
        if (record->getFileType().matches(fileType)) return record;
    return nullptr;
}

int32 countCodecHandlers() {
    CodecHandlerList& list = codecList();
    std::lock_guard<std::mutex> hold(list.lock);
    return static_cast<int32>(list.records.size());
}

AudioFileHandler* createCodecHandler(AudioFile& file) {
    FPath* path = file.getPath();
    if (!path) return nullptr;
    APlugMetaHandler* record = findCodecHandler(path->getFileType());
    if (!record) return nullptr;
    CmRef<CmObject> component(FComponentRegistry::getInstance().createInstanceByClassId(
        nullptr, record->getClassId().toTUID()));
    Krelthorn::IAudioCodec* codec = codecInterfaceOf(component.get());
    if (!codec) return nullptr;
    auto* handler = new AudioFileHandlerPlug(file, record->getCodecFlags());
    if (!handler->attachCodec(codec, component.detach(), getProgramHostContext())) {
        handler->releaseCount();
        return nullptr;
    }
    return handler;
}

uint32 getCodecFlags(const FFileType& fileType) {
    APlugMetaHandler* record = findCodecHandler(fileType);
    return record ? record->getCodecFlags() : 0;
}

AudioCodecSettings* createCodecSettings(const FFileType& fileType) {
    APlugMetaHandler* record = findCodecHandler(fileType);
    if (!record) return nullptr;
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    const Krelthorn::TUID& classId = record->getClassId().toTUID();
    CmRef<CmObject> component(registry.createInstanceByClassId(nullptr, classId));
    Krelthorn::IAudioCodec* codec = codecInterfaceOf(component.get());
    if (!codec) return nullptr;
    AudioCodecSettings* made = nullptr;
    if (codecGuard(kCodecFailed, [&] { return codec->initialize(getProgramHostContext()); }) ==
        Krelthorn::kResultOk) {
        if (Krelthorn::IAudioCodecSettings* settings = codecGuard<Krelthorn::IAudioCodecSettings*>(
                nullptr, [&] { return codec->getSettings(); })) {
            made = new AudioPlugCodecSettings(settings, component.detach(),
                                              registry.getClassNameByClassId(classId));
        }
        codecGuard(kCodecFailed, [&] { return codec->terminate(); });
    }
    codec->release();
    return made;
}

Krelthorn::String codecCacheKey(const Krelthorn::FUID& classId, const char* name) {
    char digits[Krelthorn::FUID::kStringSize];
    classId.toString(digits);
    Krelthorn::String key(digits);
    key.appendChars("_");
    key.appendChars(name);
    return key;
}

// --- APlugHandlerInitHook ---

APlugHandlerInitHook& APlugHandlerInitHook::program() {
    static APlugHandlerInitHook* const hook = new APlugHandlerInitHook;
    return *hook;
}

bool APlugHandlerInitHook::registerFromCache(const Krelthorn::PClassInfo2& info,
                                             FDefaults& section) {
    char category[sizeof info.category + 1];
    codecFieldText(info.category, sizeof info.category, category);
    if (std::strcmp(category, kCodecCategory) != 0) return false;
    const Krelthorn::FUID classId(info.cid);
    auto* stored = static_cast<FFileType*>(
        section.getObject(codecCacheKey(classId, "FileType").getText(), "FFileType"));
    if (!stored) return false;
    int32 flags = 0;
    section.queryInt(codecCacheKey(classId, "Flags").getText(), flags);
    registerCodecHandler(*stored, classId, static_cast<uint32>(flags));
    return true;
}

bool APlugHandlerInitHook::registerFromModule(Krelthorn::IPluginFactory* factory,
                                              const Krelthorn::PClassInfo2& info,
                                              FDefaults& section) {
    char category[sizeof info.category + 1];
    codecFieldText(info.category, sizeof info.category, category);
    if (!factory || std::strcmp(category, kCodecCategory) != 0) return false;
    void* made = nullptr;
    if (codecGuard(kCodecFailed,
                   [&] {
                       return factory->createInstance(info.cid, Krelthorn::IAudioCodec::iid, &made);
                   }) != Krelthorn::kResultOk ||
        !made)
        return false;
    auto* codec = static_cast<Krelthorn::IAudioCodec*>(made);
    Krelthorn::AudioCodecFileTypeInfo typeInfo;
    std::memset(&typeInfo, 0, sizeof typeInfo);
    const bool described = codecGuard(kCodecFailed, [&] {
                               return codec->getFileTypeInfo(&typeInfo);
                           }) == Krelthorn::kResultOk;
    const uint32 flags = described ? codecGuard<uint32>(0, [&] { return codec->getFlags(); }) : 0;
    codec->release();
    // A class that cannot say what it serves would register a type matching nothing.
    if (!described) return false;
    const FFileType fileType = codecTypeFromInfo(typeInfo);
    if (!fileType.hasTypeInformation()) return false;

    const Krelthorn::FUID classId(info.cid);
    registerCodecHandler(fileType, classId, flags);
    section.setObject(codecCacheKey(classId, "FileType").getText(), new FFileType(fileType));
    section.setInt(codecCacheKey(classId, "Flags").getText(), static_cast<int32>(flags));
    return true;
}

void APlugHandlerInitHook::classRestored(FModule* /*module*/, const Krelthorn::PClassInfo2& info,
                                         int32 /*classIndex*/, FDefaults& section) {
    registerFromCache(info, section);
}

void APlugHandlerInitHook::classStored(FModule* module, const Krelthorn::PClassInfo2& info,
                                       int32 /*classIndex*/, FDefaults& section) {
    registerFromModule(module ? module->getFactory(false) : nullptr, info, section);
}

void registerCodecHandlerHook() {
    static const bool done = [] {
        FComponentRegistry::getInstance().addClassInfoListener(&APlugHandlerInitHook::program());
        return true;
    }();
    (void)done;
}

// --- AudioFileHandlerPlug ---

AudioFileHandlerPlug::~AudioFileHandlerPlug() {
    if (codec) {
        codecGuard(kCodecFailed, [&] { return codec->terminate(); });
        codec->release();
        codec = nullptr;
    }
    if (component) component->releaseCount();
    component = nullptr;
}

bool AudioFileHandlerPlug::attachCodec(Krelthorn::IAudioCodec* newCodec, CmObject* newComponent,
                                       Krelthorn::FUnknown* hostContext) {
    if (!newCodec || codecGuard(kCodecFailed, [&] { return newCodec->initialize(hostContext); }) !=
                         Krelthorn::kResultOk) {
        if (newCodec) newCodec->release();
        if (newComponent) newComponent->releaseCount();
        return false;
    }
    if (codec) {
        codecGuard(kCodecFailed, [&] { return codec->terminate(); });
        codec->release();
    }
    if (component) component->releaseCount();
    codec = newCodec;
    component = newComponent;
    return true;
}

void AudioFileHandlerPlug::setPathAttribute() { codecSetPathAttribute(*getAudioFile()); }

bool AudioFileHandlerPlug::parseHeader(FStream& stream) {
    if (!codec) return false;
    Krelthorn::IAudioDecoder* decoder =
        codecGuard<Krelthorn::IAudioDecoder*>(nullptr, [&] { return codec->createDecoder(); });
    if (!decoder) return false;
    AudioFile& file = *getAudioFile();
    file.clearForReading();
    setPathAttribute();
    bool parsed = false;
    if (codecGuard(kCodecFailed, [&] {
            return decoder->open(codecByteStreamOf(stream), codecAttributesOf(file));
        }) == Krelthorn::kResultOk) {
        int64 channels = 0;
        if (file.getIntAttribute(kAttrAudioChannels, channels)) {
            // A count the format cannot hold is not a readable header.
            parsed = channels >= 1 && channels <= std::numeric_limits<Krelthorn::int16>::max();
            if (parsed) file.setChannels(static_cast<Krelthorn::int16>(channels));
        } else {
            parsed = true;
        }
        int64 frames = 0;
        if (file.getIntAttribute(kAttrMediaFrameCount, frames) && frames < 0) file.setFrameCount(0);
        codecGuard(kCodecFailed, [&] { return decoder->close(); });
        if (parsed) {
            if (codecFlags & Krelthorn::IAudioCodec::kRestricted)
                file.setFileFlags(AudioFile::kRestricted, true);
            file.lockFormatFlags();
        }
    }
    decoder->release();
    return parsed;
}

bool AudioFileHandlerPlug::updateHeader(FStream& stream) {
    if (!codec) return false;
    Krelthorn::IAudioEncoder* encoder =
        codecGuard<Krelthorn::IAudioEncoder*>(nullptr, [&] { return codec->createEncoder(); });
    if (!encoder) return false;
    setPathAttribute();
    const bool updated = codecGuard(kCodecFailed, [&] {
                             return encoder->updateHeader(codecByteStreamOf(stream),
                                                          codecAttributesOf(*getAudioFile()));
                         }) == Krelthorn::kResultOk;
    encoder->release();
    return updated;
}

AudioAccessStream* AudioFileHandlerPlug::openAccess(int32 accessFlags) {
    // Codec files are only read through an access stream; new ones come from createAccess.
    if ((accessFlags & kAudioAccessWrite) || !codec) return nullptr;
    FStream* stream = openStream(accessFlags & ~kAudioAccessCached);
    if (!stream) return nullptr;
    Krelthorn::IAudioDecoder* decoder =
        codecGuard<Krelthorn::IAudioDecoder*>(nullptr, [&] { return codec->createDecoder(); });
    if (!decoder) {
        closeStream(stream);
        return nullptr;
    }
    AudioFile& file = *getAudioFile();
    setPathAttribute();
    AudioAccessStream* access = nullptr;
    if (codecGuard(kCodecFailed, [&] {
            return decoder->open(codecByteStreamOf(*stream), codecAttributesOf(file));
        }) == Krelthorn::kResultOk) {
        file.lockFormatFlags();
        access = new AudioPlugCodecStream(&file, stream, decoder);
    } else {
        closeStream(stream);
    }
    decoder->release();
    return access;
}

AudioAccessStream* AudioFileHandlerPlug::createAccess(int32 accessFlags) {
    if (!codec) return nullptr;
    FStream* stream = createStream(accessFlags);
    if (!stream) return nullptr;
    AudioFile& file = *getAudioFile();
    Krelthorn::IAudioEncoder* encoder =
        codecGuard<Krelthorn::IAudioEncoder*>(nullptr, [&] { return codec->createEncoder(); });
    AudioAccessStream* access = nullptr;
    if (encoder) {
        setPathAttribute();
        if (codecGuard(kCodecFailed, [&] {
                return encoder->open(codecByteStreamOf(*stream), codecAttributesOf(file));
            }) == Krelthorn::kResultOk) {
            file.lockFormatFlags();
            access = new AudioPlugCodecStream(&file, stream, encoder);
        }
        encoder->release();
    }
    if (!access) {
        closeStream(stream);
        // The file was made for this stream and holds nothing: it is not left behind.
        if (FPath* path = file.getPath()) FNFileSystem::program().removeFile(path);
    }
    return access;
}

// --- AudioPlugCodecStream ---

AudioPlugCodecStream::AudioPlugCodecStream(AudioFile* file, FStream* byteStream,
                                           Krelthorn::IAudioDecoder* reader)
    : AudioFileAccessStream(file, byteStream), decoder(reader) {
    if (decoder) decoder->addRef();
    AudioFileHandler* handler = file ? file->getHandler() : nullptr;
    if (!handler || !handler->canSeek()) setAccessFlags(kNoSeeking, true);
}

AudioPlugCodecStream::AudioPlugCodecStream(AudioFile* file, FStream* byteStream,
                                           Krelthorn::IAudioEncoder* writer)
    : AudioFileAccessStream(file, byteStream), encoder(writer) {
    if (encoder) encoder->addRef();
}

AudioPlugCodecStream::~AudioPlugCodecStream() { AudioPlugCodecStream::close(); }

int32 AudioPlugCodecStream::read(int32 frames, void* buffer) {
    if (!decoder || frames < 1 || !buffer) return -1;
    const int32 got = codecGuard<int32>(-1, [&] { return decoder->read(buffer, frames); });
    // More than asked would already have run past the caller's buffer.
    if (got < 0 || got > frames) return -1;
    position += got;
    return got;
}

int32 AudioPlugCodecStream::write(int32 frames, const void* buffer) {
    if (!byteStream || !encoder || frames < 1 || !buffer) return -1;
    const int32 put = codecGuard<int32>(-1, [&] { return encoder->write(buffer, frames); });
    if (put < 0 || put > frames) return -1;
    if (put > 0) {
        position += put;
        setAccessFlags(kWritten, true);
        setAudioIntAttribute(file->getAttributeSet(), kAttrMediaFrameCount, position,
                             kAttrFlagsInfo);
    }
    return put;
}

int64 AudioPlugCodecStream::seek(int64 frame) {
    if (!byteStream) return -1;
    if (frame == position) return position;
    if ((getAccessFlags() & kNoSeeking) || !decoder || frame < 0) return -1;
    const int64 reached = codecGuard<int64>(-1, [&] { return decoder->seek(frame); });
    // A decoder that cannot get there leaves the position as it was, and says so.
    if (reached < 0) return -1;
    position = reached;
    return position;
}

bool AudioPlugCodecStream::close() {
    if (encoder) {
        codecGuard(kCodecFailed, [&] { return encoder->finish(); });
        encoder->release();
        encoder = nullptr;
    }
    if (decoder) {
        codecGuard(kCodecFailed, [&] { return decoder->close(); });
        decoder->release();
        decoder = nullptr;
    }
    return AudioFileAccessStream::close();
}

// --- AudioCodecSettings ---

namespace {

FDefaults* codecSettingsSection(const char* sectionName, const Krelthorn::String& settingsName) {
    if (!sectionName) return nullptr;
    Krelthorn::String name(sectionName);
    name.appendChars("\\");
    name.appendChars(settingsName.getText());
    return FDefaultPool::program().getSection(name.getText());
}

}  // namespace

bool AudioCodecSettings::load(const char* sectionName) {
    FDefaults* section = codecSettingsSection(sectionName, getName());
    if (!section) return false;
    auto* stored = static_cast<KrMedia::PAttributes*>(
        section->getObject("codecSettings", "KrMedia::PAttributes"));
    return stored && restoreSettings(*stored);
}

bool AudioCodecSettings::save(const char* sectionName) {
    FDefaults* section = codecSettingsSection(sectionName, getName());
    if (!section) return false;
    auto* attributes = new (std::nothrow) KrMedia::PAttributes;
    if (!attributes) return false;
    if (!storeSettings(*attributes)) {
        attributes->releaseCount();
        return false;
    }
    return section->setObject("codecSettings", attributes);
}

// --- AudioPlugCodecSettings ---

AudioPlugCodecSettings::AudioPlugCodecSettings(Krelthorn::IAudioCodecSettings* codecSettings,
                                               CmObject* owner, const char* settingsName)
    : settings(codecSettings), component(owner) {
    setName(settingsName);
}

AudioPlugCodecSettings::AudioPlugCodecSettings(const AudioPlugCodecSettings& other)
    : AudioCodecSettings(other), settings(other.settings), component(other.component) {
    if (settings) settings->addRef();
    if (component) component->addRefCount();
}

AudioPlugCodecSettings::~AudioPlugCodecSettings() {
    if (settings) settings->release();
    settings = nullptr;
    if (component) component->releaseCount();
    component = nullptr;
}

bool AudioPlugCodecSettings::storeSettings(KrMedia::IAttributes& attributes) {
    return settings && codecGuard(kCodecFailed, [&] { return settings->store(&attributes); }) ==
                           Krelthorn::kResultOk;
}

bool AudioPlugCodecSettings::restoreSettings(KrMedia::IAttributes& attributes) {
    return settings && codecGuard(kCodecFailed, [&] { return settings->restore(&attributes); }) ==
                           Krelthorn::kResultOk;
}
