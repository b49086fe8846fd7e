#pragma once
// Test support for the object containers: a counting probe element, the table of
// ownership modes, and walks and checks through the iterator protocol.
//
// Test programs build as unity builds, so everything here is inline or a template in
// TestSupport; a test file keeps its own helpers in its anonymous namespace. Single
// threaded, like the containers it checks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmobject.h"

namespace TestSupport {

// What every probe carries, whatever element class it is built on: a value, a tag that
// tells equal values apart, and where its destruction is counted and logged.
class ProbeState {
public:
    ProbeState(int probeValue, int probeTag, int* destroyedCounter,
               std::vector<int>* destroyedValues) noexcept
        : value(probeValue),
          tag(probeTag),
          destroyed(destroyedCounter),
          destroyedLog(destroyedValues) {}
    ProbeState(const ProbeState&) = default;
    ProbeState& operator=(const ProbeState&) = default;
    ~ProbeState() {
        if (destroyed) ++*destroyed;
        if (destroyedLog) destroyedLog->push_back(value);
    }

    int value;
    int tag;
    int* destroyed;
    std::vector<int>* destroyedLog;
};

// A counted element: equal and ordered by its value. Clones share the original's counter
// and log. Intrusive lists take it built on their link class (CountingProbe<CmIDLink>).
template <class Base = CmObject>
class CountingProbe : public Base, public ProbeState {
public:
    explicit CountingProbe(int probeValue, int probeTag = 0)
        : ProbeState(probeValue, probeTag, nullptr, nullptr) {}
    CountingProbe(int probeValue, int* destroyedCounter, int probeTag = 0)
        : ProbeState(probeValue, probeTag, destroyedCounter, nullptr) {}
    // Logs its value on destruction, for tests that care about the order.
    CountingProbe(int probeValue, int probeTag, std::vector<int>* destroyedValues)
        : ProbeState(probeValue, probeTag, nullptr, destroyedValues) {}

