#include "frame/source/base/cmbitset.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/fallocationfailures.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

CM_DEFINE_CLASS(CmBitSet, CmObject);

namespace {

FAllocationFailures cmbsFailingAllocations;

bool cmbsAllocationFails() noexcept { return cmbsFailingAllocations.takeFailure(); }

uint32* cmbsAllocateZeroed(int32 count) noexcept {
    if (count <= 0 || cmbsAllocationFails()) return nullptr;
    return static_cast<uint32*>(std::calloc(static_cast<size_t>(count), sizeof(uint32)));
}

uint32* cmbsReallocate(uint32* block, int32 count) noexcept {
    if (count <= 0 || cmbsAllocationFails()) return nullptr;
    return static_cast<uint32*>(std::realloc(block, static_cast<size_t>(count) * sizeof(uint32)));
}

int32 cmbsWordsFor(int32 bits) noexcept { return bits / 32 + (bits % 32 != 0 ? 1 : 0); }

uint32 cmbsBitMask(int32 i) noexcept { return 1u << (static_cast<uint32>(i) & 31u); }

void cmbsPutLittle(uint8* bytes, uint32 value) noexcept {
    bytes[0] = static_cast<uint8>(value);
    bytes[1] = static_cast<uint8>(value >> 8);
    bytes[2] = static_cast<uint8>(value >> 16);
    bytes[3] = static_cast<uint8>(value >> 24);
}

uint32 cmbsGetLittle(const uint8* bytes) noexcept {
    return static_cast<uint32>(bytes[0]) | (static_cast<uint32>(bytes[1]) << 8) |
           (static_cast<uint32>(bytes[2]) << 16) | (static_cast<uint32>(bytes[3]) << 24);
}

// Words are read in rounds of this many, and the gathering block starts at this size,
// so a stream announcing more than it holds fails after allocating about what it held.
constexpr int32 kCmbsReadChunkWords = 1024;

}  // namespace

void failBitSetAllocationsForTesting(int32 count) noexcept {
    cmbsFailingAllocations.failNext(count);
}

CmBitSet::CmBitSet(int32 n) { resize(n); }

CmBitSet::CmBitSet(const CmBitSet& other) : CmObject(other) {
    if (other.wordCount == 0) {
        bitCount = other.bitCount;
        return;
    }
    uint32* block = cmbsAllocateZeroed(other.wordCount);
    if (!block) return;
    std::memcpy(block, other.words, static_cast<size_t>(other.wordCount) * sizeof(uint32));
    adoptWords(block, other.wordCount, other.bitCount);
}

CmBitSet::~CmBitSet() { freeWords(); }

CmBitSet& CmBitSet::assign(const CmBitSet& other) {
    if (&other == this) return *this;
    if (wordCount != other.wordCount) freeWords();
    resize(other.bitCount);
    // After a failed allocation the set is empty and nothing is copied.
    const int32 count = std::min(wordCount, other.wordCount);
    if (count > 0) std::memcpy(words, other.words, static_cast<size_t>(count) * sizeof(uint32));
    return *this;
}

void CmBitSet::resize(int32 n) {
    if (n < 0) return;
    if (n == 0) {
        freeWords();
        return;
    }
    const int32 newWordCount = cmbsWordsFor(n);
    if (newWordCount == wordCount) {
        // Same block: only the bits dropped from the set are cleared.
        for (int32 i = n; i < bitCount; ++i)
            words[i / 32] &= ~cmbsBitMask(i);
        bitCount = n;
        return;
    }
    uint32* block = cmbsAllocateZeroed(newWordCount);
    if (!block) {
        freeWords();
        return;
    }
    // Whole words: bits of the last kept word beyond n keep their values.
    const int32 kept = std::min(wordCount, newWordCount);
    if (kept > 0) std::memcpy(block, words, static_cast<size_t>(kept) * sizeof(uint32));
    adoptWords(block, newWordCount, n);
}

