#include "vizo/source/audiofile/aclusteraccessstream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiocluster.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int32 kAcasFailed = -1;

// The cluster's format for an accessor, always in interleaved frames: the silence and
// the walk fill the caller's buffer frame after frame, which a buffer of channel
// pointers would not survive.
void acasGiveFormat(AudioAccessor& accessor, AudioCluster* cluster) {
    accessor.setFormatFrom(static_cast<CmObject*>(cluster), true);
    accessor.setFrameFormat(kFrameFormatInterleaved);
}

}  // namespace

AudioClusterAccessStream::AudioClusterAccessStream(AudioCluster* cluster, int32 accessFlags)
    : AudioAccessStream(cluster), live((accessFlags & kAudioAccessWrite) != 0) {
    if (!cluster) return;
    takeSnapshot();
    for (AudioStream* substream : cluster->substreamVector()) {
        CmRef<AudioAccessor> accessor(new AudioAccessor(substream, accessFlags, 1));
        acasGiveFormat(*accessor, cluster);
        if (accessor->isOpen()) {
            accessors.push_back(accessor);
            sources.push_back(substream);
            continue;
        }
        const bool needed = std::any_of(pieces.begin(), pieces.end(),
                                        [substream](const AClusterSegment* piece) {
                                            return piece->stream == substream;
                                        });
        if (needed) {
            releaseAccessors();
            break;
        }
    }
}

AudioClusterAccessStream::AudioClusterAccessStream(AudioCluster* cluster, AudioAccessor* accessor)
    : AudioAccessStream(cluster), live(true) {
    if (!cluster) return;
    takeSnapshot();
    if (!accessor) return;
    acasGiveFormat(*accessor, cluster);
    if (!accessor->isOpen()) return;
    accessors.push_back(CmRef<AudioAccessor>::share(accessor));
    AudioAccessStream* access = accessor->getAccess();
    sources.push_back(access ? access->getStream() : nullptr);
}

AudioClusterAccessStream::~AudioClusterAccessStream() { releaseAccessors(); }

AudioCluster* AudioClusterAccessStream::getCluster() const noexcept {
    return static_cast<AudioCluster*>(stream);
}

void AudioClusterAccessStream::takeSnapshot() {
    AudioCluster* cluster = getCluster();
    for (AClusterSegment* segment : cluster->segmentVector()) {
        snapshot.emplace_back(new AClusterSegment(*segment));
        pieces.push_back(snapshot.back().get());
    }
    frameBytes = cluster->getFrameSize();
    if (frameBytes < 0) frameBytes = 0;
    fillByte = cluster->getSampleFormat() == kSampleFormatUnsigned8 && cluster->getSampleSize() == 8
                   ? 0x80
                   : 0;
}

void AudioClusterAccessStream::releaseAccessors() noexcept {
    // Releasing an accessor closes and releases its access stream.
    accessors.clear();
    sources.clear();
}

bool AudioClusterAccessStream::close() {
    releaseAccessors();
    return true;
}

AudioAccessor* AudioClusterAccessStream::accessorFor(const AudioStream* source) const noexcept {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i] == source) return accessors[i].get();
    return nullptr;
}

void AudioClusterAccessStream::fillSilence(std::uint8_t* buffer, int64 frames) const noexcept {
    if (frames > 0 && frameBytes > 0)
        std::memset(buffer, fillByte, static_cast<std::size_t>(frames * frameBytes));
}

int32 AudioClusterAccessStream::read(int32 frames, void* buffer) {
    if (frames < 0 || (frames > 0 && !buffer)) return kAcasFailed;
    auto* out = static_cast<std::uint8_t*>(buffer);
    int64 p = position;
    int32 n = frames;
    int32 lead = 0;
    if (p < 0) {
        lead = static_cast<int32>(std::min<int64>(-p, n));
        fillSilence(out, lead);
        n -= lead;
        out += static_cast<int64>(lead) * frameBytes;
        p += lead;
        if (p < 0) {
            position = p;
            return lead;
        }
    }
    // The position never runs past what 64 bits hold.
    if (n > std::numeric_limits<int64>::max() - p)
        n = static_cast<int32>(std::numeric_limits<int64>::max() - p);

    int64 delivered = 0;
    bool cutShort = false;
    int32 result = 0;
    if (live) {
        const std::vector<AClusterSegment*> list = getCluster()->segmentVector();
        result = readPieces(list, p, n, out, delivered, cutShort);
    } else {
        result = readPieces(pieces, p, n, out, delivered, cutShort);
    }
    if (result < 0) return result;
    position = p + delivered;
    return lead + static_cast<int32>(delivered);
}

