#include "vizo/source/audio/prhythminfo.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/source/base/cmrational.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/audiofile.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(PRhythmInfo, CmObject);

namespace {

constexpr const char* kRhythmTempo = "Tempo";
constexpr const char* kRhythmNumerator = "SigNom";
constexpr const char* kRhythmDenominator = "SigDenom";
constexpr const char* kRhythmBars = "Bars";
constexpr const char* kRhythmBeats = "Beats";

constexpr const char* kRhythmMediaSignature = "MusicalSignature";
constexpr const char* kRhythmMediaBeats = "MusicalBeats";
constexpr const char* kRhythmMediaTempo = "MusicalTempo";

constexpr double kRhythmDefaultTempo = 120.0;

// Truncation toward zero into 32 bits, saturated; NaN gives 0. The formulas cut their
// results to whole numbers, and a huge length or tempo must not make that undefined.
int32 rhythmTruncate(double value) noexcept {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32>(value);
}

// A 32-bit attribute value; false (nothing changed) when absent or outside 32 bits.
bool rhythmGetInt32(FAttributes& attributes, const char* name, int32& value) {
    int64 stored = 0;
    if (!attributes.getInt64(name, stored) || stored < INT32_MIN || stored > INT32_MAX)
        return false;
    value = static_cast<int32>(stored);
    return true;
}

// A tempo that may be stored: unknown (0) or a finite positive one.
bool rhythmStorableTempo(double value) noexcept {
    return value == 0.0 || PRhythmInfo::isUsableTempo(value);
}

}  // namespace

bool PRhythmInfo::isUsableSignature(int64 num, int64 denom) noexcept {
    return num >= 1 && num <= INT32_MAX && denom >= 1 && denom <= 64 && (denom & (denom - 1)) == 0;
}

bool PRhythmInfo::isUsableTempo(double value) noexcept {
    return std::isfinite(value) && value > 0.0;
}

void PRhythmInfo::tempoFromLength(double rate, int64 frames) {
    if (denominator == 0 || frames <= 0) {
        tempo = kRhythmDefaultTempo;
        return;
    }
    const double quarters =
        static_cast<double>(getTotalBeats()) * 4.0 / static_cast<double>(denominator);
    tempo = std::trunc(quarters + 0.5) * 60.0 * rate / static_cast<double>(frames);
}

void PRhythmInfo::lengthFromTempo(double rate, int64 frames) {
    if (!(rate > 0.0) || numerator <= 0) {
        bars = 0;
        beats = 0;
        return;
    }
    const double quarters = static_cast<double>(frames) * tempo / (rate * 60.0);
    const double x = static_cast<double>(denominator) * std::trunc(quarters + 0.5);
    bars = rhythmTruncate(x / (static_cast<double>(numerator) * 4.0));
    beats = rhythmTruncate(x * 0.25 - static_cast<double>(numerator) * bars);
}

bool PRhythmInfo::guessFromLength(double rate, int64 frames) {
    if (!(rate > 0.0) || frames <= 0) return false;
    if (numerator < 1) numerator = 4;
    if (denominator < 1) denominator = 4;
    double current = tempo;
    bool guessed = false;
    // NaN or infinity counts as unknown like 0: it would only give a NaN choice.
    if (!isUsableTempo(current)) {
        current = kRhythmDefaultTempo;
        guessed = true;
    }

    const double length = static_cast<double>(frames);
    const double wholeBars =
        std::trunc((length * current / (rate * 60.0) + 0.5) * static_cast<double>(denominator) /
                   (static_cast<double>(numerator) * 4.0));
    // g must still fit the 32-bit bar count.
    const double fLimit = static_cast<double>(INT32_MAX - 1);
    std::uint32_t f = !(wholeBars > 0.0)   ? 0u
                      : wholeBars > fLimit ? static_cast<std::uint32_t>(INT32_MAX - 1)
                                           : static_cast<std::uint32_t>(wholeBars);
    std::uint32_t g = 0;
    if (guessed && f < 32) {
        std::uint32_t power = 1;
        while (power * 2 <= f)
            power *= 2;
        f = power;
        g = 2 * f;
    } else {
        g = f + 1;
    }

    // The tempo that makes the audio last n bars.
    const auto tempoForBars = [&](std::uint32_t n) {
        return static_cast<double>(numerator) * static_cast<double>(n) * 4.0 /
               static_cast<double>(denominator) * 60.0 * rate / length;
    };
    const double h = tempoForBars(f);
    const double e = tempoForBars(g);
    if (h < 1.0 && e > 300.0) return false;

    const double toE = std::fabs(current - e);
    const double toH = std::fabs(current - h);
    const bool takeG = toE < toH || std::fabs(toE - toH) < 1.0 || std::fabs(h) < 1.0;
    tempo = takeG ? e : h;
    bars = static_cast<int32>(takeG ? g : f);
    beats = 0;
    return true;
}

