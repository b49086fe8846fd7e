#include "frame/source/gui/udatapackage.h"

#include "frame/source/storage/uconverter.h"

CM_DEFINE_CLASS(UDataPackage, CmObject);

namespace {

constexpr std::int32_t kDataPackageGrowthStep = 10;

// The object "is of the class" along its parent chain; no name means any class.
bool dataPackageObjectIs(const CmObject* object, const char* className) {
    return object && (!className || object->isA(className));
}

}  // namespace

UDataPackage::UDataPackage() : objects(0, kDataPackageGrowthStep) {
    objects.setOwnership(kCmSharing);
}

// The array's copy takes the sharing mode and adds a reference per object.
UDataPackage::UDataPackage(const UDataPackage& other) : CmObject(other), objects(other.objects) {}

UDataPackage::~UDataPackage() = default;

void UDataPackage::removeAll() { objects.removeAll(); }

bool UDataPackage::add(CmObject* object) { return objects.add(object); }

std::int32_t UDataPackage::count() const { return objects.getCount(); }

CmObject* UDataPackage::getObject(std::int32_t index, const char* className) const {
    CmObject* object = objects.at(index);
    return dataPackageObjectIs(object, className) ? object : nullptr;
}

CmRef<CmObject> UDataPackage::getObjectAs(std::int32_t index, const char* className) const {
    CmObject* object = objects.at(index);
    if (!object) return {};
    if (dataPackageObjectIs(object, className)) return CmRef<CmObject>::share(object);
    // The converter is gone only after the program's end.
    if (!gConverter) return {};
    return gConverter->convert(object, className);
}

bool UDataPackage::canProvide(std::int32_t index, const char* className) const {
    CmObject* object = objects.at(index);
    if (!object) return false;
    if (dataPackageObjectIs(object, className)) return true;
    return gConverter && gConverter->hasObjectFilter(object, className);
}

void UDataPackage::convertPaths() {
    if (!gConverter) return;
    const std::int32_t total = objects.getCount();
    for (std::int32_t i = 0; i < total; ++i) {
        CmObject* object = objects.at(i);
        if (!object || !object->isA("FPath")) continue;
        CmRef<CmObject> made = gConverter->convert(object, "CmObject");
        // The array adds its own reference; ours goes with `made`.
        if (made) objects.replaceAt(i, made.get());
    }
}
