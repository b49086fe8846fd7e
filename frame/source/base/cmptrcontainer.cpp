#include "frame/source/base/cmptrcontainer.h"

namespace {

// Walks the one element, if any.
class CmPtrContainerIterator : public CmIterator {
public:
    explicit CmPtrContainerIterator(const CmPtrContainer* walked) noexcept
        : CmIterator(walked), holder(walked) {}

    bool isDone() const override { return !onElement || !holder->getElement(); }
    CmObject* next() override { return step(); }
    CmObject* previous() override { return step(); }
    CmObject* current() const override { return isDone() ? nullptr : holder->getElement(); }
    void first() override { onElement = true; }
    void last() override { onElement = true; }

private:
    CmObject* step() {
        CmObject* found = current();
        onElement = false;
        return found;
    }

    const CmPtrContainer* holder;
    bool onElement = true;
};

}  // namespace

bool CmPtrContainer::add(CmObject* newElement) {
    if (!newElement) return false;
    element = newElement;
    count = 1;
    return true;
}

bool CmPtrContainer::removeAtIterator(CmIterator&) {
    removeAll();
    return true;
}

bool CmPtrContainer::remove(CmObject*) {
    removeAll();
    return true;
}

bool CmPtrContainer::removeAt(std::int32_t) {
    removeAll();
    return true;
}

void CmPtrContainer::removeAll() {
    element = nullptr;
    count = 0;
}

CmObject* CmPtrContainer::at(std::int32_t index) const { return index == 0 ? element : nullptr; }

std::unique_ptr<CmIterator> CmPtrContainer::newIterator() const {
    return std::make_unique<CmPtrContainerIterator>(this);
}
