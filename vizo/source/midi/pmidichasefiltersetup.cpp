#include "vizo/source/midi/pmidichasefiltersetup.h"

#include <atomic>
#include <cstdint>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(PMidiChaseFilterSetup, CmObject);

namespace {

constexpr const char* kChaseStatesKey = "chaseStates";

static_assert(std::atomic_ref<Krelthorn::uint32>::required_alignment <= 4,
              "the state word must be readable as one aligned 32-bit access");

}  // namespace

PMidiChaseFilterSetup::PMidiChaseFilterSetup(const PMidiChaseFilterSetup& other) noexcept
    : CmObject(other), chaseStates(other.getChaseStates()) {}

PMidiChaseFilterSetup& PMidiChaseFilterSetup::operator=(const PMidiChaseFilterSetup& other) noexcept {
    CmObject::operator=(other);
    setChaseStates(other.getChaseStates());
    return *this;
}

Krelthorn::uint32 PMidiChaseFilterSetup::getChaseStates() const noexcept {
    // atomic_ref needs a non-const object; the load does not change it.
    return std::atomic_ref<Krelthorn::uint32>(const_cast<Krelthorn::uint32&>(chaseStates))
        .load(std::memory_order_relaxed);
}

void PMidiChaseFilterSetup::setChaseStates(Krelthorn::uint32 states) noexcept {
    std::atomic_ref<Krelthorn::uint32>(chaseStates).store(states, std::memory_order_relaxed);
}

Krelthorn::int32 PMidiChaseFilterSetup::typeBit(Krelthorn::uint8 status) noexcept {
    if (status < 0x80) return -1;
    if (status >= 0xF0) return 6;
    Krelthorn::int32 kind = status >> 4;
    if (kind == 8) kind = 9;  // note off counts as a note
    return kind - 9;
}

bool PMidiChaseFilterSetup::isFiltered(Krelthorn::uint8 status) const noexcept {
    const Krelthorn::int32 bit = typeBit(status);
    return bit >= 0 && (getChaseStates() & (1u << bit)) != 0;
}

bool PMidiChaseFilterSetup::storeAttributes(FAttributes& attributes) {
    return attributes.setInt(kChaseStatesKey, getChaseStates());
}

bool PMidiChaseFilterSetup::restoreAttributes(FAttributes& attributes) {
    Krelthorn::uint32 word = 0;
    if (attributes.getWord32(kChaseStatesKey, word)) setChaseStates(word);
    return true;
}

bool PMidiChaseFilterSetup::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::uint32 word = 0;
    if (!stream->readUInt32(word)) return archive.failed();
    setChaseStates(word);
    return true;
}

bool PMidiChaseFilterSetup::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeUInt32(getChaseStates())) return archive.failed();
    return true;
}
