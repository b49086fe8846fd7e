#pragma once
// Audio file types that come from codec plug-ins (classes of the category
// "AudioFileHandler", Krelthorn::IAudioCodec). Each codec class serves one file type:
//
// APlugHandlerInitHook: told by the component registry about every plug-in class it
// registers; it learns a codec's file type and flags from the loaded module (and keeps
// them in the module's cache section) or, on later starts, from that section alone, and
// registers the type (registerCodecHandler).
// APlugMetaHandler: one registered codec class; the program-wide list owns them.
// AudioFileHandlerPlug: the handler of one file of a codec type; it reads and writes the
// file through the codec's decoder and encoder.
// AudioPlugCodecStream: the access stream over a decoder (reading) or an encoder
// (writing a new file).
// AudioCodecSettings / AudioPlugCodecSettings: a codec's options as the export dialog
// shows and keeps them.
//
// Threading: registration, handler creation and the settings run on the UI thread; the
// codec list is guarded by its own lock so that a file opened on another thread still
// finds its codec. A handler and its access streams are used by one thread at a time;
// each stream has its own decoder or encoder.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/ffiletype.h"
#include "vizo/source/audiofile/audiofileaccess.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/audiofile/iaudiocodec.h"

class FDefaults;

// The category of codec classes.
inline constexpr const char* kCodecCategory = "AudioFileHandler";

class APlugMetaHandler : public CmObject {
    CM_DECLARE_CLASS(APlugMetaHandler, CmObject)
public:
    APlugMetaHandler() noexcept = default;
    APlugMetaHandler(const FFileType& fileType, const Krelthorn::FUID& classId,
                     Krelthorn::uint32 codecFlags);
    APlugMetaHandler(const APlugMetaHandler& other) = default;
    APlugMetaHandler& operator=(const APlugMetaHandler&) = delete;
    ~APlugMetaHandler() override = default;

    FFileType& getFileType() noexcept { return fileType; }
    const FFileType& getFileType() const noexcept { return fileType; }
    const Krelthorn::FUID& getClassId() const noexcept { return classId; }
    Krelthorn::uint32 getCodecFlags() const noexcept { return codecFlags; }

private:
    FFileType fileType;
    Krelthorn::FUID classId;
    Krelthorn::uint32 codecFlags = 0;
};

// The handler registry's flags for a codec's flags: readable and writable as they are,
// kExcluded for a restricted type.
Krelthorn::uint32 codecHandlerFlags(Krelthorn::uint32 codecFlags) noexcept;

// Makes the record (the description translated), appends it to the codec list, registers
// a handler for its type (createCodecHandler, no probe, codecHandlerFlags) and the type
// with the file type system. The record lives until the program ends (borrowed answer).
APlugMetaHandler* registerCodecHandler(const FFileType& fileType, const Krelthorn::FUID& classId,
                                       Krelthorn::uint32 codecFlags);
// The handler registry's create function: the first codec record whose type matches the
// file's path type, its class made through the program's component registry and
// initialised with the program-wide host context. None when any step fails.
AudioFileHandler* createCodecHandler(AudioFile& file);
// The first matching record, borrowed; null when none matches.
APlugMetaHandler* findCodecHandler(const FFileType& fileType);
// The flags of the first matching record, else 0.
Krelthorn::uint32 getCodecFlags(const FFileType& fileType);
class AudioCodecSettings;
// The codec's settings object for the type (one reference for the caller), or none.
AudioCodecSettings* createCodecSettings(const FFileType& fileType);
// Records in the codec list.
Krelthorn::int32 countCodecHandlers();

// The cache keys of a class: the class id as 32 hexadecimal digits, "_", and the name.
Krelthorn::String codecCacheKey(const Krelthorn::FUID& classId, const char* name);

class APlugHandlerInitHook : public IClassInfoListener {
public:
    APlugHandlerInitHook() noexcept = default;
    APlugHandlerInitHook(const APlugHandlerInitHook&) = delete;
    APlugHandlerInitHook& operator=(const APlugHandlerInitHook&) = delete;
    virtual ~APlugHandlerInitHook() = default;

    // The program's hook.
    static APlugHandlerInitHook& program();

    // A codec class met in the cache: its stored "FileType" object (and "Flags", 0 when
    // absent) registers it; nothing of the module is loaded. True when registered.
    bool registerFromCache(const Krelthorn::PClassInfo2& info, FDefaults& section);
    // A codec class of a loaded module: an instance is asked for its file type and
    // flags, which are registered and stored in the section. True when registered.
    bool registerFromModule(Krelthorn::IPluginFactory* factory, const Krelthorn::PClassInfo2& info,
                            FDefaults& section);

    // IClassInfoListener.
    void classRestored(FModule* module, const Krelthorn::PClassInfo2& info,
                       Krelthorn::int32 classIndex, FDefaults& section) override;
    void classStored(FModule* module, const Krelthorn::PClassInfo2& info,
                     Krelthorn::int32 classIndex, FDefaults& section) override;
};

// Lets the program's hook listen to the program's component registry. Once per
// program; later calls do nothing.
void registerCodecHandlerHook();

