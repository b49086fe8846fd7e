#pragma once
// Time values of the transport, the synchronisation code and the time displays.
//
// TTimeDomain says what a number counts: seconds, time-code frames of one of several
// rates, film feet, samples at a rate, a user frame rate (all linear: a fixed number of
// seconds per unit), or musical ticks (480 to the quarter note) converted through a
// tempo track and a signature track. TTime is a value in a domain; comparisons and
// arithmetic first convert the other time into the own domain. TTimeFields breaks a time
// into the integer fields a display shows (days, hours, ..., frames, subframes; bars,
// beats, sixteenths, ticks; feet and frames; samples) and joins them back.
//
// Threading: a domain, time or field set belongs to one thread at a time. The
// program-wide settings (PPQ base, user frame rate, rate factor, display flags) are
// atomic words: set on the UI thread, read anywhere. A musical conversion calls the
// tracks, whose own contract applies; linear conversions allocate nothing and take no
// lock.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/transport/imusicaltracks.h"

class FAttributes;
class FBinaryArchive;

class TTimeDomain {
public:
    enum Type : Krelthorn::int32 {
        kMusical = 0,
        kSeconds = 1,
        kFps24 = 2,
        kFps25 = 3,
        kFps2997 = 4,
        kFps30 = 5,
        kFps2997Drop = 6,
        kFps30Drop = 7,
        kFeetFrames16mm = 8,
        kFeetFrames35mm = 9,
        kSamples = 10,
        kUserFps = 11,
        kFps23976 = 12,
        kFps24975 = 13,
        kFps5994 = 14,
        kFps60 = 15,
    };
    static constexpr Krelthorn::int32 kTypeCount = 16;

    // Bits of the program-wide display flags.
    enum DisplayFlag : Krelthorn::uint32 {
        kShowSubframes = 0x1,         // time-code displays show subframes
        kFeetFromProjectStart = 0x2,  // feet and frames count from the project start
    };

    // Seconds (type 1, one second per unit).
    TTimeDomain() noexcept = default;
    // Type 10 takes `rate` (units per second); other types ignore it. Type 0 cannot be
    // made this way and becomes seconds.
    explicit TTimeDomain(Krelthorn::int32 type, double rate = 0.0) noexcept;
    // Musical over the two tracks, each with a reference of its own; either may be null.
    TTimeDomain(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature) noexcept;
    TTimeDomain(const TTimeDomain& other) noexcept;
    TTimeDomain& operator=(const TTimeDomain& other) noexcept;
    ~TTimeDomain();

    // Releases the tracks of a musical domain. Type 0 is refused and gives seconds; type
    // 1 one second per unit; type 10 1/rate (a rate that is not a positive number gives
    // one second per unit); any other type 1/units per second.
    void setType(Krelthorn::int32 type, double rate = 0.0) noexcept;
    // A linear domain becomes musical with both tracks; a musical one replaces each track
    // that differs.
    void setMusical(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature) noexcept;

    Krelthorn::int32 getType() const noexcept { return type; }
    bool isMusical() const noexcept { return type == kMusical; }
    // Seconds per unit of a linear domain; 0 for a musical one.
    double getPeriod() const noexcept { return type == kMusical ? 0.0 : period; }
    // The tracks of a musical domain (no reference added); null otherwise.
    Krelthorn::ITempoTrack* getTempoTrack() const noexcept { return tempoTrack; }
    Krelthorn::ISignatureTrack* getSignatureTrack() const noexcept { return signatureTrack; }

    // Same type and seconds per unit; for musical domains the same tempo track. A value
    // converts between such domains unchanged.
    bool isSameAs(const TTimeDomain& other) const noexcept {
        if (type != other.type) return false;
        return type == kMusical ? tempoTrack == other.tempoTrack : period == other.period;
    }

    // Units per second of a type: 0 for musical, the user frame rate for 11, the rate
    // factor's share for film, 1 for samples and unknown types (their rate lives in the
    // domain).
    static double framesPerSecond(Krelthorn::int32 type) noexcept;
    // Types 6 and 7.
    static bool isDropFrame(Krelthorn::int32 type) noexcept;
    // Rates of n x 1000/1001: types 4, 6, 12, 13 and 14.
    static bool isFractionalRate(Krelthorn::int32 type) noexcept;
    // The translated display name of a type ("Seconds", "29.97 dfps", ...); type 11
    // gives its format with one integer ("%d fps (User)"); empty for unknown types.
    static const char* getDisplayName(Krelthorn::int32 type);

    // A value of `from` in `to`. 0 stays 0, and a value between equal domains stays as
    // it is. A musical side without a tempo track counts at the default tempo of 120
    // beats per minute.
    // Linear to linear is inline: transport and displays convert in loops.
    static double convert(const TTimeDomain& from, const TTimeDomain& to, double value) {
        if (from.type == kMusical || to.type == kMusical) return convertMusical(from, to, value);
        if (value == 0.0 || from.isSameAs(to)) return value;
        return value * from.period / to.period;
    }

