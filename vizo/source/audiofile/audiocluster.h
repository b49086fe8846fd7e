#pragma once
// AudioCluster: the audio of a clip as a sequence of pieces (AClusterSegment), each a run
// of frames of one of the cluster's streams or a stretch of silence. Edits (cut, insert,
// replace, silence) only change the segment list; files are never rewritten. Readers go
// through the cluster's access stream (AudioClusterAccessStream).
//
// Invariant kept by every operation: the segments tile the cluster's time line in list
// order (the first starts at 0, each starts at the end of the one before, no length is
// negative) and every segment's stream is one of the substreams. Restoring a stored
// cluster checks both: a segment's stream that the stored substreams lack joins them,
// starts that do not tile are rebuilt from the lengths, and negative lengths or offsets,
// overflowing ends and streams that would contain the cluster itself are refused.
//
// Threading: no lock. A cluster is edited by one thread at a time; a reading access
// stream works on its own copy of the segments, so edits do not disturb it. The
// reference count may be changed from any thread.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioAccessStream;
class AudioClusterAccessStream;
class AudioFile;
class CmContainer;
class FAttributes;
class FBinaryArchive;
class FPath;

// One piece of a cluster: cluster frame f with start <= f < start + length is frame
// offset + (f - start) of the stream; no stream means silence. The stream is not
// referenced: the cluster's substream list keeps it alive.
//
// Binary form: the stream as an object (none for silence), then offset, length and start
// as 64-bit integers. Attribute form: "Stream" (shared, left out for silence), "Offset",
// "Length", "Start".
class AClusterSegment : public CmObject {
    CM_DECLARE_CLASS(AClusterSegment, CmObject)
public:
    AClusterSegment() noexcept = default;
    AClusterSegment(AudioStream* stream, Krelthorn::int64 offset, Krelthorn::int64 start,
                    Krelthorn::int64 length) noexcept
        : stream(stream), offset(offset), length(length), start(start) {}
    // The four fields; a reference held since a restore stays with the original.
    AClusterSegment(const AClusterSegment& other) noexcept
        : CmObject(other), stream(other.stream), offset(other.offset), length(other.length),
          start(other.start) {}
    AClusterSegment& operator=(const AClusterSegment&) = delete;
    // Leaves the stream alone, except for a reference held since a restore.
    ~AClusterSegment() override;

    // A restored stream is held by a reference of the segment until a cluster has taken
    // it into its substreams (dropRestoredReference), so that a segment read without
    // its stream in the substreams never points at a freed stream. False when the
    // stream is not an AudioStream or a field is missing.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    Krelthorn::int64 getEnd() const noexcept { return start + length; }
    // The last frame (start - 1 for an empty segment).
    Krelthorn::int64 getLast() const noexcept { return start + length - 1; }
    bool holdsRestoredReference() const noexcept { return restored != nullptr; }
    void dropRestoredReference() noexcept;

    AudioStream* stream = nullptr;
    Krelthorn::int64 offset = 0;
    Krelthorn::int64 length = 0;
    Krelthorn::int64 start = 0;

private:
    void holdRestored(CmObject* object) noexcept;

    CmObject* restored = nullptr;  // one reference, only between a restore and adoption
};

class AudioCluster : public AudioStream {
    CM_DECLARE_CLASS(AudioCluster, AudioStream)
public:
    // No substreams, no segments.
    AudioCluster();
    // The stream becomes the only substream (with a reference) and one segment covers
    // it; a null stream gives an empty cluster.
    explicit AudioCluster(AudioStream* stream);
    // A new AudioFile (path, isNew) is the only substream and one segment covers it.
    AudioCluster(FPath* path, bool isNew);
    // The same substreams (with references of its own) and clones of the segments.
    AudioCluster(const AudioCluster& other);
    AudioCluster& operator=(const AudioCluster&) = delete;
    ~AudioCluster() override;

    // Empties both lists, then takes clones of the other's segments and its substreams.
    bool assign(const AudioCluster& other);

    // --- CmObject ---
    // Same object, or another cluster whose whole range maps to the same frames.
    bool isEqual(const CmObject* other) const override;
    // The path of the audio file (or none), then the substream and segment lists in the
    // container's binary form. The reader checks what it read (see the class comment);
    // a refused cluster is left empty and the answer is false.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // "Substreams" (queued objects, shared) and "Segments" (queued members). Restoring
    // adds to what the cluster holds, then checks the whole as readBinary does.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- AudioStream ---
    // Every substream a segment uses must be accessible and long enough; a single
    // segment over a shortened stream is cut to fit (false when nothing is left).
    bool isAccessible() override;
    FPath* getPath() override;
    // Gives the audio file the path; a single segment over a file that was missing and
    // is found again takes the file's length. True.
    bool setPath(FPath* path) override;
    // A writing access stream over a new file of the main stream; only for a cluster
    // with at most one substream. The caller closes and releases it.
    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    // A reading access stream over every substream; null when no substream could be
    // opened, or one a segment needs could not. The caller closes and releases it.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    void setMark(bool on) override;
    bool hasMark() const override;
    // Removes the files of every audio file substream; true when all went.
    bool removeFile() override;
    // True with more than one segment, else the audio file's answer.
    bool isReadOnly() const override;
    bool getSpeakerArrangement(ASpeakerArrangement& arrangement) override;
    AudioFile* asAudioFile() override { return getAudioFile(); }

