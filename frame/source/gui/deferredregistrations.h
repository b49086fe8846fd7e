#pragma once
// The application object's side of the deferred registrations: static initialisers
// queue registration functions (addClassRegistrar) because what they register into
// does not exist yet; the application runs the queue once when it is constructed and
// frees whatever is left when it is torn down.
//
// Threading: the main thread, during start-up and teardown.

#include "frame/source/base/fhostclasses.h"

// Runs every queued function once, in the order they were queued, then frees the queue.
// Nothing when there is none (a second run finds none).
void runDeferredRegistrations(FHostClassTable& table = FHostClassTable::program());
// Frees the queue without running it: for functions queued after the run, or a queue
// that never ran because the program ended at once.
void freeDeferredRegistrations(FHostClassTable& table = FHostClassTable::program());