void CmBitSet::setBit(int32 i) {
    if (i < 0) return;
    if (i >= bitCount) {
        // i + 1 bits would not fit the 32-bit size.
        if (i == INT32_MAX) return;
        resize(i + 1);
        if (i >= bitCount) return;
    }
    words[i / 32] |= cmbsBitMask(i);
}

void CmBitSet::clearBit(int32 i) {
    if (i < 0) return;
    if (i >= bitCount) {
        if (i == INT32_MAX) return;
        resize(i + 1);
        if (i >= bitCount) return;
    }
    words[i / 32] &= ~cmbsBitMask(i);
}

void CmBitSet::toggleBit(int32 i) {
    if (i < 0) return;
    if (i >= bitCount) {
        setBit(i);
        return;
    }
    words[i / 32] ^= cmbsBitMask(i);
}

bool CmBitSet::testBit(int32 i) const noexcept {
    if (i < 0 || i >= bitCount) return false;
    return (words[i / 32] & cmbsBitMask(i)) != 0;
}

void CmBitSet::clearAll() noexcept {
    if (wordCount > 0) std::memset(words, 0, static_cast<size_t>(wordCount) * sizeof(uint32));
}

void CmBitSet::setAll() noexcept {
    if (wordCount > 0) std::memset(words, 0xFF, static_cast<size_t>(wordCount) * sizeof(uint32));
}

bool CmBitSet::isEmpty() const noexcept { return firstNonZeroWord() < 0; }

int32 CmBitSet::countSet(int32 n) const noexcept {
    if (n == -1) {
        n = bitCount;
    } else if (n < 1) {
        return 0;
    }
    const int32 limit = std::min(n, bitCount);
    int32 count = 0;
    const int32 fullWords = limit / 32;
    for (int32 k = 0; k < fullWords; ++k)
        count += std::popcount(words[k]);
    if (limit % 32 != 0) count += std::popcount(words[fullWords] & (cmbsBitMask(limit) - 1u));
    return count;
}

int32 CmBitSet::firstSet() const noexcept {
    const int32 k = firstNonZeroWord();
    if (k < 0) return -2;
    uint32 word = words[k];
    if (k == wordCount - 1) word &= lastWordMask();
    return k * 32 + std::countr_zero(word);
}

int32 CmBitSet::lastSet() const noexcept {
    for (int32 k = wordCount - 1; k >= 0; --k) {
        uint32 word = words[k];
        if (k == wordCount - 1) word &= lastWordMask();
        if (word != 0) return k * 32 + 31 - std::countl_zero(word);
    }
    return -2;
}

int32 CmBitSet::firstClear() const noexcept {
    if (bitCount == 0) return -2;
    if (firstNonZeroWord() < 0) return 0;
    for (int32 k = 0; k < wordCount; ++k) {
        uint32 clear = ~words[k];
        if (k == wordCount - 1) clear &= lastWordMask();
        if (clear != 0) return k * 32 + std::countr_zero(clear);
    }
    return -1;
}

bool CmBitSet::operator==(const CmBitSet& other) const noexcept {
    if (bitCount != other.bitCount || wordCount != other.wordCount) return false;
    return wordCount == 0 ||
           std::memcmp(words, other.words, static_cast<size_t>(wordCount) * sizeof(uint32)) == 0;
}

bool CmBitSet::writeStream(Krelthorn::FStreamer& stream) const {
    if (!stream.writeInt32(bitCount)) return false;
    // The words are little-endian whatever the stream's byte order.
    uint8 chunk[kCmbsReadChunkWords * 4];
    for (int32 first = 0; first < wordCount; first += kCmbsReadChunkWords) {
        const int32 count = std::min(kCmbsReadChunkWords, wordCount - first);
        for (int32 k = 0; k < count; ++k)
            cmbsPutLittle(chunk + 4 * k, words[first + k]);
        const int64 bytes = static_cast<int64>(count) * 4;
        if (stream.writeRaw(chunk, bytes) != bytes) return false;
    }
    return true;
}

