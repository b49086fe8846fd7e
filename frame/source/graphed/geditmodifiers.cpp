#include "frame/source/graphed/geditmodifiers.h"

#include <iterator>

#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"

CM_DEFINE_CLASS(GEditModifiers, CmObject);
CM_DEFINE_CLASS(GEditModifierPool, CmObject);
CM_DEFINE_CLASS(GEditModifierPreference, GPreference);

namespace {

bool gEditModifierPageAllowed = false;
GEditModifierPool* gEditModifierFactory = nullptr;  // one reference

bool editModifierReleaseFactory() { return GEditModifierPreference::releaseFactorySnapshot(); }

const FTerminator editModifierTerminator(&editModifierReleaseFactory, "GEditModifierPreference");

const char* editModifierTranslate(TranslatableText& text) {
    return gTranslator ? text.text() : text.str;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GEditModifiers

GEditModifiers::GEditModifiers(const char* groupName) { name.assignChars(groupName ? groupName : ""); }

GEditModifiers::GEditModifiers(const GEditModifiers& other)
    : CmObject(other), name(other.name), actions(other.actions) {}

GEditModifiers::~GEditModifiers() = default;

FStringIDAttribute* GEditModifiers::actionAt(std::int32_t index) const noexcept {
    const CmArray* list = actions.getAttributeList();
    if (!list || index < 0 || index >= list->getCount()) return nullptr;
    return static_cast<FStringIDAttribute*>(list->at(index));
}

bool GEditModifiers::setModifier(const char* action, std::int32_t bits) {
    if (!action || !*action) return false;
    return actions.setIntAttribute(action, bits & kModifierMask);
}

std::int32_t GEditModifiers::getModifier(const GEditModifiers* group, const char* action) {
    if (!group || !action) return 0;
    return static_cast<std::int32_t>(group->actions.intAttribute(action));
}

bool GEditModifiers::isHeld(const GEditModifiers* group, const char* action,
                            std::int32_t heldBits) {
    const std::int32_t bits = getModifier(group, action);
    return bits != 0 && bits == heldBits;
}

std::int32_t GEditModifiers::countActions() const noexcept { return actions.getAttributeCount(); }

const char* GEditModifiers::getActionName(std::int32_t index) const noexcept {
    const FStringIDAttribute* cell = actionAt(index);
    return cell ? cell->getName().getText() : nullptr;
}

std::int32_t GEditModifiers::getModifierAt(std::int32_t index) const noexcept {
    const FStringIDAttribute* cell = actionAt(index);
    return cell ? static_cast<std::int32_t>(cell->getInt()) : 0;
}

bool GEditModifiers::setModifierAt(std::int32_t index, std::int32_t bits) {
    FStringIDAttribute* cell = actionAt(index);
    if (!cell) return false;
    cell->setInt(bits & kModifierMask);
    return true;
}

bool GEditModifiers::hasDuplicates() const noexcept {
    // Groups hold a handful of actions: the plain pairwise test is the cheapest.
    const std::int32_t count = countActions();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t bits = getModifierAt(i);
        if (bits == 0) continue;
        for (std::int32_t j = i + 1; j < count; ++j) {
            if (getModifierAt(j) == bits) return true;
        }
    }
    return false;
}

bool GEditModifiers::storeAttributes(FAttributes& attributes) {
    const std::int32_t count = countActions();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t bits = getModifierAt(i);
        const Krelthorn::String text = getModifierText(bits);
        const char* written = bits != 0 && text.length() > 0 ? text.getText() : kNoneText;
        if (!attributes.setStringChars(getActionName(i), written, true)) return false;
    }
    return true;
}

bool GEditModifiers::restoreAttributes(FAttributes& attributes) {
    const std::int32_t count = countActions();
    if (count == 0) return true;
    const ActionList before(actions);
    for (std::int32_t i = 0; i < count; ++i) {
        const char* text = attributes.getStringChars(getActionName(i));
        if (!text) continue;
        setModifierAt(i, parseModifiers(text));
    }
    // Two actions on one combination could never both be chosen: keep what worked.
    if (hasDuplicates()) actions = before;
    return true;
}

// ---------------------------------------------------------------------------------------
// GEditModifierPool

GEditModifierPool::GEditModifierPool() noexcept { groups.setOwnership(kCmOwning); }

