#pragma once

#include "engine/core/KeCoreMapPair.h"

#include <cstdarg>
#include <type_traits>

// True for the type a va_list argument has once passed by value.
template <class A>
struct KeStringTIsVaList
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#pragma GCC diagnostic ignored "-Wattributes"
    static constexpr bool value = std::is_same_v<A, std::decay_t<va_list>>;
#pragma GCC diagnostic pop
};

// The engine's string, over 8-bit characters (KeStringT<char>: ASCII and file
// names) or UTF-16 code units (KeStringT<unsigned short>: text shown to the
// player). It caches its KeNameHash so that comparisons and lookups test the hash
// first. Value object, no locks; operator== writes the cached hash of both sides.
//
// Layout (resource data stores strings in place, the loader relocating m_pData):
// data pointer, cached hash (0 = not computed), length, capacity including the
// terminator. Capacity 0 with non-null data is text the string does not own
// (inside loaded resource data): never freed, and copied into an owned buffer by
// the first operation that changes it. Owned buffers come from KeCoreAllocator
// with alignment 1 and are exactly as large as asked (no rounding up).
//
// When an allocation fails the string keeps its previous text. Searches return
// 0xFFFFFFFF for "not found".
template <class T>
class KeStringT
{
public:
    static constexpr unsigned int k_notFound = 0xFFFFFFFFu;

    KeStringT() : m_pData(nullptr), m_uHash(0), m_uLength(0), m_uCapacity(0) {}
    KeStringT(const T* text) : KeStringT() { IntAssign(text, 0); }
    KeStringT(const KeStringT& source) : KeStringT() { IntAssign(source.m_pData, source.m_uLength); }
    // Takes the source's buffer, hash and length without allocating; the source
    // is left empty (no data). Text the source did not own stays not owned.
    KeStringT(KeStringT&& source) noexcept
        : m_pData(source.m_pData), m_uHash(source.m_uHash), m_uLength(source.m_uLength), m_uCapacity(source.m_uCapacity)
    {
        source.IntForget();
    }
    ~KeStringT() { IntDeleteAll(); }

    KeStringT& operator=(const KeStringT& source);
    // Frees this string's own buffer and takes the source's as the move
    // constructor does; moving a string onto itself changes nothing.
    KeStringT& operator=(KeStringT&& source) noexcept;
    KeStringT& operator=(const T* text);
    KeStringT& operator+=(const KeStringT& source) { IntConcat(source.m_pData, source.m_uLength); return *this; }
    KeStringT& operator+=(const T* text) { IntConcat(text, 0); return *this; }

    // Null text empties the string as IntDeleteAll; otherwise copies the text,
    // limited to max characters when max is not 0.
    void IntAssign(const T* text, unsigned int max);
    // Appends the text (limited to max when not 0); null text does nothing.
    void IntConcat(const T* text, unsigned int max);
    // Inserts the text at index; null text or an index past the length does nothing.
    void IntInsert(const T* text, unsigned int index);
    // Frees an owned buffer; data null, hash, length and capacity 0.
    void IntDeleteAll();
    // Grows the buffer to exactly n characters when smaller (never shrinks) and
    // terminates at the current length. Returns 1, or 0 when the allocation failed.
    unsigned int IntReserve(unsigned int n);

    // Characters of a C string; 0 for null.
    static unsigned int GetLength(const T* text);
    unsigned int GetLength() const { return m_uLength; }
    unsigned int GetCapacity() const { return m_uCapacity; }
    const T* GetData() const { return m_pData; }
    // The text, or an empty text when the string has none (never null).
    const T* GetText() const;
    bool IsEmpty() const { return m_uLength == 0; }
    // No bounds test.
    T operator[](unsigned int i) const { return m_pData[i]; }

    // Cached KeNameHash of the text (a UTF-16 string hashes its bytes up to the first
    // zero byte). Computes and stores it when it is 0.
    unsigned int GetHash() const;

    // True when the characters from start (clamped to the length) equal text,
    // comparing at most count characters (negative: no limit); both must end
    // together unless count runs out first. The same pointer is equal; an empty
    // text equals an empty string; otherwise a null text or a string without data
    // is unequal.
    bool Compare(const T* text, unsigned int start = 0, int count = -1) const;
    // As Compare with 'A' to 'Z' folded to lower case on both sides; false when
    // either side has no text.
    bool CompareCaseInsensitive(const T* text) const { return CompareCaseInsensitive(text, 0, -1); }
    bool CompareCaseInsensitive(const T* text, unsigned int start, int count) const;

    // Hashes first (cached on both sides), then the characters.
    bool operator==(const KeStringT& other) const;
    bool operator!=(const KeStringT& other) const { return !(*this == other); }
    // Compare(text), without hashing.
    bool operator==(const T* text) const { return Compare(text, 0, -1); }
    bool operator!=(const T* text) const { return !Compare(text, 0, -1); }

