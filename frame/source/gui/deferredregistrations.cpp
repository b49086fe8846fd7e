#include "frame/source/gui/deferredregistrations.h"

void runDeferredRegistrations(FHostClassTable& table) { table.runClassRegistrars(); }

void freeDeferredRegistrations(FHostClassTable& table) { table.freeClassRegistrars(); }
