#include "frame/source/storage/uobjectfilter.h"

CM_DEFINE_CLASS(UObjectFilter, CmObject);

UObjectFilter::UObjectFilter(const char* sourceClass, const char* targetClass) {
    this->sourceClass.assignChars(sourceClass ? sourceClass : "");
    this->targetClass.assignChars(targetClass ? targetClass : "");
}

bool UObjectFilter::canConvert(const CmObject*) const { return false; }

CmObject* UObjectFilter::convert(CmObject*) { return nullptr; }
