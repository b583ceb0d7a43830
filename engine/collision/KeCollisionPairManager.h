#pragma once

#include <cstdint>

// A pair of broad-phase handles (or object ids) with a user key; the key is
// part of the pair's identity. id0 is the smaller id and obj0 came with it.
struct KeCollisionPair
{
    uint32_t m_id0;
    uint32_t m_id1;
    void* m_pKey;
    void* m_pObject0;
    void* m_pObject1;
    uint32_t m_resultIndex;   // 0xFFFFFFFF when the pair has no contact result
};

// Hashed store of pairs, dense (no holes) so that owners can copy and walk it
// linearly. Removal moves the last pair into the hole, so order is not stable.
// Not synchronised: owners lock it (the broad phase under its process-wide
// lock, the world's results under the world lock).
class KeCollisionPairManager
{
public:
    static constexpr uint32_t k_none = 0xFFFFFFFFu;

    KeCollisionPairManager() = default;
    virtual ~KeCollisionPairManager();
    KeCollisionPairManager(const KeCollisionPairManager&) = delete;
    KeCollisionPairManager& operator=(const KeCollisionPairManager&) = delete;

    // Existing or new record; null for equal ids, the same object, or when
    // the store cannot grow.
    KeCollisionPair* AddCollisionPair(uint32_t idA, uint32_t idB, void* objA, void* objB, void* key);
    KeCollisionPair* FindPair(uint32_t id0, uint32_t id1, uint32_t hash, void* key) const;
    uint32_t FindPairIndex(uint32_t id0, uint32_t id1, uint32_t hash, void* key) const;
    // 1 when a pair was removed, 0 for equal ids or no such pair.
    uint32_t RemovePair(uint32_t idA, uint32_t idB, void* key);
    // Removes the pair at an index (the last pair moves into its place).
    void RemovePairAtIndex(uint32_t index);

    virtual void Empty();
    // Returns 0 when the storage could not be grown (nothing changes then).
    virtual uint32_t GrowTo(uint32_t capacity);
    void DeleteAll();

    uint32_t GetPairCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    KeCollisionPair& GetPair(uint32_t index) { return m_pPairs[index]; }
    const KeCollisionPair& GetPair(uint32_t index) const { return m_pPairs[index]; }
    const KeCollisionPair* GetPairs() const { return m_pPairs; }

    // Thomas Wang's 32-bit hash of id0 | id1 << 16 (ids must be ordered).
    static uint32_t Hash(uint32_t id0, uint32_t id1);

private:
    void Unlink(uint32_t index);
    void LinkAtHead(uint32_t index);

    uint32_t* m_pBuckets = nullptr;
    uint32_t* m_pNext = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    KeCollisionPair* m_pPairs = nullptr;
};
