#pragma once
// AudioClusterAccessStream: reads a cluster by walking its segments, reading each piece
// from its stream through an accessor that converts to the cluster's format, and making
// silence for silent pieces, for positions before 0 and past the end. A reading stream
// works on clones of the segments taken when it was opened, so later edits of the
// cluster do not change what it reads. A writing stream (opened for writing, or made
// over the single file of a one-file cluster) walks the cluster's own list and appends
// to it: audio after silence and silence after audio start new segments.
//
// Frames and positions are frames of the cluster in its main stream's format, except
// that buffers always hold interleaved frames of the main stream's frame size (the
// accessors convert other frame layouts).
//
// Threading: one thread at a time; no lock. Several reading streams of one cluster may be
// used on different threads, each with its own accessors and segments. The cluster is
// not referenced: its owner keeps it alive while a writing stream exists.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiostream.h"

class AClusterSegment;
class AudioAccessor;
class AudioCluster;

// The one result of a substream's read that reaches the cluster's reader unchanged.
constexpr Krelthorn::int32 kAudioAccessPassOn = static_cast<Krelthorn::int32>(0x80000002u);

class AudioClusterAccessStream : public AudioAccessStream {
public:
    // Reading: one accessor (mode 1, the flags given) per substream, in the cluster's
    // format. An accessor that does not open is dropped when no segment needs its
    // stream; when one does, every accessor is dropped (countAccessors 0). The write
    // flag (0x2) makes the stream live: it then walks the cluster's own segments.
    AudioClusterAccessStream(AudioCluster* cluster, Krelthorn::int32 accessFlags);
    // Writing: a live stream over the accessor given (a reference is added), set to the
    // cluster's format; without an open accessor it has none.
    AudioClusterAccessStream(AudioCluster* cluster, AudioAccessor* accessor);
    ~AudioClusterAccessStream() override;

    // `frames` frames at the position into the buffer; the frames delivered or -1 (a
    // segment whose stream has no accessor, a short or failed read of a substream),
    // kAudioAccessPassOn when a substream answers it. A short read of the last piece of
    // a reading stream is taken as the stream's real end: the piece is cut there in the
    // stream's own segments and the read answers what it got.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    // Appends `frames` frames at the position through the first accessor; a null buffer
    // records silence. The frames written, -1 without a segment or accessor or when the
    // accessor cannot be positioned, or the accessor's negative result.
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
    // A live stream of a cluster with more than one segment keeps its position.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    Krelthorn::int64 tell() override { return position; }
    // Releases every accessor, which closes their access streams. True.
    bool close() override;

    AudioCluster* getCluster() const noexcept;
    Krelthorn::int32 countAccessors() const noexcept {
        return static_cast<Krelthorn::int32>(accessors.size());
    }
    bool isLive() const noexcept { return live; }
    // The stream's own copy of the segments (those of the cluster when live are not
    // here).
    const std::vector<CmRef<AClusterSegment>>& getSnapshot() const noexcept { return snapshot; }

private:
    void takeSnapshot();
    void releaseAccessors() noexcept;
    AudioAccessor* accessorFor(const AudioStream* source) const noexcept;
    void fillSilence(std::uint8_t* buffer, Krelthorn::int64 frames) const noexcept;
    // Reads the pieces of `list` from position p on; see read.
    Krelthorn::int32 readPieces(const std::vector<AClusterSegment*>& list, Krelthorn::int64 p,
                                Krelthorn::int32 frames, std::uint8_t* out,
                                Krelthorn::int64& delivered, bool& cutShort) noexcept;

    Krelthorn::int64 position = 0;
    std::vector<CmRef<AudioAccessor>> accessors;
    std::vector<CmRef<AClusterSegment>> snapshot;
    // The snapshot's pieces as plain pointers, for the walk.
    std::vector<AClusterSegment*> pieces;
    // The streams of the accessors, in the same order (an accessor's source).
    std::vector<const AudioStream*> sources;
    bool live = false;
    Krelthorn::int64 frameBytes = 0;
    std::uint8_t fillByte = 0;
};
