/*
 * Sorts untyped arrays by handing the shared index-based algorithm two callbacks, which turn
 * element indices into byte addresses.
 */
#include "engine/collision/KeQSort.h"

namespace
{
void SwapElements(char* a, char* b, unsigned long width)
{
    if (a == b) return;
    // Bytewise, so elements need no alignment but must tolerate being moved as raw bytes.
    while (width--)
    {
        const char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}
}

void _ke_qsort(void* base, unsigned long count, unsigned long width, int (*compare)(const void*, const void*))
{
    if (count < 2 || width == 0 || !base || !compare) return;
    char* const b = static_cast<char*>(base);
    // Element indices rather than pointers, so stepping below the first element stays defined.
    auto at = [&](long i) { return b + (unsigned long)i * width; };
    // With width 12, index 3 means the 12 bytes from offset 36.
    KeQSortDetail::SortIndices(
        (long)count, [&](long i, long j) { return compare(at(i), at(j)); },
        [&](long i, long j) { SwapElements(at(i), at(j), width); });
}
