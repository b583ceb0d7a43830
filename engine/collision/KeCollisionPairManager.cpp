/*
 * Stores id pairs in a dense array, with hash chains threaded through it by index: m_pBuckets
 * holds the first index of each chain and m_pNext the following ones. A record's bucket depends on
 * its ids and on the mask, so records are unlinked before they move and all are relinked when the
 * table grows. Lookups expect the smaller id first; adding and removing sort the ids themselves.
 */
#include "engine/collision/KeCollisionPairManager.h"

#include <cstdlib>
#include <cstring>

KeCollisionPairManager::~KeCollisionPairManager()
{
    DeleteAll();
}

uint32_t KeCollisionPairManager::Hash(uint32_t id0, uint32_t id1)
{
    // Ids 3 and 5 start as 0x00050003. Ids above 65535 overlap in this word, which only costs
    // collisions, because lookups compare the full ids.
    uint32_t k = id0 | (id1 << 16);
    k += ~(k << 15);
    k ^= k >> 10;
    k += k << 3;
    k ^= k >> 6;
    k += ~(k << 11);
    k ^= k >> 16;
    return k;
}

uint32_t KeCollisionPairManager::FindPairIndex(uint32_t id0, uint32_t id1, uint32_t hash, void* key) const
{
    // No buckets exist before the first growth, so there is nothing to index.
    if (m_capacity == 0) return k_none;
    uint32_t i = m_pBuckets[hash & m_mask];
    while (i != k_none)
    {
        const KeCollisionPair& p = m_pPairs[i];
        if (p.m_id0 == id0 && p.m_id1 == id1 && p.m_pKey == key) return i;
        i = m_pNext[i];
    }
    return k_none;
}

KeCollisionPair* KeCollisionPairManager::FindPair(uint32_t id0, uint32_t id1, uint32_t hash, void* key) const
{
    const uint32_t i = FindPairIndex(id0, id1, hash, key);
    return i == k_none ? nullptr : &m_pPairs[i];
}

void KeCollisionPairManager::LinkAtHead(uint32_t index)
{
    const KeCollisionPair& p = m_pPairs[index];
    const uint32_t bucket = Hash(p.m_id0, p.m_id1) & m_mask;
    m_pNext[index] = m_pBuckets[bucket];
    m_pBuckets[bucket] = index;
}

void KeCollisionPairManager::Unlink(uint32_t index)
{
    const KeCollisionPair& p = m_pPairs[index];
    // Walks the links themselves rather than the records, so removing the head of a chain needs no
    // special case.
    uint32_t* link = &m_pBuckets[Hash(p.m_id0, p.m_id1) & m_mask];
    while (*link != k_none && *link != index) link = &m_pNext[*link];
    if (*link == index) *link = m_pNext[index];
}

KeCollisionPair* KeCollisionPairManager::AddCollisionPair(uint32_t idA, uint32_t idB, void* objA, void* objB, void* key)
{
    if (idA == idB || objA == objB) return nullptr;
    uint32_t id0 = idA, id1 = idB;
    void* o0 = objA;
    void* o1 = objB;
    // The objects are swapped together with the ids, so m_pObject0 stays the one that came with
    // m_id0.
    if (id0 > id1)
    {
        id0 = idB; id1 = idA;
        o0 = objB; o1 = objA;
    }
    const uint32_t hash = Hash(id0, id1);
    if (KeCollisionPair* existing = FindPair(id0, id1, hash, key)) return existing;
    if (m_count >= m_capacity)
    {
        // An empty store goes straight to 16 slots (8 * 2); later growth doubles.
        const uint32_t cap = m_capacity == 0 ? 8 : m_capacity;
        if (cap > 0x7FFFFFFFu || !GrowTo(cap * 2)) return nullptr;
    }
    const uint32_t index = m_count++;
    m_pPairs[index] = KeCollisionPair{id0, id1, key, o0, o1, k_none};
    LinkAtHead(index);
    // The pointer holds only until the store grows or a removal moves records.
    return &m_pPairs[index];
}

void KeCollisionPairManager::RemovePairAtIndex(uint32_t index)
{
    if (index >= m_count) return;
    Unlink(index);
    const uint32_t last = m_count - 1;
    if (index != last)
    {
        // The last record must leave its chain under its old index before it is copied. With 5
        // pairs, removing index 1 unlinks 4, copies it to 1, links 1 and leaves 4 pairs.
        Unlink(last);
        m_pPairs[index] = m_pPairs[last];
        LinkAtHead(index);
    }
    --m_count;
}

uint32_t KeCollisionPairManager::RemovePair(uint32_t idA, uint32_t idB, void* key)
{
    if (idA == idB) return 0;
    const uint32_t id0 = idA < idB ? idA : idB;
    const uint32_t id1 = idA < idB ? idB : idA;
    const uint32_t index = FindPairIndex(id0, id1, Hash(id0, id1), key);
    if (index == k_none) return 0;
    RemovePairAtIndex(index);
    return 1;
}

uint32_t KeCollisionPairManager::GrowTo(uint32_t n)
{
    if (m_capacity >= n) return 1;
    // Hash masks need a power of two.
    uint32_t cap = 1;
    while (cap < n) cap <<= 1;
    auto* buckets = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * cap));
    auto* next = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * cap));
    auto* pairs = static_cast<KeCollisionPair*>(std::malloc(sizeof(KeCollisionPair) * cap));
    // All three blocks are obtained before any old one is freed, so a failure leaves the store as
    // it was.
    if (!buckets || !next || !pairs)
    {
        std::free(buckets);
        std::free(next);
        std::free(pairs);
        return 0;
    }
    if (m_count) std::memcpy(pairs, m_pPairs, sizeof(KeCollisionPair) * m_count);
    std::free(m_pBuckets);
    std::free(m_pNext);
    std::free(m_pPairs);
    m_pBuckets = buckets;
    m_pNext = next;
    m_pPairs = pairs;
    m_capacity = cap;
    m_mask = cap - 1;
    // Bytes of 0xFF make every bucket k_none. m_pNext needs no fill, since LinkAtHead writes an
    // entry before it is read.
    std::memset(m_pBuckets, 0xFF, sizeof(uint32_t) * cap);
    for (uint32_t i = 0; i < m_count; ++i) LinkAtHead(i);
    return 1;
}

void KeCollisionPairManager::Empty()
{
    // The storage is kept for reuse; clearing the buckets is enough to make the old records
    // unreachable.
    m_count = 0;
    if (m_pBuckets) std::memset(m_pBuckets, 0xFF, sizeof(uint32_t) * m_capacity);
}

void KeCollisionPairManager::DeleteAll()
{
    std::free(m_pBuckets);
    std::free(m_pNext);
    std::free(m_pPairs);
    m_pBuckets = nullptr;
    m_pNext = nullptr;
    m_pPairs = nullptr;
    m_capacity = m_count = m_mask = 0;
}
