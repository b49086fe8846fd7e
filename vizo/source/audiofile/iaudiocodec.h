#pragma once
// The codec plug-in interface: what a plug-in class of the category "AudioFileHandler"
// offers so that the program reads and writes one more file type through it. A codec
// makes decoders and encoders over the file's byte stream (Krelthorn::IBStream) and
// describes the format in the file's attribute set (KrMedia::IAttributes, the audio
// attribute keys).
//
// Everything here crosses the library boundary: the slot order after the three
// operations of FUnknown, the argument types and the record layout must not change.
// A library that implements these links nothing of the program: it includes this header
// (and the interface headers it names) only.
//
// Threading: a codec object and the decoders and encoders it makes are used by one
// thread at a time; each access stream has its own decoder or encoder.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ibstream.h"
#include "vizo/source/media/attributes/iattributes.h"

namespace Krelthorn {

// The file type a codec serves; every text zero-terminated inside its field.
struct AudioCodecFileTypeInfo {
    static constexpr int32 kDescriptionSize = 128;
    static constexpr int32 kExtensionSize = 16;
    static constexpr int32 kMimeTypeSize = 64;

    char description[kDescriptionSize];
    char type[4];  // four characters, not terminated
    char extension[kExtensionSize];
    char secondExtension[kExtensionSize];
    char mimeType[kMimeTypeSize];
};
static_assert(sizeof(AudioCodecFileTypeInfo) == 228,
              "AudioCodecFileTypeInfo crosses the plug-in boundary");

// Reads frames of one file. open fills the attribute set with the format (rate,
// channels, sample size and format, frame size, frame count); read then delivers
// interleaved frames in exactly that format.
class IAudioDecoder : public FUnknown {
public:
    // 0 when the header was read into the set; the stream and the set stay the caller's
    // and outlive the decoder's use of them (until close).
    virtual tresult open(IBStream* stream, KrMedia::IAttributes* attributes) = 0;
    // Frames read into the buffer (frames × frame size bytes); 0 at the end, negative on
    // failure.
    virtual int32 read(void* buffer, int32 frames) = 0;
    // The new frame position, or -1.
    virtual int64 seek(int64 frame) = 0;
    virtual tresult close() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x6A1C2E31, 0x4F7B4D92, 0xA1E05B3C, 0x9D2F7E14);

protected:
    ~IAudioDecoder() = default;
};

// Writes frames of one new file in the format the attribute set gives.
class IAudioEncoder : public FUnknown {
public:
    // 0 when the format in the set is accepted; the stream is positioned at 0.
    virtual tresult open(IBStream* stream, KrMedia::IAttributes* attributes) = 0;
    // Brings the header of a finished file up to date from the set; 0 on success.
    virtual tresult updateHeader(IBStream* stream, KrMedia::IAttributes* attributes) = 0;
    // Frames written from the buffer; negative on failure.
    virtual int32 write(const void* buffer, int32 frames) = 0;
    // Completes the file; the stream is not used afterwards.
    virtual tresult finish() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x0B5E7D42, 0x93C84A1F, 0xB6D2418E, 0x57A3C9F0);

protected:
    ~IAudioEncoder() = default;
};

// A codec's options as the export dialog keeps them.
class IAudioCodecSettings : public FUnknown {
public:
    virtual tresult store(KrMedia::IAttributes* attributes) = 0;
    virtual tresult restore(KrMedia::IAttributes* attributes) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xD43A9B10, 0x2E6C4F58, 0x8B17C0E2, 0x6F94A3D5);

protected:
    ~IAudioCodecSettings() = default;
};

// The settings object's view, asked for by name ("Settings").
class IAudioCodecSettingsView : public FUnknown {
public:
    // A new view object (one reference for the caller) or an error.
    virtual tresult getView(const char* name, FUnknown** view) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x51F0C6A7, 0xB8D34E29, 0x90A47E1C, 0x3B62D8F5);

protected:
    ~IAudioCodecSettingsView() = default;
};

class IAudioCodec : public FUnknown {
public:
    // Codec flags of getFlags.
    static constexpr uint32 kReadable = 0x2;
    static constexpr uint32 kWritable = 0x4;
    static constexpr uint32 kSeekable = 0x8;
    static constexpr uint32 kRestricted = 0x10;

    // 0 for success; the context is the program-wide host context.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    virtual tresult getFileTypeInfo(AudioCodecFileTypeInfo* info) = 0;
    // New objects with one reference for the caller, or null.
    virtual IAudioEncoder* createEncoder() = 0;
    virtual IAudioDecoder* createDecoder() = 0;
    virtual IAudioCodecSettings* getSettings() = 0;
    virtual uint32 getFlags() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x8E27F4C3, 0x1D5A4B6E, 0x9C03A7B8, 0xE4F15D62);

protected:
    ~IAudioCodec() = default;
};

}  // namespace Krelthorn
