#pragma once
// Pitch intervals and frequency ratios for transposing audio.
//
// Intervals are whole semitones or whole cents; ratios are doubles (2.0 is one octave
// up). Powers are built by repeated multiplication with fixed factors, never by a power
// function, so that one interval always gives the bit-identical ratio wherever audio is
// transposed (playback, info line, editors, previews).
//
// Threading: pure functions, any thread; they allocate nothing.

#include <cstdint>

// 1.0594630943592953^n for n >= 0, 0.9438743126816935^-n for n < 0 (2^(+-1/12)).
double semitonesToRatio(std::int32_t semitones) noexcept;
// 1.0005777895065548^n for n >= 0, 0.9994225441413808^-n for n < 0 (2^(+-1/1200)).
double centsToRatio(std::int32_t cents) noexcept;
// The nearest whole number of semitones; the midpoints between neighbouring ratios are
// arithmetic, a ratio exactly on one rounds towards 0. A ratio that is not a positive
// normal number (0, negative, subnormal, infinite, NaN) gives 0.
std::int32_t ratioToSemitones(double ratio) noexcept;
// The cents left over after the nearest whole semitones are taken out (-49 to 51). A
// ratio that is not a positive normal number gives 0.
std::int32_t ratioToCents(double ratio) noexcept;
// One transpose setting as one frequency ratio: semitonesToRatio(semitones) times
// centsToRatio(cents), in that order, unclamped; (0, 0) is exactly 1.0.
double pitchRatio(std::int32_t semitones, std::int32_t cents) noexcept;
