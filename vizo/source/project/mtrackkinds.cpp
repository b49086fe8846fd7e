#include "vizo/source/project/mtrackkinds.h"

#include <atomic>

#include "frame/source/base/finitializer.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/transport/ttime.h"

namespace {

std::atomic<std::int32_t> gKindDefaultTrackTimeType{kDefaultTrackTimeMusical};
std::atomic<ITrackKindMainDisplay*> gKindMainDisplay{nullptr};

constexpr std::int32_t kKindPreferenceTag = 1;

// The entry shows the program's choice and carries an edit back into it.
void kindTimeTypeCallback(UValue* value, std::int32_t mode) {
    if (!value || value->getTag() != kKindPreferenceTag) return;
    if (mode == GPreferenceValue::kModeRead)
        value->setInt(getDefaultTrackTimeType());
    else
        setDefaultTrackTimeType(value->getInt());
}

bool kindRegisterPreference() {
    registerDefaultTrackTimeTypePreference();
    return true;
}

// The application makes the program's preference manager before the initializers run.
FInitializer kindPreferenceInitializer(&kindRegisterPreference, "Default Track Time Type");

}  // namespace

// --- the registry ---

MTrackEventConstructorArray::MTrackEventConstructorArray() : entries(0, kGrowthStep) {}

MTrackEventConstructorArray::~MTrackEventConstructorArray() { removeAll(); }

MTrackEventConstructorArray& MTrackEventConstructorArray::program() {
    static MTrackEventConstructorArray registry;
    return registry;
}

bool MTrackEventConstructorArray::registerConstructor(MTrackEventConstructor* constructor) {
    if (!constructor) return false;
    if (!entries.add(constructor)) {
        delete constructor;
        return false;
    }
    return true;
}

MTrackEventConstructor* MTrackEventConstructorArray::at(std::int32_t index) const {
    if (index < 0 || index >= entries.getCount()) return nullptr;
    return *entries.at(index);
}

MTrackEvent* MTrackEventConstructorArray::createTrackFor(CmObject* source, CmObject* context) const {
    for (std::int32_t i = 0; i < getCount(); ++i) {
        MTrackEventConstructor* constructor = at(i);
        if (constructor->accepts(source, context)) return constructor->create(source, context);
    }
    return nullptr;
}

bool MTrackEventConstructorArray::canCreateTrackFor(CmObject* source, CmObject* context) const {
    for (std::int32_t i = 0; i < getCount(); ++i)
        if (at(i)->accepts(source, context)) return true;
    return false;
}

void MTrackEventConstructorArray::removeAll() {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) delete *entries.at(i);
    entries.removeAll();
}

bool registerTrackConstructor(MTrackEventConstructor* constructor) {
    return MTrackEventConstructorArray::program().registerConstructor(constructor);
}

MTrackEvent* createTrackFor(CmObject* source, CmObject* context) {
    return MTrackEventConstructorArray::program().createTrackFor(source, context);
}

bool canCreateTrackFor(CmObject* source, CmObject* context) {
    return MTrackEventConstructorArray::program().canCreateTrackFor(source, context);
}

// --- the default track time type ---

std::int32_t getDefaultTrackTimeType() noexcept { return gKindDefaultTrackTimeType.load(); }

void setDefaultTrackTimeType(std::int32_t type) noexcept { gKindDefaultTrackTimeType.store(type); }

void setTrackKindMainDisplay(ITrackKindMainDisplay* display) noexcept { gKindMainDisplay.store(display); }

ITrackKindMainDisplay* getTrackKindMainDisplay() noexcept { return gKindMainDisplay.load(); }

void defaultTrackDomain(TTimeDomain& domain, ITrackKindProject* project) {
    if (!project) return;
    switch (getDefaultTrackTimeType()) {
    case kDefaultTrackTimeLinear:
        domain.setType(TTimeDomain::kSeconds);
        return;
    case kDefaultTrackTimeFollowDisplay: {
        ITrackKindMainDisplay* display = getTrackKindMainDisplay();
        std::int32_t shown = TTimeDomain::kMusical;
        if (!display || !display->getDisplayDomainType(shown)) return;
        if (shown != TTimeDomain::kMusical) {
            domain.setType(TTimeDomain::kSeconds);
            return;
        }
        break;
    }
    case kDefaultTrackTimeMusical:
        break;
    default:
        return;
    }
    domain = TTimeDomain(project->getTempoTrack(), project->getSignatureTrack());
}

void applyDefaultTrackDomain(MTrackEvent* track, ITrackKindProject* project) {
    if (!track || !project) return;
    TTimeDomain domain;
    defaultTrackDomain(domain, project);
    track->setTimeDomain(domain);
}

bool registerDefaultTrackTimeTypePreference() {
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    if (!manager) return false;
    static const char* const kPath[] = {"Editing", nullptr};
    static const char* const kLookup[] = {"Editing", "Default Track Time Type", nullptr};
    if (manager->findPreference(kLookup)) return false;
    static const char* const kTexts[] = {"Musical", "Time Linear", "Follow Transport Main Display",
                                         nullptr};
    auto* entry = new GPreferenceValue(GPreferenceValue::kTypeChoice, "Default Track Time Type",
                                       &kindTimeTypeCallback, kKindPreferenceTag,
                                       new UStringListValue(kTexts));
    entry->setDefaultsLocation("Edit", "New Track Time Type");
    return manager->addPreference(entry, kPath);
}
