#include "frame/source/base/fcomponentdescription.h"

#include <string>

#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/specialfolders.h"

namespace {

// The maker's constants a built-in component reports.
constexpr const char* kComponentVendor = "Krelthorn";
constexpr const char* kComponentWebsite = "http://www.krelthorn.example";
constexpr const char* kComponentContact = "mailto:info@krelthorn.example";

// The program-wide counter of getIndex.
Krelthorn::int32 componentDescriptionCounter = 0;

// The running program file, as a native path; empty when it cannot be named.
FNPath& componentProgramPath() {
    static FNPath path;
    std::string text;
    const std::string disk = Platform::executablePath();
    if (disk.empty() || !Platform::fromDiskPath(disk, text) || !path.setNativePath(text.c_str()))
        path = FNPath();
    return path;
}

}  // namespace

FComponentDescription::FComponentDescription(const char* categoryText, const char* classNameText,
                                             Krelthorn::int32 flagsValue, CreateFunction function,
                                             const Krelthorn::FUID* id)
    : create(function), flags(flagsValue) {
    className.assignChars(classNameText);
    category.assignChars(categoryText);
    if (id) classId = *id;
}

std::int32_t FComponentDescription::compare(const CmObject* other) const {
    if (!other || !other->isA("FComponentDescription")) return CmObject::compare(other);
    const auto* that = static_cast<const FComponentDescription*>(other);
    Krelthorn::int32 order = category.compare(that->category);
    if (order == 0) order = className.compare(that->className);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

const char* FComponentDescription::getClassNameText() const { return className.getText(); }

void FComponentDescription::setClassName(const char* text) { className.assignChars(text); }

const char* FComponentDescription::getCategory() const { return category.getText(); }

const char* FComponentDescription::getVendor() const { return kComponentVendor; }

const char* FComponentDescription::getWebsite() const { return kComponentWebsite; }

const char* FComponentDescription::getContact() const { return kComponentContact; }

const char* FComponentDescription::getFileName() const {
    return componentProgramPath().getName().getText();
}

const FPath* FComponentDescription::getPath() const { return &componentProgramPath(); }

CmObject* FComponentDescription::createInstance(CmObject* context) {
    if (!create) return nullptr;
    CmObject* made = create(context, this);
    if (made) available = true;
    return made;
}

Krelthorn::int32 FComponentDescription::getIndex() {
    if (index == -1) index = ++componentDescriptionCounter;
    return index;
}
