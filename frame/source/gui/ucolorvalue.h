#pragma once
// UColorValue: a colour 0xRRGGBB as an integer value. Shown as "#RRGGBB"; reads
// "#" followed by hexadecimal digits, or a decimal number; a text with nothing
// readable changes nothing.
//
// Threading: values belong to the UI thread (see UValue).

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/ucolor.h"
#include "frame/source/gui/uintvalue.h"

class UColorValue : public UIntValue {
    CM_DECLARE_CLASS(UColorValue, UIntValue)
public:
    // 0..2147483647, black.
    UColorValue();
    UColorValue(const UColorValue& other);
    ~UColorValue() override = default;

    // The high bytes of the colour's components, through setInt (no edit).
    void setColor(const UColor& color);
    // A direct colour from the number.
    void getColor(UColor& color) const;

    void toString(Krelthorn::String& out) const override;
    // Set with an edit when something was read.
    Krelthorn::tresult setText(const char* text) override;
};
