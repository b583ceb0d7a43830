#include "engine/collision/KeQSort.h"

#include <cstring>

namespace
{
constexpr long k_cutoff = 8;
constexpr int k_stackSize = 62;

void SwapElements(char* a, char* b, unsigned long width)
{
    if (a == b) return;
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
    long loStack[k_stackSize];
    long hiStack[k_stackSize];
    int sp = 0;
    long lo = 0;
    long hi = (long)count - 1;
    for (;;)
    {
        const long size = hi - lo + 1;
        if (size <= k_cutoff)
        {
            while (hi > lo)
            {
                long mx = lo;
                for (long p = lo + 1; p <= hi; ++p)
                    if (compare(at(p), at(mx)) > 0) mx = p;
                SwapElements(at(mx), at(hi), width);
                --hi;
            }
        }
        else
        {
            long mid = lo + size / 2;
            if (compare(at(lo), at(mid)) > 0) SwapElements(at(lo), at(mid), width);
            if (compare(at(lo), at(hi)) > 0) SwapElements(at(lo), at(hi), width);
            if (compare(at(mid), at(hi)) > 0) SwapElements(at(mid), at(hi), width);
            long loguy = lo, higuy = hi;
            for (;;)
            {
                if (mid > loguy)
                {
                    do { ++loguy; } while (loguy < mid && compare(at(loguy), at(mid)) <= 0);
                }
                if (mid <= loguy)
                {
                    do { ++loguy; } while (loguy <= hi && compare(at(loguy), at(mid)) <= 0);
                }
                do { --higuy; } while (higuy > mid && compare(at(higuy), at(mid)) > 0);
                if (higuy < loguy) break;
                SwapElements(at(loguy), at(higuy), width);
                if (mid == higuy) mid = loguy;
            }
            ++higuy;
            if (mid < higuy)
            {
                do { --higuy; } while (higuy > mid && compare(at(higuy), at(mid)) == 0);
            }
            if (mid >= higuy)
            {
                do { --higuy; } while (higuy > lo && compare(at(higuy), at(mid)) == 0);
            }
            if (higuy - lo >= hi - loguy)
            {
                if (lo < higuy && sp < k_stackSize) { loStack[sp] = lo; hiStack[sp] = higuy; ++sp; }
                if (loguy < hi) { lo = loguy; continue; }
            }
            else
            {
                if (loguy < hi && sp < k_stackSize) { loStack[sp] = loguy; hiStack[sp] = hi; ++sp; }
                if (lo < higuy) { hi = higuy; continue; }
            }
        }
        if (--sp < 0) return;
        lo = loStack[sp];
        hi = hiStack[sp];
    }
}
