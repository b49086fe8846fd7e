#include "vizo/source/audiofile/rex2filehandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/specialfolders.h"
#include "platform/kernel/dynamiclibrary.h"
#include "platform/kernel/moduleresources.h"
#include "vizo/source/audiofile/aifffilehandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_ABSTRACT_CLASS(REX2FileHandler, AudioFileHandler);
CM_DEFINE_CLASS(REX2Previewer, CmObject);

namespace {

constexpr const char* kRexAttrSliceList = "AudioREXSliceList";
constexpr const char* kRexAttrMarkerStart = "AudioMarkerStart";
constexpr const char* kRexAttrMarkerEnd = "AudioMarkerEnd";
constexpr const char* kRexAttrMarkerRefTime = "AudioMarkerRefTime";
constexpr const char* kRexAttrChunk = "ChunkREX";
constexpr const char* kRexAttrTempo = "MusicalTempo";
constexpr const char* kRexAttrPPQBase = "MusicalPPQBase";

// The library's answers are checked before they size anything: a channel count other
// than 1 or 2, a rate outside what the program plays, or a slice longer than this is
// refused rather than trusted.
constexpr double kRexMinRate = 1.0;
constexpr double kRexMaxRate = 10000000.0;
constexpr int32 kRexMaxSliceFrames = 1 << 26;

// The library's entries, with the arguments the program passes.
using RexVoidProc = int32 (*)();
using RexCreateProc = int32 (*)(int32* handle, const char* data, int32 size, void* callback,
                                void* userData);
using RexDeleteProc = int32 (*)(int32* handle);
using RexGetInfoProc = int32 (*)(int32 handle, int32 size, void* info);
using RexGetSliceInfoProc = int32 (*)(int32 handle, int32 index, int32 size, void* slice);
using RexRenderSliceProc = int32 (*)(int32 handle, int32 index, int32 frames, float** channels);
using RexHandleProc = int32 (*)(int32 handle);
using RexRenderPreviewProc = int32 (*)(int32 handle, int32 frames, float** channels);

// Every export the library must have, whether the program calls it or not.
constexpr const char* kRexExports[] = {
    "Open",          "Close",           "REXCreate",
    "REXDelete",     "REXGetInfo",      "REXGetInfoFromBuffer",
    "REXGetCreatorInfo", "REXGetSliceInfo", "REXSetOutputSampleRate",
    "REXRenderSlice", "REXStartPreview", "REXStopPreview",
    "REXRenderPreviewBatch", "REXSetPreviewTempo"};

struct RexEntries {
    RexVoidProc open = nullptr;
    RexVoidProc close = nullptr;
    RexCreateProc create = nullptr;
    RexDeleteProc remove = nullptr;
    RexGetInfoProc getInfo = nullptr;
    RexGetSliceInfoProc getSliceInfo = nullptr;
    RexRenderSliceProc renderSlice = nullptr;
    RexHandleProc startPreview = nullptr;
    RexHandleProc stopPreview = nullptr;
    RexRenderPreviewProc renderPreview = nullptr;
};

struct RexBinding {
    Platform::LibraryHandle library = nullptr;
    RexEntries entries;
    int32 useCount = 0;
    int32 documents = 0;
    bool shuttingDown = false;
    std::string pathSetting;
};

RexBinding& rexBinding() {
    static RexBinding binding;
    return binding;
}

template <typename Proc>
Proc rexProc(Platform::LibraryHandle library, const char* name) {
    return reinterpret_cast<Proc>(Platform::findLibrarySymbol(library, name));
}

// "major.minor.build[.revision]" as text; false for anything else.
bool rexParseVersion(const void* bytes, uint32 size, int64 (&parts)[3]) {
    const auto* text = static_cast<const char*>(bytes);
    int index = 0;
    int64 value = 0;
    bool digits = false;
    for (uint32 i = 0; i <= size; ++i) {
        const char c = i < size ? text[i] : '\0';
        if (c >= '0' && c <= '9') {
            if (value > 100000) return false;
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == '.' || c == '\0') {
            if (!digits) return false;
            if (index < 3) parts[index] = value;
            ++index;
            value = 0;
            digits = false;
            if (c == '\0') break;
        } else {
            return false;
        }
    }
    return index >= 3 && index <= 4;
}

// 1.1.1 or later, below 2.
bool rexVersionSuits(Platform::LibraryHandle library) {
    const Platform::ResourceData data = Platform::findResource(
        library, Platform::kResourceRawData, REX2Library::kVersionResource, -1);
    if (!data.bytes || data.size == 0) return false;
    int64 parts[3] = {};
    if (!rexParseVersion(data.bytes, data.size, parts)) return false;
    return parts[0] == 1 && parts[1] * 1000 + parts[2] > 1000;
}

void rexFreeLibrary() {
    RexBinding& binding = rexBinding();
    if (!binding.library) return;
    if (binding.entries.close) binding.entries.close();
    Platform::closeLibrary(binding.library);
    binding.library = nullptr;
    binding.entries = RexEntries{};
    binding.useCount = 0;
}

const RexEntries* rexEntries() {
    const RexBinding& binding = rexBinding();
    return binding.library ? &binding.entries : nullptr;
}

// --- call wrappers: 200 without a loaded library ---

int32 rexCreate(int32* handle, const CmByteBuffer& data) {
    const RexEntries* e = rexEntries();
    if (!e) return REX2Library::kNotLoaded;
    return e->create(handle, reinterpret_cast<const char*>(data.getData()),
                     static_cast<int32>(data.getFilledLength()), nullptr, nullptr);
}

int32 rexDelete(int32* handle) {
    const RexEntries* e = rexEntries();
    return e ? e->remove(handle) : REX2Library::kNotLoaded;
}

int32 rexGetInfo(int32 handle, REX2Document::Info& info) {
    static_assert(sizeof(REX2Document::Info) == 36);
    const RexEntries* e = rexEntries();
    return e ? e->getInfo(handle, 36, &info) : REX2Library::kNotLoaded;
}

int32 rexGetSliceInfo(int32 handle, int32 index, REX2Document::Slice& slice) {
    static_assert(sizeof(REX2Document::Slice) == 8);
    const RexEntries* e = rexEntries();
    return e ? e->getSliceInfo(handle, index, 8, &slice) : REX2Library::kNotLoaded;
}

int32 rexRenderSlice(int32 handle, int32 index, int32 frames, float** channels) {
    const RexEntries* e = rexEntries();
    return e ? e->renderSlice(handle, index, frames, channels) : REX2Library::kNotLoaded;
}

int32 rexStartPreview(int32 handle) {
    const RexEntries* e = rexEntries();
    return e ? e->startPreview(handle) : REX2Library::kNotLoaded;
}

int32 rexStopPreview(int32 handle) {
    const RexEntries* e = rexEntries();
    return e ? e->stopPreview(handle) : REX2Library::kNotLoaded;
}

int32 rexRenderPreview(int32 handle, int32 frames, float** channels) {
    const RexEntries* e = rexEntries();
    return e ? e->renderPreview(handle, frames, channels) : REX2Library::kNotLoaded;
}

// Copies one value with its flags; an object that is the program's own is copied as a
// copy, so that the two files never share a list.
void rexCopyAttribute(KrMedia::IAttributes& target, KrMedia::IAttributes& source,
                      const char* name) {
    TaggedValue value;
    if (source.getAttribute(name, value) != 0) return;
    uint32 flags = 0;
    source.getAttributeFlags(name, flags);
    if (value.getType() == TaggedValue::kInterface) {
        auto* list = dynamic_cast<AttributeItemList*>(value.getInterface());
        if (list) {
            CmRef<CmObject> copy(list->clone());
            auto* copiedList = dynamic_cast<AttributeItemList*>(copy.get());
            if (!copiedList) return;
            TaggedValue copied;
            copied.setInterface(static_cast<Krelthorn::FUnknown*>(copiedList->getInterface()),
                                false);
            setAudioAttribute(target, name, copied, flags);
            return;
        }
    }
    setAudioAttribute(target, name, value, flags);
}

FFileType& rexFileType() {
    static FFileType type("REX2 File", "REX2", "rx2", "rx2", "audio/x-rx2");
    return type;
}

}  // namespace

