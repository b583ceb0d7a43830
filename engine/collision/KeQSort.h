#pragma once

// The engine's in-place quicksort (median of three, selection sort below 9
// elements, explicit stack of 62 ranges). Its exact swap order fixes the order
// of equal keys, which the collision mesh builder relies on for a
// deterministic tree shape; std::sort would not. Any thread.
void _ke_qsort(void* base, unsigned long count, unsigned long width, int (*compare)(const void*, const void*));

// The same sort over typed elements: compare(a, b) returns <0, 0 or >0 like
// _ke_qsort's callback. Both run one algorithm, so equal keys end in the same
// order; this one lets the compiler inline the comparison and move whole
// elements, which the collision build's many small sorts need.
template <typename T, typename Compare>
void KeQSortTyped(T* base, unsigned long count, Compare compare);

namespace KeQSortDetail
{
// The algorithm over element indices: cmp(i, j) compares elements i and j,
// swap(i, j) exchanges them (i may equal j).
template <typename Cmp, typename Swap>
void SortIndices(long count, Cmp cmp, Swap swap)
{
    constexpr long k_cutoff = 8;
    constexpr int k_stackSize = 62;
    if (count < 2) return;
    long loStack[k_stackSize];
    long hiStack[k_stackSize];
    int sp = 0;
    long lo = 0;
    long hi = count - 1;
    for (;;)
    {
        const long size = hi - lo + 1;
        if (size <= k_cutoff)
        {
            while (hi > lo)
            {
                long mx = lo;
                for (long p = lo + 1; p <= hi; ++p)
                    if (cmp(p, mx) > 0) mx = p;
                swap(mx, hi);
                --hi;
            }
        }
        else
        {
            long mid = lo + size / 2;
            if (cmp(lo, mid) > 0) swap(lo, mid);
            if (cmp(lo, hi) > 0) swap(lo, hi);
            if (cmp(mid, hi) > 0) swap(mid, hi);
            long loguy = lo, higuy = hi;
            for (;;)
            {
                if (mid > loguy)
                {
                    do { ++loguy; } while (loguy < mid && cmp(loguy, mid) <= 0);
                }
                if (mid <= loguy)
                {
                    do { ++loguy; } while (loguy <= hi && cmp(loguy, mid) <= 0);
                }
                do { --higuy; } while (higuy > mid && cmp(higuy, mid) > 0);
                if (higuy < loguy) break;
                swap(loguy, higuy);
                if (mid == higuy) mid = loguy;
            }
            ++higuy;
            if (mid < higuy)
            {
                do { --higuy; } while (higuy > mid && cmp(higuy, mid) == 0);
            }
            if (mid >= higuy)
            {
                do { --higuy; } while (higuy > lo && cmp(higuy, mid) == 0);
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
}  // namespace KeQSortDetail

template <typename T, typename Compare>
void KeQSortTyped(T* base, unsigned long count, Compare compare)
{
    if (!base) return;
    KeQSortDetail::SortIndices(
        (long)count, [&](long i, long j) { return compare(base[i], base[j]); },
        [&](long i, long j) {
            if (i == j) return;
            const T t = base[i];
            base[i] = base[j];
            base[j] = t;
        });
}
