// The macro menus' contents: built on the menu model.
#include "frame/source/gui/gmacrocommand.h"

#include "frame/source/base/translationtable.h"
#include "frame/source/gui/umenu.h"

namespace {

const char* gmacmenuTranslate(const char* text) {
    const char* translated = gTranslator ? gTranslator->translate(text) : nullptr;
    return translated ? translated : text;
}

}  // namespace

UMenu* GCommandManager::createMacroMenu() {
    if (!areMacrosEnabled()) return nullptr;
    // Fixed mnemonics: macro names are the user's own titles, no letter is to be marked.
    auto* menu = new UMenu(gmacmenuTranslate("Macros"), UMenuItem::kFixedMnemonic);
    macroMenus.append(menu);
    fillMacroMenu(menu);
    return menu;
}

void GCommandManager::refreshMacroMenus() {
    for (auto it = macroMenus.newIterator(); !it->isDone();) {
        fillMacroMenu(static_cast<UMenu*>(it->next()));
    }
}

bool GCommandManager::removeMacroMenu(UMenu* menu) { return menu && macroMenus.remove(menu); }

void GCommandManager::fillMacroMenu(UMenu* menu) {
    if (!menu) return;
    menu->removeAllItems();
    if (!areMacrosEnabled()) return;
    const GCommandCategory* category = findCategory(GMacroCommand::kCategory);
    if (!category) return;
    for (auto it = category->getCommands().newIterator(); !it->isDone();) {
        auto* command = static_cast<GCommand*>(it->next());
        UMenuItem* item = menu->addNewItem(command->getDisplayText().getText(), -1, command);
        if (!item) continue;
        CmLinkedList bindings;  // references only
        if (findKeyCommands(command->getCategory().getText(), command->getName().getText(),
                            bindings)) {
            UKeyCode key = static_cast<GKeyCommand*>(bindings.at(bindings.getCount() - 1))->getKey();
            key.character = static_cast<Krelthorn::uint8>(
                Krelthorn::String::toUpperChar(static_cast<char>(key.character)));
            item->setKeyCode(key);
        }
    }
}
