#pragma once
// FDefaults: one named section of the defaults pool (FDefaultPool). A user of the pool
// asks for its section by name and layout number and reads and writes named values in
// it; the values travel in an attribute node (FAttributes), made on the first set.
//
// Sections compare and order by name without regard to case. The pool hands sections
// out without adding a reference; a section stays valid while the pool holds it (a
// request with another number clears it in place rather than replacing it).
//
// Threading: UI thread only, no locks.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FAttributes;

class FDefaults : public CmObject {
    CM_DECLARE_CLASS(FDefaults, CmObject)
public:
    FDefaults() noexcept = default;
    FDefaults(const char* name, Krelthorn::int32 number);
    // Name, number and a copy of the values.
    FDefaults(const FDefaults& other);
    FDefaults& operator=(const FDefaults&) = delete;
    ~FDefaults() override;

    const Krelthorn::String& getName() const noexcept { return name; }
    Krelthorn::int32 getNumber() const noexcept { return number; }
    void setNumber(Krelthorn::int32 value) noexcept { number = value; }

    // Absent values read as 0 / 0.0 / null; query forms answer false instead. Integer
    // reads convert texts. init forms store only when the name is not present.
    bool setInt(const char* valueName, Krelthorn::int32 value);
    Krelthorn::int32 getInt(const char* valueName) const;
    bool queryInt(const char* valueName, Krelthorn::int32& value) const;
    bool initInt(const char* valueName, Krelthorn::int32 value);

    bool setInt64(const char* valueName, Krelthorn::int64 value);
    Krelthorn::int64 getInt64(const char* valueName) const;
    bool queryInt64(const char* valueName, Krelthorn::int64& value) const;
    bool initInt64(const char* valueName, Krelthorn::int64 value);

    bool setFloat(const char* valueName, double value);
    double getFloat(const char* valueName) const;
    bool queryFloat(const char* valueName, double& value) const;
    bool initFloat(const char* valueName, double value);

    // The text is copied. getString's text is valid while the value is unchanged.
    bool setString(const char* valueName, const char* text);
    const char* getString(const char* valueName) const;
    bool initString(const char* valueName, const char* text);

    // Takes over the caller's reference (released at once when it cannot be stored).
    bool setObject(const char* valueName, CmObject* object);
    // The stored object when it is of `className` or derived from it (any class for
    // null); no reference is added.
    CmObject* getObject(const char* valueName, const char* className = nullptr) const;

    bool removeAttribute(const char* valueName);
    bool isEmpty() const noexcept;
    // Drops every value (the node too).
    void clearValues();
    // The value node; null until the first set. No reference added.
    FAttributes* getValues() const noexcept { return values; }

    // By name, ignoring case.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;

    // "Group", "Version" (only when not 0) and "Values" (the value node, shared).
    bool storeAttributes(FAttributes& node) override;
    // "Group" and "Values"; "Version" only when present. Always succeeds.
    bool restoreAttributes(FAttributes& node) override;

private:
    FAttributes& makeValues();

    Krelthorn::String name;
    FAttributes* values = nullptr;
    Krelthorn::int32 number = 0;
};