    CmObject* clone() const override { return new CountingProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const CountingProbe*>(other);
        return probe && probe->value == value;
    }
    std::int32_t compare(const CmObject* other) const override {
        auto* probe = dynamic_cast<const CountingProbe*>(other);
        if (!probe) return Base::compare(other);
        return value < probe->value ? -1 : (value > probe->value ? 1 : 0);
    }
};

using Probe = CountingProbe<CmObject>;

// A key whose isEqual accepts every object: shows which side of a look-up is asked.
class AcceptingKey : public CmObject {
public:
    bool isEqual(const CmObject*) const override { return true; }
};

template <class P = Probe, class... Args>
CmRef<P> makeProbe(Args&&... args) {
    return CmRef<P>(new P(std::forward<Args>(args)...));
}

// Elements must outlive the intrusive lists that link them, so tests make them first.
template <class P = Probe>
std::vector<CmRef<P>> makeProbes(const std::vector<int>& values) {
    std::vector<CmRef<P>> probes;
    for (int value : values)
        probes.push_back(makeProbe<P>(value));
    return probes;
}

template <class List, class P>
void appendEach(List& list, const std::vector<CmRef<P>>& probes) {
    for (const CmRef<P>& probe : probes)
        EXPECT_TRUE(list.append(probe.get()));
}

template <class P>
void addEach(CmContainer& container, const std::vector<CmRef<P>>& probes) {
    for (const CmRef<P>& probe : probes)
        EXPECT_TRUE(container.add(probe.get()));
}

// New probes appended (added) to a container that never outlives them on its own: node
// lists and arrays, not intrusive lists.
template <class List>
std::vector<CmRef<Probe>> appendNew(List& list, const std::vector<int>& values) {
    std::vector<CmRef<Probe>> probes = makeProbes(values);
    appendEach(list, probes);
    return probes;
}

template <class Container>
std::vector<CmRef<Probe>> addNew(Container& container, const std::vector<int>& values) {
    std::vector<CmRef<Probe>> probes = makeProbes(values);
    addEach(container, probes);
    return probes;
}

template <class P>
std::vector<CmObject*> pointersOf(const std::vector<CmRef<P>>& probes) {
    std::vector<CmObject*> pointers;
    for (const CmRef<P>& probe : probes)
        pointers.push_back(probe.get());
    return pointers;
}

// The probe behind an element; anything else fails the test.
inline const ProbeState* probeOf(const CmObject* element) {
    auto* probe = dynamic_cast<const ProbeState*>(element);
    if (!probe) ADD_FAILURE() << "element " << element << " is no probe";
    return probe;
}

inline int valueOf(const CmObject* element) {
    const ProbeState* probe = probeOf(element);
    return probe ? probe->value : -1;
}

// The container's elements in iteration order. A walk stops after count + 1 steps, so a
// broken chain fails the comparison instead of looping.
inline std::vector<CmObject*> elementsOf(const CmContainer& container) {
    std::vector<CmObject*> elements;
    const std::size_t limit = static_cast<std::size_t>(container.getCount()) + 1;
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    while (!iterator->isDone() && elements.size() <= limit)
        elements.push_back(iterator->next());
    return elements;
}

// From the last element back to the first.
inline std::vector<CmObject*> elementsBackwardsOf(const CmContainer& container) {
    std::vector<CmObject*> elements;
    const std::size_t limit = static_cast<std::size_t>(container.getCount()) + 1;
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    iterator->last();
    while (!iterator->isDone() && elements.size() <= limit)
        elements.push_back(iterator->previous());
    return elements;
}

inline std::vector<int> valuesOf(const CmContainer& container) {
    std::vector<int> values;
    for (CmObject* element : elementsOf(container))
        values.push_back(valueOf(element));
    return values;
}

inline std::vector<int> valuesBackwardsOf(const CmContainer& container) {
    std::vector<int> values;
    for (CmObject* element : elementsBackwardsOf(container))
        values.push_back(valueOf(element));
    return values;
}

inline std::vector<int> tagsOf(const CmContainer& container) {
    std::vector<int> tags;
    for (CmObject* element : elementsOf(container)) {
        const ProbeState* probe = probeOf(element);
        tags.push_back(probe ? probe->tag : -1);
    }
    return tags;
}

// (value, tag) of each element in iteration order.
inline std::vector<std::pair<int, int>> pairsOf(const CmContainer& container) {
    std::vector<std::pair<int, int>> pairs;
    for (CmObject* element : elementsOf(container)) {
        const ProbeState* probe = probeOf(element);
        pairs.emplace_back(probe ? probe->value : -1, probe ? probe->tag : -1);
    }
    return pairs;
}

// Count, walks and positions agree: forwards the iterator sees count elements, backwards
// from `last` the same ones in reverse, `last` stands on the final one, and `at` gives
// each element at its position and null at the count.
inline void expectWalksAgree(const CmContainer& container) {
    const std::vector<CmObject*> forwards = elementsOf(container);
    const std::vector<CmObject*> backwards = elementsBackwardsOf(container);
    EXPECT_EQ(static_cast<std::int32_t>(forwards.size()), container.getCount());
    EXPECT_EQ(std::vector<CmObject*>(backwards.rbegin(), backwards.rend()), forwards);
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    iterator->last();
    EXPECT_EQ(iterator->current(), forwards.empty() ? nullptr : forwards.back());
    for (std::size_t i = 0; i < forwards.size(); ++i)
        EXPECT_EQ(container.at(static_cast<std::int32_t>(i)), forwards[i]) << i;
    EXPECT_EQ(container.at(container.getCount()), nullptr);
    EXPECT_EQ(container.isEmpty(), container.getCount() == 0);
}

// Walks the iterator, which stands on the first element, forwards past the end and then
// from the last element backwards past the first; both walks see `expected`.
inline void expectWalksBothWays(CmIterator& iterator, const std::vector<CmObject*>& expected) {
    std::vector<CmObject*> forwards;
    while (!iterator.isDone() && forwards.size() <= expected.size())
        forwards.push_back(iterator.next());
    EXPECT_EQ(forwards, expected);
    EXPECT_EQ(iterator.next(), nullptr);
    EXPECT_EQ(iterator.current(), nullptr);

    iterator.last();
    std::vector<CmObject*> backwards;
    while (!iterator.isDone() && backwards.size() <= expected.size())
        backwards.push_back(iterator.previous());
    EXPECT_EQ(backwards, std::vector<CmObject*>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(iterator.previous(), nullptr);
}

// An empty container's iterator is done from the start and after first and last.
inline void expectEmptyWalk(const CmContainer& container) {
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->previous(), nullptr);
    iterator->first();
    EXPECT_TRUE(iterator->isDone());
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
}

// Walks on from where the iterator stands and takes out every probe whose value
// `doomed` accepts through removeAtIterator, which must leave the iterator on the
// following element.
inline void removeWhileWalking(CmContainer& container, CmIterator& iterator,
                               bool (*doomed)(int value)) {
    const std::int32_t limit = container.getCount() + 1;
    std::int32_t steps = 0;
    while (!iterator.isDone() && steps++ <= limit) {
        if (doomed(valueOf(iterator.current())))
            EXPECT_TRUE(container.removeAtIterator(iterator));
        else
            iterator.next();
    }
    EXPECT_FALSE(container.removeAtIterator(iterator));  // done: nothing current
}

// The same walk from the first element.
inline void removeWhileWalking(CmContainer& container, bool (*doomed)(int value)) {
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    removeWhileWalking(container, *iterator, doomed);
}

inline bool isEven(int value) { return value % 2 == 0; }
inline bool isOdd(int value) { return value % 2 != 0; }

// Search callbacks: the element's value against the int the user value points to.
inline bool valueAbove(CmObject* element, void* limit) {
    return valueOf(element) > *static_cast<int*>(limit);
}
inline bool valueBelow(CmObject* element, void* limit) {
    return valueOf(element) < *static_cast<int*>(limit);
}

// --- ownership modes ----------------------------------------------------------------

struct ModeCase {
    const char* label;
    std::uint16_t mode;
    int insertDelta;  // change of the element's count on insertion
    int removeDelta;  // change on removal
};

// Parameter names in test listings instead of raw bytes.
inline void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

inline constexpr ModeCase kModeCases[] = {
    {"ReferencesOnly", kCmReferencesOnly, 0, 0},
    {"Owning", kCmOwning, 0, -1},
    {"Sharing", kCmSharing, 1, -1},
};

// The test keeps one reference to every probe. In mode 1 the container takes over the
// caller's reference, so the caller hands it one of its own first.
template <class P>
P* handIn(const CmContainer& container, P* probe) {
    if (container.getOwnership() == kCmOwning) probe->addRefCount();
    return probe;
}

// The parameters of a table test: every mode with every entry of the tables.
template <class... Tables>
auto modesTimes(const Tables&... tables) {
    return ::testing::Combine(::testing::ValuesIn(kModeCases), ::testing::ValuesIn(tables)...);
}

// A labelled entry of an operation table, such as NamedOp<bool(CmArray& array, Probe* e)>.
template <class Signature>
struct NamedOp;

template <class Result, class... Args>
struct NamedOp<Result(Args...)> {
    const char* label;
    Result (*run)(Args...);
};

template <class Signature>
void PrintTo(const NamedOp<Signature>& op, std::ostream* os) {
    *os << op.label;
}

// Names a test of a combined table after the labels of its parameters.
struct LabelNames {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return std::apply(
            [](const auto&... parts) { return (std::string() + ... + std::string(parts.label)); },
            info.param);
    }
};

}  // namespace TestSupport
