#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreArrayFixedSize.h"

#include <cstring>

// Helpers shared by the containers' users.
class KeCoreContainerUtil
{
public:
    // Appends every source element, in order, to target. A target smaller than the
    // source count first grows to exactly that count; further additions double as
    // KeCoreArray::Add does. Returns 1, or 0 when an allocation failed (the
    // elements appended so far stay).
    template <class T>
    static unsigned int CopyArray(const KeCoreArrayBase<T>& source, KeCoreArray<T>& target)
    {
        if ((const void*)&source == (const void*)&target)
        {
            const KeCoreArray<T> copy(target);
            return CopyArray(copy, target);
        }
        if (target.GetCapacity() < source.GetCount() && !target.GrowTo(source.GetCount()))
            return 0;
        for (unsigned int i = 0; i < source.GetCount(); ++i)
        {
            if (target.Add(source[i]) == 0xFFFFFFFFu)
                return 0;
        }
        return 1;
    }

    // A fixed-size source is read through its own slots (its header pointer may be
    // stale after its owner was moved by a byte copy).
    template <class T, unsigned int N>
    static unsigned int CopyArray(const KeCoreArrayFixedSize<T, N>& source, KeCoreArray<T>& target)
    {
        const unsigned int count = source.GetCount();
        if (target.GetCapacity() < count && !target.GrowTo(count))
            return 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            if (target.Add(source[i]) == 0xFFFFFFFFu)
                return 0;
        }
        return 1;
    }
};

// Index of the first record not less than key in a table of count records, each
// stride bytes apart, sorted by the pair of signed 32-bit integers at their start
// (compared lexicographically). count when every record is less, 0 for an empty
// table; the caller tests the result against count before reading the record.
template <class R>
unsigned int BinarySearch(const R* pRecords, unsigned int stride, unsigned int count, const int key[2])
{
    const unsigned char* pBase = (const unsigned char*)pRecords;
    unsigned int lo = 0;
    unsigned int hi = count;
    unsigned int mid = count / 2;
    while (lo < hi)
    {
        int record[2];
        std::memcpy(record, pBase + (size_t)mid * stride, sizeof(record));
        const bool less = record[0] < key[0] || (record[0] == key[0] && record[1] < key[1]);
        if (less)
            lo = mid + 1;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    return mid;
}
