#pragma once
// UObjectFilter: turns an object of one class into a new object of another class (a
// dropped path into an audio file, a medium into a path). Subsystems derive their
// conversions from it and register them with the program's converter (uconverter.h).
// The base converts nothing.
//
// Threading: the main thread only.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class UObjectFilter : public CmObject {
    CM_DECLARE_CLASS(UObjectFilter, CmObject)
public:
    UObjectFilter() = default;
    // Null names count as "".
    UObjectFilter(const char* sourceClass, const char* targetClass);
    UObjectFilter(const UObjectFilter& other) = default;
    UObjectFilter& operator=(const UObjectFilter&) = delete;
    ~UObjectFilter() override = default;

    virtual const char* getSourceClass() const noexcept { return sourceClass.getText(); }
    virtual const char* getTargetClass() const noexcept { return targetClass.getText(); }
    // Whether this very object can be converted.
    virtual bool canConvert(const CmObject* object) const;
    // A new object of the target class (the caller's reference), or null.
    [[nodiscard]] virtual CmObject* convert(CmObject* object);

private:
    FString sourceClass;
    FString targetClass;
};
