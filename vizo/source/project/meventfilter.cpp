#include "vizo/source/project/meventfilter.h"

#include "vizo/source/project/mevent.h"

bool MNegativeIdentityFilter::accept(MEvent* event) {
    // contains() compares addresses, so an equal copy of an excluded event passes.
    return !excluded.contains(static_cast<CmObject*>(event));
}
