#pragma once
// AudioManipStream: lays a block of edited frames over another stream, so that an editor
// can show edits before they are applied to the stream itself. Writes land in the block
// (never in the source); reads take the edited frames from the block and every other
// frame from the source. Format and path are the source's.
//
// The stream is its own access stream: every openAccess hands out the same access part
// over one access of the source, opened by the first openAccess and closed by the last
// close; the source access's position is the stream's position.
//
// Threading: one thread at a time; only the reference count may change elsewhere. Writes
// that widen the edited range allocate: not for the audio thread.

#include <cstdint>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioManipStream : public AudioStream {
    CM_DECLARE_CLASS_COMMON(AudioManipStream, AudioStream)
public:
    // A read that also uses the edits fails with this when the source gives fewer
    // frames than asked.
    static constexpr Krelthorn::int32 kShortSourceRead = -1;

    // Takes a reference to the source (may be null: nothing can then be opened). No
    // edits; the edits block holds one frame of zero bytes.
    explicit AudioManipStream(AudioStream* source);
    // The clone: the same source (a reference of its own), a copy of the edits and of
    // the edited range, no open access.
    AudioManipStream(const AudioManipStream& other);
    AudioManipStream& operator=(const AudioManipStream&) = delete;
    // Closes a source access still open, then releases the source.
    ~AudioManipStream() override;

    CmObject* clone() const override;

    // --- AudioStream: access ---
    // The own access part; the first open opens the source with the same flags (null
    // when it refuses), later ones only count.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    // The own access part, without opening the source.
    AudioAccessStream* createAccess(Krelthorn::int32 /*accessFlags*/) override { return &access; }

    // --- the source's answers (a stream without data without source) ---
    FPath* getPath() override;
    Krelthorn::int32 getFrameFormat() override;
    Krelthorn::int16 getFrameSize() override;
    Krelthorn::int16 getByteOrder() override;
    Krelthorn::int16 getChannels() override;
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override;
    Krelthorn::int32 getSampleFormat() override;
    Krelthorn::int16 getSampleSize() override;

    // --- inspection ---
    AudioStream* getSource() const noexcept { return source; }
    bool hasEdits() const noexcept { return firstEdited >= 0; }
    // The edited range; both -1 when nothing is edited.
    Krelthorn::int64 getFirstEdited() const noexcept { return firstEdited; }
    Krelthorn::int64 getLastEdited() const noexcept { return lastEdited; }
    // The edited frames, contiguous, first edited frame first.
    const CmBuffer& getEdits() const noexcept { return edits; }
    Krelthorn::int32 getOpenCount() const noexcept { return openCount; }
    bool isSourceOpen() const noexcept { return sourceAccess != nullptr; }

private:
    class Access final : public AudioAccessStream {
    public:
        explicit Access(AudioManipStream& owner) noexcept : AudioAccessStream(&owner) {}
        Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
        Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
        Krelthorn::int64 seek(Krelthorn::int64 frame) override;
        Krelthorn::int64 tell() override;
        bool close() override;
        // The part belongs to the stream: nothing to delete.
        void release() override {}

    private:
        AudioManipStream& owner() const noexcept {
            return *static_cast<AudioManipStream*>(getStream());
        }
    };

    Krelthorn::int32 readFrames(Krelthorn::int32 frames, void* buffer);
    Krelthorn::int32 writeFrames(Krelthorn::int32 frames, const void* buffer);
    // Widens the edits block to cover `from` .. `to` (zero bytes in the new frames); the
    // old block stays when the new one cannot be had (false).
    bool coverRange(Krelthorn::int64 from, Krelthorn::int64 to, Krelthorn::int64 frameSize);
    void closeSource() noexcept;

    AudioStream* source;                       // one reference
    AudioAccessStream* sourceAccess = nullptr;  // ours from the first open to the last close
    CmBuffer edits;
    Krelthorn::int64 firstEdited = -1;
    Krelthorn::int64 lastEdited = -1;
    Krelthorn::int32 openCount = 0;
    Access access{*this};
};
