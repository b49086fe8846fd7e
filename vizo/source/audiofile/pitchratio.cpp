#include "vizo/source/audiofile/pitchratio.h"

#include <cmath>

namespace {

constexpr double kPitchSemitoneUp = 1.0594630943592953;
constexpr double kPitchSemitoneDown = 0.9438743126816935;
constexpr double kPitchCentUp = 1.0005777895065548;
constexpr double kPitchCentDown = 0.9994225441413808;
// Midpoints between 1 and the neighbouring ratio, where rounding turns.
constexpr double kPitchSemitoneUpMid = 1.0297315471796478;
constexpr double kPitchSemitoneDownMid = 0.9719371563408468;
constexpr double kPitchCentUpMid = 1.0002888947532775;
constexpr double kPitchCentDownMid = 0.9997112720706904;

// factor^count, multiplied in runs of eight, then once per remaining step. A run that
// leaves the product as it was (0, infinity, or the smallest numbers, which round back to
// themselves) leaves it so every time after: the runs left are skipped, so a huge count
// ends at once with the same result.
double pitchPower(double factor, std::int64_t count) noexcept {
    double result = 1.0;
    while (count >= 8) {
        const double before = result;
        result = result * factor * factor * factor * factor * factor * factor * factor * factor;
        count -= 8;
        if (result == before) {
            count %= 8;
            break;
        }
    }
    for (; count > 0; --count) result *= factor;
    return result;
}

double pitchSteps(std::int32_t steps, double up, double down) noexcept {
    const auto count = static_cast<std::int64_t>(steps);
    return count >= 0 ? pitchPower(up, count) : pitchPower(down, -count);
}

// Brings the ratio within half a step of 1 (the step's ratios `up` and `down`, with their
// midpoints), counting the steps taken out.
std::int32_t pitchTakeSteps(double& ratio, double up, double upMid, double down,
                            double downMid) noexcept {
    std::int32_t count = 0;
    while (ratio > upMid) {
        ++count;
        ratio *= down;
    }
    while (ratio < downMid) {
        --count;
        ratio *= up;
    }
    return count;
}

std::int32_t pitchTakeSemitones(double& ratio) noexcept {
    return pitchTakeSteps(ratio, kPitchSemitoneUp, kPitchSemitoneUpMid, kPitchSemitoneDown,
                          kPitchSemitoneDownMid);
}

// The loops above would never end on 0, a negative ratio, infinity or NaN, nor on the
// smallest (subnormal) numbers, which a step up rounds back to themselves.
bool pitchIsUsableRatio(double ratio) noexcept { return std::isnormal(ratio) && ratio > 0.0; }

}  // namespace

double semitonesToRatio(std::int32_t semitones) noexcept {
    return pitchSteps(semitones, kPitchSemitoneUp, kPitchSemitoneDown);
}

double centsToRatio(std::int32_t cents) noexcept {
    return pitchSteps(cents, kPitchCentUp, kPitchCentDown);
}

std::int32_t ratioToSemitones(double ratio) noexcept {
    if (!pitchIsUsableRatio(ratio)) return 0;
    return pitchTakeSemitones(ratio);
}

std::int32_t ratioToCents(double ratio) noexcept {
    if (!pitchIsUsableRatio(ratio)) return 0;
    (void)pitchTakeSemitones(ratio);
    return pitchTakeSteps(ratio, kPitchCentUp, kPitchCentUpMid, kPitchCentDown, kPitchCentDownMid);
}

double pitchRatio(std::int32_t semitones, std::int32_t cents) noexcept {
    return semitonesToRatio(semitones) * centsToRatio(cents);
}
