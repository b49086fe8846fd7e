#pragma once
// The realtime stretch presets: named sets of grain size, overlap and variance for the
// realtime time-stretch algorithm ("Drums", "Plucked", "Pads", "Vocals", "Mix", and
// "Advanced" for numbers set by hand). Time-stretch set-ups and audio clips keep the
// chosen preset together with its three numbers in a realtime stretch record; the
// preset rule here fills such a record, and the stream helpers pass a record's numbers
// to a warp stream's stretcher.
//
// "Advanced" edits the numbers in a modal dialog. Until the user interface provides that
// dialog it counts as cancelled: the record stays as it was and the answer is false.
//
// Threading: the table is constant and may be read from any thread. The preset rule
// works on the caller's record only; "Advanced" would run a modal dialog, so callers
// use it from the UI thread. The stream helpers configure a stream before it is read
// (they are not for the audio thread while the stream plays).

#include <array>

#include "frame/source/base/ftypes.h"

class AudioWarpStream;

// One row of the preset table.
struct RealtimeStretchPreset {
    const char* name;  // the (untranslated) menu text
    Krelthorn::int32 grainSize;
    double overlap;   // share of the stretcher's block
    double variance;  // share of the grain
};

// Presets 0 .. 4 in menu order; the index is the preset number.
inline constexpr std::array<RealtimeStretchPreset, 5> kRealtimeStretchPresets{{
    {"Drums", 300, 0.2, 0.8},
    {"Plucked", 2740, 0.2, 1.0},
    {"Pads", 7400, 0.05, 1.0},
    {"Vocals", 4250, 0.4, 0.3},
    {"Mix", 1740, 0.14, 1.0},
}};

inline constexpr Krelthorn::int32 kRealtimePresetMix = 4;
// The hand-set numbers of the "Advanced Warp Settings" dialog.
inline constexpr Krelthorn::int32 kRealtimePresetAdvanced = 5;

// A realtime stretch record: the preset and the numbers it stands for. A new record
// holds the "Mix" preset.
struct RealtimeStretchRecord {
    Krelthorn::int32 preset = kRealtimePresetMix;
    Krelthorn::int32 grainSize = 1740;
    double overlap = 0.14;
    double variance = 1.0;

    bool operator==(const RealtimeStretchRecord&) const = default;
};

// The preset rule of the time-stretch set-up. Presets 0 .. 4 take the table's numbers;
// any other number except 5 takes grain 1740, overlap 0.2 (as a single-precision value)
// and variance 1.0 - the numbers a clip without settings stretches with. Either way the
// record's preset becomes `preset` and the answer is true. Preset 5 lets the user edit a
// copy of the numbers and commits them with preset 5 unless cancelled (false, record
// unchanged); without the dialog it answers false.
bool applyRealtimePreset(RealtimeStretchRecord& record, Krelthorn::int32 preset);

// The preset lookup an audio clip uses: like applyRealtimePreset for presets 0 .. 5,
// but any other number is refused (false, record unchanged), so a stored preset out of
// range never passes for a real one.
bool stretchPresetTable(RealtimeStretchRecord& record, Krelthorn::int32 preset);

// Passes a record's numbers and a warp precision to the stream's stretcher, grain size
// first since overlap and variance are shares of the block and grain it sets. The
// stream keeps each value within its own limits.
void applyStretchSettings(AudioWarpStream& stream, const RealtimeStretchRecord& record,
                          Krelthorn::int32 precision) noexcept;

// Gives the stream the numbers of a preset (looked up as stretchPresetTable does,
// starting from the "Mix" numbers); the stream's precision stays. False, and the
// stream unchanged, when the preset is refused.
bool applyStretchPreset(AudioWarpStream& stream, Krelthorn::int32 preset);
