// Text from outside (UI strings, names in packs, typed text) goes through the
// UTF-8 decoder, the narrowing and widening conversions and the string edits.
// The input is split at its first zero byte: the part before is the text, the
// part after (when present) a pattern for the searches and replacements.
#include "engine/core/KeStringT.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* pText = text.data();
    const size_t textLength = std::strlen(pText);
    const char* pPattern = textLength + 1 < text.size() ? pText + textLength + 1 : "";

    KeStringT<unsigned short> wide;
    KeUTF8toKeString16(pText, wide);
    KeStringT<char> narrow;
    KeString16toKeString(wide, narrow);
    int number = 0;
    ExtractFromString<int>(wide, number);
    unsigned int unsignedNumber = 0;
    ExtractFromString<unsigned int>(wide, unsignedNumber);
    KeStringtoKeString16(pText, wide);
    wide.FindFirstInRange(0x80, 0xFF, 0);

    KeStringT<char> s(pText);
    const unsigned int start = size > 0 ? data[0] % 8u : 0;
    s.FindFirst(pPattern, start);
    s.Compare(pPattern, start, (int)(size % 5) - 1);
    s.CompareCaseInsensitive(pPattern, start, (int)(size % 7) - 1);
    KeStringT<char> part;
    s.GetSubString(start, (unsigned int)(size % 11), part);
    s.GetFilenameNoExt(part);
    s.GetFileExt();
    s.Replace(pPattern, "<>", start, (unsigned int)(size & 1));
    s.IntInsert(pPattern, start);
    s.SetToLower();
    s.SetChopExtension();
    KeStringT<char> copy(s);
    (void)(copy == s);
    return 0;
}
