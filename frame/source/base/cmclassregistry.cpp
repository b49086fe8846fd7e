#include "frame/source/base/cmclassregistry.h"

CmClassRegistry& CmClassRegistry::instance() {
    // A function-local static is made on first use, so registration is safe whatever
    // order the records' translation units are initialised in.
    static CmClassRegistry registry;
    return registry;
}

void CmClassRegistry::add(CmClassRecord* record) {
    if (record) records.add(record);
}

CmClassRecord* CmClassRegistry::find(const char* name) {
    if (!name || !*name) return nullptr;
    return *records.findKey(name);
}
