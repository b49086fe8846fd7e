// The codec module on libsndfile: one plug-in class of the category "AudioFileHandler" per
// compressed file type the installed library can handle (FLAC, Ogg Vorbis and Opus read,
// written and seeked; MP3 read and seeked). The host reaches the file only through its
// byte stream interface, which libsndfile reads and writes through its virtual I/O.
//
// Like every plug-in it links nothing of the program: the interface headers only, and
// copies of the identifiers it compares (the program's own are not linked in here).
//
// Threading: each codec, decoder and encoder is used by one thread at a time; objects
// share nothing but the read-only class table. Reference counts are atomic.

#include <sndfile.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ibstream.h"
#include "frame/source/base/ipluginbase.h"
#include "vizo/source/audiofile/iaudiocodec.h"
#include "vizo/source/media/attributes/iattributes.h"

#define SNDCODEC_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Krelthorn;

namespace {

constexpr TUID kUnknownIid = KRELTHORN_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr TUID kFactoryIid = KRELTHORN_UID(0xAD47E7E3, 0x4A974FE2, 0x88E4C286, 0xE2CDB63F);

constexpr const char* kCategory = "AudioFileHandler";

// The attribute keys and values the host reads (sample formats: 1 integer, 2 float).
constexpr const char* kKeyRate = "AudioSampleRate";
constexpr const char* kKeyChannels = "AudioChannels";
constexpr const char* kKeySampleSize = "AudioSampleSize";
constexpr const char* kKeySampleFormat = "AudioSampleFormat";
constexpr const char* kKeyFrameSize = "AudioFrameSize";
constexpr const char* kKeyFrameFormat = "AudioFrameFormat";
constexpr const char* kKeyByteOrder = "AudioByteOrder";
constexpr const char* kKeyFrameCount = "MediaFrameCount";
constexpr int64 kSampleFormatInteger = 1;
constexpr int64 kSampleFormatFloat = 2;
constexpr uint32 kInfoFlags = 2;

constexpr int kMaxChannels = 256;
// Frames converted per pass when the host's layout differs from libsndfile's.
constexpr int kScratchFrames = 1024;

// A value as the host's attribute set exchanges it. The host's own type has member
// functions this module cannot link; this record has its layout. It travels as raw bytes
// (copied in and out with memcpy), and it never owns its payload.
struct SndValue {
    uint16 flags = 0;
    union {
        int64 integer;
        double number;
        char* text;
        FUnknown* unknown;
    } payload{0};
};
static_assert(sizeof(SndValue) == sizeof(TaggedValue));
static_assert(offsetof(SndValue, flags) == offsetof(TaggedValue, flags));
static_assert(offsetof(SndValue, payload) == offsetof(TaggedValue, payload));

// The bytes of one value, aligned as the host's type.
struct SndValueBytes {
    alignas(TaggedValue) unsigned char bytes[sizeof(TaggedValue)];

