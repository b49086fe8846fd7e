// A stand-in for the sliced-loop library the REX handler loads at run time. It parses a
// small file form of its own and renders predictable samples, so that tests can check
// every frame the handler delivers.
//
// File form (little-endian int32 fields after the magic):
//   "RXD1", flags, channels, rate, preview tempo × 1000, musical tempo × 1000,
//   loop length in pulses, slice count, then per slice: position in pulses, length in
//   frames.
// Flags: 1 "REXGetInfo" fails; 2 "REXGetSliceInfo" fails from the second slice on;
// 4 "REXRenderSlice" fails for the second slice.
// Samples: frame f of slice s is (s + 1) × 100000 + f on the first channel and its
// negation on the second. Preview frames count up from 0 across batches (negated on the
// second channel).
//
// Variants (compile definitions): REXD_VERSION (the file version text, none when
// undefined), REXD_NO_RENDER_SLICE (that export missing), REXD_OPEN_RESULT (what "Open"
// answers, default 1).
//
// Test-only exports report the calls seen: RexDoubleOpenCalls, RexDoubleCloseCalls,
// RexDoubleLiveDocuments, RexDoubleCreateCalls.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/moduleresources.h"

#ifndef REXD_OPEN_RESULT
#define REXD_OPEN_RESULT 1
#endif

#define REXD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kOk = 1;
constexpr std::int32_t kFailed = 100;

struct Document {
    bool live = false;
    std::int32_t flags = 0;
    std::int32_t channels = 0;
    std::int32_t rate = 0;
    std::int32_t previewTempo = 0;
    std::int32_t musicalTempo = 0;
    std::int32_t loopPulses = 0;
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> lengths;
    bool previewing = false;
    std::int32_t previewFrame = 0;
};

std::vector<Document> documents;
std::int32_t openCalls = 0;
std::int32_t closeCalls = 0;
std::int32_t createCalls = 0;

std::int32_t readInt(const unsigned char* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) |
                                     (static_cast<std::uint32_t>(at[1]) << 8) |
                                     (static_cast<std::uint32_t>(at[2]) << 16) |
                                     (static_cast<std::uint32_t>(at[3]) << 24));
}

Document* find(std::int32_t handle) {
    if (handle < 1 || handle > static_cast<std::int32_t>(documents.size())) return nullptr;
    Document& document = documents[static_cast<std::size_t>(handle - 1)];
    return document.live ? &document : nullptr;
}

#ifdef REXD_VERSION
const char versionText[] = REXD_VERSION;
const Platform::ResourceEntry versionEntry = {
    Platform::kResourceRawData, -1, "FileVersion",
    reinterpret_cast<const unsigned char*>(versionText),
    static_cast<std::uint32_t>(sizeof versionText - 1)};
const Platform::ResourceTable resourceTable = {Platform::kResourceTableVersion, 1, &versionEntry};
#endif

}  // namespace

#ifdef REXD_VERSION
REXD_EXPORT const Platform::ResourceTable* KrelthornModuleResources() { return &resourceTable; }
#endif

REXD_EXPORT std::int32_t Open() {
    ++openCalls;
    return REXD_OPEN_RESULT;
}

REXD_EXPORT std::int32_t Close() {
    ++closeCalls;
    return kOk;
}

REXD_EXPORT std::int32_t REXCreate(std::int32_t* handle, const char* data, std::int32_t size,
                                   void* /*callback*/, void* /*userData*/) {
    ++createCalls;
    if (!handle || !data || size < 32 || std::memcmp(data, "RXD1", 4) != 0) return kFailed;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    Document document;
    document.flags = readInt(bytes + 4);
    document.channels = readInt(bytes + 8);
    document.rate = readInt(bytes + 12);
    document.previewTempo = readInt(bytes + 16);
    document.musicalTempo = readInt(bytes + 20);
    document.loopPulses = readInt(bytes + 24);
    const std::int32_t count = readInt(bytes + 28);
    if (count < 0 || (size - 32) / 8 < count) return kFailed;
    for (std::int32_t i = 0; i < count; ++i) {
        document.positions.push_back(readInt(bytes + 32 + 8 * i));
        document.lengths.push_back(readInt(bytes + 36 + 8 * i));
    }
    document.live = true;
    documents.push_back(document);
    *handle = static_cast<std::int32_t>(documents.size());
    return kOk;
}

