#pragma once

// The engine's in-place quicksort (median of three, selection sort below 9
// elements, explicit stack of 62 ranges). Its exact swap order fixes the order
// of equal keys, which the collision mesh builder relies on for a
// deterministic tree shape; std::sort would not. Any thread.
void _ke_qsort(void* base, unsigned long count, unsigned long width, int (*compare)(const void*, const void*));
