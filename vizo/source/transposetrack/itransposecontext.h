#pragma once
// ITransposeContext: how the rest of the program asks how the project transposes its
// music. The MIDI and audio playback, previews, event views, the info line and the
// project window's root-key control find it in the host class list under its id
// (createInstanceByUid; callers do not release it).
//
// UTransposePoint: one amount in semitones that applies from a time on, in the caller's
// time domain; getTransposePoints appends them in time order.
//
// foldToOctave: moves an amount by whole octaves into -6..+7 semitones.
//
// Threading: setRootKey, getRootKey, getRootKeyOffset and isActive on the UI thread;
// getTransposePoints on any thread (the players call it on the transport's timer thread
// while they fill their queues).

#include <cstdint>

#include "frame/source/base/ctarray.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/transport/ttime.h"

struct UTransposePoint {
    Krelthorn::int16 transpose = 0;
    double time = 0.0;

    bool operator==(const UTransposePoint& other) const noexcept {
        return transpose == other.transpose && time == other.time;
    }
};

using UTransposePointList = CmTArray<UTransposePoint>;

// The amount moved by whole octaves into -6..+7: amounts above 7 come down into -4..7,
// amounts below -6 go up into -6..5, and -6..7 stay (both -6 and +6 stay as they are).
// The pitch class never changes. Every 16-bit amount is answered, -32768 included.
constexpr Krelthorn::int16 foldToOctave(Krelthorn::int16 amount) noexcept {
    // 32-bit intermediates: negating -32768 does not fit in 16 bits.
    std::int32_t folded = amount;
    if (folded > 7) folded -= 12 * ((folded - 8) / 12 + 1);
    if (folded < -6) folded += 12 * ((-folded - 7) / 12 + 1);
    return static_cast<Krelthorn::int16>(folded);
}

class ITransposeContext : public Krelthorn::FUnknown {
public:
    // The project root key, a pitch class from 0 (C) to 11 (B); -1 for none.
    static constexpr Krelthorn::int16 kNoRootKey = -1;
    static constexpr Krelthorn::int16 kHighestRootKey = 11;

    // Sets the root key of the relevant project (-1 removes it), tells the dependents
    // (deferred) and has the transposed tracks rebuilt; not an undoable edit. False,
    // nothing changed, without a relevant project or for a key outside -1..11.
    virtual bool setRootKey(Krelthorn::int16 key) = 0;
    // -1 without a relevant project or without a root key there.
    virtual Krelthorn::int16 getRootKey() = 0;
    // The project root key minus the part's, folded into -6..+7 (always folded); 0 when
    // either is -1.
    virtual Krelthorn::int16 getRootKeyOffset(Krelthorn::int16 partRootKey) = 0;
    // Appends (never clears) the amounts that apply over from..to (in `domain`) to a
    // part with the root key and its own transposition `extra`: first the amount in
    // force at `from`, then every change strictly inside the range. False, nothing
    // appended, when nothing transposes at all (no transpose track, no offset, no extra),
    // when the transpose list cannot be read, or for a range that is not finite.
    virtual bool getTransposePoints(const TTimeDomain& domain, double from, double to,
                                    Krelthorn::int16 extra, Krelthorn::int16 partRootKey,
                                    UTransposePointList& points) = 0;
    // With `withRootKey`: true when the project has a root key. Otherwise (or without
    // one): true when there is a transpose track holding at least one event.
    virtual bool isActive(bool withRootKey) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x3372DA3D, 0x10D542D7, 0x894E0C78, 0xA2B91354);

protected:
    ~ITransposeContext() = default;
};