PRhythmInfo* PRhythmInfo::fromMedium(AudioFile* file, bool force) {
    if (!file) return nullptr;
    // The format first: it reads the header, and with it the file's musical chunks.
    const double rate = file->getSampleRate();
    const int64 frames = file->getFrameCount();

    int64 numerator64 = 0;
    int64 denominator64 = 0;
    bool hasSignature = false;
    if (CmObject* object = file->getObjectAttribute(kRhythmMediaSignature);
        object && object->isA("CmRational")) {
        const auto* fraction = static_cast<const CmRational*>(object);
        numerator64 = fraction->getNumerator();
        denominator64 = fraction->getDenominator();
        hasSignature = isUsableSignature(numerator64, denominator64);
    }
    int64 totalBeats = 0;
    if (!file->getIntAttribute(kRhythmMediaBeats, totalBeats)) totalBeats = 0;
    // Beats beyond 32 bits belong to no real file; they would not fit the bar count.
    const bool usableSignature = hasSignature && totalBeats > 0 && totalBeats <= INT32_MAX;
    double storedTempo = -1.0;
    if (!file->getFloatAttribute(kRhythmMediaTempo, storedTempo) || !isUsableTempo(storedTempo))
        storedTempo = -1.0;
    const bool hasTempo = storedTempo > 0.0;

    if (!usableSignature && !hasTempo && !force) return nullptr;

    CmRef<PRhythmInfo> info(new PRhythmInfo);
    if (hasTempo) info->tempo = storedTempo;
    if (usableSignature) {
        info->numerator = static_cast<int32>(numerator64);
        info->denominator = static_cast<int32>(denominator64);
        info->bars = static_cast<int32>(totalBeats / numerator64);
        info->beats = static_cast<int32>(totalBeats % numerator64);
    }

    if (usableSignature || hasTempo) {
        if (!usableSignature) {
            info->setSignature(4, 4);
            info->lengthFromTempo(rate, frames);
        } else {
            info->tempoFromLength(rate, frames);
            if (hasTempo && std::fabs(info->tempo - storedTempo) >= 1.0) info->tempo = storedTempo;
        }
        const bool wholeBars = info->bars != 0 && info->beats == 0;
        if (!force || wholeBars) return info.detach();
    }

    if (!info->guessFromLength(rate, frames)) return nullptr;
    return info.detach();
}

bool PRhythmInfo::storeAttributes(FAttributes& attributes) {
    return attributes.setFloat(kRhythmTempo, tempo) &&
           attributes.setInt(kRhythmNumerator, numerator) &&
           attributes.setInt(kRhythmDenominator, denominator) &&
           attributes.setInt(kRhythmBars, bars) && attributes.setInt(kRhythmBeats, beats);
}

bool PRhythmInfo::restoreAttributes(FAttributes& attributes) {
    double storedTempo = 0.0;
    if (attributes.getDouble(kRhythmTempo, storedTempo) && rhythmStorableTempo(storedTempo))
        tempo = storedTempo;
    // Each half of the signature is checked on its own, so that a stored one that is
    // present but unusable keeps the current half rather than a later division by 0.
    int32 value = 0;
    if (rhythmGetInt32(attributes, kRhythmNumerator, value) && isUsableSignature(value, 1))
        numerator = value;
    if (rhythmGetInt32(attributes, kRhythmDenominator, value) && isUsableSignature(1, value))
        denominator = value;
    if (rhythmGetInt32(attributes, kRhythmBars, value)) bars = value;
    if (rhythmGetInt32(attributes, kRhythmBeats, value)) beats = value;
    return true;
}

bool PRhythmInfo::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return true;
    // Older archives: reading stops at the first missing value, and a missing or
    // unusable value keeps the current one, as a missing attribute does.
    double storedTempo = 0.0;
    if (!stream->readDouble(storedTempo)) return true;
    if (rhythmStorableTempo(storedTempo)) tempo = storedTempo;
    int32 value = 0;
    if (!stream->readInt32(value)) return true;
    if (isUsableSignature(value, 1)) numerator = value;
    if (!stream->readInt32(value)) return true;
    if (isUsableSignature(1, value)) denominator = value;
    if (!stream->readInt32(value)) return true;
    bars = value;
    if (!stream->readInt32(value)) return true;
    beats = value;
    return true;
}

bool PRhythmInfo::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeDouble(tempo) && stream->writeInt32(numerator) &&
           stream->writeInt32(denominator) && stream->writeInt32(bars) && stream->writeInt32(beats);
}
