#pragma once
// CmPtrContainer: a container of at most one element that holds no reference to it. A
// caller hands it to an operation that reports objects through a container when only
// the last object reported matters. For the class system it answers as CmContainer;
// it cannot be cloned.
//
// Threading: no locks; the owner guards a container shared between threads.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmPtrContainer : public CmContainer {
public:
    CmPtrContainer() noexcept = default;
    CmPtrContainer(const CmPtrContainer&) = delete;
    CmPtrContainer& operator=(const CmPtrContainer&) = delete;
    // Leaves the element alone.
    ~CmPtrContainer() override = default;

    // Null: a copy would lose the element.
    CmObject* clone() const override { return nullptr; }

    // Stores the element in place of an earlier one, which is not released; the count
    // becomes 1. A null element is refused.
    bool add(CmObject* element) override;
    // Every removal clears the element whatever it is given.
    bool removeAtIterator(CmIterator& iterator) override;
    bool remove(CmObject* element) override;
    bool removeAt(std::int32_t index) override;
    void removeAll() override;

    CmObject* at(std::int32_t index) const override;
    CmObject* getElement() const noexcept { return element; }
    std::unique_ptr<CmIterator> newIterator() const override;

private:
    CmObject* element = nullptr;
};