GEditModifierPool::GEditModifierPool(ProgramTag) noexcept : programWide(true) {
    groups.setOwnership(kCmOwning);
}

GEditModifierPool::GEditModifierPool(const GEditModifierPool& other)
    : CmObject(other), groups(other.groups) {}

GEditModifierPool::~GEditModifierPool() = default;

GEditModifierPool& GEditModifierPool::program() {
    static GEditModifierPool pool{ProgramTag{}};
    return pool;
}

std::uint32_t GEditModifierPool::addRefCount() {
    return programWide ? 1u : CmObject::addRefCount();
}

std::uint32_t GEditModifierPool::releaseCount() {
    return programWide ? 1u : CmObject::releaseCount();
}

void GEditModifierPool::addPreferencePage(bool allowed) noexcept {
    gEditModifierPageAllowed = allowed;
}

bool GEditModifierPool::isPreferencePageAllowed() noexcept { return gEditModifierPageAllowed; }

GEditModifiers* GEditModifierPool::groupAt(std::int32_t index) const noexcept {
    if (index < 0 || index >= groups.getCount()) return nullptr;
    return static_cast<GEditModifiers*>(groups.at(index));
}

GEditModifiers* GEditModifierPool::findGroup(const char* groupName) const {
    if (!groupName) return nullptr;
    for (std::int32_t i = 0; i < groups.getCount(); ++i) {
        GEditModifiers* group = groupAt(i);
        if (group->getName().compareChars(groupName, Krelthorn::kCompareDefault) == 0) return group;
    }
    return nullptr;
}

bool GEditModifierPool::addGroup(GEditModifiers* group) {
    if (!group) return false;
    // Owned twice it would be released twice.
    if (groups.indexOfIdentical(group) >= 0) {
        group->releaseCount();
        return false;
    }
    if (programWide && groups.getCount() == 0 && gEditModifierPageAllowed) {
        if (GPreferenceManager* manager = GPreferenceManager::getProgram()) {
            static TranslatableText folderName{GEditModifierPreference::kFolderName};
            const char* path[] = {editModifierTranslate(folderName), nullptr};
            // The tree takes the entry; on refusal it has already released it.
            manager->addPreference(new GEditModifierPreference, path);
        }
    }
    if (groups.add(group)) return true;
    group->releaseCount();
    return false;
}

GEditModifiers* GEditModifierPool::registerGroup(const char* groupName, const Default* defaults,
                                                 std::int32_t count) {
    GEditModifierPool& pool = program();
    if (GEditModifiers* existing = pool.findGroup(groupName)) return existing;
    auto* group = new GEditModifiers(groupName);
    for (std::int32_t i = 0; defaults && i < count; ++i)
        group->setModifier(defaults[i].action, defaults[i].bits);
    return pool.addGroup(group) ? group : nullptr;
}

void GEditModifierPool::resetProgramForTesting() { program().groups.removeAll(); }

bool GEditModifierPool::storeAttributes(FAttributes& attributes) {
    for (std::int32_t i = 0; i < groups.getCount(); ++i) {
        GEditModifiers* group = groupAt(i);
        if (!attributes.storeMember(group->getName().getText(), group)) return false;
    }
    return true;
}

bool GEditModifierPool::restoreAttributes(FAttributes& attributes) {
    for (std::int32_t i = 0; i < groups.getCount(); ++i) {
        GEditModifiers* group = groupAt(i);
        if (FAttributes* node = attributes.getSubAttributes(group->getName().getText()))
            group->restoreAttributes(*node);
    }
    return true;
}

