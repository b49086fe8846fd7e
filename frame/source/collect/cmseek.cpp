#include "frame/source/collect/cmseek.h"

bool seekTo(CmIterator& iterator, const CmObject* element) {
    iterator.first();
    while (!iterator.isDone() && iterator.current() != element)
        iterator.next();
    return true;
}

CmObject* advanceBy(CmIterator& iterator, std::int32_t steps) {
    for (std::int32_t i = 0; i < steps; ++i)
        iterator.next();
    return iterator.current();
}

CmObject* retreatBy(CmIterator& iterator, std::int32_t steps) {
    for (std::int32_t i = 0; i < steps; ++i)
        iterator.previous();
    return iterator.current();
}

CmObject* findNextEqual(CmIterator& iterator, const CmObject* probe) {
    while (!iterator.isDone()) {
        CmObject* element = iterator.next();
        if (element && element->isEqual(probe)) return element;
    }
    return nullptr;
}

CmObject* findPreviousEqual(CmIterator& iterator, const CmObject* probe) {
    while (!iterator.isDone()) {
        CmObject* element = iterator.previous();
        if (element && element->isEqual(probe)) return element;
    }
    return nullptr;
}
