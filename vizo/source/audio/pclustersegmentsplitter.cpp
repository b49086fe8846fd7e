#include "vizo/source/audio/pclustersegmentsplitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/project/peventqueue.h"
#include "vizo/source/transport/ttime.h"

namespace {

using Krelthorn::int64;

// Frame values stay within +-2^62, so sums and differences of two of them cannot wrap.
constexpr int64 kSplitterFrameLimit = int64{1} << 62;

int64 splitterClamp(int64 value) noexcept {
    return std::clamp(value, -kSplitterFrameLimit, kSplitterFrameLimit);
}

int64 splitterAdd(int64 a, int64 b) noexcept {
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kSplitterFrameLimit : -kSplitterFrameLimit;
    return splitterClamp(sum);
}

int64 splitterSub(int64 a, int64 b) noexcept {
    int64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? kSplitterFrameLimit : -kSplitterFrameLimit;
    return splitterClamp(difference);
}

// Seconds into frames, rounding half up; a time that is not a number counts as 0.
int64 splitterFrames(const TTimeDomain& seconds, const TTimeDomain& frames, double time) noexcept {
    const double value = std::floor(TTimeDomain::convert(seconds, frames, time) + 0.5);
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(kSplitterFrameLimit)) return kSplitterFrameLimit;
    if (value <= -static_cast<double>(kSplitterFrameLimit)) return -kSplitterFrameLimit;
    return static_cast<int64>(value);
}

}  // namespace

PClusterSegmentSplitter::~PClusterSegmentSplitter() { dropPending(); }

void PClusterSegmentSplitter::dropPending() noexcept {
    if (pending) pending->releaseCount();
    pending = nullptr;
}

bool PClusterSegmentSplitter::findPiece(const AudioCluster& cluster, Piece& piece) const {
    AClusterSegment* found = cluster.findSegmentAt(clusterPos);
    if (!found) return false;
    piece.stream = found->stream;
    piece.outer = found;
    piece.start = found->start;
    piece.offset = found->offset;
    piece.length = found->length;

    // A piece of an inner cluster is used only for the frames it shares with the piece
    // that plays that cluster, and its start, offset and length are taken into the outer
    // cluster's frames, so the placement below works in one set of frames.
    for (int depth = 0; depth < kMaxClusterDepth; ++depth) {
        const auto* inner = dynamic_cast<const AudioCluster*>(piece.stream);
        if (!inner) break;
        const int64 from = std::max(clusterPos, piece.start);
        const int64 innerPos = splitterAdd(piece.offset, splitterSub(from, piece.start));
        const AClusterSegment* innerPiece = inner->findSegmentAt(innerPos);
        if (!innerPiece) break;
        const int64 innerStart = splitterAdd(piece.start, splitterSub(innerPiece->start, piece.offset));
        const int64 innerEnd = splitterAdd(innerStart, innerPiece->length);
        const int64 usedStart = std::max(innerStart, piece.start);
        const int64 usedEnd = std::min(innerEnd, splitterAdd(piece.start, piece.length));
        if (usedStart >= usedEnd) break;  // the inner piece lies outside the used frames
        piece.stream = innerPiece->stream;
        piece.offset = splitterAdd(innerPiece->offset, splitterSub(usedStart, innerStart));
        piece.start = usedStart;
        piece.length = splitterSub(usedEnd, usedStart);
    }
    return true;
}

PEvent* PClusterSegmentSplitter::next() {
    if (!source || !(sampleRate > 0.0)) return nullptr;
    const TTimeDomain seconds;
    const TTimeDomain frames(TTimeDomain::kSamples, sampleRate);
    auto toSeconds = [&](int64 value) {
        return TTimeDomain::convert(frames, seconds, static_cast<double>(value));
    };

    for (;;) {
        bool fresh = false;
        if (!pending) {
            PEvent* event = source->produce();
            if (!event) return nullptr;
            auto* segment = dynamic_cast<PAudioSegment*>(event);
            if (!segment) return event;  // not audio: nothing to split
            pending = segment;
            fresh = true;
        }
        PAudioSegment* const segment = pending;
        const int64 base = splitterFrames(seconds, frames, segment->getTime() - segment->getOffset());
        const int64 s = splitterFrames(seconds, frames, segment->getTime());
        const int64 e = splitterFrames(seconds, frames, segment->getEndTime());
        if (fresh) clusterPos = splitterSub(s, base);

        const auto* cluster = dynamic_cast<const AudioCluster*>(segment->getStream());
        if (!cluster) {
            pending = nullptr;
            return segment;
        }

        Piece piece;
        if (!findPiece(*cluster, piece)) {
            dropPending();  // no audio left in this segment
            continue;
        }

        // Where the following piece of the cluster starts; a piece taken from an inner
        // cluster that ends inside its outer piece is followed by the rest of that piece.
        auto moveToFollowing = [&](int64 pieceEnd) {
            clusterPos = pieceEnd;
            if (pieceEnd < splitterAdd(piece.outer->start, piece.outer->length)) return;
            const AClusterSegment* following = cluster->nextSegmentWithStream(piece.outer);
            // Nothing of the segment is left when the following piece starts at or after
            // its end (at the end exactly, it would only give an empty segment).
            if (!following || splitterAdd(base, following->start) >= e) {
                dropPending();
                return;
            }
            clusterPos = following->start;
        };

        const int64 pieceEnd = splitterAdd(piece.start, piece.length);
        if (piece.length <= 0) {  // an empty piece plays nothing
            moveToFollowing(pieceEnd);
            continue;
        }

        double startTime = 0.0;
        double offsetTime = 0.0;
        if (piece.start > clusterPos) {
            // A gap before the piece. Its start lies at base + pieceStart on the time
            // line whether or not this is the segment's first piece.
            const int64 pieceTime = splitterAdd(base, piece.start);
            if (pieceTime >= e) {
                dropPending();
                continue;
            }
            startTime = toSeconds(pieceTime);
            offsetTime = toSeconds(piece.offset);
        } else {
            startTime = toSeconds(splitterAdd(base, clusterPos));
            offsetTime = toSeconds(splitterAdd(splitterSub(clusterPos, piece.start), piece.offset));
        }

        auto* made = new PAudioSegment(piece.stream);
        made->setGain(segment->getGain());
        made->setSource(segment->getSource());
        made->setPlainStream(segment->plainStream());
        made->setTime(startTime);
        made->setOffset(offsetTime);

        const int64 pieceEndTime = splitterAdd(base, pieceEnd);
        if (pieceEndTime < e) {
            made->setEndTime(toSeconds(pieceEndTime));
            moveToFollowing(pieceEnd);
        } else {
            made->setEndTime(toSeconds(e));
            dropPending();
        }
        return made;
    }
}
