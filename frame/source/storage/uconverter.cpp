#include "frame/source/storage/uconverter.h"

#include <memory>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/ufilefilter.h"
#include "frame/source/storage/uobjectfilter.h"
#include "frame/source/storage/utextfilter.h"

using Krelthorn::int32;

// Made by class name, the program's converter is handed out: never a second registry.
CmClassRecord UConverter::classRecord(
    "UConverter", &CmObject::classRecord, []() -> CmObject* { return gConverter; },
    static_cast<std::uint16_t>(sizeof(UConverter)));

namespace {

// Constructed during static initialisation; gConverter points at it from the start
// because taking its address is a constant expression.
UConverter converterOfProgram;

bool converterTypeFits(const UFileFilter& filter, const FFileType* type) {
    return !type || filter.getFileType().matches(*type);
}

// Whether the registered class `name` is `wanted` or derives from it.
bool converterClassIsOrDerives(const char* name, const char* wanted) {
    const CmClassRecord* record = findClassRecord(name);
    return record && wanted && (record->isNamed(wanted) || record->inheritsFrom(wanted));
}

template <typename Filter, typename Test>
Filter* converterFirst(const CmLinkedList& list, Test test) {
    for (std::unique_ptr<CmIterator> it = list.newIterator(); !it->isDone(); it->next()) {
        auto* filter = static_cast<Filter*>(it->current());
        if (filter && test(*filter)) return filter;
    }
    return nullptr;
}

bool converterTextFilterRegistered = false;

FInitializer converterInitializer(registerConverterFilters, "UConverter");

}  // namespace

UConverter* gConverter = &converterOfProgram;

UConverter::UConverter() : objectFilters(new CmLinkedList), fileFilters(new CmLinkedList) {
    objectFilters->setOwnership(kCmOwning);
    fileFilters->setOwnership(kCmOwning);
}

UConverter::~UConverter() {
    if (gConverter == this) gConverter = nullptr;
    // Plain deletes: the lists are this object's alone.
    delete objectFilters;
    delete fileFilters;
}

bool UConverter::registerFileFilter(UFileFilter* filter) {
    if (!filter) return false;
    if (fileFilters->add(filter)) return true;
    filter->releaseCount();
    return false;
}

bool UConverter::registerObjectFilter(UObjectFilter* filter) {
    if (!filter) return false;
    if (objectFilters->add(filter)) return true;
    filter->releaseCount();
    return false;
}

UFileFilter* UConverter::findFileFilterForClass(const char* className,
                                                const FFileType* type) const {
    if (!className && !type) return nullptr;
    return converterFirst<UFileFilter>(*fileFilters, [&](const UFileFilter& filter) {
        return (!className || cmNameEquals(filter.getObjectClass(), className)) &&
               converterTypeFits(filter, type);
    });
}

UFileFilter* UConverter::findFileFilterForObject(const CmObject* object,
                                                 const FFileType* type) const {
    if (!object && !type) return nullptr;
    return converterFirst<UFileFilter>(*fileFilters, [&](const UFileFilter& filter) {
        return (!object || filter.accepts(object)) && converterTypeFits(filter, type);
    });
}

bool UConverter::exportObject(CmObject* object, FStream& stream) {
    if (!object) return false;
    UFileFilter* filter = findFileFilterForObject(object, &stream.getFileType());
    if (!filter || !filter->canExport()) return false;
    filter->setStream(&stream);
    const bool written = filter->writeObject(object);
    filter->setStream(nullptr);
    return written;
}

CmRef<CmObject> UConverter::importObject(FStream& stream, const char* className) {
    if (!className) return {};
    UFileFilter* filter = findFileFilterForClass(className, &stream.getFileType());
    CmRef<CmObject> object(createObjectByName(className));
    if (!object || !filter || !filter->canImport()) return {};
    filter->setStream(&stream);
    const bool read = filter->readObject(object.get());
    filter->setStream(nullptr);
    if (!read) return {};
    return object;
}