bool CmBitSet::readStream(Krelthorn::FStreamer& stream) {
    int32 n = 0;
    if (!stream.readInt32(n) || n < 0) return false;
    if (n == 0) {
        freeWords();
        return true;
    }
    // The size is only believed as far as the words arrive: the block grows with them.
    const int32 newWordCount = cmbsWordsFor(n);
    int32 capacity = std::min(newWordCount, kCmbsReadChunkWords);
    uint32* block = cmbsReallocate(nullptr, capacity);
    if (!block) return false;
    int32 got = 0;
    while (got < newWordCount) {
        if (got == capacity) {
            const int32 grown =
                static_cast<int32>(std::min<int64>(newWordCount, static_cast<int64>(capacity) * 2));
            uint32* larger = cmbsReallocate(block, grown);
            if (!larger) {
                std::free(block);
                return false;
            }
            block = larger;
            capacity = grown;
        }
        const int32 count = std::min(capacity - got, kCmbsReadChunkWords);
        uint8* bytes = reinterpret_cast<uint8*>(block + got);
        const int64 wanted = static_cast<int64>(count) * 4;
        if (stream.readRaw(bytes, wanted) != wanted) {
            std::free(block);
            return false;
        }
        for (int32 k = 0; k < count; ++k)
            block[got + k] = cmbsGetLittle(bytes + 4 * k);
        got += count;
    }
    adoptWords(block, newWordCount, n);
    return true;
}

bool CmBitSet::storeAttributes(FAttributes& attributes) {
    if (bitCount == 0) return true;
    const auto byteCount = static_cast<size_t>(wordCount) * 4;
    auto* bytes = static_cast<uint8*>(std::malloc(byteCount));
    if (!bytes) return false;
    for (int32 k = 0; k < wordCount; ++k)
        cmbsPutLittle(bytes + 4 * k, words[k]);
    const bool stored = attributes.setInt("Bitsize", bitCount) &&
                        attributes.setBinary("Bits", bytes, static_cast<uint32>(byteCount), true);
    std::free(bytes);
    return stored;
}

bool CmBitSet::restoreAttributes(FAttributes& attributes) {
    int64 stored = 0;
    if (!attributes.getInt64("Bitsize", stored)) stored = 0;
    if (stored < 0 || stored > INT32_MAX) return false;
    const auto n = static_cast<int32>(stored);
    resize(n);
    if (bitCount != n) return false;
    if (n == 0 || !attributes.hasAttribute("Bits")) return true;
    // Asking for no bytes tells a binary block, however small, from any other value.
    if (!attributes.getBinary("Bits", nullptr, 0)) return false;
    const auto* bytes = static_cast<const uint8*>(attributes.getBinaryBuffer("Bits"));
    const int32 available = bytes ? std::min(wordCount, attributes.getBinarySize("Bits") / 4) : 0;
    for (int32 k = 0; k < available; ++k)
        words[k] = cmbsGetLittle(bytes + 4 * k);
    return true;
}

uint32 CmBitSet::lastWordMask() const noexcept {
    return bitCount % 32 == 0 ? ~0u : cmbsBitMask(bitCount) - 1u;
}

int32 CmBitSet::firstNonZeroWord() const noexcept {
    for (int32 k = 0; k < wordCount; ++k) {
        uint32 word = words[k];
        if (k == wordCount - 1) word &= lastWordMask();
        if (word != 0) return k;
    }
    return -1;
}

void CmBitSet::freeWords() noexcept {
    std::free(words);
    words = nullptr;
    wordCount = 0;
    bitCount = 0;
}

void CmBitSet::adoptWords(uint32* block, int32 count, int32 bits) noexcept {
    std::free(words);
    words = block;
    wordCount = count;
    bitCount = bits;
}

bool CmBitSet::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && writeStream(*stream) && archive.getError() == kArchiveOk;
}

bool CmBitSet::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && readStream(*stream) && archive.getError() == kArchiveOk;
}
