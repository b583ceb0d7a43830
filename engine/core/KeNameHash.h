#pragma once

// The engine-wide 32-bit name hash by which named things are found (resources,
// chunk type ids, exposed variables, table columns, UI ids, save chunks). Start at
// 0xFFFFFFFF; per byte, multiply by 16777619 (wrapping) and XOR the byte
// sign-extended to 32 bits. Stored files and tables carry these values, so the
// rule must never change. Pure functions, callable from any thread.

// Hash of the text as written. nullptr hashes to 0, "" to 0xFFFFFFFF.
unsigned int KeNameHash(const char* text);

// Hash of the first byteCount bytes, without looking for a terminator (the same
// value as KeNameHash when the bytes hold no zero).
unsigned int KeNameHash(const char* bytes, unsigned int byteCount);

// Hash for lookups by resource name: 'A' to 'Z' are folded to lower case before
// mixing, so spellings that differ only in case find the same resource.
// nullptr hashes to 0xFFFFFFFF, the same as "".
unsigned int KeNameHashFolded(const char* text);

// KeNameHash as a constant expression, for names written in the code: called
// with a literal where the optimiser can see it, the hash is worked out when
// the program is built rather than on every lookup. Same value as KeNameHash.
constexpr unsigned int KeNameHashConst(const char* text)
{
    if (text == nullptr)
        return 0;
    unsigned int hash = 0xFFFFFFFFu;
    for (; *text != 0; ++text)
        hash = (hash * 16777619u) ^ (unsigned int)(int)(signed char)*text;
    return hash;
}
