#pragma once
// Event filters: predicates over project events that walks over a node's children,
// selection and edit functions take to skip the events they must not see.
//
// MEventFilter is a plain abstract class, not a counted object: callers usually make a
// filter on their stack for the length of one walk, and whoever makes one destroys it.
//
// Threading: a filter belongs to the walk that uses it; accept reads only the event and
// what the filter was made with.

#include "frame/source/base/cmlinkedlist.h"

class MEvent;

class MEventFilter {
public:
    MEventFilter() noexcept = default;
    MEventFilter(const MEventFilter&) = default;
    MEventFilter& operator=(const MEventFilter&) = default;
    virtual ~MEventFilter() = default;

    // True when the event passes the filter.
    virtual bool accept(MEvent* event) = 0;
};

// Lets every event through except the very objects in a list (an equal but different
// event passes). The list is borrowed and must outlive the filter.
class MNegativeIdentityFilter : public MEventFilter {
public:
    explicit MNegativeIdentityFilter(const CmLinkedList& excludedEvents) noexcept
        : excluded(excludedEvents) {}

    bool accept(MEvent* event) override;

private:
    const CmLinkedList& excluded;
};
