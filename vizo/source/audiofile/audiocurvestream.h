#pragma once
// AudioCurveStream: a fade. Plays a source stream from a start frame for a frame count,
// every sample multiplied by the gain a curve gives at its frame; the curve is stretched
// over the stream's length (x from 0 to the frame count, y from 0 to 1.0) when the stream
// is first opened. Past its frame count the stream is silent; without a curve it passes
// the source through.
//
// The gain is taken exactly from the curve every 100 frames and in the last 100 frames
// before the end, along straight lines in between (AudioSparseGain).
//
// Threading: as every processing stream, one reader at a time. The curve is the stream's
// own copy and is evaluated by that reader only.

#include "vizo/source/audiofile/audioprocessingstream.h"

class MInterpolator;

class AudioCurveStream : public AudioProcessingStream {
    CM_DECLARE_CLASS_COMMON(AudioCurveStream, AudioProcessingStream)
public:
    // Takes a reference to the source and a clone of the curve (none without one).
    AudioCurveStream(AudioStream* source, Krelthorn::int64 start, Krelthorn::int64 frameCount,
                     const MInterpolator* curve);
    // The same source (a reference of its own), a copy of the curve, no accessor.
    AudioCurveStream(const AudioCurveStream& other);
    AudioCurveStream& operator=(const AudioCurveStream&) = delete;
    ~AudioCurveStream() override;

    CmObject* clone() const override;

    // The processing stream's open; the open that makes the accessor also fits the curve
    // to the stream's length (updating it when that changed it).
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    // Multiplies every sample by the curve's gain at its frame (0 from the frame count
    // on). True; nothing changes without a curve.
    bool processBlock(float* buffer, Krelthorn::int32 frames, Krelthorn::int32 channels,
                      Krelthorn::int64 position) noexcept override;

    // The stream's own curve; null when it has none.
    MInterpolator* getCurve() const noexcept { return curve; }

private:
    MInterpolator* curve = nullptr;  // owned
};