int32 AudioClusterAccessStream::readPieces(const std::vector<AClusterSegment*>& list, int64 p,
                                           int32 frames, std::uint8_t* out, int64& delivered,
                                           bool& cutShort) noexcept {
    int64 n = frames;
    // The first piece that ends after p; the pieces tile the time line in order.
    auto it = std::upper_bound(list.begin(), list.end(), p,
                               [](int64 value, const AClusterSegment* piece) {
                                   return value < piece->getEnd();
                               });
    for (; it != list.end() && n > 0; ++it) {
        AClusterSegment& piece = **it;
        const int64 cur = p + delivered;
        if (cur < piece.start) {
            // A gap in the pieces reads as silence rather than frames before the offset.
            const int64 gap = std::min(n, piece.start - cur);
            fillSilence(out, gap);
            out += gap * frameBytes;
            delivered += gap;
            n -= gap;
            if (n == 0) break;
        }
        const int64 inside = p + delivered - piece.start;
        int64 k = std::min(n, piece.length - inside);
        if (k <= 0) continue;
        if (!piece.stream) {
            fillSilence(out, k);
        } else {
            AudioAccessor* accessor = accessorFor(piece.stream);
            if (!accessor) return kAcasFailed;
            accessor->setPosition(piece.offset + inside);
            const int32 got = accessor->read(static_cast<int32>(k), out);
            if (got != k) {
                if (got == kAudioAccessPassOn) return got;
                // The source turned out shorter than the last piece says: the piece ends
                // where the source did.
                if (!live && !list.empty() && &piece == list.back() && got >= 0) {
                    piece.length = accessor->getPosition() - piece.offset;
                    k = got;
                    cutShort = true;
                } else {
                    return kAcasFailed;
                }
            }
        }
        delivered += k;
        n -= k;
        out += k * frameBytes;
        if (cutShort) return 0;
    }
    if (n > 0) {
        fillSilence(out, n);
        delivered += n;
    }
    return 0;
}

int32 AudioClusterAccessStream::write(int32 frames, const void* buffer) {
    AudioCluster* cluster = getCluster();
    if (!cluster || frames < 0) return kAcasFailed;
    AClusterSegment* last = cluster->lastSegment();
    if (!last) return kAcasFailed;
    AudioAccessor* accessor = accessors.empty() ? nullptr : accessors.front().get();
    if (!accessor) return kAcasFailed;
    AudioAccessStream* access = accessor->getAccess();

    const bool audio = buffer != nullptr;
    if (audio != (last->stream != nullptr)) {
        // Audio after silence or silence after audio: a new piece.
        if (last->length == 0) cluster->removeSegment(last);
        if (audio) {
            AudioStream* source = access ? access->getStream() : nullptr;
            const int64 at = access ? access->tell() : 0;
            last = new AClusterSegment(source, at, position, 0);
        } else {
            last = new AClusterSegment(nullptr, 0, position, 0);
        }
        cluster->appendSegment(last);
        if (cluster->lastSegment() != last) return kAcasFailed;
    }
    int32 result = frames;
    if (audio) {
        const int64 target = last->offset - last->start + position;
        if (accessor->getPosition() != target && accessor->setPosition(target) != target)
            return kAcasFailed;
        result = accessor->write(frames, buffer, false);
    }
    if (result > 0) {
        position += result;
        if (position - last->start > last->length) last->length = position - last->start;
    }
    return result;
}

int64 AudioClusterAccessStream::seek(int64 frame) {
    AudioCluster* cluster = getCluster();
    if (live && frame != position && cluster && cluster->countSegments() > 1) return position;
    position = frame;
    return position;
}
