#pragma once
// DefaultFadeCurves: the curves a new crossfade starts with. They are copies of the
// "Curve" of "FadeOut" / "FadeIn" in the "Crossfade Preset" item of the "Crossfade
// Settings" preferences; without a stored preset, straight lines over the length 1
// (fade-out from 1 to 0, fade-in from 0 to 1).
//
// Threading: UI thread only (the preferences pool has no lock).

class MInterpolator;

struct DefaultFadeCurves {
    static constexpr const char* kSection = "Crossfade Settings";
    static constexpr const char* kPresetKey = "Crossfade Preset";
    static constexpr const char* kFadeOutKey = "FadeOut";
    static constexpr const char* kFadeInKey = "FadeIn";
    static constexpr const char* kCurveKey = "Curve";

    // A new curve; the caller owns the one reference. Never null unless memory ran out.
    [[nodiscard]] static MInterpolator* fadeOut();
    [[nodiscard]] static MInterpolator* fadeIn();
};
