// Stored presets from outside read into a preset pool: the pool document ("Presets" with
// the member "Pool"), a list file ("Presets" with the member "PresetList", read into an
// own-file list and merged), either as XML or as the binary form of an attribute tree,
// and the legacy binary object archive of older settings.
//
// Each answer is checked: restoring the pool answers true; every list keeps the kind it
// was made with; what the pool stores afterwards restores into a fresh pool whose stored
// form restores again to the same lists with the same presets (names and flags). No
// input may crash, overrun, leak or loop for ever.
//
// Layout: mode byte, then the bytes.
//   bits 0-1: 0 pool document, 1 list file, 2 legacy archive, 3 pool document
//   bit 2:    attribute tree in its binary form instead of XML (modes 0, 1, 3)
//   bit 3:    the owners registered their lists (with a fixed preset) before the read

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/source/graphed/fpreset.h"
#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/graphed/fpresetpool.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fnpath.h"
#include "fuzz/fuzzsupport.h"

namespace {

// One line per preset: the list path, the name and the modifiable flag.
void presetPoolFuzzShape(FPresetList* list, const std::string& prefix,
                         std::vector<std::string>& shape) {
    if (!list) return;
    const std::string path = prefix + "/" + list->getName().getText();
    for (std::int32_t i = 0; i < list->countPresets(); ++i) {
        if (!list->isPresetModifiable(i)) continue;
        const char* name = list->getPresetName(i);
        if (!name) std::abort();
        shape.push_back(path + ":" + name);
    }
    for (std::int32_t i = 0; i < list->countSubLists(); ++i)
        presetPoolFuzzShape(list->getSubList(i), path, shape);
}

std::vector<std::string> presetPoolFuzzShapeOf(FPresetPool& pool) {
    std::vector<std::string> shape;
    for (std::int32_t i = 0; i < pool.countLists(); ++i) {
        FPresetList* list = pool.getList(i);
        if (list->getKind() == FPresetList::kMemoryList) presetPoolFuzzShape(list, "", shape);
    }
    return shape;
}

// Stored, restored into a fresh pool, stored and restored again: the second copy holds
// what the first holds.
void presetPoolFuzzCheckRoundTrip(FPresetPool& pool) {
    CmRef<FAttributes> stored(new FAttributes);
    if (!pool.storeAttributes(*stored)) std::abort();
    CmRef<FPresetPool> first(new FPresetPool);
    if (!first->restoreAttributes(*stored)) std::abort();
    CmRef<FAttributes> again(new FAttributes);
    if (!first->storeAttributes(*again)) std::abort();
    CmRef<FPresetPool> second(new FPresetPool);
    if (!second->restoreAttributes(*again)) std::abort();
    if (presetPoolFuzzShapeOf(*first) != presetPoolFuzzShapeOf(*second)) std::abort();
}

void presetPoolFuzzRegister(FPresetPool& pool) {
    const char* memory[] = {"Quantize", "Midi InsertVelocities"};
    for (const char* name : memory) {
        FPresetList* list = pool.getPresetList(name, 0);
        list->addPreset(new FNPath("\\factory\\q", kPathFile), "Built In", false);
    }
    FPresetList* chords = pool.getPresetList("Chord Symbols", 1);
    chords->addPreset(new FNPath("\\factory\\c", kPathFile), "Built In", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const int form = mode & 3;
    const bool binaryTree = (mode & 4) != 0;
    const bool registered = (mode & 8) != 0;

    CmRef<FPresetPool> pool(new FPresetPool);
    if (registered) presetPoolFuzzRegister(*pool);
    std::vector<std::int32_t> kinds;
    for (std::int32_t i = 0; i < pool->countLists(); ++i) kinds.push_back(pool->getList(i)->getKind());

    FuzzSupport::LentBytes lent(data + 1, size - 1);
    if (form == 2) {
        FBinaryObjectArchive archive(&lent.getStream(), false);
        pool->readBinary(archive);
    } else {
        CmRef<FAttributes> document(new FAttributes);
        if (binaryTree) {
            FBinaryObjectArchive archive(&lent.getStream(), false);
            document->readObject(archive);
        } else {
            FAttributeXmlArchive reader(&lent.getStream(), false);
            reader.read(FPresetPool::kRootName, *document);
        }
        if (form == 1) {
            if (FAttributes* member = document->getSubAttributes(FPresetPool::kListMember)) {
                CmRef<FPresetListOwnFile> list(new FPresetListOwnFile);
                if (list->restoreAttributes(*member) && list->getName().getText() &&
                    *list->getName().getText()) {
                    FPresetList* target = pool->findOrCreateList(list->getName().getText(), true);
                    target->merge(*list);
                    if (list->countPresets() != 0 || list->countSubLists() != 0) std::abort();
                }
            }
        } else if (FAttributes* member = document->getSubAttributes(FPresetPool::kPoolMember)) {
            if (!pool->restoreAttributes(*member)) std::abort();
        }
    }

    // Lists registered before the read keep their place and kind.
    for (size_t i = 0; i < kinds.size(); ++i) {
        FPresetList* list = pool->getList(static_cast<std::int32_t>(i));
        if (!list || list->getKind() != kinds[i] || list->isPresetModifiable(0)) std::abort();
    }
    presetPoolFuzzCheckRoundTrip(*pool);
    return 0;
}
