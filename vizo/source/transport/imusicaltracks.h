#pragma once
// The two interfaces through which musical time is converted: the tempo track (ticks to
// seconds and back) and the signature track (ticks to bars, beats and ticks and back).
// The project's tracks, the small local tempo tracks and a clip's grid implement them;
// callers work through these slots only.
//
// Declaration order is slot order (binary interface with plug-in libraries); every
// implementer answers every slot.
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
    // The one tempo that rules while the track is fixed (the project's rehearsal tempo).
    virtual void setFixedTempo(float tempo) = 0;
    virtual float getFixedTempo() = 0;
    // When on, the fixed tempo replaces the track's own tempo changes.
    virtual void setFixed(bool on) = 0;
    virtual bool isFixed() = 0;
    // Whether the track holds tempo events of its own (the project's track: a valid or
    // pending change range; small local tracks answer false).
    virtual bool hasTempoEvents() = 0;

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

// The same record as the older interface gives it, with 32-bit positions and bar.
struct BarInfo32 {
    int32 barStart = 0;
    int32 barEnd = 0;
    int32 bar = 0;
    int32 beat = 0;
    double tick = 0.0;
    int32 signaturePosition = 0;
    int32 nextSignaturePosition = 0;
    int16 numerator = 0;
    int16 denominator = 0;
};

// Cuts a record to the 32-bit form. False when the bar start, the bar, the signature
// position or the bar end does not fit 32 bits (the position lies beyond what the
// older interface can express; a cut value would name another bar). The next
// signature's position is cut as it is: "none" (the largest 64-bit value) becomes -1.
inline bool narrowBarInfo(const BarInfo& wide, BarInfo32& narrow) noexcept {
    const auto cut = [](int64 value) noexcept { return static_cast<int32>(static_cast<uint32>(value)); };
    const auto fits = [&](int64 value) noexcept { return cut(value) == value; };
    if (!fits(wide.barStart) || !fits(wide.bar) || !fits(wide.signaturePosition) || !fits(wide.barEnd))
        return false;
    narrow.barStart = cut(wide.barStart);
    narrow.barEnd = cut(wide.barEnd);
    narrow.bar = cut(wide.bar);
    narrow.beat = wide.beat;
    narrow.tick = wide.tick;
    narrow.signaturePosition = cut(wide.signaturePosition);
    narrow.nextSignaturePosition = cut(wide.nextSignaturePosition);
    narrow.numerator = wide.numerator;
    narrow.denominator = wide.denominator;
    return true;
}

// The older signature interface: the first five slots of ISignatureTrack, with 32-bit
// positions. Implementers widen the arguments and call the 64-bit slots.
class ISignatureTrackObsolete : public FUnknown {
public:
    virtual bool getBarInfo32(double ticks, BarInfo32& info) = 0;
    virtual double barToPpq32(int32 bar, int32 beat, double tick) = 0;
    virtual tresult setSignature32(int32 position, int32 numerator, int32 denominator) = 0;
    virtual int32 snapToBar32(int32 position, int32 mode, int32 threshold) = 0;
    virtual bool hasSignatureEvents32() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x3E0B8C41, 0x6D2A4F97, 0xB1C5E820, 0x94D7A36F);

protected:
    ~ISignatureTrackObsolete() = default;
};

class ISignatureTrack : public ISignatureTrackObsolete {
public:
    // Fills `info` for the bar that holds the position; false when the track cannot
    // place it.
    virtual bool getBarInfo(double ticks, BarInfo& info) = 0;
    // The position of a bar, a beat in it and ticks into that beat.
    virtual double barToPpq(int64 bar, int32 beat, double tick) = 0;
    // Sets a signature from a position on (result code; 0 on success).
    virtual tresult setSignature(int64 position, int32 numerator, int32 denominator) = 0;
    // A position moved to a bar line: mode 0 the nearest, 2 the next one when more than
    // `threshold` ticks past the previous, otherwise the previous.
    virtual int64 snapToBar(int64 position, int32 mode, int32 threshold) = 0;
    // Whether the track holds signature events of its own.
    virtual bool hasSignatureEvents() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x46BB13FF, 0xC088443A, 0xA5F08772, 0xB9BCC577);

protected:
    ~ISignatureTrack() = default;
};

// What every signature track does with the older slots: widen the arguments and answer
// through the 64-bit ones; a bar record that does not fit 32 bits gives false.
class SignatureTrackNarrowSlots : public ISignatureTrack {
public:
    bool getBarInfo32(double ticks, BarInfo32& info) override {
        BarInfo wide;
        return getBarInfo(ticks, wide) && narrowBarInfo(wide, info);
    }
    double barToPpq32(int32 bar, int32 beat, double tick) override { return barToPpq(bar, beat, tick); }
    tresult setSignature32(int32 position, int32 numerator, int32 denominator) override {
        return setSignature(position, numerator, denominator);
    }
    int32 snapToBar32(int32 position, int32 mode, int32 threshold) override {
        return static_cast<int32>(snapToBar(position, mode, threshold));
    }
    bool hasSignatureEvents32() override { return hasSignatureEvents(); }

protected:
    ~SignatureTrackNarrowSlots() = default;
};

}  // namespace Krelthorn