bool registerApplicationEditModifiers() {
    using Default = GEditModifierPool::Default;
    constexpr std::int32_t kShift = UKeyCode::kShift;
    constexpr std::int32_t kAlt = UKeyCode::kAlt;
    constexpr std::int32_t kCtrl = UKeyCode::kCtrl;
    static const Default dragAndDrop[] = {
        {"Copy", kAlt}, {"Shared Copy", kShift | kAlt}, {"Constraint Direction", kCtrl}};
    static const Default selectTool[] = {
        {"Split Event", kAlt}, {"Slip Event", kCtrl | kAlt}, {"Edit Velocity", kShift | kCtrl}};
    static const Default rangeTool[] = {{"Exclude Row", kCtrl},
                                        {"Select Full Vertical", kShift | kCtrl}};
    static const Default sizeObjects[] = {{"Disable Snapping", kCtrl},
                                          {"Repeat Event", kAlt},
                                          {"Common Position", 0},
                                          {"Time Stretch", 0}};
    const auto add = [](const char* group, const auto& defaults) {
        const auto count = static_cast<std::int32_t>(std::size(defaults));
        return GEditModifierPool::registerGroup(group, defaults, count) != nullptr;
    };
    bool all = add("Drag & Drop", dragAndDrop);
    all = add("Select Tool", selectTool) && all;
    all = add("Range Tool", rangeTool) && all;
    all = add("Size Objects", sizeObjects) && all;
    return all;
}

// ---------------------------------------------------------------------------------------
// GEditModifierPreference

namespace {

const char* editModifierEntryName(const char* given) {
    if (given) return given;
    static TranslatableText entryName{GEditModifierPreference::kEntryName};
    return editModifierTranslate(entryName);
}

// `target` takes the assignments of `source`, group by group by name.
void editModifierCarry(GEditModifierPool& source, GEditModifierPool& target) {
    CmRef<FAttributes> node(new FAttributes);
    source.storeAttributes(*node);
    target.restoreAttributes(*node);
}

}  // namespace

GEditModifierPreference::GEditModifierPreference(const char* entryName)
    : GPreference(editModifierEntryName(entryName)) {}

GEditModifierPreference::GEditModifierPreference(const GEditModifierPreference& other)
    : GPreference(other) {}

GEditModifierPreference::~GEditModifierPreference() {
    if (editCopy) editCopy->releaseCount();
}

GEditModifierPool* GEditModifierPreference::getFactorySnapshot() noexcept {
    return gEditModifierFactory;
}

bool GEditModifierPreference::releaseFactorySnapshot() {
    GEditModifierPool* snapshot = gEditModifierFactory;
    gEditModifierFactory = nullptr;
    if (snapshot) snapshot->releaseCount();
    return true;
}

void GEditModifierPreference::resetToDefault() {
    if (!gEditModifierFactory || !editCopy) return;
    editModifierCarry(*gEditModifierFactory, *editCopy);
    editCopy->changed(kPoolChanged);
}

void GEditModifierPreference::applyEdit() {
    if (editCopy) editModifierCarry(*editCopy, GEditModifierPool::program());
}

UView* GEditModifierPreference::createEditView(const URect& frame) {
    if (!editCopy) editCopy = new GEditModifierPool(GEditModifierPool::program());
    // The page (categories, action table, "Assign") joins once the widget set exists.
    return GPreference::createEditView(frame);
}

void GEditModifierPreference::finishEdit() {
    GEditModifierPool* copy = editCopy;
    editCopy = nullptr;
    if (copy) copy->releaseCount();
}

bool GEditModifierPreference::getStorageKey(FString& out) const {
    out.assignChars(kStorageKey);
    return true;
}

void GEditModifierPreference::saveToDefaults() {
    CmRef<FAttributes> node(new FAttributes);
    if (!storeAttributes(*node)) return;
    FAttributeXmlArchive::saveAttributesToXmlFile(kFileName, kRootName, *node, false);
}

void GEditModifierPreference::loadFromDefaults() {
    CmRef<FAttributes> node(new FAttributes);
    // A broken file may have been read in part: none of it is taken.
    if (!FAttributeXmlArchive::readAttributesFromXmlFile(kFileName, kRootName, *node)) return;
    restoreAttributes(*node);
}

bool GEditModifierPreference::storeAttributes(FAttributes& attributes) {
    if (editCopy) return editCopy->storeAttributes(attributes);
    return GEditModifierPool::program().storeAttributes(attributes);
}

bool GEditModifierPreference::restoreAttributes(FAttributes& attributes) {
    if (!gEditModifierFactory)
        gEditModifierFactory = new GEditModifierPool(GEditModifierPool::program());
    if (editCopy) {
        editCopy->restoreAttributes(attributes);
        // The page redraws at once.
        editCopy->changed(kPoolChanged);
        return true;
    }
    return GEditModifierPool::program().restoreAttributes(attributes);
}
