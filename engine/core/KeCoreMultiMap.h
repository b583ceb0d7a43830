#pragma once

#include "engine/core/KeCoreArrayBase.h"
#include "engine/core/KeCoreMapPair.h"

// Sorted-array map that allows equal keys. Equal keys stand together and the pair
// inserted last comes first among them, so single-result lookups see the newest.
// Growth starts at 16 and doubles one insertion earlier than KeCoreMap (when count
// + 1 reaches the capacity). Every slot up to the capacity holds a constructed
// pair. Not synchronised.
template <class K, class V>
class KeCoreMultiMap : public KeCoreArrayBase<KeCoreMapPair<K, V>>
{
public:
    typedef KeCoreMapPair<K, V> Pair;

    KeCoreMultiMap() {}
    KeCoreMultiMap(const KeCoreMultiMap& source) { *this = source; }
    // Takes the source's block; the source is left empty with no block.
    KeCoreMultiMap(KeCoreMultiMap&& source) noexcept { this->IntTakeBlock(source, true); }
    ~KeCoreMultiMap() { this->IntDestroyAllSlots(); }

    KeCoreMultiMap& operator=(const KeCoreMultiMap& source);
    // Releases everything, then takes the source's block.
    KeCoreMultiMap& operator=(KeCoreMultiMap&& source) noexcept
    {
        this->IntTakeBlock(source, true);
        return *this;
    }

    // Inserts in front of the pairs with an equal key. Returns 1, or 0 when the
    // block could not grow (nothing changes).
    unsigned int Insert(const K& key, const V& value);

    // The pairs with that key are [outFirst, outEnd); empty (outFirst == outEnd)
    // when there are none.
    void FindRange(const K& key, unsigned int& outFirst, unsigned int& outEnd) const;

    // The newest pair with that key, or nullptr.
    Pair* Find(const K& key);

    // Removes pair i, moving the later pairs down (order kept). Out of range: nothing.
    void RemoveAtIndex(unsigned int index);

    unsigned int GrowTo(unsigned int slotCount) { return this->IntGrowBlock(slotCount, true); }
    void IntDeleteAll() { this->IntDestroyAllSlots(); }

private:
    // The first pair of the run of keys equal to key, or the first greater pair.
    unsigned int IntLowerPosition(const K& key) const;
};

template <class K, class V>
KeCoreMultiMap<K, V>& KeCoreMultiMap<K, V>::operator=(const KeCoreMultiMap& source)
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
unsigned int KeCoreMultiMap<K, V>::IntLowerPosition(const K& key) const
{
    unsigned int lo = 0;
    unsigned int hi = this->m_uCount;
    unsigned int mid = this->m_uCount / 2;
    while (lo < hi)
    {
        const K& probe = this->m_pData[mid].m_key;
        if (KeCoreMapKeyCompare<K>::Less(probe, key))
            lo = mid + 1;
        else if (KeCoreMapKeyCompare<K>::Less(key, probe))
            hi = mid;
        else
            break;
        mid = (lo + hi) / 2;
    }
    // Step back over the run of equal keys (for floats: while not less).
    while (mid > 0 && !KeCoreMapKeyCompare<K>::Less(this->m_pData[mid - 1].m_key, key))
        --mid;
    return mid;
}

template <class K, class V>
unsigned int KeCoreMultiMap<K, V>::Insert(const K& key, const V& value)
{
    const unsigned int position = IntLowerPosition(key);
    const K keyCopy = key;
    const V valueCopy = value;
    if (this->m_uCount + 1 >= this->m_uCapacity)
    {
        const unsigned int next = this->IntNextCapacity(this->m_uCapacity, 16);
        if (next == 0 || !this->IntGrowBlock(next, true))
            return 0;
    }
    for (unsigned int i = this->m_uCount; i > position; --i)
        this->m_pData[i] = this->m_pData[i - 1];
    this->m_pData[position].m_key = keyCopy;
    this->m_pData[position].m_value = valueCopy;
    ++this->m_uCount;
    return 1;
}

template <class K, class V>
void KeCoreMultiMap<K, V>::FindRange(const K& key, unsigned int& outFirst, unsigned int& outEnd) const
{
    unsigned int position = IntLowerPosition(key);
    outFirst = position;
    outEnd = position;
    if (position >= this->m_uCount || !KeCoreMapKeyCompare<K>::Equal(this->m_pData[position].m_key, key))
        return;
    while (outEnd < this->m_uCount && KeCoreMapKeyCompare<K>::Equal(this->m_pData[outEnd].m_key, key))
        ++outEnd;
}

template <class K, class V>
typename KeCoreMultiMap<K, V>::Pair* KeCoreMultiMap<K, V>::Find(const K& key)
{
    unsigned int first, end;
    FindRange(key, first, end);
    return first == end ? nullptr : this->m_pData + first;
}

template <class K, class V>
void KeCoreMultiMap<K, V>::RemoveAtIndex(unsigned int index)
{
    if (index >= this->m_uCount)
        return;
    for (unsigned int i = index + 1; i < this->m_uCount; ++i)
        this->m_pData[i - 1] = this->m_pData[i];
    --this->m_uCount;
    this->IntResetSlot(this->m_uCount);
}
