#pragma once

#include "engine/core/KeCoreArray.h"

// Sets the count of an array to n: the capacity grows to exactly n when
// short, new slots hold default (zeroed) elements, and on shrinking the
// dropped slots are reset. Returns 0 when the block could not grow.
template <class T>
unsigned int TrackGenSetCount(KeCoreArray<T>& array, unsigned int n)
{
    if (array.GetCount() > n)
    {
        while (array.GetCount() > n)
            array.RemoveAtIndex(array.GetCount() - 1);
        return 1;
    }
    if (array.GetCapacity() < n && !array.GrowTo(n))
        return 0;
    const T blank{};
    while (array.GetCount() < n)
        array.Add(blank);
    return 1;
}
