/*
 * Implements the string for 8-bit and 16-bit units, with formatting and conversions between the
 * two. A capacity of 0 marks text the string points at but does not own; methods that edit in
 * place first obtain an owned buffer, through IntReserve or IntMakeOwned. Edits clear the cached
 * hash, which GetHash works out again on demand. Source text may lie inside the string being
 * changed, so assignment, appending, inserting and formatting each detect that or work from a
 * copy. When memory runs out, the basic edits return without reporting it and keep the old text.
 */
#include "engine/core/KeStringT.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

template <class T>
inline T ToLower(T c)
{
    return (c >= 'A' && c <= 'Z') ? (T)(c + ('a' - 'A')) : c;
}

// One shared terminator per unit type, standing in for a null pointer. It is static storage, so it
// must not be written to or freed.
template <class T>
const T* EmptyText()
{
    static const T s_empty[1] = {0};
    return s_empty;
}

}  // namespace

template <class T>
unsigned int KeStringT<T>::GetLength(const T* text)
{
    if (text == nullptr)
        return 0;
    unsigned int length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Never returns null: a string with no data reads as "". Code that must tell the two apart looks
// at m_pData.
template <class T>
const T* KeStringT<T>::GetText() const
{
    return m_pData != nullptr ? m_pData : EmptyText<T>();
}

// Makes sure of an owned buffer of at least n units, terminator included, and keeps the text. The
// new buffer has exactly the size asked for, with no slack, so a series of appends reallocates
// each time unless the room was reserved beforehand. Returns 0 when the size is too large or
// memory runs out; the text is then still in place.
template <class T>
unsigned int KeStringT<T>::IntReserve(unsigned int n)
{
    const bool owned = m_uCapacity != 0;
    if (owned && m_uCapacity >= n)
        return 1;
    if (m_pData == nullptr)
        m_uLength = 0;
    // Text that is not owned still needs room for itself when it is copied.
    if (n <= m_uLength)
        n = m_uLength + 1;
    // The allocator takes a 32-bit size, so the product is formed in 64 bits and refused if it
    // does not fit.
    const unsigned long long bytes = (unsigned long long)n * sizeof(T);
    if (bytes > 0xFFFFFFFFull)
        return 0;
    T* pNew = (T*)KeCoreAllocator::ms_pAllocateFunc((unsigned int)bytes, 1);
    if (pNew == nullptr)
        return 0;
    // The old text is copied before its buffer is released, and text that was not owned is left
    // alone.
    if (m_pData != nullptr)
    {
        std::memcpy(pNew, m_pData, (size_t)m_uLength * sizeof(T));
        if (owned)
            KeCoreAllocator::ms_pFreeFunc(m_pData);
    }
    pNew[m_uLength] = 0;
    m_pData = pNew;
    m_uCapacity = n;
    return 1;
}

// Call before writing into m_pData. A string with no data also returns 1 but still has no buffer,
// so a caller that writes without looping over the length must check the pointer.
template <class T>
unsigned int KeStringT<T>::IntMakeOwned()
{
    if (m_pData == nullptr || m_uCapacity != 0)
        return 1;
    return IntReserve(m_uLength + 1);
}

template <class T>
void KeStringT<T>::IntDeleteAll()
{
    // Text that is not owned is only let go; freeing it would release memory that belongs to
    // someone else.
    if (m_pData != nullptr && m_uCapacity != 0)
        KeCoreAllocator::ms_pFreeFunc(m_pData);
    m_pData = nullptr;
    m_uHash = 0;
    m_uLength = 0;
    m_uCapacity = 0;
}

// Replaces the text with at most max units of the source, where max = 0 means no limit: "engine"
// with max 3 reserves 4 units and stores "eng". Callers with a computed length of 0 must therefore
// pass an empty text instead. A null source leaves the string with no data, which is different
// from "".
template <class T>
void KeStringT<T>::IntAssign(const T* text, unsigned int max)
{
    if (text == nullptr)
    {
        IntDeleteAll();
        return;
    }
    unsigned int length = GetLength(text);
    if (max != 0 && length > max)
        length = max;
    // text may point into this string's own buffer, which a reserve would free.
    if (m_pData != nullptr && text >= m_pData && text <= m_pData + m_uLength)
    {
        KeStringT copy;
        copy.IntAssign(text, length);
        if (copy.m_pData != nullptr)
            IntAssign(copy.m_pData, 0);
        return;
    }
    T* const pNotOwned = m_uCapacity == 0 ? m_pData : nullptr;
    const unsigned int notOwnedLength = m_uLength;
    if (pNotOwned != nullptr)
    {
        // Text about to be replaced need not be copied into an owned buffer first.
        m_pData = nullptr;
        m_uLength = 0;
    }
    if (!IntReserve(length + 1))
    {
        // The reserve failed, so the text that was not owned goes back in place. The cached hash
        // has not been touched yet and still matches it.
        if (pNotOwned != nullptr)
        {
            m_pData = pNotOwned;
            m_uLength = notOwnedLength;
        }
        return;
    }
    if (!IntReserve(length + 1))
        return;
    std::memcpy(m_pData, text, (size_t)length * sizeof(T));
    m_pData[length] = 0;
    m_uLength = length;
    m_uHash = 0;
}

// Appends at most max units, 0 again meaning no limit. Appending "" to a string with no data gives
// it an owned empty buffer. If the joined text cannot be stored, the string is unchanged.
template <class T>
void KeStringT<T>::IntConcat(const T* text, unsigned int max)
{
    if (text == nullptr)
        return;
    unsigned int length = GetLength(text);
    if (max != 0 && length > max)
        length = max;
    // The source lies in this buffer, which the reserve may free and whose terminator the copy
    // overwrites, so the append runs from a separate copy.
    if (m_pData != nullptr && text >= m_pData && text <= m_pData + m_uLength)
    {
        KeStringT copy;
        copy.IntAssign(text, length);
        if (length == 0 || copy.m_pData == nullptr)
            return;
        IntConcat(copy.m_pData, 0);
        return;
    }
    if ((unsigned long long)m_uLength + length + 1 > 0xFFFFFFFFull)
        return;
    if (!IntReserve(m_uLength + length + 1))
        return;
    std::memcpy(m_pData + m_uLength, text, (size_t)length * sizeof(T));
    m_uLength += length;
    m_pData[m_uLength] = 0;
    m_uHash = 0;
}

// Opens a gap at index and copies the text into it; an index equal to the length appends, a larger
// one does nothing. Inserting "cd" into "abef" at 2 moves "ef" to 4 and gives "abcdef".
template <class T>
void KeStringT<T>::IntInsert(const T* text, unsigned int index)
{
    if (text == nullptr || index > m_uLength)
        return;
    KeStringT copy(text);  // text may live in this buffer
    const unsigned int length = copy.m_uLength;
    if (length == 0)
        return;
    if ((unsigned long long)m_uLength + length + 1 > 0xFFFFFFFFull)
        return;
    if (!IntReserve(m_uLength + length + 1))
        return;
    // The tail has to move before the gap is filled, and memmove is needed because the old and new
    // places of the tail can overlap.
    std::memmove(m_pData + index + length, m_pData + index, (size_t)(m_uLength - index) * sizeof(T));
    std::memcpy(m_pData + index, copy.m_pData, (size_t)length * sizeof(T));
    m_uLength += length;
    m_pData[m_uLength] = 0;
    m_uHash = 0;
}

template <class T>
KeStringT<T>& KeStringT<T>::operator=(const KeStringT& source)
{
    // The source's length serves as the limit. If it is 0 the limit is off, and the copy ends at
    // the source's terminator.
    if (&source != this)
        IntAssign(source.m_pData, source.m_uLength);
    return *this;
}

template <class T>
KeStringT<T>& KeStringT<T>::operator=(KeStringT&& source) noexcept
{
    if (&source == this)
        return *this;
    // The old text is released first, then the source's buffer changes hands without a copy. The
    // source has to forget the pointer, or both strings would free the same buffer.
    IntDeleteAll();
    m_pData = source.m_pData;
    m_uHash = source.m_uHash;
    m_uLength = source.m_uLength;
    m_uCapacity = source.m_uCapacity;
    source.IntForget();
    return *this;
}

template <class T>
KeStringT<T>& KeStringT<T>::operator=(const T* text)
{
    IntAssign(text, 0);
    return *this;
}

// A cached value of 0 means not worked out yet, which is why each edit sets m_uHash to 0. This
// const method writes the cache. A string with no data hashes to 0 and so is hashed again on each
// call.
template <class T>
unsigned int KeStringT<T>::GetHash() const
{
    if (m_uHash == 0)
        m_uHash = KeNameHash((const char*)m_pData);
    return m_uHash;
}

// Compares from start up to the terminator, or for at most count units when count is not negative.
// "abcd" against "bcx" with start 1 and count 2 is a match, since only "bc" is looked at.
template <class T>
bool KeStringT<T>::Compare(const T* text, unsigned int start, int count) const
{
    if (text == m_pData)
        return true;
    if (text != nullptr && text[0] == 0)
        return m_uLength == 0;
    if (text == nullptr || m_pData == nullptr)
        return false;
    // A start past the end is moved to the terminator, so the loop reads inside the text.
    if (start > m_uLength)
        start = m_uLength;
    const T* p = m_pData + start;
    for (unsigned int i = 0; count < 0 || i < (unsigned int)count; ++i)
    {
        if (p[i] != text[i])
            return false;
        // Both sides hold the same unit here, so a zero means that both texts ended together.
        if (p[i] == 0)
            return true;
    }
    return true;
}

// As Compare, but with A to Z folded on both sides; other letters must match exactly. A null on
// either side gives false, even when both are null.
template <class T>
bool KeStringT<T>::CompareCaseInsensitive(const T* text, unsigned int start, int count) const
{
    if (text == nullptr || m_pData == nullptr)
        return false;
    if (start > m_uLength)
        start = m_uLength;
    const T* p = m_pData + start;
    for (unsigned int i = 0; count < 0 || i < (unsigned int)count; ++i)
    {
        if (ToLower(p[i]) != ToLower(text[i]))
            return false;
        if (p[i] == 0)
            return true;
    }
    return true;
}

template <class T>
bool KeStringT<T>::operator==(const KeStringT& other) const
{
    // Different hashes settle most unequal pairs without reading the text. Equal hashes prove
    // nothing, so the text is still compared.
    if (GetHash() != other.GetHash())
        return false;
    return Compare(other.m_pData, 0, -1);
}

// Returns the index of the first match at or after start. An empty pattern returns the length, not
// k_notFound.
template <class T>
unsigned int KeStringT<T>::FindFirst(const T* text, unsigned int start) const
{
    if (text == nullptr)
        return k_notFound;
    const unsigned int length = GetLength(text);
    if (length == 0)
        return m_uLength;
    // Testing the pattern's length first keeps the subtraction from wrapping. For "bc" in "abcabc"
    // the last possible index is 6 - 2 = 4.
    if (length > m_uLength || start > m_uLength - length)
        return k_notFound;
    for (unsigned int i = start; i <= m_uLength - length; ++i)
    {
        if (std::memcmp(m_pData + i, text, (size_t)length * sizeof(T)) == 0)
            return i;
    }
    return k_notFound;
}

template <class T>
unsigned int KeStringT<T>::FindFirst(T c, unsigned int start) const
{
    for (unsigned int i = start; i < m_uLength; ++i)
        if (m_pData[i] == c)
            return i;
    return k_notFound;
}

// Both ends of the range count as matches, so '0' and '9' find the first digit.
template <class T>
unsigned int KeStringT<T>::FindFirstInRange(T low, T high, unsigned int start) const
{
    for (unsigned int i = start; i < m_uLength; ++i)
        if (m_pData[i] >= low && m_pData[i] <= high)
            return i;
    return k_notFound;
}

// Copies count units from start, or everything to the end when count is 0; a count that runs past
// the end is cut. "engine" from 2 with count 3 ends at 5 and gives "gin". A start beyond the
// length leaves out with no data.
template <class T>
void KeStringT<T>::GetSubString(unsigned int start, unsigned int count, KeStringT& out) const
{
    // out is cleared before the text is read, so when it is this string the result is built in a
    // temporary.
    if (&out == this)
    {
        KeStringT copy;
        GetSubString(start, count, copy);
        out = copy;
        return;
    }
    out.IntDeleteAll();
    if (start > m_uLength || m_pData == nullptr)
        return;
    // Added in 64 bits so that a very large count cannot wrap to a small end.
    unsigned long long end = count == 0 ? m_uLength : (unsigned long long)start + count;
    if (end > m_uLength)
        end = m_uLength;
    const unsigned int take = (unsigned int)end - start;
    // Reached when start equals the length: out becomes an owned empty string, unlike the no-data
    // result for a start beyond it.
    if (take == 0)
    {
        out.IntAssign(EmptyText<T>(), 0);
        return;
    }
    out.IntAssign(m_pData + start, take);
}

template <class T>
void KeStringT<T>::Replace(T c1, T c2)
{
    if (!IntMakeOwned())
        return;
    for (unsigned int i = 0; i < m_uLength; ++i)
        if (m_pData[i] == c1)
            m_pData[i] = c2;
    m_uHash = 0;
}

// Replaces matches from left to right and returns how many were replaced; a null replacement
// deletes them. Each match builds a new string from the part before it, the replacement and the
// rest. Replacing "X" by "YY" in "aXbX" gives "aYYbX", goes on from index 3, and ends as "aYYbYY"
// with 2 returned.
template <class T>
unsigned int KeStringT<T>::Replace(const T* from, const T* to, unsigned int start, unsigned int firstOnly)
{
    const unsigned int fromLength = GetLength(from);
    // An empty pattern matches everywhere and, with an empty replacement, would
    // never advance.
    if (fromLength == 0 || m_uLength <= start)
        return 0;
    const KeStringT replacement(to != nullptr ? to : EmptyText<T>());
    unsigned int replaced = 0;
    unsigned int position = start;
    while (position + fromLength <= m_uLength)
    {
        if (std::memcmp(m_pData + position, from, (size_t)fromLength * sizeof(T)) != 0)
        {
            ++position;
            continue;
        }
        KeStringT rebuilt;
        // A limit of 0 would copy the whole text, so a match at the very start takes the empty
        // text as its leading part.
        rebuilt.IntAssign(position == 0 ? EmptyText<T>() : m_pData, position);
        rebuilt.IntConcat(replacement.m_pData, 0);
        rebuilt.IntConcat(m_pData + position + fromLength, 0);
        if (rebuilt.m_pData == nullptr)
            return replaced;
        IntAssign(rebuilt.m_pData, 0);
        ++replaced;
        if (firstOnly != 0)
            return replaced;
        // Steps over the inserted text, so a replacement that contains the pattern is not replaced
        // again.
        position += replacement.m_uLength;
    }
    return replaced;
}

template <class T>
void KeStringT<T>::SetToLower()
{
    if (!IntMakeOwned())
        return;
    for (unsigned int i = 0; i < m_uLength; ++i)
        m_pData[i] = ToLower(m_pData[i]);
    m_uHash = 0;
}

// Returns a pointer into this string's own text, just after the last slash of either kind, so it
// holds only until the string changes. "ui/menu.bin" gives "menu.bin", a trailing slash gives "",
// and a string with no data gives null.
template <class T>
const T* KeStringT<T>::GetFilename() const
{
    if (m_uLength == 0)
        return m_pData;
    for (unsigned int i = m_uLength; i > 0; --i)
    {
        if (m_pData[i - 1] == '/' || m_pData[i - 1] == '\\')
            return m_pData + i;
    }
    return m_pData;
}

// The directory is dropped before the extension, so a dot in a folder name is not mistaken for
// one. Only the last extension goes: "ui/menu.v2.bin" gives "menu.v2".
template <class T>
void KeStringT<T>::GetFilenameNoExt(KeStringT& out) const
{
    const T* name = GetFilename();
    if (name == nullptr)
    {
        out.IntDeleteAll();
        return;
    }
    KeStringT copy(name);
    copy.SetChopExtension();
    out = copy;
}

// Returns the text after the last dot, inside this string's buffer. A name ending in a dot gives
// "", while null means there is no dot.
template <class T>
const T* KeStringT<T>::GetFileExt() const
{
    for (unsigned int i = m_uLength; i > 0; --i)
    {
        if (m_pData[i - 1] == '.')
            return m_pData + i;
    }
    return nullptr;
}

template <class T>
void KeStringT<T>::SetChopExtension()
{
    const T* ext = GetFileExt();
    if (ext == nullptr || !IntMakeOwned())
        return;
    // Searched again because IntMakeOwned may have moved the text to a new buffer, leaving ext
    // pointing at the old one. In "menu.bin" the extension starts at 5, so the cut is at 4.
    const unsigned int dot = (unsigned int)(GetFileExt() - m_pData) - 1;
    m_pData[dot] = 0;
    m_uLength = dot;
    m_uHash = 0;
}

namespace {

// A UTF-16 format character going to an 8-bit target keeps its low byte; an 8-bit
// one going to a UTF-16 target becomes its unsigned value.
template <class TC, class F>
TC ConvertUnit(F c)
{
    if constexpr (sizeof(TC) == 1)
        return (TC)(c & 0xFF);
    else
        return (TC)(std::make_unsigned_t<F>)c;
}

// "%*.*<conversion>", with '#' after the '%' for the alternate form.
void MakeNumberFormat(char* outSpec, bool alternate, char conversion)
{
    char* p = outSpec;
    *p++ = '%';
    if (alternate)
        *p++ = '#';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    *p++ = conversion;
    *p = 0;
}

// One formatting walk. With pTarget null it only measures (returns an upper bound
// of the characters it would write) and sets ioAliased when a %s argument points
// into pAliasCheck's text; otherwise it appends to pTarget.
template <class TC, class F>
unsigned int SprintfWalk(KeStringT<TC>* pTarget, const F* format, va_list arguments,
                         const KeStringT<TC>* pAliasCheck, bool& ioAliased)
{
    unsigned int count = 0;
    auto appendUnit = [&](TC c) {
        if (pTarget != nullptr)
        {
            const TC piece[2] = {c, 0};
            pTarget->IntConcat(piece, 0);
        }
        ++count;
    };
    auto appendNumber = [&](const char* text) {
        const unsigned int length = (unsigned int)std::strlen(text);
        if (pTarget != nullptr)
        {
            if constexpr (sizeof(TC) == 1)
                pTarget->IntConcat(text, 0);
            else
            {
                // Large enough for the longest number text, 127 characters and a terminator from
                // the 128-byte buffer below.
                TC wide[128];
                for (unsigned int i = 0; i <= length; ++i)
                    wide[i] = (TC)(unsigned char)text[i];
                pTarget->IntConcat(wide, 0);
            }
        }
        count += length;
    };

    const F* p = format;
    while (*p != 0)
    {
        if (*p != '%')
        {
            appendUnit(ConvertUnit<TC>(*p));
            ++p;
            continue;
        }
        ++p;
        if (*p == '%')
        {
            appendUnit((TC)'%');
            ++p;
            continue;
        }

        bool alternate = false;
        bool widthFromArgument = false;
        int width = 0;
        for (;; ++p)
        {
            // These flags are read and dropped. The rebuilt spec carries '#' alone, so "%08x" pads
            // to 8 with spaces.
            if (*p == ' ' || *p == '+' || *p == '-' || *p == '0')
                continue;
            if (*p == '#')
            {
                alternate = true;
                continue;
            }
            // The argument must be taken here, in format order, to keep the later ones lined up. A
            // negative width becomes 0.
            if (*p == '*')
            {
                const int w = va_arg(arguments, int);
                width = w < 1 ? 0 : w;
                widthFromArgument = true;
                continue;
            }
            break;
        }
        if (!widthFromArgument)
        {
            while (*p >= '0' && *p <= '9')
            {
                // The limit stops a long run of digits from overflowing int; the value is cut to
                // 100 further down anyway.
                if (width < 100000)
                    width = width * 10 + (int)(*p - '0');
                ++p;
            }
        }

        // -1 stands for no precision given and selects the default of the conversion: 1 digit for
        // integers, 6 for floating point. A negative value from an argument becomes 0 instead.
        int precision = -1;
        if (*p == '.')
        {
            ++p;
            if (*p == '*')
            {
                const int value = va_arg(arguments, int);
                precision = value < 1 ? 0 : value;
                ++p;
            }
            else
            {
                bool negative = false;
                if (*p == '-')
                {
                    negative = true;
                    ++p;
                }
                int value = 0;
                while (*p >= '0' && *p <= '9')
                {
                    if (value < 100000)
                        value = value * 10 + (int)(*p - '0');
                    ++p;
                }
                precision = negative ? -1 : value;
            }
        }

        // One length letter is skipped and changes nothing: integers are read as int and
        // floating-point values as double.
        if (*p == 'L' || *p == 'N' || *p == 'h' || *p == 'l')
            ++p;

        const F conversion = *p;
        // The format ended inside a conversion, so nothing is written for it.
        if (conversion == 0)
            break;
        ++p;

        // The 128-byte buffer holds any conversion the system formats; wider
        // widths and precisions are cut to fit it.
        if (width > 100)
            width = 100;
        char buffer[128];
        switch (conversion)
        {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        {
            const int value = va_arg(arguments, int);
            const int digits = precision < 0 ? 1 : (precision > 100 ? 100 : precision);
            // The longest spec, such as "%#*.*x" with its terminator, takes 7 bytes.
            char spec[8];
            MakeNumberFormat(spec, alternate, (char)conversion);
            std::snprintf(buffer, sizeof(buffer), spec, width, digits, value);
            appendNumber(buffer);
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G':
        {
            const double value = va_arg(arguments, double);
            const int digits = precision < 0 ? 6 : (precision > 100 ? 100 : precision);
            const char lower = (char)(conversion >= 'A' && conversion <= 'Z' ? conversion + ('a' - 'A') : conversion);
            char spec[8];
            MakeNumberFormat(spec, alternate, lower);
            // Huge magnitudes in %f are cut at the end of the buffer.
            std::snprintf(buffer, sizeof(buffer), spec, width, digits, value);
            appendNumber(buffer);
            break;
        }
        case 's':
        case 'S':
        {
            // The argument must have the target's unit type, whatever type the format has. Width
            // and precision do not apply to strings.
            const TC* text = va_arg(arguments, const TC*);
            if (pAliasCheck != nullptr && text != nullptr && pAliasCheck->m_pData != nullptr &&
                text >= pAliasCheck->m_pData && text <= pAliasCheck->m_pData + pAliasCheck->m_uLength)
                ioAliased = true;
            const unsigned int length = KeStringT<TC>::GetLength(text);
            if (pTarget != nullptr)
            {
                if (text != nullptr)
                    pTarget->IntConcat(text, 0);
                count += length;
            }
            else
                count += length < 2 ? 2 : length;
            break;
        }
        case 'c':
        case 'C':
        {
            const int value = va_arg(arguments, int);
            if (pTarget != nullptr)
            {
                // A zero character adds nothing, since it would end the text.
                if (value != 0)
                    appendUnit((TC)value);
            }
            else
                count += 2;
            break;
        }
        // The argument is consumed so that the following ones stay in step, but nothing is stored
        // or printed.
        case 'n':
        case 'p':
            (void)va_arg(arguments, void*);
            break;
        default:
            break;
        }
    }
    return count;
}

}  // namespace

// Formats in two passes: the first measures and looks for arguments inside this string, the second
// appends into room reserved once. "%d/%s" with 42 and "hp" measures 2 + 1 + 2 = 5 and reserves 6
// units. A null format gives "".
template <class T>
template <class F>
void KeStringT<T>::IntSprintf(const F* format, va_list arguments)
{
    if (format == nullptr)
    {
        IntAssign(EmptyText<T>(), 0);
        return;
    }
    va_list measuring;
    // Reading a va_list uses it up, so each pass works on its own copy.
    va_copy(measuring, arguments);
    bool aliased = false;
    const unsigned int count = SprintfWalk<T, F>(nullptr, format, measuring, this, aliased);
    va_end(measuring);

    if (aliased)
    {
        // A %s argument is this string's own text, which the writing pass would
        // empty before reading it: format into a fresh string and take its text.
        KeStringT formatted;
        va_list writing;
        va_copy(writing, arguments);
        formatted.IntReserve(count + 1);
        if (formatted.m_pData != nullptr)
            SprintfWalk<T, F>(&formatted, format, writing, nullptr, aliased);
        va_end(writing);
        if (formatted.m_pData != nullptr)
            IntAssign(formatted.m_pData, 0);
        return;
    }

    if (!IntMakeOwned())
        return;
    // The result is not needed: if the full reserve fails, the existing buffer is kept and each
    // append tries to grow it. A string with no data falls back to a single unit, enough for the
    // terminator.
    IntReserve(count + 1);
    if (m_pData == nullptr)
    {
        if (!IntReserve(1))
            return;
    }
    m_pData[0] = 0;
    m_uLength = 0;
    m_uHash = 0;

    va_list writing;
    va_copy(writing, arguments);
    SprintfWalk<T, F>(this, format, writing, nullptr, aliased);
    va_end(writing);
}

template <class T>
void KeStringT<T>::Sprintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    IntSprintf(format, arguments);
    va_end(arguments);
}

template <class T>
void KeStringT<T>::Sprintf(const unsigned short* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    IntSprintf(format, arguments);
    va_end(arguments);
}

// For callers that already hold a va_list. The list is copied before it is read, so the caller
// still ends its own.
template <class T>
void KeStringT<T>::IntSprintfList(const char* format, va_list arguments)
{
    IntSprintf(format, arguments);
}

template <class T>
void KeStringT<T>::IntSprintfList(const unsigned short* format, va_list arguments)
{
    IntSprintf(format, arguments);
}

// Orders map keys by hash and reads the text only when the hashes are equal, so iteration is not
// alphabetical. Equal texts give false both ways, as a strict ordering requires.
template <class T>
bool KeCoreMapKeyCompare<KeStringT<T>>::Less(const KeStringT<T>& a, const KeStringT<T>& b)
{
    const unsigned int ha = a.GetHash();
    const unsigned int hb = b.GetHash();
    if (ha != hb)
        return ha < hb;
    const T* pa = a.GetText();
    const T* pb = b.GetText();
    for (unsigned int i = 0;; ++i)
    {
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
        if (pa[i] == 0)
            return false;
    }
}

// The member bodies live in this source file, so these two unit types are the ones other files can
// link against; a further type needs its own lines here.
template class KeStringT<char>;
template class KeStringT<unsigned short>;
template struct KeCoreMapKeyCompare<KeStringT<char>>;
template struct KeCoreMapKeyCompare<KeStringT<unsigned short>>;

// Widens each byte to the unit of the same value without decoding UTF-8; byte 0xE9 becomes 0x00E9.
// A null text gives "", and out has no data if memory runs out.
void KeStringtoKeString16(const char* text, KeStringT<unsigned short>& out)
{
    out.IntDeleteAll();
    const unsigned int length = KeStringT<char>::GetLength(text);
    if (!out.IntReserve(length + 1))
        return;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended to 0xFF80 and
    // above.
    for (unsigned int i = 0; i < length; ++i)
        out.m_pData[i] = (unsigned short)(unsigned char)text[i];
    out.m_pData[length] = 0;
    out.m_uLength = length;
    out.m_uHash = 0;
}

void KeStringtoKeString16(const KeStringT<char>& text, KeStringT<unsigned short>& out)
{
    KeStringtoKeString16(text.m_pData, out);
}

// Units of 256 and above are left out, not replaced, so the result can be shorter than the source:
// 0x41, 0x20AC, 0x42 gives "AB". The buffer is sized for the case where all are kept.
void KeString16toKeString(const unsigned short* units, KeStringT<char>& out)
{
    out.IntDeleteAll();
    const unsigned int length = KeStringT<unsigned short>::GetLength(units);
    if (!out.IntReserve(length + 1))
        return;
    unsigned int written = 0;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (units[i] < 256)
            out.m_pData[written++] = (char)(unsigned char)units[i];
    }
    out.m_pData[written] = 0;
    out.m_uLength = written;
    out.m_uHash = 0;
}