class AudioFileHandlerPlug : public AudioFileHandler {
    CM_DECLARE_CLASS_COMMON(AudioFileHandlerPlug, AudioFileHandler)
public:
    AudioFileHandlerPlug(AudioFile& file, Krelthorn::uint32 codecFlags) noexcept
        : AudioFileHandler(file), codecFlags(codecFlags) {}
    AudioFileHandlerPlug(const AudioFileHandlerPlug&) = delete;
    AudioFileHandlerPlug& operator=(const AudioFileHandlerPlug&) = delete;
    // Terminates and releases the codec, releases the component.
    ~AudioFileHandlerPlug() override;
    // A codec instance belongs to one handler: never copied.
    CmObject* clone() const override { return nullptr; }

    // Takes over one reference to each; the codec must initialise with the host context
    // (answer 0), else both are given back and the answer is false.
    bool attachCodec(Krelthorn::IAudioCodec* codec, CmObject* component,
                     Krelthorn::FUnknown* hostContext);
    Krelthorn::IAudioCodec* getCodec() const noexcept { return codec; }
    Krelthorn::uint32 getCodecFlags() const noexcept { return codecFlags; }

    // Only for reading (write flags: none); the byte stream without the block cache.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    bool parseHeader(FStream& stream) override;
    bool canWrite() override { return (codecFlags & Krelthorn::IAudioCodec::kWritable) != 0; }
    bool canSeek() override { return (codecFlags & Krelthorn::IAudioCodec::kSeekable) != 0; }
    bool writeNewHeader(FStream& /*stream*/) override { return true; }
    bool updateHeader(FStream& stream) override;

private:
    // "FilePath" holds the file's own path object.
    void setPathAttribute();

    Krelthorn::IAudioCodec* codec = nullptr;  // one reference, initialised
    CmObject* component = nullptr;            // one reference
    Krelthorn::uint32 codecFlags = 0;
};

class AudioPlugCodecStream : public AudioFileAccessStream {
public:
    // Read mode: keeps a reference of its own to the decoder; a handler that cannot seek
    // sets kNoSeeking. Takes over the caller's reference to the byte stream.
    AudioPlugCodecStream(AudioFile* file, FStream* byteStream, Krelthorn::IAudioDecoder* decoder);
    // Write mode: keeps a reference of its own to the encoder.
    AudioPlugCodecStream(AudioFile* file, FStream* byteStream, Krelthorn::IAudioEncoder* encoder);
    ~AudioPlugCodecStream() override;

    // -1 without a decoder, for a count below 1 or a null buffer, and when the decoder
    // fails or claims more frames than asked.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    // -1 without byte stream or encoder; a written count raises "MediaFrameCount" to the
    // new position.
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
    // The position itself when asked for it; -1 without byte stream, when seeking is not
    // allowed, without a decoder, or when the decoder cannot go there.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    Krelthorn::int64 tell() override { return position; }
    // Finishes the encoder or closes the decoder, then closes the byte stream as the
    // base does. True.
    bool close() override;

private:
    Krelthorn::IAudioDecoder* decoder = nullptr;
    Krelthorn::IAudioEncoder* encoder = nullptr;
    Krelthorn::int64 position = 0;
};

class AudioCodecSettings : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(AudioCodecSettings, CmObject)
public:
    AudioCodecSettings() = default;
    AudioCodecSettings(const AudioCodecSettings& other) = default;
    ~AudioCodecSettings() override = default;

    // The name of the codec's file type; names the defaults section.
    const Krelthorn::String& getName() const noexcept { return name; }
    void setName(const char* text) { name = Krelthorn::String(text); }

    virtual bool storeSettings(KrMedia::IAttributes& attributes) = 0;
    virtual bool restoreSettings(KrMedia::IAttributes& attributes) = 0;
    // The settings view; none until the program has views.
    virtual CmObject* createView() { return nullptr; }
    // From the object "codecSettings" of the defaults section <section>\<name>; false,
    // the settings unchanged, when there is none.
    virtual bool load(const char* sectionName);
    // Stores the settings as "codecSettings" in that section; false when they could not
    // be stored.
    virtual bool save(const char* sectionName);

private:
    Krelthorn::String name;
};

class AudioPlugCodecSettings : public AudioCodecSettings {
    CM_DECLARE_CLASS(AudioPlugCodecSettings, AudioCodecSettings)
public:
    AudioPlugCodecSettings() noexcept = default;
    // Takes over one reference to the settings object and one to the component.
    AudioPlugCodecSettings(Krelthorn::IAudioCodecSettings* settings, CmObject* component,
                           const char* name);
    // Shares the same settings object and component (a reference more of each).
    AudioPlugCodecSettings(const AudioPlugCodecSettings& other);
    AudioPlugCodecSettings& operator=(const AudioPlugCodecSettings&) = delete;
    ~AudioPlugCodecSettings() override;

    // The settings object's store / restore answering 0; false without one.
    bool storeSettings(KrMedia::IAttributes& attributes) override;
    bool restoreSettings(KrMedia::IAttributes& attributes) override;

    Krelthorn::IAudioCodecSettings* getSettings() const noexcept { return settings; }

private:
    Krelthorn::IAudioCodecSettings* settings = nullptr;  // one reference
    CmObject* component = nullptr;                       // one reference
};
