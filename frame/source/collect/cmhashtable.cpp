#include "frame/source/collect/cmhashtable.h"

#include <new>

#include "frame/source/base/cmnodechain.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(CmHashTable, CmContainer);

CmHashTable::CmHashTable(std::int32_t wanted) { allocateBuckets(wanted); }

CmHashTable::CmHashTable(const CmHashTable& other) : CmContainer(other) {
    allocateBuckets(other.bucketCount);
    copyFrom(other);
}

CmHashTable::CmHashTable(const CmContainer& other) {
    // An empty source would give a table without buckets that refuses everything.
    const std::int32_t elements = other.getCount();
    allocateBuckets(elements > 0 ? elements : 1);
    copyFrom(other);
}

CmHashTable& CmHashTable::operator=(const CmHashTable& other) {
    if (&other == this) return *this;
    removeAll();
    freeBuckets();
    allocateBuckets(other.bucketCount);
    copyFrom(other);
    return *this;
}

CmHashTable::~CmHashTable() {
    removeAll();
    freeBuckets();
}

bool CmHashTable::allocateBuckets(std::int32_t wanted) {
    bucketCount = 0;
    buckets = nullptr;
    if (wanted < 1) return false;
    buckets = new (std::nothrow) Bucket[static_cast<std::size_t>(wanted)]();
    if (!buckets) return false;
    bucketCount = wanted;
    return true;
}

void CmHashTable::freeBuckets() {
    delete[] buckets;
    buckets = nullptr;
    bucketCount = 0;
}

std::int32_t CmHashTable::bucketOf(const CmObject* element) const {
    // An element whose hash ignores the modulus must not index past the buckets.
    const std::uint32_t modulus = static_cast<std::uint32_t>(bucketCount);
    return static_cast<std::int32_t>(element->hash(modulus) % modulus);
}

void CmHashTable::unlink(std::int32_t bucket, Node* before, Node* node) {
    Bucket& chain = buckets[bucket];
    if (before)
        before->next = node->next;
    else
        chain.head = node->next;
    if (chain.tail == node) chain.tail = before;
    --chain.count;
    --count;
    delete node;
}

bool CmHashTable::findIdentical(const CmObject* element, std::int32_t* bucket, Node** before,
                                Node** node) const {
    if (!element) return false;
    for (std::int32_t b = 0; b < bucketCount; ++b) {
        Node* previous = nullptr;
        for (Node* walk = buckets[b].head; walk; previous = walk, walk = walk->next) {
            if (walk->element == element) {
                *bucket = b;
                *before = previous;
                *node = walk;
                return true;
            }
        }
    }
    return false;
}

bool CmHashTable::add(CmObject* element) {
    if (!element || bucketCount < 1) return false;
    Node* node = new (std::nothrow) Node{nullptr, element};
    if (!node) return false;
    buckets[bucketOf(element)].append(node);
    ++count;
    retainInserted(element);
    return true;
}

bool CmHashTable::remove(CmObject* element) {
    if (!element || bucketCount < 1) return false;
    const std::int32_t bucket = bucketOf(element);
    Node* before = nullptr;
    for (Node* node = buckets[bucket].head; node; before = node, node = node->next) {
        if (node->element->isEqual(element)) {
            CmObject* removed = node->element;
            unlink(bucket, before, node);
            releaseRemoved(removed);
            return true;
        }
    }
    return false;
}

bool CmHashTable::removeAtIterator(CmIterator& iterator) {
    CmObject* element = iterator.current();
    std::int32_t bucket = 0;
    Node* before = nullptr;
    Node* node = nullptr;
    auto* walker = dynamic_cast<CmHashTableIterator*>(&iterator);
    if (walker && walker->table == this) {
        if (!walker->node) return false;
        node = walker->node;
        bucket = walker->bucket;
        for (Node* walk = buckets[bucket].head; walk != node; walk = walk->next)
            before = walk;
        // Off the node before it is freed.
        walker->advance();
    } else if (!findIdentical(element, &bucket, &before, &node)) {
        return false;
    }
    unlink(bucket, before, node);
    releaseRemoved(element);
    return true;
}