bool UConverter::canExportObject(const CmObject* object, const FFileType* type) const {
    const UFileFilter* filter = findFileFilterForObject(object, type);
    return filter && filter->canExport();
}

bool UConverter::canExportObject(const CmObject* object, const FFileType* type,
                                 const CmContainer& filters) {
    for (std::unique_ptr<CmIterator> it = filters.newIterator(); !it->isDone(); it->next()) {
        CmObject* element = it->current();
        if (!element || !element->isA("UFileFilter")) continue;
        const auto* filter = static_cast<const UFileFilter*>(element);
        if (filter->accepts(object) && converterTypeFits(*filter, type))
            return filter->canExport();
    }
    return false;
}

bool UConverter::canHandleObject(bool import, const CmObject* object,
                                 const FFileType* type) const {
    const UFileFilter* filter = findFileFilterForObject(object, type);
    if (!filter) return false;
    return import ? filter->canImport() : filter->canExport();
}

CmRef<CmLinkedList> UConverter::exportTypesFor(const CmObject* object) const {
    if (!object) return {};
    CmRef<CmLinkedList> types(new CmLinkedList);
    types->setOwnership(kCmOwning);
    for (std::unique_ptr<CmIterator> it = fileFilters->newIterator(); !it->isDone(); it->next()) {
        const auto* filter = static_cast<const UFileFilter*>(it->current());
        if (!filter || !filter->canExport() || !object->isA(filter->getObjectClass())) continue;
        const FFileType& type = filter->getFileType();
        bool listed = false;
        for (std::unique_ptr<CmIterator> seen = types->newIterator(); !seen->isDone();
             seen->next()) {
            if (static_cast<const FFileType*>(seen->current())->matches(type)) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            auto* copy = new FFileType(type);
            if (!types->add(copy)) copy->releaseCount();
        }
    }
    if (types->getCount() == 0) return {};
    return types;
}

UObjectFilter* UConverter::findObjectFilter(const CmObject* object, const char* className) const {
    if (!object || !className) return nullptr;
    return converterFirst<UObjectFilter>(*objectFilters, [&](const UObjectFilter& filter) {
        return object->isTypeOf(filter.getSourceClass()) &&
               converterClassIsOrDerives(filter.getTargetClass(), className) &&
               filter.canConvert(object);
    });
}

CmRef<CmObject> UConverter::convert(CmObject* object, const char* className) {
    if (!object || !className) return {};
    for (std::unique_ptr<CmIterator> it = objectFilters->newIterator(); !it->isDone();
         it->next()) {
        auto* filter = static_cast<UObjectFilter*>(it->current());
        if (!filter || !object->isTypeOf(filter->getSourceClass()) ||
            !converterClassIsOrDerives(filter->getTargetClass(), className) ||
            !filter->canConvert(object))
            continue;
        if (CmObject* made = filter->convert(object)) return CmRef<CmObject>(made);
    }
    return {};
}

bool UConverter::canImportType(const FFileType& type) const {
    const UFileFilter* filter = findFileFilterForClass(nullptr, &type);
    return filter && filter->canImport();
}

bool UConverter::canHandleClass(bool import, const char* className, const FFileType* type) const {
    if (!className) return false;
    if (const UFileFilter* filter = findFileFilterForClass(className, type)) {
        if (import ? filter->canImport() : filter->canExport()) return true;
    }
    if (import) return false;
    return converterFirst<UObjectFilter>(*objectFilters, [&](const UObjectFilter& filter) {
               if (!converterClassIsOrDerives(filter.getTargetClass(), className)) return false;
               const UFileFilter* source = findFileFilterForClass(filter.getSourceClass(), type);
               return source && source->canExport();
           }) != nullptr;
}

int32 UConverter::countFileFilters() const { return fileFilters->getCount(); }

int32 UConverter::countObjectFilters() const { return objectFilters->getCount(); }

bool registerConverterFilters() {
    if (converterTextFilterRegistered) return true;
    UConverter* converter = gConverter;
    if (!converter || !converter->registerFileFilter(new UTextFilter)) return false;
    converterTextFilterRegistered = true;
    return true;
}
