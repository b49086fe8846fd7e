#include "vizo/source/project/meventfilter.h"

#include <gtest/gtest.h>

#include <memory>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mevent.h"

namespace {

// An event with nothing but a start and a length.
class MflTestEvent : public MEvent {
public:
    explicit MflTestEvent(double startAt = 0.0) : start(startAt) {}
    MflTestEvent(const MflTestEvent& other) : MEvent(other), start(other.start) {}

    CmObject* clone() const override { return new MflTestEvent(*this); }
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }

private:
    double start;
    double length = 1.0;
};

// Accepts events that start at or after a time; shows that callers use the base.
class MflStartsFromFilter : public MEventFilter {
public:
    explicit MflStartsFromFilter(double from) : threshold(from) {}
    bool accept(MEvent* event) override { return event && event->getStart() >= threshold; }

private:
    double threshold;
};

int mflCountAccepted(MEventFilter& filter, MEvent* const* events, int count) {
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        if (filter.accept(events[i])) ++accepted;
    }
    return accepted;
}

TEST(MNegativeIdentityFilter, EmptyListAcceptsEveryEvent) {
    CmLinkedList none;
    MNegativeIdentityFilter filter(none);
    MflTestEvent a(0.0);
    MflTestEvent b(5.0);
    MflTestEvent c(5.0);
    MEvent* events[] = {&a, &b, &c};
    EXPECT_EQ(mflCountAccepted(filter, events, 3), 3);
}

TEST(MNegativeIdentityFilter, ExcludesExactlyTheListedObjects) {
    MflTestEvent listed(10.0);
    MflTestEvent equalCopy(10.0);  // compares equal by start, is another object
    MflTestEvent other(20.0);
    MflTestEvent listedToo(30.0);
    ASSERT_EQ(listed.compare(&equalCopy), 0);

    CmLinkedList excluded;
    excluded.append(&listed);
    excluded.append(&listedToo);
    MNegativeIdentityFilter filter(excluded);

    struct Case {
        const char* label;
        MEvent* event;
        bool accepted;
    };
    const Case cases[] = {
        {"listed", &listed, false},
        {"equal to a listed one", &equalCopy, true},
        {"unrelated", &other, true},
        {"second listed", &listedToo, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(filter.accept(row.event), row.accepted);
    }
    EXPECT_EQ(listed.getRefCount(), 1) << "the filter's list borrows its events";
}

TEST(MNegativeIdentityFilter, FollowsChangesOfTheBorrowedList) {
    MflTestEvent event(1.0);
    CmLinkedList excluded;
    MNegativeIdentityFilter filter(excluded);
    EXPECT_TRUE(filter.accept(&event));
    excluded.append(&event);
    EXPECT_FALSE(filter.accept(&event));
    excluded.remove(&event);
    EXPECT_TRUE(filter.accept(&event));
}

TEST(MEventFilter, DerivedFiltersWorkThroughTheBaseAndDieThroughIt) {
    MflTestEvent early(1.0);
    MflTestEvent late(9.0);
    MEvent* events[] = {&early, &late};
    std::unique_ptr<MEventFilter> filter(new MflStartsFromFilter(5.0));
    EXPECT_EQ(mflCountAccepted(*filter, events, 2), 1);
    EXPECT_FALSE(filter->accept(&early));
    EXPECT_TRUE(filter->accept(&late));
    filter.reset();  // through the virtual destructor
}

}  // namespace
