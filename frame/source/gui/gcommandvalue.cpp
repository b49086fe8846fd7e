#include "frame/source/gui/gcommandvalue.h"

#include "frame/source/gui/gcommandmanager.h"

CM_DEFINE_CLASS(GCommandValue, UValue);

GCommandValue::GCommandValue(GCommand* command) {
    if (command) setTarget(command, 0, true);
}

GCommandValue::GCommandValue(const char* category, const char* name) {
    GCommandManager* manager = GCommandManager::global();
    if (!manager || !category || !name) return;
    if (GCommand* command = manager->findCommand(category, name)) setTarget(command, 0, true);
}

GCommand* GCommandValue::getCommand() const {
    return target && target->isA("GCommand") ? static_cast<GCommand*>(target) : nullptr;
}
