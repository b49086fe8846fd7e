// Attribute trees from outside restored into the preferences: a preference preset
// restored by the preference tree (every entry kind, the edit modifiers among them) and
// the "Edit Modifiers" settings file restored by its entry, with or without the
// preference editor's page open. The tree comes from XML or from the binary form of an
// attribute tree.
//
// Each answer is checked: restoring answers true; no group gains or loses an action or
// changes their order; no group ends with two actions on one combination; what the pool
// stores afterwards restores into a fresh copy with the same combinations. No input may
// crash, overrun, leak or loop for ever.
//
// Layout: mode byte, tree bytes.
//   bit 0: 0 XML, 1 binary form of an attribute tree
//   bit 1: 0 preference preset (root "Preferences"), 1 edit modifiers file (root
//          "EditModifiers")
//   bit 2: the editor's page is open while the tree is restored (then reset and applied)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/graphed/geditmodifiers.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/gui/urect.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fnpath.h"
#include "fuzz/fuzzsupport.h"

namespace {

using PrefFuzzShape = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The program's groups as registered, stored once: each input starts from them.
FAttributes* gPrefFuzzBaseline = nullptr;
PrefFuzzShape gPrefFuzzShape;
std::uint8_t gPrefFuzzFlag = 0;

PrefFuzzShape prefFuzzShapeOf(const GEditModifierPool& pool) {
    PrefFuzzShape shape;
    for (std::int32_t g = 0; g < pool.countGroups(); ++g) {
        const GEditModifiers* group = pool.groupAt(g);
        std::vector<std::string> actions;
        for (std::int32_t a = 0; a < group->countActions(); ++a)
            actions.emplace_back(group->getActionName(a));
        shape.emplace_back(group->getName().getText(), std::move(actions));
    }
    return shape;
}

void prefFuzzCheckPool(const GEditModifierPool& pool) {
    if (prefFuzzShapeOf(pool) != gPrefFuzzShape) std::abort();
    for (std::int32_t g = 0; g < pool.countGroups(); ++g) {
        const GEditModifiers* group = pool.groupAt(g);
        if (group->hasDuplicates()) std::abort();
        for (std::int32_t a = 0; a < group->countActions(); ++a) {
            if (group->getModifierAt(a) & ~GEditModifiers::kModifierMask) std::abort();
        }
    }
}

// What the pool stores restores into a fresh copy with the same combinations.
void prefFuzzCheckRoundTrip(GEditModifierPool& pool) {
    CmRef<FAttributes> stored(new FAttributes);
    if (!pool.storeAttributes(*stored)) std::abort();
    CmRef<GEditModifierPool> copy(new GEditModifierPool(pool));
    for (std::int32_t g = 0; g < copy->countGroups(); ++g) {
        GEditModifiers* group = copy->groupAt(g);
        for (std::int32_t a = 0; a < group->countActions(); ++a) group->setModifierAt(a, 0);
    }
    if (!copy->restoreAttributes(*stored)) std::abort();
    for (std::int32_t g = 0; g < pool.countGroups(); ++g) {
        for (std::int32_t a = 0; a < pool.groupAt(g)->countActions(); ++a) {
            if (pool.groupAt(g)->getModifierAt(a) != copy->groupAt(g)->getModifierAt(a))
                std::abort();
        }
    }
}

void prefFuzzSetUp() {
    if (gPrefFuzzBaseline) return;
    if (!registerApplicationEditModifiers()) std::abort();
    const GEditModifierPool::Default trim[] = {{"Trim Start", UKeyCode::kAlt},
                                               {"Constrain Direction", UKeyCode::kCtrl}};
    GEditModifierPool::registerGroup("Trim Tool", trim, 2);
    GEditModifierPool::registerGroup("Empty Group", nullptr, 0);
    gPrefFuzzBaseline = new FAttributes;
    GEditModifierPool::program().storeAttributes(*gPrefFuzzBaseline);
    gPrefFuzzShape = prefFuzzShapeOf(GEditModifierPool::program());
}

// A preference tree with an entry of every kind, each with a storage key.
void prefFuzzFill(GPreferenceManager& manager, CmRef<FNPath>& path) {
    const char* general[] = {"General", nullptr};
    const char* editing[] = {"Editing", nullptr};
    const char* deep[] = {"Editing", "Deep", nullptr};
    for (std::int32_t type = 0; type <= 8; ++type) {
        const std::string name = "Value " + std::to_string(type);
        auto* entry = new GPreferenceValue(type, name.c_str());
        entry->setStorageKey(name.c_str());
        manager.addPreference(entry, type % 2 ? general : deep);
    }
    auto* flag = new GPrefBoolValue("Flag", &gPrefFuzzFlag);
    flag->setStorageKey("Flag");
    manager.addPreference(flag, general);
    auto* folder = new GPathPreference("Folder", path.get());
    folder->setStorageKey("Folder");
    manager.addPreference(folder, general);
    manager.addPreference(new GEditModifierPreference, editing);
}

GEditModifierPreference* prefFuzzEntry(GPreferenceManager& manager) {
    const char* path[] = {"Editing", GEditModifierPreference::kEntryName, nullptr};
    GPreference* found = manager.findPreference(path);
    if (!found || !found->isA("GEditModifierPreference")) std::abort();
    return static_cast<GEditModifierPreference*>(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    prefFuzzSetUp();
    const std::uint8_t mode = data[0];
    const bool binary = (mode & 1) != 0;
    const bool modifierFile = (mode & 2) != 0;
    const bool editing = (mode & 4) != 0;

    GEditModifierPool& pool = GEditModifierPool::program();
    pool.restoreAttributes(*gPrefFuzzBaseline);
    gPrefFuzzFlag = 0;

    FuzzSupport::LentBytes lent(data + 1, size - 1);
    CmRef<FAttributes> node(new FAttributes);
    if (binary) {
        FBinaryObjectArchive archive(&lent.getStream(), false);
        node->readObject(archive);
    } else {
        FAttributeXmlArchive reader(&lent.getStream(), false);
        reader.read(modifierFile ? GEditModifierPreference::kRootName : "Preferences", *node);
    }

    CmRef<FNPath> path(new FNPath("\\data\\Songs\\", kPathFolder));
    CmRef<GPreferenceManager> manager(new GPreferenceManager);
    prefFuzzFill(*manager, path);
    GEditModifierPreference* entry = prefFuzzEntry(*manager);
    if (editing) entry->createEditView(URect(0, 0, 400, 300));

    if (modifierFile) {
        if (!entry->restoreAttributes(*node)) std::abort();
    } else {
        if (!manager->restoreAttributes(*node)) std::abort();
        // Stored again, the preset must be readable by the same tree.
        CmRef<FAttributes> again(new FAttributes);
        if (!manager->storeAttributes(*again)) std::abort();
        if (!manager->restoreAttributes(*again)) std::abort();
    }

    if (editing) {
        if (!entry->getEditCopy()) std::abort();
        prefFuzzCheckPool(*entry->getEditCopy());
        entry->resetToDefault();
        prefFuzzCheckPool(*entry->getEditCopy());
        entry->applyEdit();
        entry->finishEdit();
    }
    prefFuzzCheckPool(pool);
    prefFuzzCheckRoundTrip(pool);
    return 0;
}
