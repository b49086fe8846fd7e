#pragma once
// Base64 (RFC 4648 alphabet with "+", "/" and "=" padding, no line breaks) over short
// 7-bit texts, in place. HTTP Basic authentication encodes its credentials with it.
//
// Threading: plain functions without shared state.

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

// Refuses (false, text unchanged) an empty text and any byte of 128 or more.
bool encodeBase64(Krelthorn::String& text);
// Refuses (false, text unchanged) a length that is no multiple of four, padding
// anywhere but in the last two places or followed by anything but padding, characters
// outside the alphabet, and decoded bytes of 0 or of 128 and more (a zero would cut the
// text short). An empty text decodes to the empty text.
bool decodeBase64(Krelthorn::String& text);

// Buffer sizes, terminating zero included.
Krelthorn::int32 base64EncodedSize(Krelthorn::int32 length) noexcept;
Krelthorn::int32 base64DecodedSize(Krelthorn::int32 length) noexcept;
// The 6-bit value of an alphabet character; false for anything else ("=" included).
bool base64Value(char c, Krelthorn::uint8& value) noexcept;
