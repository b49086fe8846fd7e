#include "vizo/source/transport/tgtransport.h"

#include <atomic>

namespace {

std::atomic<TGTransport*> gTransportInstance{nullptr};

}  // namespace

TGTransport* TGTransport::get() noexcept { return gTransportInstance.load(std::memory_order_acquire); }

TGTransport* TGTransport::install(TGTransport* transport) noexcept {
    return gTransportInstance.exchange(transport, std::memory_order_acq_rel);
}