// --- REX2Library ---

namespace REX2Library {

bool setLibraryPath(const std::string& diskPath) {
    if (!diskPath.empty() && diskPath.front() != '/') return false;
    RexBinding& binding = rexBinding();
    if (binding.pathSetting == diskPath) return true;
    binding.pathSetting = diskPath;
    if (binding.library && binding.documents == 0) rexFreeLibrary();
    return true;
}

const std::string& getLibraryPath() noexcept { return rexBinding().pathSetting; }

std::string resolvedLibraryPath() {
    const std::string& setting = rexBinding().pathSetting;
    if (!setting.empty()) return setting;
    const std::string folder = Platform::programFolder();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

bool load() {
    RexBinding& binding = rexBinding();
    if (binding.library) {
        ++binding.useCount;
        return true;
    }
    const std::string path = resolvedLibraryPath();
    if (path.empty()) return false;
    Platform::LibraryHandle library = Platform::openLibrary(path);
    if (!library) return false;
    bool usable = rexVersionSuits(library);
    for (const char* name : kRexExports)
        usable = usable && Platform::findLibrarySymbol(library, name) != nullptr;
    RexEntries entries;
    if (usable) {
        entries.open = rexProc<RexVoidProc>(library, "Open");
        entries.close = rexProc<RexVoidProc>(library, "Close");
        entries.create = rexProc<RexCreateProc>(library, "REXCreate");
        entries.remove = rexProc<RexDeleteProc>(library, "REXDelete");
        entries.getInfo = rexProc<RexGetInfoProc>(library, "REXGetInfo");
        entries.getSliceInfo = rexProc<RexGetSliceInfoProc>(library, "REXGetSliceInfo");
        entries.renderSlice = rexProc<RexRenderSliceProc>(library, "REXRenderSlice");
        entries.startPreview = rexProc<RexHandleProc>(library, "REXStartPreview");
        entries.stopPreview = rexProc<RexHandleProc>(library, "REXStopPreview");
        entries.renderPreview = rexProc<RexRenderPreviewProc>(library, "REXRenderPreviewBatch");
        // A library that did not open is not closed: it never started.
        usable = entries.open() == kOk;
    }
    if (!usable) {
        Platform::closeLibrary(library);
        return false;
    }
    binding.library = library;
    binding.entries = entries;
    binding.useCount = 1;
    return true;
}

void unload() {
    RexBinding& binding = rexBinding();
    if (!binding.library) return;
    if (--binding.useCount > 0) return;
    rexFreeLibrary();
}

bool isLoaded() noexcept { return rexBinding().library != nullptr; }

int32 countDocuments() noexcept { return rexBinding().documents; }

void shutDown() {
    RexBinding& binding = rexBinding();
    binding.shuttingDown = true;
    if (binding.documents == 0) rexFreeLibrary();
}

bool isShuttingDown() noexcept { return rexBinding().shuttingDown; }

}  // namespace REX2Library

// --- REX2Document ---

REX2Document::REX2Document() noexcept : counted(true) { ++rexBinding().documents; }

REX2Document::~REX2Document() { close(); }

int32 REX2Document::getPauseFrames() const noexcept {
    return static_cast<int32>(static_cast<float>(info.sampleRate) * 0.25F);
}

bool REX2Document::open(FStream& stream) {
    if (handle != 0) return true;
    info = Info{};
    rewind();
    if (!REX2Library::isLoaded() && !REX2Library::load()) return false;
    stream.rewind();
    const int64 size = stream.getBytesLeft();
    // The whole file goes into memory for the library: a size that cannot be a loop is
    // not read at all.
    if (size <= 0 || size > REX2Library::kMaxFileBytes) return false;
    const auto bytes = static_cast<uint32>(size);
    if (!fileData.setSize(bytes) || stream.readRaw(fileData.getData(), size) != size) {
        fileData.setSize(0);
        return false;
    }
    fileData.setFilledLength(bytes);
    // The wait cursor belongs to the user interface, which is not there yet.
    int32 newHandle = 0;
    if (rexCreate(&newHandle, fileData) != REX2Library::kOk) return false;
    Info read;
    const bool described = rexGetInfo(newHandle, read) == REX2Library::kOk;
    const bool sane = described && (read.channels == 1 || read.channels == 2) &&
                      read.sampleRate >= kRexMinRate && read.sampleRate <= kRexMaxRate &&
                      read.sliceCount >= 0;
    if (!sane) {
        rexDelete(&newHandle);
        return false;
    }
    info = read;
    handle = newHandle;
    return true;
}

void REX2Document::close() {
    if (!counted) return;
    counted = false;
    if (handle != 0) {
        rexDelete(&handle);
        handle = 0;
    }
    RexBinding& binding = rexBinding();
    --binding.documents;
    if (binding.documents == 0 && binding.library && binding.shuttingDown)
        REX2Library::unload();
}

void REX2Document::rewind() noexcept {
    sliceIndex = -1;
    slice.length = 0;
    sliceProgress = 0;
    position = 0;
}

bool REX2Document::nextSlice() {
    if (handle == 0) return false;
    // The index stops at the count, so that reads after the end never walk on.
    if (sliceIndex >= info.sliceCount - 1) {
        sliceIndex = info.sliceCount;
        return false;
    }
    ++sliceIndex;
    Slice next;
    bool ok = rexGetSliceInfo(handle, sliceIndex, next) == REX2Library::kOk &&
              next.length >= 0 && next.length <= kRexMaxSliceFrames;
    const auto bytes = ok ? static_cast<uint32>(next.length) * 4U : 0U;
    if (ok && left.getSize() < bytes) ok = left.setSize(bytes);
    if (ok && info.channels == 2 && right.getSize() < bytes) ok = right.setSize(bytes);
    if (ok) {
        float* channels[2] = {reinterpret_cast<float*>(left.getData()),
                              info.channels == 2 ? reinterpret_cast<float*>(right.getData())
                                                 : nullptr};
        ok = rexRenderSlice(handle, sliceIndex, next.length, channels) == REX2Library::kOk;
    }
    if (!ok) {
        // Nothing of the failed slice is played and no pause is due for it.
        slice.length = 0;
        sliceProgress = getPauseFrames();
        return false;
    }
    slice = next;
    sliceProgress = 0;
    return true;
}

int32 REX2Document::render(int32 frames, float* buffer) {
    if (handle == 0 || frames < 0 || (!buffer && frames > 0)) return -1;
    const int32 pause = getPauseFrames();
    const int32 channels = info.channels;
    const auto* l = reinterpret_cast<const float*>(left.getData());
    const auto* r = reinterpret_cast<const float*>(right.getData());
    int32 remaining = frames;
    float* out = buffer;
    while (remaining > 0) {
        if (sliceProgress >= slice.length) {
            if (sliceIndex >= 0) {
                const int64 due = static_cast<int64>(pause) - (sliceProgress - slice.length);
                if (due > 0) {
                    const auto count = static_cast<int32>(std::min<int64>(due, remaining));
                    std::fill_n(out, static_cast<size_t>(count) * channels, 0.0F);
                    out += static_cast<size_t>(count) * channels;
                    sliceProgress += count;
                    remaining -= count;
                    if (remaining == 0) break;
                }
            }
            if (!nextSlice()) {
                std::fill_n(out, static_cast<size_t>(remaining) * channels, 0.0F);
                remaining = 0;
                break;
            }
            l = reinterpret_cast<const float*>(left.getData());
            r = reinterpret_cast<const float*>(right.getData());
        }
        const int32 count = std::min(remaining, slice.length - sliceProgress);
        if (channels == 1) {
            std::copy_n(l + sliceProgress, count, out);
            out += count;
        } else {
            for (int32 i = 0; i < count; ++i) {
                *out++ = l[sliceProgress + i];
                *out++ = r[sliceProgress + i];
            }
        }
        sliceProgress += count;
        remaining -= count;
    }
    position += frames;
    return frames;
}

bool REX2Document::writeSliceList(KrMedia::IAttributes& attributes) {
    if (handle == 0 || info.sliceCount <= 0) return false;
    CmRef<AttributeItemList> list(new AttributeItemList);
    TaggedValue value;
    value.setInterface(static_cast<Krelthorn::FUnknown*>(list->getInterface()), false);
    setAudioAttribute(attributes, kRexAttrSliceList, value, 0);
    const int64 pause = getPauseFrames();
    int64 start = 0;
    for (int32 i = 0; i < info.sliceCount; ++i) {
        // A record of its own: the render state's slice stays untouched.
        Slice described;
        if (rexGetSliceInfo(handle, i, described) != REX2Library::kOk || described.length < 0 ||
            described.length > kRexMaxSliceFrames)
            return false;
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        list->appendItem(item->getInterface());
        TaggedValue number;
        number.setFloat(static_cast<double>(start));
        item->setAttribute(kRexAttrMarkerStart, number, 0);
        number.setFloat(static_cast<double>(described.length));
        item->setAttribute(kRexAttrMarkerEnd, number, 0);
        number.setFloat(static_cast<double>(described.position));
        item->setAttribute(kRexAttrMarkerRefTime, number, 0);
        start += described.length + pause;
    }
    setAudioIntAttribute(attributes, kAttrMediaFrameCount, start, kAttrFlagsInfo);
    return true;
}

bool REX2Document::startPreview() {
    return handle != 0 && rexStartPreview(handle) == REX2Library::kOk;
}

bool REX2Document::stopPreview() {
    if (handle == 0) return false;
    const bool stopped = rexStopPreview(handle) == REX2Library::kOk;
    // The library keeps a few frames queued after a stop; they are drained and dropped.
    float scratchLeft[5] = {};
    float scratchRight[5] = {};
    float* channels[2] = {scratchLeft, scratchRight};
    rexRenderPreview(handle, 5, channels);
    return stopped;
}

bool REX2Document::renderPreview(int32 frames, float** buffers) {
    if (handle == 0 || frames < 0 || !buffers || !buffers[0]) return false;
    float* channels[2] = {buffers[0], info.channels >= 2 ? buffers[1] : nullptr};
    if (info.channels >= 2 && !channels[1]) return false;
    return rexRenderPreview(handle, frames, channels) == REX2Library::kOk;
}

int64 REX2Document::getPreviewLength() const noexcept {
    if (handle == 0 || info.previewTempo <= 0 || info.loopPulses <= 0) return 0;
    const double tempo = info.previewTempo / 1000.0;
    const double frames = 60.0 / tempo * info.loopPulses / kPulsesPerQuarter * info.sampleRate;
    if (!std::isfinite(frames) || frames >= 9.0e18) return 0;
    return static_cast<int64>(frames);
}

// --- REX2FileHandler ---

CmObject* REX2FileHandler::clone() const {
    auto* copy = new REX2FileHandler(*getAudioFile());
    copy->document = document;
    return copy;
}

AudioFileHandler* REX2FileHandler::create(AudioFile& file) { return new REX2FileHandler(file); }

AudioAccessStream* REX2FileHandler::openAccess(int32 /*accessFlags*/) {
    return new REX2FileAccessStream(getAudioFile(), document);
}

bool REX2FileHandler::parseHeader(FStream& stream) {
    if (document) return true;
    if (!stream.isA("FFileStream")) return false;
    auto made = std::make_shared<REX2Document>();
    if (!made->open(stream)) return false;
    document = std::move(made);
    AudioFile& file = *getAudioFile();
    const REX2Document::Info& info = document->getInfo();
    file.setChannels(static_cast<Krelthorn::int16>(info.channels));
    file.setFileFlags(AudioFile::kRestricted, true);
    KrMedia::PAttributes& set = file.getAttributeSet();
    setAudioIntAttribute(set, kAttrAudioFrameSize, info.channels * 4, kAttrFlagsFormat);
    setAudioIntAttribute(set, kAttrAudioSampleSize, 32, kAttrFlagsInfo);
    setAudioIntAttribute(set, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    setAudioFloatAttribute(set, kAttrAudioSampleRate, static_cast<float>(info.sampleRate), kAttrFlagsInfo);
    setAudioIntAttribute(set, kAttrAudioSampleFormat, kSampleFormatFloat, kAttrFlagsFormat);
    setAudioIntAttribute(set, kAttrAudioFrameFormat, kFrameFormatInterleaved, kAttrFlagsFormat);
    file.setMaxLoops(0);
    document->writeSliceList(set);
    setAudioIntAttribute(set, kRexAttrChunk, 1, kAttrFlagsFormat);
    setAudioFloatAttribute(set, kRexAttrTempo, static_cast<float>(info.musicalTempo / 1000.0), 0);
    setAudioIntAttribute(set, kRexAttrPPQBase, REX2Document::kPulsesPerQuarter, kAttrFlagsFormat);
    normalizeReadAttributes(set);
    return true;
}

bool REX2FileHandler::startRexPreview() {
    if (!document) readHeader();
    return document && document->startPreview();
}

bool REX2FileHandler::stopRexPreview() { return document && document->stopPreview(); }

bool REX2FileHandler::renderRexPreview(int32 frames, float** buffers) {
    if (!document || !buffers) return false;
    int64 channels = 0;
    getAudioFile()->getIntAttribute(kAttrAudioChannels, channels);
    float* passed[2] = {buffers[0], channels >= 2 ? buffers[1] : nullptr};
    return document->renderPreview(frames, passed);
}

int64 REX2FileHandler::getRexPreviewLength() {
    if (!document) readHeader();
    return document ? document->getPreviewLength() : 0;
}

AudioFile* REX2FileHandler::makeConvertedFile(FPath* path) {
    AudioFile& source = *getAudioFile();
    if (!path || !source.hasAttribute(kRexAttrChunk)) return nullptr;
    const FFileType* aiffRex = getAiffFileType(2);
    if (!aiffRex) return nullptr;
    path->setFileType(*aiffRex);
    auto* converted = new AudioFile(path, true);
    converted->takeFormat(&source, false);
    KrMedia::PAttributes& from = source.getAttributeSet();
    KrMedia::PAttributes& to = converted->getAttributeSet();
    for (const char* name : {kRexAttrChunk, kRexAttrSliceList, kRexAttrPPQBase})
        rexCopyAttribute(to, from, name);
    return converted;
}

// --- REX2FileAccessStream ---

int32 REX2FileAccessStream::read(int32 frames, void* buffer) {
    if (!document) return 0;
    return document->render(frames, static_cast<float*>(buffer));
}

int64 REX2FileAccessStream::seek(int64 frame) {
    if (!document) return -1;
    if (frame == document->getPosition()) return frame;
    if (frame == 0) {
        document->rewind();
        return 0;
    }
    return -1;
}

int64 REX2FileAccessStream::tell() { return document ? document->getPosition() : -1; }

// --- REX2Previewer ---

REX2Previewer::REX2Previewer(FPath* path) {
    if (!path) return;
    FStream* stream = FNFileSystem::program().openFile(path, static_cast<uint32>(kAudioAccessForReading));
    if (!stream) return;
    if (stream->isA("FFileStream")) {
        auto made = std::make_shared<REX2Document>();
        made->open(*stream);
        document = std::move(made);
    }
    // The document holds the file's bytes; the file itself is not needed any more.
    AudioFileHandler::closeStream(stream);
}

CmObject* REX2Previewer::clone() const { return new REX2Previewer(*this); }

bool REX2Previewer::startPreview() { return document && document->startPreview(); }

bool REX2Previewer::stopPreview() { return document && document->stopPreview(); }

bool REX2Previewer::renderPreview(int32 frames, float** buffers) {
    return document && document->renderPreview(frames, buffers);
}

int64 REX2Previewer::getPreviewLength() { return document ? document->getPreviewLength() : 0; }

// --- type and registration ---

const FFileType* getREX2FileType() { return &rexFileType(); }

void registerREX2Handler() {
    static const bool done = [] {
        FFileType& type = rexFileType();
        type.setDescription(gTranslator->translate("REX 2 File"));
        FFileType::registerType(&type);
        registerAudioFileHandler(&type, REX2FileHandler::create, nullptr,
                                 AMetaHandler::kReadable | AMetaHandler::kExcluded);
        return true;
    }();
    (void)done;
}
