#pragma once
// Candidate lists: the events an edit is about to touch, each with the edit context
// through which it is seen, gathered by a tool or editing strategy before the edit.
//
// MEditCandidateList keeps (event, context) pairs in the order they were gathered;
// MContextCandidateList keeps them grouped by the event of their context, one array of
// events per group. Both are short-lived, usually on the stack of one edit. Their
// ownership flags say which references the list holds.
//
// Threading: the UI thread (or a thread that holds the project's data lock); nothing
// here locks.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/collect/cmassociation.h"

class CmArray;
class MDataNode;
class MEditContext;
class MEvent;

class MEditCandidateList : public CmObject {
    CM_DECLARE_CLASS(MEditCandidateList, CmObject)
public:
    // Ownership flags.
    static constexpr std::uint16_t kHoldsContexts = 0x1;
    static constexpr std::uint16_t kHoldsEvents = 0x2;

    using Pairs = CmAssociationArray<MEvent*, MEditContext*>;
    using Pair = Pairs::Pair;

    // With a capacity above 0 the pair array starts at that size and grows by 10;
    // otherwise it starts empty and grows by 50.
    explicit MEditCandidateList(std::uint16_t ownershipFlags = 0, std::int32_t capacity = 0);
    // The same flags and pairs, with references of its own as the flags ask.
    MEditCandidateList(const MEditCandidateList& other);
    MEditCandidateList& operator=(const MEditCandidateList&) = delete;
    ~MEditCandidateList() override;

    // Appends the pair; duplicates are kept.
    bool add(MEvent* event, MEditContext* context);
    // 0 <= index <= count; references are taken only when the pair went in.
    bool insertAt(std::int32_t index, MEvent* event, MEditContext* context);
    // Appends every pair of the other list, then empties it.
    void takeAll(MEditCandidateList& other);
    // Removes the first pair with this very event.
    bool remove(MEvent* event);
    bool removeAt(std::int32_t index);
    void removeAll();
    // Whether the event of some pair has that node.
    bool containsNode(const MDataNode* node) const;

    std::int32_t count() const { return pairs.getCount(); }
    // None (an empty pair) outside 0..count-1.
    MEvent* eventAt(std::int32_t index) const;
    MEditContext* contextAt(std::int32_t index) const;
    std::uint16_t getFlags() const noexcept { return flags; }
    const Pairs& getPairs() const noexcept { return pairs; }

private:
    void retain(const Pair& pair) const;
    void releasePair(const Pair& pair) const;

    Pairs pairs;
    std::uint16_t flags = 0;
};

class MContextCandidateList : public CmObject {
    CM_DECLARE_CLASS(MContextCandidateList, CmObject)
public:
    static constexpr std::uint16_t kHoldsContexts = 0x1;

    using Groups = CmAssociationArray<MEditContext*, CmArray*>;

    explicit MContextCandidateList(std::uint16_t ownershipFlags = 0);
    // Copies of the group arrays; its own references on the contexts when flag 1 is set.
    MContextCandidateList(const MContextCandidateList& other);
    MContextCandidateList& operator=(const MContextCandidateList&) = delete;
    ~MContextCandidateList() override;

    // Joins the group whose context is for the same event as this context (the group
    // keeps its first context); otherwise starts a new group.
    bool add(MEvent* event, MEditContext* context);
    // Adds every event of the other list with its group's context, then empties it.
    void takeAll(MContextCandidateList& other);
    bool contains(const MEvent* event) const;

    std::int32_t groupCount() const { return groups.getCount(); }
    MEditContext* contextAt(std::int32_t group) const;
    // 0 for a group that does not exist.
    std::int32_t countAt(std::int32_t group) const;
    // None outside the group or its events.
    MEvent* candidateAt(std::int32_t group, std::int32_t index) const;
    void removeAll();
    std::uint16_t getFlags() const noexcept { return flags; }

private:
    CmArray* arrayAt(std::int32_t group) const;

    Groups groups;
    std::uint16_t flags = 0;
};