    // --- stored forms ---
    // "Type" and, for linear types, "Period"; for the musical type the track objects as
    // "Tempo Track" and "Signature Track", left out while the program-wide archive
    // flags ask so (and for tracks that are not the program's own objects).
    bool storeAttributes(FAttributes& node) const;
    // Reads what storeAttributes wrote. Without "Type", or with a "Period" that is not a
    // positive number, false and the domain stays as it was. A musical domain looks for
    // its tracks in the node, then in `enclosing`, then makes the default tracks by
    // class identifier; when one is still missing the domain becomes seconds and the
    // answer is false.
    bool restoreAttributes(FAttributes& node, FAttributes* enclosing = nullptr);
    // The type (32-bit), then the seconds per unit (double) or the two track objects.
    bool writeBinary(FBinaryArchive& archive) const;
    // False for a short or broken form (the domain stays as it was) and, as with
    // attributes, for a musical domain whose tracks cannot be found (then seconds).
    bool readBinary(FBinaryArchive& archive);

    // --- program-wide settings ---
    // Ticks per quarter note of musical fields; 480 at start. Values that are not
    // positive numbers are refused.
    static double getPpqBase() noexcept;
    static bool setPpqBase(double ppq) noexcept;
    // Frames per second of type 11; 60 at start. Also sets the frame field of type 11's
    // fields. Values below 1 are refused.
    static Krelthorn::int32 getUserFrameRate() noexcept;
    static bool setUserFrameRate(Krelthorn::int32 rate) noexcept;
    // The frames radix of type 11's fields, the second copy of the user frame rate.
    static Krelthorn::int32 getUserFrameRadix() noexcept;
    // Factor of the film types' rates; 1.0 at start. Values that are not positive
    // numbers are refused.
    static double getRateFactor() noexcept;
    static bool setRateFactor(double factor) noexcept;
    // DisplayFlag bits; 0 at start.
    static Krelthorn::uint32 getDisplayFlags() noexcept;
    static void setDisplayFlags(Krelthorn::uint32 flags) noexcept;

private:
    friend class TTime;
    // convert where either side is musical.
    static double convertMusical(const TTimeDomain& from, const TTimeDomain& to, double value);
    enum class ReadResult { kBroken, kRead, kTracksMissing };
    // The binary form; kTracksMissing when the form was whole but the domain had to
    // become seconds.
    ReadResult readBinaryForm(FBinaryArchive& archive);
    // Takes the tracks found for a musical domain (references handed over); with one
    // missing both are released, the domain becomes seconds and the answer is false.
    bool adoptFoundTracks(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature);
    void releaseTracks() noexcept;

    Krelthorn::int32 type = kSeconds;
    double period = 1.0;  // seconds per unit of linear types
    Krelthorn::ITempoTrack* tempoTrack = nullptr;
    Krelthorn::ISignatureTrack* signatureTrack = nullptr;
};

// A value and the domain it counts in. The default time is 0 seconds.
class TTime : public CmObject {
    CM_DECLARE_CLASS(TTime, CmObject)
public:
    TTime() noexcept = default;
    TTime(const TTimeDomain& domain, double value) noexcept;
    TTime(Krelthorn::int32 type, double rate, double value) noexcept;
    // `other` converted into the domain.
    TTime(const TTimeDomain& domain, const TTime& other);
    TTime(Krelthorn::int32 type, double rate, const TTime& other);
    // Musical.
    TTime(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature, double value) noexcept;
    TTime(const TTime& other) noexcept = default;
    TTime& operator=(const TTime& other) noexcept = default;
    ~TTime() override = default;

    double getValue() const noexcept { return value; }
    void setValue(double newValue) noexcept { value = newValue; }
    const TTimeDomain& getDomain() const noexcept { return domain; }

    // The value converted into that domain.
    double getValueIn(const TTimeDomain& target) const {
        return TTimeDomain::convert(domain, target, value);
    }
    // Converts the value and adopts the domain.
    void setDomain(const TTimeDomain& target);
    // value = other (converted); returns it.
    double assignConverted(const TTime& other);
    // value += other; returns the sum.
    double add(const TTime& other);
    // value -= other; returns the difference.
    double subtract(const TTime& other);
    // value + other and value - other, storing nothing.
    double sum(const TTime& other) const;
    double difference(const TTime& other) const;

    // The own value against the other's value converted into the own domain.
    using CmObject::isEqual;
    bool isEqual(const TTime& other) const;
    bool isAtOrAfter(const TTime& other) const;
    bool isAtOrBefore(const TTime& other) const;
    bool isAfter(const TTime& other) const;
    bool isBefore(const TTime& other) const;

    // CmObject: another time compares by value as isEqual above; anything else only
    // when it is this object.
    bool isEqual(const CmObject* other) const override;

