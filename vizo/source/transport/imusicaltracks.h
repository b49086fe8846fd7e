#pragma once
// The two interfaces through which musical time is converted: the tempo track (ticks to
// seconds and back) and the signature track (ticks to bars, beats and ticks and back).
// The project's tracks, the small local tempo tracks and a clip's grid implement them;
// callers work through these slots only.
//
// Only the operations the time code calls are declared so far; the tracks' own subsystem
// completes the interfaces in their binary slot order (binary interface with plug-in
// libraries).
//
// Musical positions are ticks, 480 to the quarter note; a whole note is 1920 ticks.
//
// Threading: as the implementing track says; the time code calls them on the thread
// that converts.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class ITempoTrack : public FUnknown {
public:
    // Beats per minute at a musical position.
    virtual float getTempoAt(double ticks) = 0;
    // Beats per minute at a time in seconds.
    virtual float getTempoAtSeconds(double seconds) = 0;
    virtual double secondsToTicks(double seconds) = 0;
    virtual double ticksToSeconds(double ticks) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xA2175D67, 0x52ED4CB4, 0x9F6623BD, 0xCAB21524);

protected:
    ~ITempoTrack() = default;
};

// The bar that holds a position, as the signature track gives it. Field order and
// widths are binary interface.
struct BarInfo {
    int64 barStart = 0;               // start of the bar in ticks
    int64 barEnd = 0;                 // the next bar's start, not beyond the next signature
    int64 bar = 0;                    // counted from 0 at the first signature
    int32 beat = 0;                   // beat within the bar, from 0
    double tick = 0.0;                // ticks into the beat, keeping the position's fraction
    int64 signaturePosition = 0;      // the signature that rules the bar
    int64 nextSignaturePosition = 0;  // the next signature
    int16 numerator = 0;
    int16 denominator = 0;
};

class ISignatureTrack : public FUnknown {
public:
    // Fills `info` for the bar that holds the position; false when the track cannot
    // place it.
    virtual bool getBarInfo(double ticks, BarInfo& info) = 0;
    // The position of a bar, a beat in it and ticks into that beat.
    virtual double barToPpq(int64 bar, int32 beat, double tick) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x46BB13FF, 0xC088443A, 0xA5F08772, 0xB9BCC577);

protected:
    ~ISignatureTrack() = default;
};

}  // namespace Krelthorn