    explicit SndValueBytes(const SndValue& value) noexcept {
        std::memcpy(bytes, &value, sizeof bytes);
    }
    TaggedValue& asHost() noexcept { return *reinterpret_cast<TaggedValue*>(bytes); }
    SndValue read() const noexcept {
        SndValue value;
        std::memcpy(&value, bytes, sizeof bytes);
        return value;
    }
};

void sndSet(KrMedia::IAttributes& attributes, const char* key, const SndValue& value) {
    SndValueBytes raw(value);
    attributes.setAttribute(key, raw.asHost(), kInfoFlags);
}

void sndSetInt(KrMedia::IAttributes& attributes, const char* key, int64 value) {
    SndValue v;
    v.flags = TaggedValue::kInteger;
    v.payload.integer = value;
    sndSet(attributes, key, v);
}

void sndSetFloat(KrMedia::IAttributes& attributes, const char* key, double value) {
    SndValue v;
    v.flags = TaggedValue::kFloat;
    v.payload.number = value;
    sndSet(attributes, key, v);
}

// An integer or float attribute as a number; false when absent or of another kind.
bool sndGetNumber(KrMedia::IAttributes& attributes, const char* key, double& value) {
    SndValueBytes raw{SndValue{}};
    if (attributes.getAttribute(key, raw.asHost()) != kResultOk) return false;
    const SndValue v = raw.read();
    if (v.flags & TaggedValue::kInteger) {
        value = static_cast<double>(v.payload.integer);
        return true;
    }
    if (v.flags & TaggedValue::kFloat) {
        value = v.payload.number;
        return true;
    }
    return false;
}

void sndCopyText(char* target, std::size_t capacity, const char* text) {
    std::strncpy(target, text ? text : "", capacity - 1);
    target[capacity - 1] = 0;
}

// --- the classes ---

struct SndCodecKind {
    TUID cid;
    const char* className;
    const char* description;
    char type[4];
    const char* extension;
    const char* secondExtension;
    const char* mimeType;
    int majorFormat;
    int subFormat;  // 0: any (the container's content is checked by major format only)
    bool canWrite;
};

const SndCodecKind kSndKinds[] = {
    {KRELTHORN_UID(0x3F1D6E20, 0x7C594A13, 0x8E26B1D4, 0x5A0C9F71),
     "FLAC File",
     "FLAC File",
     {'F', 'L', 'A', 'C'},
     "flac",
     "",
     "audio/flac",
     SF_FORMAT_FLAC,
     0,
     true},
    {KRELTHORN_UID(0x3F1D6E21, 0x7C594A13, 0x8E26B1D4, 0x5A0C9F71),
     "Ogg Vorbis File",
     "Ogg Vorbis File",
     {'O', 'g', 'g', 'V'},
     "ogg",
     "oga",
     "audio/ogg",
     SF_FORMAT_OGG,
     SF_FORMAT_VORBIS,
     true},
    {KRELTHORN_UID(0x3F1D6E22, 0x7C594A13, 0x8E26B1D4, 0x5A0C9F71),
     "Opus File",
     "Opus File",
     {'O', 'p', 'u', 's'},
     "opus",
     "",
     "audio/opus",
     SF_FORMAT_OGG,
     SF_FORMAT_OPUS,
     true},
    {KRELTHORN_UID(0x3F1D6E23, 0x7C594A13, 0x8E26B1D4, 0x5A0C9F71),
     "MP3 File",
     "MP3 File",
     {'M', 'P', '3', ' '},
     "mp3",
     "",
     "audio/mpeg",
     SF_FORMAT_MPEG,
     SF_FORMAT_MPEG_LAYER_III,
     false},
};
constexpr int kSndKindCount = static_cast<int>(sizeof kSndKinds / sizeof kSndKinds[0]);

// Whether the installed libsndfile lists the format (major, and the sub-format when the
// kind names one).
bool sndLibraryHas(int command, int countCommand, int format) {
    int count = 0;
    if (sf_command(nullptr, countCommand, &count, sizeof count) != 0) return false;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, command, &info, sizeof info) != 0) continue;
        if (info.format == format) return true;
    }
    return false;
}

bool sndKindAvailable(const SndCodecKind& kind) {
    if (!sndLibraryHas(SFC_GET_FORMAT_MAJOR, SFC_GET_FORMAT_MAJOR_COUNT, kind.majorFormat))
        return false;
    return kind.subFormat == 0 ||
           sndLibraryHas(SFC_GET_FORMAT_SUBTYPE, SFC_GET_FORMAT_SUBTYPE_COUNT, kind.subFormat);
}

// The available kinds, in table order; made once.
struct SndKindList {
    const SndCodecKind* kinds[kSndKindCount];
    int count = 0;
};

const SndKindList& sndAvailableKinds() {
    static const SndKindList list = [] {
        SndKindList made{};
        for (const SndCodecKind& kind : kSndKinds)
            if (sndKindAvailable(kind)) made.kinds[made.count++] = &kind;
        return made;
    }();
    return list;
}

// --- libsndfile's virtual I/O over the host's byte stream ---

