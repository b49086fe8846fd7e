#include "vizo/source/audio/stretchpresettable.h"

#include <cstddef>

#include "vizo/source/audio/audiowarpstream.h"

using Krelthorn::int32;

bool applyRealtimePreset(RealtimeStretchRecord& record, int32 preset) {
    if (preset == kRealtimePresetAdvanced) {
        // The dialog would edit a copy and commit it only when confirmed; there is no
        // dialog yet, which leaves the record as a cancel would.
        return false;
    }
    if (preset >= 0 && preset < static_cast<int32>(kRealtimeStretchPresets.size())) {
        const RealtimeStretchPreset& row = kRealtimeStretchPresets[static_cast<std::size_t>(preset)];
        record.grainSize = row.grainSize;
        record.overlap = row.overlap;
        record.variance = row.variance;
    } else {
        // Stored settings rely on this overlap being the widened single-precision 0.2.
        record.grainSize = 1740;
        record.overlap = static_cast<double>(0.2F);
        record.variance = 1.0;
    }
    record.preset = preset;
    return true;
}

bool stretchPresetTable(RealtimeStretchRecord& record, int32 preset) {
    if (preset < 0 || preset > kRealtimePresetAdvanced) return false;
    return applyRealtimePreset(record, preset);
}

void applyStretchSettings(AudioWarpStream& stream, const RealtimeStretchRecord& record,
                          int32 precision) noexcept {
    stream.setGrainSize(record.grainSize);
    stream.setWarpPrecision(precision);
    stream.setWarpOverlap(record.overlap);
    stream.setWarpVariance(record.variance);
}

bool applyStretchPreset(AudioWarpStream& stream, int32 preset) {
    RealtimeStretchRecord record;
    if (!stretchPresetTable(record, preset)) return false;
    applyStretchSettings(stream, record, stream.getPrecision());
    return true;
}
