#pragma once
// Fades of audio events, the automatic fade settings of tracks and projects, and the
// crossfade record of older projects.
//
// A fade's curve is an MInterpolator whose time axis runs from 0 to the fade's length
// (in the event's time domain) and whose value axis runs from 0 (silence) to 1 (full
// gain). A fade without a curve is switched off; the curve it had is set aside so that
// switching it on again brings back the same shape.
//
// Threading: UI thread only. The audio engine never reads these objects; it gets its
// own copies of the curves in its processing streams.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class MInterpolator;
class MAudioEvent;

// Preference sections and keys of the fade defaults.
inline constexpr const char* kFadeInSettingsSection = "Fade In Settings";
inline constexpr const char* kFadeOutSettingsSection = "Fade Out Settings";
inline constexpr const char* kAutoFadeSettingsSection = "Auto Fade Settings";
inline constexpr const char* kDefaultCurveKey = "Default Curve";
inline constexpr const char* kDefaultLengthKey = "Default Length";
inline constexpr const char* kAutoFadeSetKey = "Set";

// A new linear curve over 0..length: rising from 0 to 1 for a fade-in, falling from 1 to
// 0 for a fade-out. The caller owns the one reference.
[[nodiscard]] MInterpolator* makeDefaultLinearFadeCurve(bool fadeIn, double length);

// A copy of the stored default curve of the fade kind, else a new default linear curve
// of length 1. The caller owns the one reference.
[[nodiscard]] MInterpolator* defaultFadeInCurve();
[[nodiscard]] MInterpolator* defaultFadeOutCurve();
// Store a copy of the curve; a null curve stores nothing.
void storeDefaultFadeInCurve(const MInterpolator* curve);
void storeDefaultFadeOutCurve(const MInterpolator* curve);
// The stored default length in seconds; 0 when none is stored.
double defaultFadeInLength();
double defaultFadeOutLength();
void storeDefaultFadeInLength(double seconds);
void storeDefaultFadeOutLength(double seconds);

// Base of the two fades an audio event owns. Never made by name.
class MFade : public CmObject {
    CM_DECLARE_CLASS_COMMON(MFade, CmObject)
public:
    static constexpr std::uint16_t kClassVersion = 3;
    static constexpr double kDefaultSplice = 0.5;

    MFade(const MFade& other);
    MFade& operator=(const MFade&) = delete;
    ~MFade() override;

    // Makes the fade's curve from this kind's default curve over 0..length and values
    // 0..1, tells the curve's dependents and keeps it as the fade's curve (replacing and
    // releasing a present one). Answers the new curve (owned by the fade).
    virtual MInterpolator* createCurve(double length) = 0;
    // Where in the clip's time the fade begins, for an event that starts at `eventOffset`
    // in its clip and lasts `eventLength` (both in the event's time domain).
    virtual double startPosition(double eventOffset, double eventLength) const = 0;

    // The end of the curve's time range; 0 without a curve.
    double getLength() const noexcept;
    // The curve (owned by the fade, no reference added); null when the fade is off.
    MInterpolator* getCurve() const noexcept { return curve; }
    // The curve kept while the fade is off; null when none is kept.
    MInterpolator* getSetAsideCurve() const noexcept { return setAside; }
    // Takes over the caller's reference. The new curve gets the time and value ranges of
    // the one it replaces; null switches the fade off (and sets nothing aside).
    void setCurve(MInterpolator* newCurve);
    // Length 0 or less (or not a number) switches the fade off and answers the curve it
    // set aside (still owned by the fade); otherwise the present, set-aside or a new
    // default curve is stretched to the length and null is answered.
    MInterpolator* setLength(double length);

    double getSplice() const noexcept { return splice; }
    void setSplice(double value) noexcept { splice = value; }

    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

protected:
    MFade() noexcept = default;
    // Replaces the curve without carrying ranges over; takes the caller's reference.
    void adoptCurve(MInterpolator* newCurve) noexcept;
    // The default curve of the kind (a new reference) stretched to the length; the
    // fade's curve becomes it.
    MInterpolator* installDefaultCurve(MInterpolator* fresh, double length);

private:
    MInterpolator* curve = nullptr;     // owned
    MInterpolator* setAside = nullptr;  // owned
    double splice = kDefaultSplice;
};

