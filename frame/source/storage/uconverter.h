#pragma once
// UConverter: the registry of file filters and object filters, and the three questions
// asked of it: which filter writes this object as that file type, how to make an
// object of this class from that stream, and how to turn this object into that class.
//
// The program has one, gConverter, from start to end; subsystems register their
// filters during start-up. Registered filters belong to the converter: it takes over
// the caller's reference and releases them when it goes. Further converters (tests)
// are independent objects.
//
// Every search walks the filters in registration order; the first that fits wins.
// A file type fits when it matches the filter's (FFileType::matches).
//
// The converter is not reference counted: adding and releasing answer 1.
//
// Threading: the main thread only.

#include "frame/source/base/cmobject.h"

class CmContainer;
class CmLinkedList;
class FFileType;
class FStream;
class UFileFilter;
class UObjectFilter;

class UConverter : public CmObject {
    CM_DECLARE_CLASS_COMMON(UConverter, CmObject)
    // Refused (null): filters belong to one converter.
    CmObject* clone() const override { return nullptr; }

public:
    UConverter();
    UConverter(const UConverter&) = delete;
    UConverter& operator=(const UConverter&) = delete;
    // Releases every registered filter.
    ~UConverter() override;

    std::uint32_t addRefCount() override { return 1; }
    std::uint32_t releaseCount() override { return 1; }

    // Append, taking over the caller's reference. False for null.
    bool registerFileFilter(UFileFilter* filter);
    bool registerObjectFilter(UObjectFilter* filter);

    // The first file filter whose object class is the name (byte for byte) and, with a
    // type, whose type fits; without a name the first whose type fits. Null when none
    // (and for neither name nor type). No reference is added.
    UFileFilter* findFileFilterForClass(const char* className, const FFileType* type) const;
    // The first file filter that accepts the object and, with a type, whose type fits;
    // without an object the first whose type fits.
    UFileFilter* findFileFilterForObject(const CmObject* object, const FFileType* type) const;

    // The filter for the object and the stream's file type writes the object into the
    // stream. False without such a filter or when it cannot export.
    bool exportObject(CmObject* object, FStream& stream);
    // A new object of the class, read from the stream by the filter for the class and
    // the stream's file type. Null, with the half-made object destroyed, when there is
    // no such filter, it cannot import, the class cannot be made or the read fails.
    [[nodiscard]] CmRef<CmObject> importObject(FStream& stream, const char* className);

    // The found filter's canExport (or canImport); false without a filter.
    bool canExportObject(const CmObject* object, const FFileType* type) const;
    // The same over a caller's own list of file filters instead of the registry.
    static bool canExportObject(const CmObject* object, const FFileType* type,
                                const CmContainer& filters);
    bool canHandleObject(bool import, const CmObject* object, const FFileType* type) const;
    // An owning list of copies of the file types of every filter that can export and
    // whose object class the object is or derives from; a type that matches one already
    // listed is left out. Null when the list would be empty.
    [[nodiscard]] CmRef<CmLinkedList> exportTypesFor(const CmObject* object) const;

    // The first object filter for which the object is exactly of its source class, whose
    // target class is registered and is `className` or derives from it, and which can
    // convert the object. No reference is added.
    UObjectFilter* findObjectFilter(const CmObject* object, const char* className) const;
    bool hasObjectFilter(const CmObject* object, const char* className) const {
        return findObjectFilter(object, className) != nullptr;
    }
    // The first candidate (as findObjectFilter) whose conversion gives an object; a
    // candidate answering null lets the next one try. Null when none gave one.
    [[nodiscard]] CmRef<CmObject> convert(CmObject* object, const char* className);

    // The first file filter for the type can import.
    bool canImportType(const FFileType& type) const;
    // The class's file filter for the type can import (or export). For export also
    // true when an object filter makes the class (or a class derived from it) from a
    // class whose file filter for the type can export. Import does not chain through
    // object filters.
    bool canHandleClass(bool import, const char* className, const FFileType* type) const;

    std::int32_t countFileFilters() const;
    std::int32_t countObjectFilters() const;

private:
    CmLinkedList* objectFilters;  // owning
    CmLinkedList* fileFilters;    // owning
};

// The program's converter; null once it has gone at the end of the run.
extern UConverter* gConverter;

// Registers the plain-text filter with the program's converter, once; the start-up
// initializer "UConverter" calls it. True when it is registered.
bool registerConverterFilters();