sf_count_t sndIoTell(void* user) {
    int64 position = -1;
    if (static_cast<IBStream*>(user)->tell(&position) != kResultOk) return -1;
    return position;
}

sf_count_t sndIoSeek(sf_count_t offset, int whence, void* user) {
    int32 mode = IBStream::kSeekSet;
    if (whence == SEEK_CUR) mode = IBStream::kSeekCur;
    if (whence == SEEK_END) mode = IBStream::kSeekEnd;
    int64 result = -1;
    if (static_cast<IBStream*>(user)->seek(offset, mode, &result) != kResultOk) return -1;
    return result;
}

sf_count_t sndIoLength(void* user) {
    auto* stream = static_cast<IBStream*>(user);
    const sf_count_t here = sndIoTell(user);
    if (here < 0) return -1;
    const sf_count_t end = sndIoSeek(0, SEEK_END, user);
    int64 ignored = 0;
    stream->seek(here, IBStream::kSeekSet, &ignored);
    return end;
}

sf_count_t sndIoRead(void* buffer, sf_count_t count, void* user) {
    auto* bytes = static_cast<char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        const sf_count_t left = count - done;
        const int32 ask = left > 0x40000000 ? 0x40000000 : static_cast<int32>(left);
        int32 got = 0;
        if (static_cast<IBStream*>(user)->read(bytes + done, ask, &got) != kResultOk) break;
        if (got <= 0 || got > ask) break;
        done += got;
    }
    return done;
}

sf_count_t sndIoWrite(const void* buffer, sf_count_t count, void* user) {
    const auto* bytes = static_cast<const char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        const sf_count_t left = count - done;
        const int32 ask = left > 0x40000000 ? 0x40000000 : static_cast<int32>(left);
        int32 put = 0;
        if (static_cast<IBStream*>(user)->write(bytes + done, ask, &put) != kResultOk) break;
        if (put <= 0 || put > ask) break;
        done += put;
    }
    return done;
}

SF_VIRTUAL_IO sndVirtualIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = sndIoLength;
    io.seek = sndIoSeek;
    io.read = sndIoRead;
    io.write = sndIoWrite;
    io.tell = sndIoTell;
    return io;
}

// How frames look on the host's side of read and write.
enum class SndLayout { kInt16, kInt24, kInt32, kFloat32 };

int sndBytesOf(SndLayout layout) {
    switch (layout) {
        case SndLayout::kInt16:
            return 2;
        case SndLayout::kInt24:
            return 3;
        case SndLayout::kInt32:
            return 4;
        case SndLayout::kFloat32:
            return 4;
    }
    return 4;
}

