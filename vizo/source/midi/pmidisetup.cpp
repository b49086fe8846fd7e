#include "vizo/source/midi/pmidisetup.h"

#include "frame/source/storage/fattributes.h"

CM_DEFINE_CLASS(PMidiSetup, CmObject);

PMidiSetup* PMidiSetup::instance = nullptr;

namespace {

constexpr const char* kMidiSetupChaseKey = "chaseFilters";

}  // namespace

void PMidiSetup::releaseInstance() noexcept {
    PMidiSetup* held = instance;
    instance = nullptr;
    if (held) held->releaseCount();
}

bool PMidiSetup::storeAttributes(FAttributes& attributes) {
    return attributes.storeMember(kMidiSetupChaseKey, &chaseFilters);
}

bool PMidiSetup::restoreAttributes(FAttributes& attributes) {
    // A node under the key restores the existing member; anything else is passed over.
    attributes.restoreMember(kMidiSetupChaseKey, &chaseFilters);
    return true;
}