    // --- Krelthorn::IAudioStream: the main stream's format, the segments' length ---
    Krelthorn::int32 getFrameFormat() override;
    Krelthorn::int16 getFrameSize() override;
    Krelthorn::int16 getByteOrder() override;
    Krelthorn::int16 getChannels() override;
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override { return totalFrames(); }
    Krelthorn::int32 getSampleFormat() override;
    Krelthorn::int16 getSampleSize() override;

    // --- substreams ---
    // The first substream; null when there is none.
    AudioStream* getMainStream() const;
    // The main stream when it is an AudioFile.
    AudioFile* getAudioFile() const;
    // The index-th substream that is an audio file, counting audio files only.
    AudioFile* getAudioFileAt(Krelthorn::int32 index) const;
    Krelthorn::int32 countAudioFiles() const;
    // Moves a substream to the front; false when it is not one.
    bool makeMainStream(AudioStream* stream);
    // Drops audio files that are neither the main stream nor used by a segment. True.
    bool removeUnusedFiles();
    // Empties both lists.
    void clear();
    const CmLinkedList& getSubstreams() const noexcept { return substreams; }

    // --- segments ---
    const CmLinkedList& getSegments() const noexcept { return segments; }
    Krelthorn::int32 countSegments() const noexcept { return segments.getCount(); }
    AClusterSegment* getSegment(Krelthorn::int32 index) const;
    // The sum of the segment lengths.
    Krelthorn::int64 totalFrames() const;
    // The first segment with a stream whose last frame is at or after the position (any
    // with a stream for positions of 0 or less); null when none.
    AClusterSegment* findSegmentAt(Krelthorn::int64 position) const;
    // The first segment with a stream after the given one; null when none or when the
    // given one is not in the list.
    AClusterSegment* nextSegmentWithStream(const AClusterSegment* segment) const;
    // Adds (as the container adds) the segments from the first that ends after `from`
    // to the last that starts at or before `to`.
    void collectSegments(Krelthorn::int64 from, Krelthorn::int64 to, CmContainer& container) const;
    bool isWholeFile();
    // Sets the first segment's length to the file's frame count; true when it changed.
    bool fitFirstSegmentToFile();
    // Cuts a single segment over the index-th audio file to the file's end; false when
    // the file is missing or not accessible, or a segment runs past its end and cannot
    // be cut (more segments, or nothing would be left).
    bool fitSegmentsToFile(Krelthorn::int32 index);

    // --- edits (all keep the tiling; see the class comment) ---
    // Whether `count` frames from `from` map to the same frames of the same streams in
    // both clusters (conservative: differently cut but equal audio may answer false).
    bool rangeEquals(const AudioCluster& other, Krelthorn::int64 from, Krelthorn::int64 count,
                     bool identical) const;
    // The audio of a range as a new cluster starting at frame 0 (silence for frames before
    // 0), with one reference for the caller; null when nothing would be in it.
    AudioCluster* createSubCluster(Krelthorn::int64 from, Krelthorn::int64 count);
    // Inserts `count` frames of silence (null source), of a cluster's segments, or of
    // another stream's first frames at the position; later segments move on. Past the
    // end a silence segment fills the gap. False (nothing changed) for a source shorter
    // than count, a negative position or count, a length beyond 64 bits, or a position
    // the segments cannot place.
    bool insert(Krelthorn::int64 position, Krelthorn::int64 count, AudioStream* source);
    // Removes the range; later segments move back. Frames before 0 are not part of any
    // range. Removing everything from 0 leaves one empty segment. False only for a
    // negative count.
    bool removeRange(Krelthorn::int64 position, Krelthorn::int64 count);
    // removeRange, then insert; the range may already be gone when the insert fails.
    bool replaceRange(Krelthorn::int64 position, Krelthorn::int64 count, AudioStream* source);
    // Replaces the range by silence and answers the removed audio (one reference for the
    // caller), or null when there was none or the replacement failed.
    AudioCluster* silenceRange(Krelthorn::int64 position, Krelthorn::int64 count);
    // A new cluster over a new file for processed audio (one reference for the caller):
    // named after the cluster's file with the next free number of its family among the
    // substreams, inside `folder` when given, made unique on disk; its file takes the
    // main stream's format and is flagged temporary when asked. Null without a path or
    // when `folder` is not a folder path.
    AudioCluster* createNewVersion(FPath* folder, bool temporary);
    // Drops empty segments and merges neighbours that continue each other.
    void compact();

private:
    friend class AudioClusterAccessStream;

    std::vector<AClusterSegment*> segmentVector() const;
    std::vector<AudioStream*> substreamVector() const;
    // The list holds exactly `order` afterwards (all already referenced by the list or
    // fresh); elements left out are not released here.
    void setSegmentOrder(const std::vector<AClusterSegment*>& order);
    // Appends the stream when it is not a substream yet (one reference of the list).
    void addSubstream(AudioStream* stream);
    bool usesStream(const AudioStream* stream) const;
    // Whether the stream is this cluster or a cluster that holds it, at any depth.
    bool wouldContainSelf(AudioStream* stream) const;
    // The checks of a restore; false when refused (the caller clears).
    bool adoptSegment(AClusterSegment& read);
    bool checkTiling();
    // Appends a segment the list takes over.
    void appendSegment(AClusterSegment* segment);
    AClusterSegment* lastSegment() const;
    bool removeSegment(AClusterSegment* segment);

    CmLinkedList substreams;  // sharing: one reference per stream; the first is the main one
    CmLinkedList segments;    // owning, in cluster order
};
