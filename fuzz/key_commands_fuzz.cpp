// Key-command files from outside, as the command manager reads them: the legacy binary
// form ("Key Commands.bin") and the key-commands document as an attribute tree read from
// XML. The first byte picks the form and whether macros are enabled; the rest is the
// file.
//
// Each answer is checked: the binary reader answers true exactly when the archive
// reports no error; every binding it leaves has a key; a document that was read is
// written again and read into a second manager, whose commands then carry the same
// bindings. No input may crash, overrun, leak or loop for ever.
//
// Layout: mode byte, file bytes.
//   bit 0: 0 document (XML, root "KeyCommands"), 1 legacy binary form
//   bit 1: macros enabled

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gkeycommandfile.h"
#include "frame/source/gui/gmacrocommand.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "fuzz/fuzzsupport.h"
#include "platform/ui/uidialogs.h"

namespace {

// The commands the modules would have registered, and a macro of them.
void keyFuzzRegister(GCommandManager& manager, bool macros) {
    const GCommandEntry table[] = {
        {"File", "Save", UKeyCode('s', 's' - 32 + 80, UKeyCode::kCtrl)},
        {"File", "Open", UKeyCode('o', 'o' - 32 + 80, UKeyCode::kCtrl)},
        {"Edit", "Undo", UKeyCode('z', 'z' - 32 + 80, UKeyCode::kCtrl)},
        {"Edit", "Copy", UKeyCode(0, 5, 0)},
    };
    manager.addCommands(table, 4);
    manager.setMacrosEnabled(macros);
    if (GMacroCommand* macro = manager.newMacro("Both", nullptr)) {
        macro->addStep(manager.findCommand("File", "Save"));
        macro->addStep(manager.findCommand("File", "Open"));
    }
}

std::vector<std::int32_t> keyFuzzKeys(const GCommandManager& manager, const char* category,
                                      const char* name) {
    CmLinkedList found;
    std::vector<std::int32_t> keys;
    manager.findKeyCommands(category, name, found);
    for (std::int32_t i = 0; i < found.getCount(); ++i) {
        keys.push_back(static_cast<GKeyCommand*>(found.at(i))->getPackedKey());
    }
    return keys;
}

void keyFuzzCheckBindings(const GCommandManager& manager) {
    for (std::int32_t i = 0; i < manager.getKeyCommands().getCount(); ++i) {
        if (static_cast<GKeyCommand*>(manager.getKeyCommands().at(i))->getKey().toInt() == 0) {
            std::abort();
        }
    }
}

void keyFuzzLegacy(const std::uint8_t* data, std::size_t size, bool macros) {
    GCommandManager manager;
    keyFuzzRegister(manager, macros);
    FuzzSupport::LentBytes bytes(data, size);
    FBinaryObjectArchive archive(&bytes.getStream(), false);
    const bool read = manager.readBinary(archive);
    if (read != (archive.getError() == 0)) std::abort();
    keyFuzzCheckBindings(manager);
}

void keyFuzzDocument(const std::uint8_t* data, std::size_t size, bool macros) {
    FuzzSupport::LentBytes bytes(data, size);
    CmRef<FAttributes> node(new FAttributes);
    FAttributeXmlArchive reader(&bytes.getStream(), false);
    reader.read(GKeyCommandFile::kRootName, *node);

    GCommandManager manager;
    keyFuzzRegister(manager, macros);
    if (!manager.restoreAttributes(*node)) std::abort();
    keyFuzzCheckBindings(manager);

    CmRef<FAttributes> written(new FAttributes);
    if (!manager.storeAttributes(*written)) std::abort();
    GCommandManager second;
    keyFuzzRegister(second, macros);
    if (!second.restoreAttributes(*written)) std::abort();
    for (std::int32_t c = 0; c < second.getCategories().getCount(); ++c) {
        auto* category = static_cast<GCommandCategory*>(second.getCategories().at(c));
        for (std::int32_t i = 0; i < category->getCommands().getCount(); ++i) {
            auto* command = static_cast<GCommand*>(category->getCommands().at(i));
            const char* categoryName = category->getName().getText();
            const char* name = command->getName().getText();
            if (!manager.findCommand(categoryName, name)) continue;
            if (keyFuzzKeys(manager, categoryName, name) != keyFuzzKeys(second, categoryName, name)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    // Warnings of broken records are recorded by the headless dialogs: forget them.
    Platform::headlessDialogs().reset();
    const std::uint8_t mode = data[0];
    const bool macros = (mode & 2) != 0;
    if (mode & 1) {
        keyFuzzLegacy(data + 1, size - 1, macros);
    } else {
        keyFuzzDocument(data + 1, size - 1, macros);
    }
    Platform::headlessDialogs().reset();
    return 0;
}