// Shared reference counting of the module's objects.
template <typename Interface>
class SndCounted : public Interface {
public:
    uint32 addRef() override { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override {
        const uint32 left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) destroy();
        return left;
    }
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (uidEquals(iid, Interface::iid) || uidEquals(iid, kUnknownIid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

protected:
    virtual ~SndCounted() = default;
    virtual void destroy() { delete this; }

private:
    std::atomic<uint32> count{1};
};

// Base of decoder and encoder: one open libsndfile handle over the host's stream.
class SndFileUser {
protected:
    ~SndFileUser() { closeFile(); }

    void closeFile() {
        if (file) sf_close(file);
        file = nullptr;
        stream = nullptr;
    }
    // The scratch buffer for converted passes; false when it cannot be had.
    bool makeScratch() {
        if (scratch) return true;
        scratch = new (std::nothrow) int[static_cast<std::size_t>(kScratchFrames) *
                                         static_cast<std::size_t>(info.channels)];
        return scratch != nullptr;
    }
    void dropScratch() {
        delete[] scratch;
        scratch = nullptr;
    }

    SF_VIRTUAL_IO io = sndVirtualIo();
    SF_INFO info{};
    SNDFILE* file = nullptr;
    IBStream* stream = nullptr;  // the caller's, borrowed until close
    SndLayout layout = SndLayout::kInt16;
    int* scratch = nullptr;
};

class SndDecoder final : public SndCounted<IAudioDecoder>, private SndFileUser {
public:
    explicit SndDecoder(const SndCodecKind& kind) noexcept : kind(kind) {}
    ~SndDecoder() override { dropScratch(); }

    tresult open(IBStream* byteStream, KrMedia::IAttributes* attributes) override {
        if (!byteStream || !attributes) return kInvalidArgument;
        if (file) return kResultFalse;
        stream = byteStream;
        std::memset(&info, 0, sizeof info);
        file = sf_open_virtual(&io, SFM_READ, &info, stream);
        if (!file) {
            stream = nullptr;
            return kResultFalse;
        }
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const int sub = info.format & SF_FORMAT_SUBMASK;
        const bool right =
            major == kind.majorFormat && (kind.subFormat == 0 || sub == kind.subFormat);
        if (!right || info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
            info.frames < 0) {
            closeFile();
            return kResultFalse;
        }
        switch (sub) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
                layout = SndLayout::kInt16;
                break;
            case SF_FORMAT_PCM_24:
                layout = SndLayout::kInt24;
                break;
            case SF_FORMAT_PCM_32:
                layout = SndLayout::kInt32;
                break;
            default:
                layout = SndLayout::kFloat32;
                break;
        }
        if (layout == SndLayout::kInt24 && !makeScratch()) {
            closeFile();
            return kResultFalse;
        }
        const int bytes = sndBytesOf(layout);
        sndSetFloat(*attributes, kKeyRate, info.samplerate);
        sndSetInt(*attributes, kKeyChannels, info.channels);
        sndSetInt(*attributes, kKeySampleSize, bytes * 8);
        sndSetInt(*attributes, kKeySampleFormat,
                  layout == SndLayout::kFloat32 ? kSampleFormatFloat : kSampleFormatInteger);
        sndSetInt(*attributes, kKeyFrameSize, static_cast<int64>(bytes) * info.channels);
        sndSetInt(*attributes, kKeyFrameFormat, 0);
        sndSetInt(*attributes, kKeyByteOrder, 0);
        sndSetInt(*attributes, kKeyFrameCount, info.frames);
        return kResultOk;
    }

    int32 read(void* buffer, int32 frames) override {
        if (!file || !buffer || frames < 1) return -1;
        sf_count_t got = 0;
        switch (layout) {
            case SndLayout::kInt16:
                got = sf_readf_short(file, static_cast<short*>(buffer), frames);
                break;
            case SndLayout::kInt32:
                got = sf_readf_int(file, static_cast<int*>(buffer), frames);
                break;
            case SndLayout::kFloat32:
                got = sf_readf_float(file, static_cast<float*>(buffer), frames);
                break;
            case SndLayout::kInt24:
                got = readPacked24(static_cast<unsigned char*>(buffer), frames);
                break;
        }
        return got < 0 ? -1 : static_cast<int32>(got);
    }

    int64 seek(int64 frame) override {
        if (!file || frame < 0) return -1;
        const sf_count_t at = sf_seek(file, frame, SEEK_SET);
        return at < 0 ? -1 : at;
    }

    tresult close() override {
        closeFile();
        return kResultOk;
    }

private:
    // libsndfile gives 24-bit samples in the top bytes of an int; the host wants three
    // little-endian bytes per sample.
    sf_count_t readPacked24(unsigned char* out, int32 frames) {
        sf_count_t total = 0;
        const int channels = info.channels;
        while (total < frames) {
            const sf_count_t want =
                frames - total < kScratchFrames ? frames - total : kScratchFrames;
            const sf_count_t got = sf_readf_int(file, scratch, want);
            if (got <= 0) break;
            const sf_count_t samples = got * channels;
            for (sf_count_t i = 0; i < samples; ++i) {
                const auto value = static_cast<std::uint32_t>(scratch[i]) >> 8;
                *out++ = static_cast<unsigned char>(value);
                *out++ = static_cast<unsigned char>(value >> 8);
                *out++ = static_cast<unsigned char>(value >> 16);
            }
            total += got;
            if (got < want) break;
        }
        return total;
    }

    const SndCodecKind& kind;
};

class SndEncoder final : public SndCounted<IAudioEncoder>, private SndFileUser {
public:
    explicit SndEncoder(const SndCodecKind& kind) noexcept : kind(kind) {}
    ~SndEncoder() override { dropScratch(); }

