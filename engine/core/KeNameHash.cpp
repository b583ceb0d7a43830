/*
 * Hashes names in one pass over the bytes, with Mix as the step shared by the terminated, counted
 * and case-folded forms. Each starts from 0xFFFFFFFF, so "a" gives 0xFEFFFE6D XOR 0x61 =
 * 0xFEFFFE0C.
 */
#include "engine/core/KeNameHash.h"

namespace {

constexpr unsigned int k_nameHashPrime = 16777619u;

inline unsigned int Mix(unsigned int hash, char c)
{
    // The byte goes in sign-extended: bytes 0x80..0xFF XOR in 0xFFFFFF80..0xFFFFFFFF.
    return (hash * k_nameHashPrime) ^ (unsigned int)(int)(signed char)c;
}

}  // namespace

unsigned int KeNameHash(const char* text)
{
    if (text == nullptr)
        return 0;
    unsigned int hash = 0xFFFFFFFFu;
    for (; *text != 0; ++text)
        hash = Mix(hash, *text);
    return hash;
}

unsigned int KeNameHash(const char* bytes, unsigned int byteCount)
{
    if (bytes == nullptr)
        return 0;
    unsigned int hash = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < byteCount; ++i)
        hash = Mix(hash, bytes[i]);
    return hash;
}

unsigned int KeNameHashFolded(const char* text)
{
    unsigned int hash = 0xFFFFFFFFu;
    if (text == nullptr)
        return hash;
    for (; *text != 0; ++text)
    {
        char c = *text;
        // Bytes from 0x80 up are not folded, so accented letters that differ in case still hash
        // apart.
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + ('a' - 'A'));
        hash = Mix(hash, c);
    }
    return hash;
}