bool CmHashTable::removeAt(std::int32_t index) {
    std::int32_t bucket = 0;
    Node* before = nullptr;
    Node* node = nullptr;
    if (!findIdentical(at(index), &bucket, &before, &node)) return false;
    CmObject* removed = node->element;
    unlink(bucket, before, node);
    releaseRemoved(removed);
    return true;
}

void CmHashTable::removeAll() {
    for (std::int32_t b = 0; b < bucketCount; ++b) {
        // Detached first: an element's destructor may look at this table again.
        Node* node = buckets[b].head;
        buckets[b] = Bucket{};
        while (node) {
            Node* following = node->next;
            CmObject* element = node->element;
            delete node;
            --count;
            releaseRemoved(element);
            node = following;
        }
    }
    count = 0;
}

CmObject* CmHashTable::findEqual(const CmObject* probe) const {
    if (!probe || bucketCount < 1) return nullptr;
    Node* node = CmNodeChain::firstEqual(buckets[bucketOf(probe)].head, probe);
    return node ? node->element : nullptr;
}

bool CmHashTable::containsEqual(const CmObject* probe) const { return findEqual(probe) != nullptr; }

bool CmHashTable::contains(const CmObject* element) const {
    if (!element || bucketCount < 1) return false;
    for (Node* node = buckets[bucketOf(element)].head; node; node = node->next) {
        if (node->element == element) return true;
    }
    return false;
}

std::int32_t CmHashTable::countEqual(const CmObject* probe) const {
    std::int32_t found = 0;
    for (std::int32_t b = 0; b < bucketCount; ++b)
        found += CmNodeChain::countEqual(buckets[b].head, probe);
    return found;
}

bool CmHashTable::resize(std::int32_t wanted) {
    if (wanted < 1) wanted = 1;
    auto* fresh = new (std::nothrow) Bucket[static_cast<std::size_t>(wanted)]();
    if (!fresh) return false;
    const std::uint32_t modulus = static_cast<std::uint32_t>(wanted);
    // The nodes move over as they are: no allocation can fail half way.
    std::int32_t moved = 0;
    for (std::int32_t b = 0; b < bucketCount; ++b) {
        Node* node = buckets[b].head;
        while (node) {
            Node* following = node->next;
            node->next = nullptr;
            fresh[node->element->hash(modulus) % modulus].append(node);
            ++moved;
            node = following;
        }
    }
    delete[] buckets;
    buckets = fresh;
    bucketCount = wanted;
    count = moved;
    return true;
}

std::unique_ptr<CmIterator> CmHashTable::newIterator() const {
    return std::make_unique<CmHashTableIterator>(this);
}

bool CmHashTable::ensureBuckets() { return bucketCount > 0 || allocateBuckets(10); }

bool CmHashTable::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    std::int16_t storedMode = 0;
    std::int32_t storedCount = 0;
    if (!stream->readInt16(storedMode) || !stream->readInt32(storedCount)) return false;
    if (!ensureBuckets()) return false;
    return readBinaryElements(archive, storedMode, storedCount);
}

// --- CmHashTableIterator --------------------------------------------------------------

CmHashTableIterator::CmHashTableIterator(const CmHashTable* walked) noexcept
    : CmIterator(walked), table(walked) {
    first();
}

void CmHashTableIterator::advance() {
    node = node->next;
    while (!node && ++bucket < table->bucketCount)
        node = table->buckets[bucket].head;
}

CmObject* CmHashTableIterator::next() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    advance();
    return element;
}

CmObject* CmHashTableIterator::previous() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    CmHashTable::Node* before = nullptr;
    for (CmHashTable::Node* walk = table->buckets[bucket].head; walk != node; walk = walk->next)
        before = walk;
    node = before;
    while (!node && --bucket >= 0)
        node = table->buckets[bucket].tail;
    return element;
}

void CmHashTableIterator::first() {
    node = nullptr;
    for (bucket = 0; table && bucket < table->bucketCount; ++bucket) {
        node = table->buckets[bucket].head;
        if (node) return;
    }
}

void CmHashTableIterator::last() {
    node = nullptr;
    for (bucket = table ? table->bucketCount - 1 : -1; bucket >= 0; --bucket) {
        node = table->buckets[bucket].tail;
        if (node) return;
    }
}