class MFadeIn : public MFade {
    CM_DECLARE_CLASS(MFadeIn, MFade)
public:
    MFadeIn() noexcept = default;
    MFadeIn(const MFadeIn&) = default;

    MInterpolator* createCurve(double length) override;
    double startPosition(double eventOffset, double eventLength) const override;
};

class MFadeOut : public MFade {
    CM_DECLARE_CLASS(MFadeOut, MFade)
public:
    MFadeOut() noexcept = default;
    MFadeOut(const MFadeOut&) = default;

    MInterpolator* createCurve(double length) override;
    double startPosition(double eventOffset, double eventLength) const override;
};

// The automatic fades and crossfades of a track or of the whole project.
class MAutoFadeSetting : public CmObject {
    CM_DECLARE_CLASS(MAutoFadeSetting, CmObject)
public:
    static constexpr std::uint16_t kAutoFadeIn = 1;
    static constexpr std::uint16_t kAutoFadeOut = 2;
    static constexpr std::uint16_t kAutoCrossfade = 4;
    static constexpr double kDefaultFadeLength = 0.01;

    MAutoFadeSetting() noexcept = default;
    MAutoFadeSetting(const MAutoFadeSetting& other);
    MAutoFadeSetting& operator=(const MAutoFadeSetting&) = delete;
    ~MAutoFadeSetting() override;

    std::uint16_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint16_t value) noexcept { flags = value; }
    double getFadeLength() const noexcept { return fadeLength; }
    void setFadeLength(double seconds) noexcept { fadeLength = seconds; }

    // Curves are owned; no reference added.
    MInterpolator* getFadeInCurve() const noexcept { return fadeIn; }
    MInterpolator* getFadeOutCurve() const noexcept { return fadeOut; }
    MInterpolator* getCrossfadeInCurve() const noexcept { return crossIn; }
    MInterpolator* getCrossfadeOutCurve() const noexcept { return crossOut; }
    // Each setter takes over the caller's reference and releases the replaced curve
    // (unless it is the same object).
    void setFadeInCurve(MInterpolator* curve) noexcept;
    void setFadeOutCurve(MInterpolator* curve) noexcept;
    void setCrossfadeInCurve(MInterpolator* curve) noexcept;
    void setCrossfadeOutCurve(MInterpolator* curve) noexcept;
    bool hasAllCurves() const noexcept { return fadeIn && fadeOut && crossIn && crossOut; }

    // The setting stored in the preferences: a copy (the caller's reference) when asked
    // for one, else the stored object itself (no reference added); null when none.
    static MAutoFadeSetting* getDefault(bool copy);
    // Stores a copy when all four curves are present; false, storing nothing, otherwise.
    static bool storeDefault(const MAutoFadeSetting* setting);
    // Stores the built-in setting (all automatic fades off, 10 ms, linear curves) when
    // the preferences hold none. Run at start-up once the preferences are loaded.
    static bool installDefault();

    bool isEqual(const CmObject* other) const override;
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    std::uint16_t flags = 0;
    double fadeLength = kDefaultFadeLength;
    MInterpolator* fadeIn = nullptr;
    MInterpolator* fadeOut = nullptr;
    MInterpolator* crossIn = nullptr;
    MInterpolator* crossOut = nullptr;
};

// The crossfade record of older projects: read when such a project is loaded, never
// written. Whoever loads it links the two events from it and drops it.
class MCrossFade : public CmObject {
    CM_DECLARE_CLASS(MCrossFade, CmObject)
public:
    static constexpr std::uint16_t kClassVersion = 2;

    MCrossFade() noexcept = default;
    MCrossFade(const MCrossFade& other);
    MCrossFade& operator=(const MCrossFade&) = delete;
    ~MCrossFade() override;

    // Held references; no reference added for the caller.
    MInterpolator* getLeftCurve() const noexcept { return left; }
    MInterpolator* getRightCurve() const noexcept { return right; }
    // The linked event; only objects of the audio event class are kept.
    CmObject* getLinkedEvent() const noexcept { return linked; }

    bool readBinary(FBinaryArchive& archive) override;
    // Never written: the object writes nothing of its own.
    bool writeBinary(FBinaryArchive& archive) override;
    // Stores nothing.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    void replace(MInterpolator* newLeft, MInterpolator* newRight, CmObject* newLinked) noexcept;

    MInterpolator* left = nullptr;
    MInterpolator* right = nullptr;
    CmObject* linked = nullptr;
};