void KeString16toKeString(const KeStringT<unsigned short>& units, KeStringT<char>& out)
{
    KeString16toKeString(units.m_pData, out);
}

// Decodes one character and returns the bytes it took, or 0 at the terminator, at a stray
// continuation byte or at a sequence cut short; outUnit is then unchanged. C3 A9 gives 0x00E9 and
// returns 2, E2 82 AC gives 0x20AC and returns 3.
unsigned int utf8_to_ucs2(const unsigned char* bytes, unsigned short& outUnit)
{
    const unsigned int b0 = bytes[0];
    if (b0 == 0)
        return 0;
    if (b0 < 0x80)
    {
        outUnit = (unsigned short)b0;
        return 1;
    }
    if (b0 < 0xC0)
        return 0;
    const unsigned int b1 = bytes[1];
    // Checking each byte for zero before reading the next keeps a cut-off sequence from running
    // past the terminator.
    if (b1 == 0)
        return 0;
    if (b0 < 0xE0)
    {
        outUnit = (unsigned short)(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        return 2;
    }
    const unsigned int b2 = bytes[2];
    if (b2 == 0)
        return 0;
    outUnit = (unsigned short)(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    return 3;
}

// Decodes until utf8_to_ucs2 returns 0, so the text before an undecodable byte is kept and the
// rest dropped. A null source leaves out with no data.
void KeUTF8toKeString16(const char* bytes, KeStringT<unsigned short>& out)
{
    out.IntDeleteAll();
    if (bytes == nullptr)
        return;
    const unsigned int byteCount = KeStringT<char>::GetLength(bytes);
    // Each unit uses at least one byte, so the byte count plus the terminator is always enough
    // room.
    if (!out.IntReserve(byteCount + 1))
        return;
    const unsigned char* p = (const unsigned char*)bytes;
    unsigned int length = 0;
    for (;;)
    {
        unsigned short unit = 0;
        const unsigned int taken = utf8_to_ucs2(p, unit);
        if (taken == 0)
            break;
        out.m_pData[length++] = unit;
        p += taken;
    }
    out.m_pData[length] = 0;
    out.m_uLength = length;
    out.m_uHash = 0;
}

// %i takes the base from the prefix: "0x10" gives 16 and "010" gives 8. Text after the number is
// ignored, and out keeps its value when no number is found.
template <>
unsigned int ExtractFromString<int>(const KeStringT<unsigned short>& text, int& out)
{
    KeStringT<char> narrow;
    KeString16toKeString(text, narrow);
    int value = 0;
    if (narrow.m_pData == nullptr || std::sscanf(narrow.m_pData, "%i", &value) != 1)
        return 0;
    out = value;
    return 1;
}

// %u reads decimal only, so "010" gives 10 and "0x10" stops at the x and gives 0.
template <>
unsigned int ExtractFromString<unsigned int>(const KeStringT<unsigned short>& text, unsigned int& out)
{
    KeStringT<char> narrow;
    KeString16toKeString(text, narrow);
    unsigned int value = 0;
    if (narrow.m_pData == nullptr || std::sscanf(narrow.m_pData, "%u", &value) != 1)
        return 0;
    out = value;
    return 1;
}
