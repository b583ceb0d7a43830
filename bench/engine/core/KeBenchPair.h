#pragma once

// Pairs an engine benchmark with its standard-library baseline in the same
// binary. KeCoreBenchMain prints, after the run, how the two compare for every
// argument both were run with. Declare one at namespace scope:
//   static const KeBenchPair s_pair("BM_KeCoreArray_AppendInt", "BM_StdVector_AppendInt");
struct KeBenchPair
{
    KeBenchPair(const char* subject, const char* baseline);
};