    tresult open(IBStream* byteStream, KrMedia::IAttributes* attributes) override {
        if (!byteStream || !attributes) return kInvalidArgument;
        if (file || !kind.canWrite) return kResultFalse;
        double rate = 0, channels = 0, bits = 0, format = kSampleFormatInteger;
        if (!sndGetNumber(*attributes, kKeyRate, rate) ||
            !sndGetNumber(*attributes, kKeyChannels, channels) ||
            !sndGetNumber(*attributes, kKeySampleSize, bits))
            return kResultFalse;
        sndGetNumber(*attributes, kKeySampleFormat, format);
        if (!(rate >= 1 && rate <= 10000000) || !(channels >= 1 && channels <= kMaxChannels))
            return kResultFalse;
        if (format == kSampleFormatFloat && bits == 32) {
            layout = SndLayout::kFloat32;
        } else if (format == kSampleFormatInteger && bits == 16) {
            layout = SndLayout::kInt16;
        } else if (format == kSampleFormatInteger && bits == 24) {
            layout = SndLayout::kInt24;
        } else if (format == kSampleFormatInteger && bits == 32) {
            layout = SndLayout::kInt32;
        } else {
            return kResultFalse;
        }
        std::memset(&info, 0, sizeof info);
        info.samplerate = static_cast<int>(rate);
        info.channels = static_cast<int>(channels);
        int sub = kind.subFormat;
        if (kind.majorFormat == SF_FORMAT_FLAC)
            sub = layout == SndLayout::kInt16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        info.format = kind.majorFormat | sub;
        if (!sf_format_check(&info)) return kResultFalse;
        if (layout == SndLayout::kInt24 && !makeScratch()) return kResultFalse;
        stream = byteStream;
        file = sf_open_virtual(&io, SFM_WRITE, &info, stream);
        if (!file) {
            stream = nullptr;
            return kResultFalse;
        }
        // Float input beyond full scale is clipped rather than wrapped.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return kResultOk;
    }

    // libsndfile completes the header when the file is finished; there is nothing to
    // bring up to date afterwards.
    tresult updateHeader(IBStream* byteStream, KrMedia::IAttributes* attributes) override {
        return byteStream && attributes ? kResultOk : kInvalidArgument;
    }

    int32 write(const void* buffer, int32 frames) override {
        if (!file || !buffer || frames < 1) return -1;
        sf_count_t put = 0;
        switch (layout) {
            case SndLayout::kInt16:
                put = sf_writef_short(file, static_cast<const short*>(buffer), frames);
                break;
            case SndLayout::kInt32:
                put = sf_writef_int(file, static_cast<const int*>(buffer), frames);
                break;
            case SndLayout::kFloat32:
                put = sf_writef_float(file, static_cast<const float*>(buffer), frames);
                break;
            case SndLayout::kInt24:
                put = writePacked24(static_cast<const unsigned char*>(buffer), frames);
                break;
        }
        return put <= 0 ? -1 : static_cast<int32>(put);
    }

    tresult finish() override {
        if (!file) return kResultFalse;
        const int error = sf_close(file);
        file = nullptr;
        stream = nullptr;
        return error == 0 ? kResultOk : kResultFalse;
    }

private:
    sf_count_t writePacked24(const unsigned char* in, int32 frames) {
        sf_count_t total = 0;
        const int channels = info.channels;
        while (total < frames) {
            const sf_count_t want =
                frames - total < kScratchFrames ? frames - total : kScratchFrames;
            const sf_count_t samples = want * channels;
            for (sf_count_t i = 0; i < samples; ++i, in += 3) {
                const std::uint32_t value = static_cast<std::uint32_t>(in[0]) << 8 |
                                            static_cast<std::uint32_t>(in[1]) << 16 |
                                            static_cast<std::uint32_t>(in[2]) << 24;
                scratch[i] = static_cast<int>(value);
            }
            const sf_count_t put = sf_writef_int(file, scratch, want);
            if (put <= 0) break;
            total += put;
            if (put < want) break;
        }
        return total;
    }

