#include "frame/source/base/cmclassrecord.h"

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/base/cmobject.h"

CmClassRecord::CmClassRecord(const char* name, CmClassRecord* parent, CmCreateFunction create,
                             std::uint16_t instanceSize, std::uint16_t version)
    : name(name),
      storageName(name),
      parent(parent),
      instanceSize(instanceSize),
      version(version),
      createFunction(create) {
    CmClassRegistry::instance().add(this);
}

CmClassRecord::CmClassRecord(const char* oldName, CmClassRecord& current)
    : name(oldName),
      storageName(oldName),
      parent(nullptr),
      instanceSize(0),
      version(0),
      createFunction(current.createFunction) {
    // From now on objects of the current class are stored under the earlier name, so
    // that older versions of the program can still read them.
    current.storageName = oldName;
    CmClassRegistry::instance().add(this);
}

CmObject* CmClassRecord::create() const { return createFunction ? createFunction() : nullptr; }

bool CmClassRecord::isNamed(const char* otherName) const noexcept {
    return cmNameEquals(otherName, name);
}

bool CmClassRecord::inheritsFrom(const char* otherName) const noexcept {
    for (const CmClassRecord* record = this; record; record = record->parent) {
        if (record->isNamed(otherName)) return true;
    }
    return false;
}

CmClassRecord* findClassRecord(const char* name) { return CmClassRegistry::instance().find(name); }

CmObject* createObjectByName(const char* name) {
    const CmClassRecord* record = findClassRecord(name);
    return record ? record->create() : nullptr;
}