    // "Time" and the nested node "Domain" (TTimeDomain::storeAttributes).
    bool storeAttributes(FAttributes& attributes) override;
    // "Time" when present; the domain from "Domain", looking for musical tracks in the
    // nested node and then in `attributes`. False when "Domain" is missing or refused.
    bool restoreAttributes(FAttributes& attributes) override;
    // The value (double), then the domain's binary form.
    bool writeBinary(FBinaryArchive& archive) override;
    // False for a short or broken form; the time then stays as it was, except that a
    // musical domain without tracks still becomes seconds.
    bool readBinary(FBinaryArchive& archive) override;

private:
    double converted(const TTime& other) const;

    double value = 0.0;
    TTimeDomain domain;
};

// The integer fields of a time for display and editing, by a per-type field table.
class TTimeFields {
public:
    static constexpr Krelthorn::int32 kMaxFields = 7;

    enum Flag : Krelthorn::int32 {
        kNegative = 0x1,
        // A length or offset: musical fields count from 0, negative values keep their
        // magnitude instead of counting days downwards.
        kLength = 0x2,
        kHideLeadingZeros = 0x4,  // leading zero fields may be hidden
        kHideSubframes = 0x8,     // subframes and quarter frames are hidden
    };

    explicit TTimeFields(Krelthorn::int32 type = TTimeDomain::kSeconds) noexcept;
    // Split of the time with those flags.
    explicit TTimeFields(const TTime& time, Krelthorn::int32 flags = 0);

    Krelthorn::int32 getType() const noexcept { return type; }
    Krelthorn::int32 getFlags() const noexcept { return flags; }
    void setFlags(Krelthorn::int32 newFlags) noexcept { flags = newFlags; }
    bool isNegative() const noexcept { return (flags & kNegative) != 0; }
    bool isLength() const noexcept { return (flags & kLength) != 0; }

    // A different type clears every field.
    void setFieldType(Krelthorn::int32 newType) noexcept;
    // The raw field; 0 outside the type's fields, where setField does nothing.
    Krelthorn::int64 getField(Krelthorn::int32 index) const noexcept;
    void setField(Krelthorn::int32 index, Krelthorn::int64 field) noexcept;
    // As raw, but bars, beats and sixteenths of a musical time that is not a length count
    // from 1.
    Krelthorn::int64 getDisplayField(Krelthorn::int32 index) const noexcept;
    void setDisplayField(Krelthorn::int32 index, Krelthorn::int64 field) noexcept;

    Krelthorn::int32 fieldCount() const noexcept;
    Krelthorn::int32 lastField() const noexcept { return fieldCount() - 1; }
    // How many of the field make one of the field before it; for the first field its
    // largest value. 1 outside the type's fields.
    Krelthorn::int64 radix(Krelthorn::int32 index) const noexcept;
    Krelthorn::int32 digits(Krelthorn::int32 index) const noexcept;
    // Written after the field; "" after the last one.
    const char* separator(Krelthorn::int32 index) const noexcept;
    bool isZeroPadded(Krelthorn::int32 index) const noexcept;
    // Negative and not zero (a musical time that is not a length looks at the bar only).
    bool showsMinus() const noexcept;
    void setNegative(bool negative) noexcept;
    // The first and last field a display shows. With `keepLeading` only the rules for
    // trailing fields apply.
    void visibleFields(bool keepLeading, Krelthorn::int32& first, Krelthorn::int32& last) const noexcept;
    // 86400 seconds in the type's domain (0 for musical).
    double dayLength() const noexcept;
    // Adds to a display field. On a negative time the amount is negated for field 0, and
    // for every field of a length, so that adding moves the time forwards; field 0
    // going below zero takes its magnitude and the negative flag flips.
    void addToField(Krelthorn::int32 index, Krelthorn::int64 amount) noexcept;

    // A value in the type's units as a whole count of its smallest field: milliseconds,
    // 80ths of a frame (of the time-code label for drop-frame types), or whole units.
    Krelthorn::int64 toSubunits(double units) const noexcept;
    double fromSubunits(Krelthorn::int64 count) const noexcept;

    // Fills the fields from the time, taking the type of its domain; the flags keep
    // their bits but the negative one. A musical time without a signature track (or one
    // the track cannot place) leaves the fields unchanged and answers false.
    bool split(const TTime& time);
    // Writes the fields back into a time of the same type. False, the time unchanged,
    // for another type, and for a musical time without a signature track.
    bool join(TTime& time) const;

private:
    void clearFields() noexcept;
    bool splitMusical(const TTime& time);
    void splitClock(double value, double day);
    void splitMagnitude(double value);

    Krelthorn::int64 fields[kMaxFields] = {};
    Krelthorn::int32 type = TTimeDomain::kSeconds;
    Krelthorn::int32 flags = 0;
};
