// The target that precompiles KeTestPch.h for every test program needs a
// source of its own to compile with it.
