#pragma once

#include "engine/core/KeCoreArrayBase.h"
#include "engine/core/KeCoreMapPair.h"

#include <cstring>
#include <type_traits>

// Sorted-array map with unique keys: pairs stay in ascending key order and are
// found by bisection (logarithmic, no hashing table). Every slot up to the
// capacity holds a constructed pair, as in KeCoreArray. Growth starts at 16 and
// doubles. Not synchronised: owners reached from several threads lock it.
template <class K, class V>
class KeCoreMap : public KeCoreArrayBase<KeCoreMapPair<K, V>>
{
public:
    typedef KeCoreMapPair<K, V> Pair;

    KeCoreMap() {}
    KeCoreMap(const KeCoreMap& source) { *this = source; }
    // Takes the source's block; the source is left empty with no block.
    KeCoreMap(KeCoreMap&& source) noexcept { this->IntTakeBlock(source, true); }
    ~KeCoreMap() { this->IntDestroyAllSlots(); }

    // Releases everything, then copies the source's pairs into a block of exactly
    // the source's count.
    KeCoreMap& operator=(const KeCoreMap& source);
    // Releases everything, then takes the source's block.
    KeCoreMap& operator=(KeCoreMap&& source) noexcept
    {
        this->IntTakeBlock(source, true);
        return *this;
    }

    // The pair with that key, or nullptr.
    Pair* Find(const K& key);
    const Pair* Find(const K& key) const;

    // Index of the pair with that key, or 0xFFFFFFFF.
    unsigned int FindIndex(const K& key) const;

    // Replaces the value of an existing key and returns 0; otherwise inserts the
    // pair at its sorted place and returns 1. Returns 0xFFFFFFFF, changing nothing,
    // when the block could not grow.
    unsigned int Insert(const K& key, const V& value);

    // The pair with that key, inserted at its sorted place when missing (its value
    // is then the slot's default value, for the caller to assign). nullptr when the
    // block could not grow.
    Pair* FindOrInsert(const K& key);

    // Removes pair i, moving the later pairs down (order kept). Out of range: nothing.
    void RemoveAtIndex(unsigned int index);

    // Removes the pair with that key. Returns 1, or 0 when the key is absent.
    unsigned int Remove(const K& key);

    unsigned int GrowTo(unsigned int slotCount) { return this->IntGrowBlock(slotCount, true); }

    // Destroys every slot, frees the block, count and capacity 0.
    void IntDeleteAll() { this->IntDestroyAllSlots(); }

    // Bisection: the position of the pair with that key, or of the first pair whose
    // key is greater (count when none is). outFound tells which.
    unsigned int IntBisect(const K& key, bool& outFound) const;

private:
    // Opens slot position for a new key (moving later pairs up). 0 when the block
    // could not grow.
    unsigned int IntOpenSlot(unsigned int position, const K& key);
    // Pairs [position, count) move up one slot; slot count must exist.
    void IntShiftUp(unsigned int position)
    {
        // Registries keep a few hundred pairs and insert and remove in the
        // middle: one block move is several times faster than pair-by-pair
        // assignment, which the compiler does not turn into one.
        if constexpr (std::is_trivially_copyable_v<Pair>)
        {
            if (this->m_uCount > position)
                std::memmove(static_cast<void*>(this->m_pData + position + 1), this->m_pData + position,
                             sizeof(Pair) * (this->m_uCount - position));
        }
        else
        {
            for (unsigned int i = this->m_uCount; i > position; --i)
                this->m_pData[i] = this->m_pData[i - 1];
        }
    }
    // Pairs (index, count) move down one slot over pair index.
    void IntShiftDown(unsigned int index)
    {
        if constexpr (std::is_trivially_copyable_v<Pair>)
        {
            if (this->m_uCount > index + 1)
                std::memmove(static_cast<void*>(this->m_pData + index), this->m_pData + index + 1,
                             sizeof(Pair) * (this->m_uCount - index - 1));
        }
        else
        {
            for (unsigned int i = index + 1; i < this->m_uCount; ++i)
                this->m_pData[i - 1] = this->m_pData[i];
        }
    }
};

