/*
 * Turns a CSV string table into source entries that pair hashed language names with 16-bit texts.
 * Read takes the file record by record: the first one that is not empty becomes the header, and
 * later ones become entries whose texts pass ReadConversions and then DecodeUtf8 before they are
 * stored. Accepted rows are appended to outEntries as they come, so after a failure the rows
 * before the bad one are still there.
 */
#include "tools/kepack/KePackStringTable.h"

#include "engine/core/KeNameHash.h"
#include "tools/kepack/KePackCsv.h"

#include <fstream>

namespace KePackStringTable
{
// The lead byte gives the number of continuation bytes and the top bits, and each continuation
// byte adds six more. For C3 A9 the lead leaves 3 and the next byte 0x29, so the unit is (3 << 6)
// | 0x29 = 0xE9.
uint32_t DecodeUtf8(const std::string& text, std::vector<unsigned short>& outUnits)
{
    outUnits.clear();
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char lead = (unsigned char)text[i];
        unsigned int code = 0;
        size_t extra = 0;
        if (lead < 0x80)
            code = lead;
        else if ((lead & 0xE0) == 0xC0)
        {
            code = lead & 0x1F;
            extra = 1;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            code = lead & 0x0F;
            extra = 2;
        }
        else
            return 0;
        // Refuses a character cut off by the end of the text, so the loop below can index text[i +
        // k] without a test of its own.
        if (i + extra >= text.size())
            return 0;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = (unsigned char)text[i + k];
            if ((next & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses characters written longer than needed (C1 81 would give 0x41, which fits one
        // byte), the zero character and the surrogate range.
        if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || code == 0 ||
            (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        // The cast loses nothing: a three-byte form carries at most 4 + 6 + 6 = 16 bits.
        outUnits.push_back((unsigned short)code);
        i += extra + 1;
    }
    return 1;
}

uint32_t ReadConversions(const std::string& format, std::string& outConversions)
{
    outConversions.clear();
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        ++i;
        // Skips flags, width and precision, so "%-5.2f" is recorded as "%f". Length letters are
        // not in the list, so "%ld" is refused as unknown.
        while (i < format.size() && std::string(" +-0#*.123456789").find(format[i]) != std::string::npos)
            ++i;
        if (i >= format.size())
            return 0;
        const char c = format[i];
        if (c == '%')
            continue;
        if (std::string("diouxXeEfFgGsc").find(c) == std::string::npos)
            return 0;
        outConversions += '%';
        outConversions += c;
    }
    return 1;
}

uint32_t Read(const std::string& path, std::vector<KeUIResourceStringTable::SourceEntry>& outEntries,
              std::string& outError)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        outError = path + ":0: cannot read";
        return 0;
    }
    std::string line;
    unsigned int lineNumber = 0;
    std::vector<std::string> header;
    int argsColumn = -1;
    std::vector<std::string> ids;
    while (std::getline(in, line))
    {
        ++lineNumber;
        // Built before any continuation lines are read, so messages about a quoted row name the
        // line it starts on.
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        // A quoted cell may hold line breaks: keep reading until its quote closes.
        std::string next;
        // The whole record is split again after each added line, so the cells of the failed try
        // are cleared first. A CR LF inside a quoted cell ends up as a plain LF.
        while (!KePackCsv::SplitLine(line, cells))
        {
            if (!std::getline(in, next))
            {
                outError = where + "unterminated quote";
                return 0;
            }
            ++lineNumber;
            if (!next.empty() && next.back() == '\r')
                next.pop_back();
            line += "\n" + next;
            cells.clear();
        }
        if (header.empty())
        {
            header = cells;
            // ASCII letters are lowered, so "ID" and "EN" are accepted, and the hashes below are
            // taken from the lowered names.
            for (std::string& name : header)
            {
                for (char& ch : name)
                    ch = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
            }
            if (header.empty() || header[0] != "id")
            {
                outError = where + "the first column must be \"id\"";
                return 0;
            }
            for (size_t c = 1; c < header.size(); ++c)
            {
                if (header[c] == "args")
                    argsColumn = int(c);
                else if (header[c].size() != 2)
                {
                    outError = where + "column \"" + header[c] + "\" is neither a two-letter language code nor args";
                    return 0;
                }
            }
            continue;
        }
        // A row may be shorter than the header, but not longer: the code below uses a cell's index
        // to look up its column name.
        if (cells.size() > header.size())
        {
            outError = where + "more cells than columns";
            return 0;
        }
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = cells[0];
        if (entry.m_id.empty())
        {
            outError = where + "empty id";
            return 0;
        }
        for (const std::string& id : ids)
        {
            if (id == entry.m_id)
            {
                outError = where + "id \"" + entry.m_id + "\" given twice";
                return 0;
            }
        }
        ids.push_back(entry.m_id);
        // Stays empty when there is no args column or the row ends before it; a text with any
        // conversion is then refused.
        std::string expected;
        if (argsColumn >= 0 && size_t(argsColumn) < cells.size() && !ReadConversions(cells[argsColumn], expected))
        {
            outError = where + "args \"" + cells[argsColumn] + "\" is not a list of conversions";
            return 0;
        }
        for (size_t c = 1; c < cells.size(); ++c)
        {
            if (int(c) == argsColumn || cells[c].empty())
                continue;
            std::string conversions;
            // Order counts: with args "%i %s" expected is "%i%s", so a text "%s: %i" gives "%s%i"
            // and fails.
            if (!ReadConversions(cells[c], conversions) || conversions != expected)
            {
                outError = where + "the " + header[c] + " text of \"" + entry.m_id + "\" uses \"" + conversions +
                           "\" but its callers pass \"" + expected + "\"";
                return 0;
            }
            std::vector<unsigned short> units;
            if (!DecodeUtf8(cells[c], units))
            {
                outError = where + "the " + header[c] + " text of \"" + entry.m_id + "\" is not UTF-8 within U+FFFF";
                return 0;
            }
            entry.m_texts.emplace_back(KeNameHash(header[c].c_str()), units);
        }
        // A missing translation takes the English text, so that every language
        // the game offers shows English rather than whichever text sorts first.
        const unsigned int english = KeNameHash("en");
        const std::vector<unsigned short>* englishText = nullptr;
        for (const auto& text : entry.m_texts)
        {
            if (text.first == english)
                englishText = &text.second;
        }
        if (englishText)
        {
            // A copy, because englishText points into m_texts and the emplace_back calls below may
            // reallocate it.
            const std::vector<unsigned short> fallback = *englishText;
            for (size_t c = 1; c < header.size(); ++c)
            {
                // The first test covers columns beyond the end of a short row, which have no cell
                // to look at.
                if (int(c) != argsColumn && (c >= cells.size() || cells[c].empty()))
                    entry.m_texts.emplace_back(KeNameHash(header[c].c_str()), fallback);
            }
        }
        outEntries.push_back(entry);
    }
    // Reached without a header when the file is empty or holds nothing but empty lines.
    if (header.empty())
    {
        outError = path + ":1: no header row";
        return 0;
    }
    return 1;
}
} // namespace KePackStringTable
