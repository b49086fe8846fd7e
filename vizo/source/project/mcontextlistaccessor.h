#pragma once
// MContextListAccessor: one walk in global time order through the events of several
// contexts at once (the list editor shows several parts or tracks this way). It holds an
// accessor over each context's node and merges them by the global start of their
// current events, like a merge of sorted lists. Its entries are MContextInfo records.
//
// Threading: as every accessor, it belongs to the thread that made it; the accessors it
// holds take the root's lock of its mode.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "vizo/source/project/maccessor.h"

class CmContainer;
class MContext;

class MContextInfo : public CmObject {
    CM_DECLARE_CLASS(MContextInfo, CmObject)
public:
    MContextInfo() noexcept = default;
    // Takes a reference on the context and an accessor of the mode over its node (none
    // when the context has no node).
    MContextInfo(MContext* entryContext, std::int32_t mode);
    // The same context with a reference of its own and a clone of the accessor: a shared
    // accessor would be released twice.
    MContextInfo(const MContextInfo& other);
    MContextInfo& operator=(const MContextInfo&) = delete;
    ~MContextInfo() override;

    // Start and validity from the accessor's current event seen through the context.
    void refresh();

    MContext* getContext() const noexcept { return context; }
    MAccessor* getAccessor() const noexcept { return accessor; }
    double getStart() const noexcept { return start; }
    bool isValid() const noexcept { return valid; }

private:
    MContext* context = nullptr;   // one reference
    MAccessor* accessor = nullptr; // one reference
    double start = 0.0;
    bool valid = false;
};

class MContextListAccessor : public MAccessor {
    CM_DECLARE_CLASS(MContextListAccessor, MAccessor)
public:
    // No entries (the class record's accessor).
    MContextListAccessor() = default;
    // An entry for each MContext of the container, in its order; other elements are
    // skipped.
    MContextListAccessor(const CmContainer& contexts, std::int32_t accessMode);
    // The same mode, filter and current index over clones of the entries.
    MContextListAccessor(const MContextListAccessor& other);
    ~MContextListAccessor() override = default;

    MEvent* next() override;
    MEvent* previous() override;
    MEvent* current() override;
    // A global time: the current entry is the one whose event starts last at or before
    // it, else the first forwards.
    void seek(double time) override;
    std::int32_t count() override;
    void setFilter(MEventFilter* newFilter) override;

    bool isDone() override;
    void first() override;
    void last() override;

    // Places the walk on the event seen through that very context; the other entries
    // seek its global start.
    void setCurrentIn(MEvent* event, MContext* context);
    // The context of the current entry; none when there is none.
    MContext* currentContext() const;

    std::int32_t entryCount() const { return entries.getCount(); }
    MContextInfo* entryAt(std::int32_t index) const;
    std::int32_t currentIndex() const noexcept { return currentEntry; }

private:
    void chooseCurrent(bool forwards);
    void stepForwards();
    void stepBackwards();

    CmArray entries{0, 10};
    std::int32_t currentEntry = -1;
};