    // Index of the first occurrence of text at or after start; an empty text is
    // found at the length.
    unsigned int FindFirst(const T* text, unsigned int start) const;
    // Index of the first character c at or after start.
    unsigned int FindFirst(T c, unsigned int start) const;
    // Index of the first unit u with low <= u <= high at or after start.
    unsigned int FindFirstInRange(T low, T high, unsigned int start) const;

    // out = characters from start to min(start + count, length); count 0 takes the
    // rest; out is empty when start is past the length.
    void GetSubString(unsigned int start, unsigned int count, KeStringT& out) const;

    void Replace(T c1, T c2);
    // Replaces occurrences of from (scanning from start) by to; returns how many.
    // With firstOnly not 0 it stops after the first. An empty from replaces nothing.
    unsigned int Replace(const T* from, const T* to, unsigned int start, unsigned int firstOnly);

    void SetToLower();

    // Text after the last '/' or '\' (the whole text when there is none).
    const T* GetFilename() const;
    // out = GetFilename() cut at its last '.'.
    void GetFilenameNoExt(KeStringT& out) const;
    // Text after the last '.', or nullptr when there is none.
    const T* GetFileExt() const;
    // Cuts the string at its last '.', when there is one.
    void SetChopExtension();

    // Replaces the contents with the formatted text. The engine's formatter: flags
    // ' ' '+' '-' '0' are read and ignored (numbers are always right-aligned and
    // padded with spaces), '#' gives the alternate form, '*' widths and precisions
    // come from the arguments; %d %i %o %u %x %X take 32-bit integers, %e %f %g %E
    // %F %G doubles, %s a text of this string's character type (width and precision
    // ignored), %c an int character, %n and %p skip an argument; other conversions
    // print nothing.
    void Sprintf(const char* format, ...);
    void Sprintf(const unsigned short* format, ...);
    // The va_list forms only match a real va_list, so that Sprintf("%d", 0) cannot
    // pick them up through the null-pointer conversion of the literal 0.
    template <class A, class = std::enable_if_t<KeStringTIsVaList<A>::value>>
    void Sprintf(const char* format, A arguments)
    {
        IntSprintfList(format, arguments);
    }
    template <class A, class = std::enable_if_t<KeStringTIsVaList<A>::value>>
    void Sprintf(const unsigned short* format, A arguments)
    {
        IntSprintfList(format, arguments);
    }

    T* m_pData;
    mutable unsigned int m_uHash;
    unsigned int m_uLength;
    unsigned int m_uCapacity;

private:
    // Copies text the string does not own into an owned buffer before a change.
    unsigned int IntMakeOwned();
    // Empties the header without freeing: the buffer now belongs to another string.
    void IntForget()
    {
        m_pData = nullptr;
        m_uHash = 0;
        m_uLength = 0;
        m_uCapacity = 0;
    }
    template <class F>
    void IntSprintf(const F* format, va_list arguments);
    void IntSprintfList(const char* format, va_list arguments);
    void IntSprintfList(const unsigned short* format, va_list arguments);
};

extern template class KeStringT<char>;
extern template class KeStringT<unsigned short>;

// Sorted-map order of string keys: cached hash first, then the text.
template <class T>
struct KeCoreMapKeyCompare<KeStringT<T>>
{
    static bool Less(const KeStringT<T>& a, const KeStringT<T>& b);
    static bool Equal(const KeStringT<T>& a, const KeStringT<T>& b) { return a == b; }
};

// One UTF-16 unit per byte, the unit being the byte's unsigned value. Null gives
// an empty out.
void KeStringtoKeString16(const char* text, KeStringT<unsigned short>& out);
void KeStringtoKeString16(const KeStringT<char>& text, KeStringT<unsigned short>& out);
// One byte per unit below 256; units of 256 and above are dropped.
void KeString16toKeString(const unsigned short* units, KeStringT<char>& out);
void KeString16toKeString(const KeStringT<unsigned short>& units, KeStringT<char>& out);
// Decodes UTF-8 (one UTF-16 unit per sequence, see utf8_to_ucs2), stopping at the
// end or at the first rejected byte and keeping what came before it.
void KeUTF8toKeString16(const char* bytes, KeStringT<unsigned short>& out);

// Decodes one UTF-8 sequence at bytes into outUnit; returns the bytes it took, or
// 0 to stop (terminator, stray continuation byte, or a sequence cut by a zero
// byte). Lead bytes 0xF0..0xFF are read as three-byte sequences.
unsigned int utf8_to_ucs2(const unsigned char* bytes, unsigned short& outUnit);

// Reads one integer from the text as scanf's "%i" (int: decimal, 0x hexadecimal,
// leading-0 octal) or "%u" (unsigned int). Returns 1, or 0 leaving out untouched
// when nothing can be read.
template <class I>
unsigned int ExtractFromString(const KeStringT<unsigned short>& text, I& out);
template <>
unsigned int ExtractFromString<int>(const KeStringT<unsigned short>& text, int& out);
template <>
unsigned int ExtractFromString<unsigned int>(const KeStringT<unsigned short>& text, unsigned int& out);