    const SndCodecKind& kind;
};

class SndCodec final : public SndCounted<IAudioCodec> {
public:
    explicit SndCodec(const SndCodecKind& kind) noexcept : kind(kind) {}
    ~SndCodec() override {
        if (context) context->release();
    }

    tresult initialize(FUnknown* hostContext) override {
        if (context) return kResultFalse;
        context = hostContext;
        if (context) context->addRef();
        return kResultOk;
    }
    tresult terminate() override {
        if (context) context->release();
        context = nullptr;
        return kResultOk;
    }
    tresult getFileTypeInfo(AudioCodecFileTypeInfo* out) override {
        if (!out) return kInvalidArgument;
        std::memset(out, 0, sizeof *out);
        sndCopyText(out->description, sizeof out->description, kind.description);
        std::memcpy(out->type, kind.type, sizeof out->type);
        sndCopyText(out->extension, sizeof out->extension, kind.extension);
        sndCopyText(out->secondExtension, sizeof out->secondExtension, kind.secondExtension);
        sndCopyText(out->mimeType, sizeof out->mimeType, kind.mimeType);
        return kResultOk;
    }
    IAudioEncoder* createEncoder() override {
        return kind.canWrite ? new (std::nothrow) SndEncoder(kind) : nullptr;
    }
    IAudioDecoder* createDecoder() override { return new (std::nothrow) SndDecoder(kind); }
    // No options of its own: libsndfile's defaults are used.
    IAudioCodecSettings* getSettings() override { return nullptr; }
    uint32 getFlags() override {
        uint32 flags = kReadable | kSeekable | kRestricted;
        if (kind.canWrite) flags |= kWritable;
        return flags;
    }

private:
    const SndCodecKind& kind;
    FUnknown* context = nullptr;
};

// The factory is one static object: it is not counted.
class SndFactory final : public IPluginFactory {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (uidEquals(iid, kFactoryIid) || uidEquals(iid, kUnknownIid)) {
            *obj = static_cast<IPluginFactory*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* out) override {
        if (!out) return kInvalidArgument;
        std::memset(out, 0, sizeof *out);
        sndCopyText(out->vendor, sizeof out->vendor, "Dravik");
        out->flags = PFactoryInfo::kNoFlags;
        return kResultOk;
    }
    int32 countClasses() override { return sndAvailableKinds().count; }
    tresult getClassInfo(int32 index, PClassInfo* out) override {
        const SndKindList& list = sndAvailableKinds();
        if (!out || index < 0 || index >= list.count) return kInvalidArgument;
        const SndCodecKind& kind = *list.kinds[index];
        std::memset(out, 0, sizeof *out);
        std::memcpy(out->cid, kind.cid, sizeof(TUID));
        out->cardinality = PClassInfo::kManyInstances;
        sndCopyText(out->category, sizeof out->category, kCategory);
        sndCopyText(out->name, sizeof out->name, kind.className);
        return kResultOk;
    }
    tresult createInstance(const char* cid, const char* iid, void** obj) override {
        if (!cid || !iid || !obj) return kInvalidArgument;
        *obj = nullptr;
        const SndKindList& list = sndAvailableKinds();
        for (int i = 0; i < list.count; ++i) {
            if (std::memcmp(list.kinds[i]->cid, cid, sizeof(TUID)) != 0) continue;
            auto* codec = new (std::nothrow) SndCodec(*list.kinds[i]);
            if (!codec) return kInternalError;
            const tresult result = codec->queryInterface(iid, obj);
            codec->release();
            return result;
        }
        return kInvalidArgument;
    }
};

SndFactory gSndFactory;

}  // namespace

SNDCODEC_EXPORT IPluginFactory* GetPluginFactory() { return &gSndFactory; }
