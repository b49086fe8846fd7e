#include "vizo/source/project/mcontextlistaccessor.h"

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

CM_DEFINE_CLASS(MContextInfo, CmObject);
CM_DEFINE_CLASS(MContextListAccessor, MAccessor);

namespace {

// Beyond every start the walk can meet.
constexpr double kCtxListFar = 1e34;

}  // namespace

// --- MContextInfo ---

MContextInfo::MContextInfo(MContext* entryContext, std::int32_t mode) : context(entryContext) {
    if (!context) return;
    context->addRefCount();
    if (MDataNode* node = context->getNode()) accessor = node->createAccessor(mode);
}

MContextInfo::MContextInfo(const MContextInfo& other)
    : CmObject(other), context(other.context), start(other.start), valid(other.valid) {
    if (context) context->addRefCount();
    if (other.accessor) accessor = dynamic_cast<MAccessor*>(other.accessor->clone());
    if (!accessor) valid = false;
}

MContextInfo::~MContextInfo() {
    if (accessor) accessor->releaseCount();
    if (context) context->releaseCount();
}

void MContextInfo::refresh() {
    MEvent* event = accessor && context ? accessor->current() : nullptr;
    valid = event != nullptr;
    if (valid) start = context->eventStart(event);
}

// --- MContextListAccessor ---

MContextListAccessor::MContextListAccessor(const CmContainer& contexts, std::int32_t accessMode)
    : MAccessor(accessMode) {
    entries.setOwnership(1);
    for (std::int32_t i = 0; i < contexts.getCount(); ++i) {
        auto* context = dynamic_cast<MContext*>(contexts.at(i));
        if (!context) continue;
        auto* info = new MContextInfo(context, accessMode);
        if (!entries.add(info)) info->releaseCount();
    }
}

MContextListAccessor::MContextListAccessor(const MContextListAccessor& other)
    : MAccessor(other), currentEntry(other.currentEntry) {
    entries.setOwnership(1);
    for (std::int32_t i = 0; i < other.entries.getCount(); ++i) {
        auto* info = new MContextInfo(*other.entryAt(i));
        if (!entries.add(info)) info->releaseCount();
    }
    if (currentEntry >= entries.getCount()) currentEntry = -1;
}

MContextInfo* MContextListAccessor::entryAt(std::int32_t index) const {
    return static_cast<MContextInfo*>(entries.at(index));
}

void MContextListAccessor::chooseCurrent(bool forwards) {
    const std::int32_t n = entries.getCount();
    if (n == 1) {
        currentEntry = 0;
        return;
    }
    currentEntry = -1;
    double best = forwards ? kCtxListFar : -kCtxListFar;
    for (std::int32_t i = 0; i < n; ++i) {
        const MContextInfo* info = entryAt(i);
        if (!info->isValid()) continue;
        // Strict comparisons: of equal starts the first entry wins both ways.
        if (forwards ? info->getStart() < best : info->getStart() > best) {
            best = info->getStart();
            currentEntry = i;
        }
    }
}

void MContextListAccessor::first() {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        MContextInfo* info = entryAt(i);
        if (info->getAccessor()) info->getAccessor()->first();
        info->refresh();
    }
    chooseCurrent(true);
}

void MContextListAccessor::last() {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        MContextInfo* info = entryAt(i);
        if (info->getAccessor()) info->getAccessor()->last();
        info->refresh();
    }
    chooseCurrent(false);
}

bool MContextListAccessor::isDone() {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        MAccessor* walker = entryAt(i)->getAccessor();
        if (walker && !walker->isDone()) return false;
    }
    return true;
}

MEvent* MContextListAccessor::current() {
    if (currentEntry < 0 || currentEntry >= entries.getCount()) return nullptr;
    MAccessor* walker = entryAt(currentEntry)->getAccessor();
    return walker ? walker->current() : nullptr;
}

void MContextListAccessor::stepForwards() {
    if (currentEntry < 0 || currentEntry >= entries.getCount()) return;
    MContextInfo* p = entryAt(currentEntry);
    if (p->isValid() && entries.getCount() >= 2) {
        // Entries left behind (after a seek or a change) catch up first.
        for (std::int32_t i = 0; i < entries.getCount(); ++i) {
            MContextInfo* info = entryAt(i);
            if (info == p || !info->getAccessor()) continue;
            while (info->isValid() && info->getStart() < p->getStart() &&
                   !info->getAccessor()->isDone()) {
                info->getAccessor()->next();
                info->refresh();
            }
        }
    }
    if (p->getAccessor()) p->getAccessor()->next();
    p->refresh();
}

void MContextListAccessor::stepBackwards() {
    if (currentEntry < 0 || currentEntry >= entries.getCount()) return;
    MContextInfo* p = entryAt(currentEntry);
    if (p->isValid() && entries.getCount() >= 2) {
        for (std::int32_t i = 0; i < entries.getCount(); ++i) {
            MContextInfo* info = entryAt(i);
            if (info == p || !info->getAccessor()) continue;
            while (info->isValid() && info->getStart() > p->getStart() &&
                   !info->getAccessor()->isDone()) {
                info->getAccessor()->previous();
                info->refresh();
            }
        }
    }
    if (p->getAccessor()) p->getAccessor()->previous();
    p->refresh();
}

MEvent* MContextListAccessor::next() {
    MEvent* result = current();
    stepForwards();
    chooseCurrent(true);
    return result;
}

MEvent* MContextListAccessor::previous() {
    MEvent* result = current();
    stepBackwards();
    chooseCurrent(false);
    return result;
}

void MContextListAccessor::seek(double time) {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        MContextInfo* info = entryAt(i);
        if (info->getAccessor() && info->getContext())
            info->getAccessor()->seek(info->getContext()->globalToLocal(time));
        info->refresh();
    }
    currentEntry = -1;
    double best = -kCtxListFar;
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        const MContextInfo* info = entryAt(i);
        if (info->isValid() && info->getStart() <= time && info->getStart() > best) {
            best = info->getStart();
            currentEntry = i;
        }
    }
    if (currentEntry < 0) chooseCurrent(true);
}

std::int32_t MContextListAccessor::count() {
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        if (MAccessor* walker = entryAt(i)->getAccessor()) total += walker->count();
    }
    return total;
}

void MContextListAccessor::setFilter(MEventFilter* newFilter) {
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        if (MAccessor* walker = entryAt(i)->getAccessor()) walker->setFilter(newFilter);
    }
    MAccessor::setFilter(newFilter);
}

void MContextListAccessor::setCurrentIn(MEvent* event, MContext* context) {
    if (!event || !context) return;
    const double time = context->eventStart(event);
    for (std::int32_t i = 0; i < entries.getCount(); ++i) {
        MContextInfo* info = entryAt(i);
        MAccessor* walker = info->getAccessor();
        if (info->getContext() == context) {
            if (walker) walker->setCurrent(event);
            info->refresh();
            currentEntry = i;
        } else if (info->getContext()) {
            if (walker) walker->seek(info->getContext()->globalToLocal(time));
            info->refresh();
        }
    }
}

MContext* MContextListAccessor::currentContext() const {
    if (currentEntry < 0 || currentEntry >= entries.getCount()) return nullptr;
    return entryAt(currentEntry)->getContext();
}
