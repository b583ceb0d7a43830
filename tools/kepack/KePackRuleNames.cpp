/*
 * Scans a rule document line by line for quoted attributes and checks those that refer to
 * resources against a set of known names. Check drives the scan: NextAttribute hands it one name
 * and value at a time and moves a position along the line, and NamesAResource decides from the
 * attribute's name whether the value matters. The scan stops at the first unknown name. No state
 * passes from one line to the next, so an attribute has to open and close on the same line to be
 * seen.
 */
#include "tools/kepack/KePackRuleNames.h"

#include "engine/resource/KeResourceChunkWriter.h"

#include <fstream>

namespace
{
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The blanks the documents' writers put around '=': the C locale's spaces.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns text.size() when nothing but blanks is left, so callers must test the result before
// indexing with it.
size_t SkipBlanks(const std::string& text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

size_t SkipDigits(const std::string& text, size_t at)
{
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

// 1 if lower (folded) starts with word and the rest is only digits.
bool IsWordAndDigits(const std::string& lower, const char* word)
{
    const size_t length = std::char_traits<char>::length(word);
    // A string shorter than word already fails the compare, so the digit scan starts inside the
    // string or at its end. "entity" and "entity12" pass, "entityx" does not.
    return lower.compare(0, length, word) == 0 && SkipDigits(lower, length) == lower.size();
}
}  // namespace

uint32_t KePackRuleNames::Check(const std::string& path, const std::string& shown, const std::string& prefix,
                                const std::set<std::string>& names, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = shown + ":0: cannot open";
        return 0;
    }
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        size_t at = 0;
        std::string attribute, value;
        while (NextAttribute(line, at, attribute, value))
        {
            if (value.empty() || !NamesAResource(attribute))
                continue;
            // Both spellings are folded because names holds folded names. With prefix "track", the
            // value "tree" is accepted as either "tree" or "track.tree".
            const std::string plain = KeResourceChunkWriter::FoldName(value.c_str());
            const std::string prefixed = KeResourceChunkWriter::FoldName((prefix + "." + value).c_str());
            if (names.count(plain) == 0 && names.count(prefixed) == 0)
            {
                outError = shown + ":" + std::to_string(lineNumber) + ": " + attribute + "=\"" + value +
                           "\" names no entity or texture of the packs the rules are checked against";
                return 0;
            }
        }
    }
    return 1;
}

uint32_t KePackRuleNames::NextAttribute(const std::string& line, size_t& ioAt, std::string& outName,
                                        std::string& outValue)
{
    // The search runs on a copy, which leaves ioAt unchanged when nothing is found.
    size_t start = ioAt;
    while (start < line.size())
    {
        if (!IsNameChar(line[start]))
        {
            ++start;
            continue;
        }
        // A name starting later in this run ends where the run ends, so it
        // fails as this one does: the search goes on after the run.
        size_t end = start;
        while (end < line.size() && IsNameChar(line[end]))
            ++end;
        size_t at = SkipBlanks(line, end);
        if (at < line.size() && line[at] == '=')
        {
            at = SkipBlanks(line, at + 1);
            if (at < line.size() && line[at] == '"')
            {
                const size_t close = line.find('"', at + 1);
                if (close != std::string::npos)
                {
                    outName.assign(line, start, end - start);
                    outValue.assign(line, at + 1, close - at - 1);
                    ioAt = close + 1;
                    return 1;
                }
            }
        }
        start = end;
    }
    return 0;
}

uint32_t KePackRuleNames::NamesAResource(const std::string& attribute)
{
    std::string lower = attribute;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower == "decal" || lower == "shadow" || IsWordAndDigits(lower, "entity") ||
        IsWordAndDigits(lower, "billtexture"))
        return 1;
    static const char k_texture[] = "texture";
    if (lower.compare(0, sizeof(k_texture) - 1, k_texture) != 0)
        return 0;
    // texture, textureN or textureN_M.
    size_t at = sizeof(k_texture) - 1;
    if (at == lower.size())
        return 1;
    // For "texture2_10", at is 7 and digits becomes 8, where the underscore is. The second scan
    // starts at 9 and ends at 11, the full length, so the name matches. "texture2_" fails because
    // its second scan finds no digit.
    const size_t digits = SkipDigits(lower, at);
    if (digits == at)
        return 0;
    if (digits == lower.size())
        return 1;
    if (lower[digits] != '_')
        return 0;
    const size_t more = SkipDigits(lower, digits + 1);
    return more > digits + 1 && more == lower.size();
}
