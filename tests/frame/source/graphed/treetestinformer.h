#pragma once
// Test support for the tree model: named model objects and an informer double whose
// answers a test sets and whose calls it counts.
//
// Test programs build as unity builds: everything here is inline and in TreeTest.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fstring.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/graphed/gtreeinformer.h"
#include "frame/source/gui/gmodel.h"

namespace TreeTest {

// A model whose destructor reports itself destroyed to its dependents, as values do.
class DyingModel : public GModel {
public:
    explicit DyingModel(const char* name) : GModel(name) {}
    ~DyingModel() override {
        if (CmDependencyHub* hub = CmDependencyHub::instance()) {
            hub->signalChange(this, kCmDestroyed);
            hub->removeDependent(this, nullptr);
        }
    }
};

// Answers like the default informer (GModel names; folders first, then names without
// regard to case) unless a test says otherwise.
class Informer : public GTreeInformer {
public:
    explicit Informer(GTree* tree, std::uint32_t informerFlags = 0)
        : GTreeInformer(tree, informerFlags) {}

    CmObject* clone() const override { return nullptr; }

    const char* getText(CmObject* object) override {
        if (!object || !object->isA("GModel")) return nullptr;
        return static_cast<GModel*>(object)->getName().getText();
    }
    bool hasSubEntries(CmObject* object, GTreeEntry*) override {
        return leaves.count(object) == 0;
    }
    bool showEntry(GTreeEntry* entry) override { return hidden.count(entry) == 0; }
    bool getSubObjects(CmObject* object, CmContainer* list, std::int32_t& fillFlags) override {
        ++fillCalls[object];
        auto found = subObjects.find(object);
        if (found == subObjects.end()) return false;
        for (CmObject* child : found->second)
            list->add(child);
        fillFlags = answerFillFlags;
        return true;
    }
    bool getSubEntries(GTreeEntry*, CmContainer*, std::int32_t&) override { return false; }
    std::int32_t countSubObjects(CmObject* object, bool) override {
        auto found = counts.find(object);
        return found == counts.end() ? -1 : found->second;
    }
    bool acceptSubObjects(CmContainer*, GTreeEntry*) override { return acceptObjects; }
    bool removeObjects(CmContainer* list, CmObject*) override {
        ++removeCalls;
        lastListCount = list ? list->getCount() : -1;
        return allowRemove;
    }
    bool moveObjects(CmContainer* list, CmObject*, CmObject*) override {
        ++moveCalls;
        lastListCount = list ? list->getCount() : -1;
        return allowMove;
    }
    bool canInsert(CmObject* object, CmObject*) override { return refusedInserts.count(object) == 0; }
    bool canRemove(CmObject* object, bool) override { return fixedObjects.count(object) == 0; }
    std::int32_t compare(GTreeEntry* a, GTreeEntry* b) override {
        ++compareCalls;
        const bool folderA = a->isFolder();
        if (folderA != b->isFolder()) return folderA ? -1 : 1;
        FString textA(getText(a->getDataObject()));
        return textA.compareChars(getText(b->getDataObject()), Krelthorn::kCompareCaseInsensitive);
    }
    void updateEntry(CmObject* entryOrObject, bool repaint, bool reload) override {
        updates.push_back({entryOrObject, repaint && reload ? 3 : (reload ? 2 : (repaint ? 1 : 0))});
    }
    bool collectSelection(CmContainer* list, bool, GTreeViewerBase*) override {
        bool added = false;
        for (CmObject* item : selection)
            added = list->add(item) || added;
        return added;
    }

    std::set<CmObject*> leaves;          // hasSubEntries false
    std::set<GTreeEntry*> hidden;        // showEntry false
    std::map<CmObject*, std::vector<CmObject*>> subObjects;
    std::map<CmObject*, int> fillCalls;
    std::map<CmObject*, std::int32_t> counts;
    std::int32_t answerFillFlags = 0;
    bool acceptObjects = true;
    bool allowRemove = true;
    bool allowMove = true;
    std::set<CmObject*> refusedInserts;
    std::set<CmObject*> fixedObjects;    // canRemove false
    std::vector<CmObject*> selection;
    int removeCalls = 0;
    int moveCalls = 0;
    int compareCalls = 0;
    std::int32_t lastListCount = 0;
    // The argument and 1 repaint, 2 reload, 3 both.
    std::vector<std::pair<CmObject*, int>> updates;
};

// Named models that outlive the trees of a test (declare the pool before the tree).
class ModelPool {
public:
    GModel* make(const char* name) {
        models.emplace_back(new GModel(name));
        return models.back().get();
    }

private:
    std::vector<CmRef<GModel>> models;
};

inline std::string entryText(GTree& tree, const GTreeEntry* entry) {
    const char* text = tree.getEntryText(entry);
    return text ? text : "<null>";
}

// The texts of the children of parent, in list order.
inline std::vector<std::string> childTexts(GTree& tree, const GTreeEntry* parent) {
    std::vector<std::string> texts;
    for (GTreeEntry* child = parent->firstChild(); child; child = child->nextSibling())
        texts.push_back(entryText(tree, child));
    return texts;
}

}  // namespace TreeTest
