#pragma once
// UStringValue: a value holding one text (text fields, names, paths). The text is its
// data; the number of the plain value underneath stays for the integer view's setter
// and range, which never touch the text.
//
// Setters store a copy and tell the dependents only when the text differs (compared in
// the program's default compare mode); the interface's setText and setStringAndEdit
// stand for user input and report an edit in every case.
//
// Threading: UI thread, as every value.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/uvalue.h"

class UStringValue : public UValue {
    CM_DECLARE_CLASS(UStringValue, UValue)
public:
    // A copy of the text; null gives the empty text.
    explicit UStringValue(const char* text = nullptr);
    // Flags, tag, target (as UValue copies them) and the text.
    UStringValue(const UStringValue& other);
    ~UStringValue() override = default;

    // Stores a copy and calls changed(1) when the text differs; no edit is reported.
    // True when the text changed. Null is the empty text.
    bool setString(const char* text);
    UStringValue& operator=(const char* text) {
        setString(text);
        return *this;
    }
    // setString, then performEdit whether or not the text changed.
    void setStringAndEdit(const char* text);
    // The stored text itself, valid until it changes.
    virtual const Krelthorn::String& getString() const { return text; }

    // --- UValue ---
    // 1 for a non-empty text, 0 for the empty one.
    std::int32_t getInt() const override;
    void toString(Krelthorn::String& out) const override;
    // From another text value: its text as setText takes it; any other value is ignored.
    void copyFrom(UValue* other) override;
    // The stored string form (a 32-bit length with the terminating zero, then the
    // bytes; texts above 50000 bytes are refused). Reading stores the text, performs an
    // edit and calls changed(1); a read that fails changes nothing, puts an error on the
    // archive when it has none, and answers false.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The text attribute "String".
    bool storeAttributes(FAttributes& attributes) override;
    // Reads "String" and calls changed(1); false, text unchanged, when it is absent.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- Krelthorn::IParameter / IValue ---
    // Stores the text (changed(1) when it differs), then performEdit in every case.
    // Components call it: no exception leaves it (kInternalError).
    Krelthorn::tresult setText(const char* text) noexcept override;
    // 3: text.
    Krelthorn::int32 getType() override;

private:
    // Stores and notifies when different; the common part of the setters.
    bool storeText(const char* newText);

    Krelthorn::String text;
};

// The class id under which components ask the host for an empty text value.
inline constexpr Krelthorn::TUID kUStringValueClassUid =
    KRELTHORN_UID(0x2E7C535B, 0xB75D455B, 0xABBAAC5E, 0x67C49A69);
