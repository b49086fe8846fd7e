#include "frame/source/storage/fbufferpool.h"

#include <new>

using namespace Krelthorn;

bool FBufferPool::take(CmByteBuffer& buffer, uint32 size) {
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            if ((*it)->getSize() >= size) {
                buffer.takeOver(**it);
                spares.erase(it);
                buffer.reset();
                return true;
            }
        }
    }
    return buffer.setSize(size);
}

void FBufferPool::giveBack(CmByteBuffer& buffer) {
    if (buffer.getSize() == 0) return;
    std::unique_ptr<CmByteBuffer> spare(new (std::nothrow) CmByteBuffer);
    if (!spare) {
        // Nowhere to keep it: the block is simply freed with the buffer.
        buffer.setSize(0);
        return;
    }
    spare->takeOver(buffer);
    std::lock_guard<std::mutex> guard(lock);
    try {
        spares.push_back(std::move(spare));
    } catch (const std::bad_alloc&) {
        // The spare (and its block) is freed when `spare` goes out of scope.
    }
}

int32 FBufferPool::spareCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32>(spares.size());
}
