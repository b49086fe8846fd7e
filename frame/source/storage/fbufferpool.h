#pragma once
// FBufferPool: spare block buffers shared by buffered streams, so that streams opened
// and closed one after another reuse their blocks instead of allocating new ones.
//
// Threading: every operation takes the pool's lock; streams on different threads may
// share one pool.

#include <memory>
#include <mutex>
#include <vector>

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/ftypes.h"

class FBufferPool {
public:
    FBufferPool() = default;
    FBufferPool(const FBufferPool&) = delete;
    FBufferPool& operator=(const FBufferPool&) = delete;
    ~FBufferPool() = default;

    // Moves the first spare block of at least `size` bytes into `buffer` (whose own
    // block is freed first); with none, `buffer` allocates the size itself. True when
    // `buffer` ends with at least `size` bytes.
    bool take(CmByteBuffer& buffer, Krelthorn::uint32 size);
    // Adds the buffer's block to the spares; `buffer` is left empty.
    void giveBack(CmByteBuffer& buffer);
    Krelthorn::int32 spareCount() const;

private:
    mutable std::mutex lock;
    std::vector<std::unique_ptr<CmByteBuffer>> spares;
};
