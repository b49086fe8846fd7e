// The registry's store file comes from disk and may be damaged or hostile: parsing must
// never crash, overrun or take unbounded memory, and whatever it accepts must survive
// being written and read again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registrystore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t{1} << 22)) return 0;
    // A private copy, so a read past the input shows as an overrun.
    std::vector<std::uint8_t> bytes(data, data + size);
    Platform::RegistryStore::Key root;
    if (!Platform::RegistryStore::parse(bytes.data(), bytes.size(), root)) {
        if (!root.values.empty() || !root.subKeys.empty()) std::abort();
        return 0;
    }
    std::string again;
    Platform::RegistryStore::serialize(root, again);
    // The written form is the store's own order, so it is compared after a second read.
    Platform::RegistryStore::Key reread;
    if (!Platform::RegistryStore::parse(reinterpret_cast<const std::uint8_t*>(again.data()),
                                        again.size(), reread))
        std::abort();
    std::string third;
    Platform::RegistryStore::serialize(reread, third);
    if (third != again) std::abort();
    return 0;
}
