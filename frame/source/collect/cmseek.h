#pragma once
// Positioning helpers that work on any container iterator. They move the iterator they
// are given and keep no state of their own.

#include <cstdint>

#include "frame/source/base/cmcontainer.h"

// first, then next until the iterator stands on this very object or is done; true.
bool seekTo(CmIterator& iterator, const CmObject* element);
// next (previous) n times, then the element the iterator stands on.
CmObject* advanceBy(CmIterator& iterator, std::int32_t steps);
CmObject* retreatBy(CmIterator& iterator, std::int32_t steps);
// From the current position, next (previous) until the element passed answers
// isEqual(probe); that element, with the iterator one step past it, or null when the
// iterator ran out.
CmObject* findNextEqual(CmIterator& iterator, const CmObject* probe);
CmObject* findPreviousEqual(CmIterator& iterator, const CmObject* probe);