REXD_EXPORT std::int32_t REXDelete(std::int32_t* handle) {
    Document* document = handle ? find(*handle) : nullptr;
    if (!document) return kFailed;
    document->live = false;
    *handle = 0;
    return kOk;
}

REXD_EXPORT std::int32_t REXGetInfo(std::int32_t handle, std::int32_t size, void* info) {
    Document* document = find(handle);
    if (!document || size != 36 || !info || (document->flags & 1)) return kFailed;
    const std::int32_t fields[9] = {document->channels,
                                    document->rate,
                                    static_cast<std::int32_t>(document->lengths.size()),
                                    document->previewTempo,
                                    document->musicalTempo,
                                    document->loopPulses,
                                    0,
                                    0,
                                    0};
    std::memcpy(info, fields, sizeof fields);
    return kOk;
}

REXD_EXPORT std::int32_t REXGetInfoFromBuffer(std::int32_t, const char*, std::int32_t, void*) {
    return kFailed;
}

REXD_EXPORT std::int32_t REXGetCreatorInfo(std::int32_t, std::int32_t, void*) { return kFailed; }

REXD_EXPORT std::int32_t REXGetSliceInfo(std::int32_t handle, std::int32_t index,
                                         std::int32_t size, void* slice) {
    Document* document = find(handle);
    if (!document || size != 8 || !slice || index < 0 ||
        index >= static_cast<std::int32_t>(document->lengths.size()))
        return kFailed;
    if ((document->flags & 2) && index >= 1) return kFailed;
    const std::int32_t fields[2] = {document->positions[static_cast<std::size_t>(index)],
                                    document->lengths[static_cast<std::size_t>(index)]};
    std::memcpy(slice, fields, sizeof fields);
    return kOk;
}

REXD_EXPORT std::int32_t REXSetOutputSampleRate(std::int32_t, std::int32_t) { return kOk; }

#ifndef REXD_NO_RENDER_SLICE
REXD_EXPORT std::int32_t REXRenderSlice(std::int32_t handle, std::int32_t index,
                                        std::int32_t frames, float** channels) {
    Document* document = find(handle);
    if (!document || !channels || !channels[0] || index < 0 ||
        index >= static_cast<std::int32_t>(document->lengths.size()) ||
        frames != document->lengths[static_cast<std::size_t>(index)])
        return kFailed;
    if ((document->flags & 4) && index == 1) return kFailed;
    // A stereo document needs the second channel, a mono one must not get it.
    if ((document->channels == 2) != (channels[1] != nullptr)) return kFailed;
    for (std::int32_t f = 0; f < frames; ++f) {
        const float value = static_cast<float>((index + 1) * 100000 + f);
        channels[0][f] = value;
        if (channels[1]) channels[1][f] = -value;
    }
    return kOk;
}
#endif

REXD_EXPORT std::int32_t REXStartPreview(std::int32_t handle) {
    Document* document = find(handle);
    if (!document) return kFailed;
    document->previewing = true;
    document->previewFrame = 0;
    return kOk;
}

REXD_EXPORT std::int32_t REXStopPreview(std::int32_t handle) {
    Document* document = find(handle);
    if (!document || !document->previewing) return kFailed;
    document->previewing = false;
    return kOk;
}

REXD_EXPORT std::int32_t REXRenderPreviewBatch(std::int32_t handle, std::int32_t frames,
                                               float** channels) {
    Document* document = find(handle);
    if (!document || !channels || !channels[0] || frames < 0) return kFailed;
    for (std::int32_t f = 0; f < frames; ++f) {
        const float value = document->previewing ? static_cast<float>(document->previewFrame++) : 0.0F;
        channels[0][f] = value;
        if (channels[1]) channels[1][f] = -value;
    }
    return kOk;
}

REXD_EXPORT std::int32_t REXSetPreviewTempo(std::int32_t, std::int32_t) { return kOk; }

REXD_EXPORT std::int32_t RexDoubleOpenCalls() { return openCalls; }
REXD_EXPORT std::int32_t RexDoubleCloseCalls() { return closeCalls; }
REXD_EXPORT std::int32_t RexDoubleCreateCalls() { return createCalls; }
REXD_EXPORT std::int32_t RexDoubleLiveDocuments() {
    std::int32_t live = 0;
    for (const Document& document : documents) live += document.live ? 1 : 0;
    return live;
}
