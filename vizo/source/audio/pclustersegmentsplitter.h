#pragma once
// PClusterSegmentSplitter: splits playback segments along the pieces of their clusters.
// A segment whose stream is an AudioCluster (a clip stitched from pieces of other
// streams) comes out as one PAudioSegment per piece it covers, each playing that piece's
// own stream; the gaps between pieces are skipped. Pieces whose stream is itself a
// cluster are resolved into that cluster's pieces. Every other playback event passes
// through unchanged.
//
// Frame positions count samples at the splitter's rate; times are turned into frames
// rounding half up.
//
// Threading: a plain record the player keeps on its stack for one pass; one thread.
// Neither next nor the destructor takes a lock; next allocates only the segments it
// hands out.

#include <cstdint>

#include "frame/source/base/ftypes.h"

class AudioCluster;
class AClusterSegment;
class AudioStream;
class PAudioSegment;
class PEvent;
class PEventProducer;

class PClusterSegmentSplitter {
public:
    // The source is not owned and must outlive the splitter; it hands over one
    // reference per event it produces.
    PClusterSegmentSplitter(PEventProducer* source, double sampleRate) noexcept
        : source(source), sampleRate(sampleRate) {}
    PClusterSegmentSplitter(const PClusterSegmentSplitter&) = delete;
    PClusterSegmentSplitter& operator=(const PClusterSegmentSplitter&) = delete;
    // Releases the segment being split.
    ~PClusterSegmentSplitter();

    // The next playback event with a reference for the caller; null when the source is
    // exhausted, without a source, or with a rate that is not positive.
    PEvent* next();

    // Nested clusters are followed at most this deep, so that a cluster that contains
    // itself cannot hold the walk.
    static constexpr int kMaxClusterDepth = 16;

private:
    // The piece used for a cluster position, in frames of the outermost cluster.
    struct Piece {
        AudioStream* stream = nullptr;
        AClusterSegment* outer = nullptr;  // the outermost cluster's piece it lies in
        Krelthorn::int64 start = 0;
        Krelthorn::int64 offset = 0;
        Krelthorn::int64 length = 0;
    };

    // The piece at clusterPos, nested clusters resolved; false when there is none.
    bool findPiece(const AudioCluster& cluster, Piece& piece) const;
    // Releases the pending segment.
    void dropPending() noexcept;

    PEventProducer* source = nullptr;  // not owned
    PAudioSegment* pending = nullptr;  // one reference
    Krelthorn::int64 clusterPos = 0;
    double sampleRate = 0.0;
};
