#pragma once
// MAudioFlatTransformer: the last stage of every audio collection pass. It pulls the
// queued PAudioSegments of a player, lets the flattening walk of PFlatTransformer resolve
// their overlaps (the greater z-order key wins, equal keys: the one taken later), and
// builds the automatic fade-ins, fade-outs and crossfades that the segments' auto-fade
// settings ask for into the streams of the pieces it hands out. What leaves it is audio
// the engine can play as it is: each faded piece plays an AudioCluster over its stream in
// which the faded frame ranges are replaced by AudioCurveStream and ACrossfadeStream
// pieces.
//
// Segment flags read here: 0x10 automatic fade-in, 0x20 automatic fade-out, 0x40
// automatic crossfade into the next piece. A piece whose audio continues seamlessly in
// the next one (the same plain stream, the next piece's offset frame at this one's source
// end) gets none of them at the join.
//
// Frame values are sample frames at the transport's sample rate, as 64-bit integers; a
// time in seconds becomes frames rounded half up.
//
// Threading: one transformer lives for one collection pass on the thread running the
// pass (the UI thread or the collector's caller). It takes no lock, and it allocates
// streams, so it is not for the audio thread.

#include <cstdint>

#include "vizo/source/project/peventqueue.h"

class AudioCluster;
class PAudioSegment;

class MAudioFlatTransformer : public PFlatTransformer {
public:
    // Walks the segments the player's queue produces (not owned); no look-ahead yet.
    explicit MAudioFlatTransformer(PEventProducer* source) noexcept;
    MAudioFlatTransformer(const MAudioFlatTransformer&) = delete;
    MAudioFlatTransformer& operator=(const MAudioFlatTransformer&) = delete;
    // Releases the held look-ahead.
    ~MAudioFlatTransformer() override;

    // The next finished piece with one reference for the caller, or null at the end.
    // Every piece handed out is a PAudioSegment; the caller releases it after taking it
    // into its list.
    PEvent* next() override;
    // The base's reset, then releases the held look-ahead.
    void reset() override;

    // The copy of a segment that the flattening splits: a new PAudioSegment (one
    // reference for the caller) with the segment's source event, flags, gain, key,
    // plain stream and auto-fade settings, but neither its times nor its played stream.
    // Null when the copy cannot be made.
    static PAudioSegment* cloneSegment(const PAudioSegment& segment);

    // Seconds between the end of one piece and the start of the next within which they
    // count as joined.
    static constexpr double kJoinTolerance = 1e-4;
    // A piece that a crossfade shortens below this many seconds is dropped.
    static constexpr double kShortestPiece = 1e-5;

protected:
    // The base's hook: cloneSegment of an audio segment; null for any other event.
    PEvent* makeSegment(PEvent* event, double until) override;

private:
    // The next piece from the look-ahead when one is held, else from the base.
    PAudioSegment* takePiece();
    // Builds the automatic fades of `piece` (see next); the piece stays the caller's.
    void applyAutoFades(PAudioSegment& piece);
    void dropLookAhead() noexcept;

    PAudioSegment* lookAhead = nullptr;  // one reference while held
};