template <class K, class V>
KeCoreMap<K, V>& KeCoreMap<K, V>::operator=(const KeCoreMap& source)
{
    if (&source == this)
        return *this;
    this->IntDestroyAllSlots();
    if (!GrowTo(source.m_uCount))
        return *this;
    for (unsigned int i = 0; i < source.m_uCount; ++i)
    {
        this->m_pData[i].m_key = source.m_pData[i].m_key;
        this->m_pData[i].m_value = source.m_pData[i].m_value;
    }
    this->m_uCount = source.m_uCount;
    return *this;
}

template <class K, class V>
unsigned int KeCoreMap<K, V>::IntBisect(const K& key, bool& outFound) const
{
    unsigned int lo = 0;
    unsigned int hi = this->m_uCount;
    unsigned int mid = this->m_uCount / 2;
    outFound = false;
    while (lo < hi)
    {
        const K& probe = this->m_pData[mid].m_key;
        if (KeCoreMapKeyCompare<K>::Less(probe, key))
            lo = mid + 1;
        else if (KeCoreMapKeyCompare<K>::Less(key, probe))
            hi = mid;
        else
        {
            outFound = true;
            return mid;
        }
        mid = (lo + hi) / 2;
    }
    return mid;
}

template <class K, class V>
typename KeCoreMap<K, V>::Pair* KeCoreMap<K, V>::Find(const K& key)
{
    const unsigned int index = FindIndex(key);
    return index == 0xFFFFFFFFu ? nullptr : this->m_pData + index;
}

template <class K, class V>
const typename KeCoreMap<K, V>::Pair* KeCoreMap<K, V>::Find(const K& key) const
{
    const unsigned int index = FindIndex(key);
    return index == 0xFFFFFFFFu ? nullptr : this->m_pData + index;
}

template <class K, class V>
unsigned int KeCoreMap<K, V>::FindIndex(const K& key) const
{
    bool found;
    const unsigned int position = IntBisect(key, found);
    if (position < this->m_uCount && KeCoreMapKeyCompare<K>::Equal(this->m_pData[position].m_key, key))
        return position;
    return 0xFFFFFFFFu;
}

template <class K, class V>
unsigned int KeCoreMap<K, V>::IntOpenSlot(unsigned int position, const K& key)
{
    if (this->m_uCount >= this->m_uCapacity)
    {
        const unsigned int next = this->IntNextCapacity(this->m_uCapacity, 16);
        if (next == 0 || !this->IntGrowBlock(next, true))
            return 0;
    }
    this->IntShiftUp(position);
    this->m_pData[position].m_key = key;
    ++this->m_uCount;
    return 1;
}

template <class K, class V>
unsigned int KeCoreMap<K, V>::Insert(const K& key, const V& value)
{
    bool found;
    const unsigned int position = IntBisect(key, found);
    if (found)
    {
        this->m_pData[position].m_value = value;
        return 0;
    }
    // key and value may refer into the block that is about to move.
    const K keyCopy = key;
    const V valueCopy = value;
    if (!IntOpenSlot(position, keyCopy))
        return 0xFFFFFFFFu;
    this->m_pData[position].m_value = valueCopy;
    return 1;
}

template <class K, class V>
typename KeCoreMap<K, V>::Pair* KeCoreMap<K, V>::FindOrInsert(const K& key)
{
    bool found;
    const unsigned int position = IntBisect(key, found);
    if (found)
        return this->m_pData + position;
    const K keyCopy = key;
    if (!IntOpenSlot(position, keyCopy))
        return nullptr;
    return this->m_pData + position;
}

template <class K, class V>
void KeCoreMap<K, V>::RemoveAtIndex(unsigned int index)
{
    if (index >= this->m_uCount)
        return;
    this->IntShiftDown(index);
    --this->m_uCount;
    this->IntResetSlot(this->m_uCount);
}

template <class K, class V>
unsigned int KeCoreMap<K, V>::Remove(const K& key)
{
    const unsigned int index = FindIndex(key);
    if (index == 0xFFFFFFFFu)
        return 0;
    RemoveAtIndex(index);
    return 1;
}
