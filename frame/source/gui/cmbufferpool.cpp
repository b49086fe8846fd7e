#include "frame/source/gui/cmbufferpool.h"

#include <new>

CmBufferPool::CmBufferPool() = default;

CmBufferPool::~CmBufferPool() {
    buffers.setOwnership(kCmOwning);
    buffers.removeAll();
}

CmBuffer* CmBufferPool::removeFirstFit(Krelthorn::uint32 minimumSize) {
    const Krelthorn::int32 count = buffers.getCount();
    for (Krelthorn::int32 index = 0; index < count; ++index) {
        auto* pooled = static_cast<CmBuffer*>(buffers.at(index));
        if (pooled->getSize() >= minimumSize) {
            buffers.removeAt(index);  // mode 0: the reference passes to the caller
            return pooled;
        }
    }
    return nullptr;
}

void CmBufferPool::addToPool(CmBuffer* buffer) {
    bool added;
    {
        FLockGuard guard(lock);
        added = buffers.add(buffer);
    }
    if (!added) buffer->releaseCount();
}

bool CmBufferPool::fill(CmBuffer& buffer, Krelthorn::uint32 minimumSize) {
    if (minimumSize == 0) return true;
    if (!buffer.getData()) {
        CmBuffer* pooled;
        {
            FLockGuard guard(lock);
            pooled = removeFirstFit(minimumSize);
        }
        if (pooled) {
            buffer.getBuffer().takeOver(pooled->getBuffer());
            pooled->releaseCount();
            return true;
        }
    }
    return buffer.getBuffer().reserve(minimumSize) >= minimumSize;
}

void CmBufferPool::recycle(CmBuffer& buffer) {
    if (!buffer.getData()) return;
    CmBuffer* holder = new (std::nothrow) CmBuffer;
    if (!holder) return;  // the caller keeps its block
    holder->getBuffer().takeOver(buffer.getBuffer());
    addToPool(holder);
}

CmBuffer* CmBufferPool::take(Krelthorn::uint32 minimumSize) {
    if (minimumSize > 0) {
        CmBuffer* pooled;
        {
            FLockGuard guard(lock);
            pooled = removeFirstFit(minimumSize);
        }
        if (pooled) return pooled;
    }
    return new CmBuffer(minimumSize);
}

void CmBufferPool::giveBack(CmBuffer* buffer) {
    if (!buffer) return;
    if (!buffer->getData()) {
        buffer->releaseCount();
        return;
    }
    addToPool(buffer);
}

void CmBufferPool::trim(Krelthorn::int32 count) {
    if (count < 0) return;
    FLockGuard guard(lock);
    buffers.setOwnership(kCmOwning);
    while (buffers.getCount() > count)
        buffers.removeAt(buffers.getCount() - 1);
    buffers.setOwnership(kCmReferencesOnly);
}

Krelthorn::int32 CmBufferPool::getPooledCount() const {
    FLockGuard guard(lock);
    return buffers.getCount();
}

Krelthorn::uint32 CmBufferPool::getPooledSize(Krelthorn::int32 index) const {
    FLockGuard guard(lock);
    const CmObject* pooled = buffers.at(index);
    return pooled ? static_cast<const CmBuffer*>(pooled)->getSize() : 0;
}
