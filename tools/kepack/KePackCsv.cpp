/*
 * Turns CSV text into a typed worksheet in two stages. ReadSheet first gathers the header and the
 * raw text of each row through SplitLine, then settles one type per column, and only then converts
 * the cells. The conversion has to wait because an undeclared column's type depends on its cells
 * in all rows. The small parsers serve both steps: the same ParseInt, ParseHex and ParseFloat that
 * let a column count as a type later convert its cells. A failure stops the read with a message
 * naming the line, and outSheet may then be partly filled.
 */
#include "tools/kepack/KePackCsv.h"
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace
{
// Strips blanks, tabs and carriage returns from both ends; the '\r' matters because files are
// opened in binary mode, so a CRLF line still carries it. Text of blanks alone gives an empty
// string, since a runs up to b and stops the second loop.
std::string Trim(const std::string& text)
{
    size_t a = 0;
    size_t b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r'))
    {
        ++a;
    }
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r'))
    {
        --b;
    }
    return text.substr(a, b - a);
}

// Accepts a whole decimal number in the int32_t range and leaves out untouched on failure. "12a"
// fails because *end is 'a', and "2147483648" fails the range test although it fits the long long.
bool ParseInt(const std::string& text, int32_t& out)
{
    if (text.empty())
    {
        return false;
    }
    // strtoll sets errno on overflow but doesn't clear it on success, so a leftover value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX)
    {
        return false;
    }
    out = int32_t(v);
    return true;
}

// Needs the 0x prefix and at least one character after it, so "0x" alone is refused, as is a value
// above 32 bits.
bool ParseHex(const std::string& text, uint32_t& out)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    if (errno || *end || v > 0xFFFFFFFFull || end == text.c_str() + 2)
    {
        return false;
    }
    out = uint32_t(v);
    return true;
}

// Tries hex first because the decimal parse would stop at the x of "0x1F". A leading minus is
// refused by hand: strtoull accepts one and negates the value in unsigned arithmetic.
bool ParseUnsigned(const std::string& text, uint32_t& out)
{
    if (ParseHex(text, out))
    {
        return true;
    }
    if (text.empty() || text[0] == '-')
    {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno || *end || v > 0xFFFFFFFFull)
    {
        return false;
    }
    out = uint32_t(v);
    return true;
}

bool ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

// Copies the bit pattern without converting the value, so 1.0f becomes 0x3F800000; memcpy avoids
// reading a float through an integer pointer.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// One cell as the column's type; false when it does not parse as that type.
bool MakeCell(const std::string& text, uint32_t type, KeResourceExcel::SourceCell& out)
{
    out = KeResourceExcel::SourceCell();
    if (text.empty())
    {
        return true;  // empty: every read gives its default
    }
    switch (type)
    {
    case KE_EXCEL_INT:
    {
        int32_t v;
        if (!ParseInt(text, v))
        {
            return false;
        }
        out.m_type = KE_EXCEL_INT;
        // Negative values keep their two's complement bits: -1 is stored as 0xFFFFFFFF.
        out.m_bits = uint32_t(v);
        return true;
    }
    case KE_EXCEL_UINT:
    {
        uint32_t v;
        if (!ParseUnsigned(text, v))
        {
            return false;
        }
        out.m_type = KE_EXCEL_UINT;
        out.m_bits = v;
        return true;
    }
    case KE_EXCEL_FLOAT:
    {
        float v;
        if (!ParseFloat(text, v))
        {
            return false;
        }
        out.m_type = KE_EXCEL_FLOAT;
        out.m_bits = FloatBits(v);
        return true;
    }
    // Text takes whatever the cell holds, so a text column can't fail here.
    default:
        out.m_type = KE_EXCEL_TEXT;
        out.m_text = text;
        return true;
    }
}

const char* TypeName(uint32_t type)
{
    switch (type)
    {
    case KE_EXCEL_INT:
        return "int";
    case KE_EXCEL_UINT:
        return "uint";
    case KE_EXCEL_FLOAT:
        return "float";
    default:
        return "text";
    }
}
}  // namespace

// Walks the line once with two flags: quoted is true between the quotes, wasQuoted from the first
// quote to the next separating comma. A line with n commas outside quotes gives n + 1 cells, so a
// trailing comma adds an empty one. For example, a, "b, c" gives the cells a and b, c.
uint32_t KePackCsv::SplitLine(const std::string& line, std::vector<std::string>& outCells)
{
    outCells.clear();
    std::string cell;
    bool quoted = false;
    bool wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (quoted)
        {
            // A doubled quote is one literal quote; skipping its second half keeps it from closing
            // the cell.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            {
                cell += '"';
                ++i;
            }
            else if (c == '"')
            {
                quoted = false;
            }
            else
            {
                cell += c;
            }
        }
        else if (c == '"')
        {
            // Blanks around a quoted cell belong to the layout, not the text.
            if (Trim(cell).empty())
            {
                cell.clear();
            }
            quoted = true;
            wasQuoted = true;
        }
        else if (wasQuoted && (c == ' ' || c == '\t' || c == '\r'))
        {
            // Blanks after the closing quote are dropped, including the '\r' of a CRLF line;
            // blanks inside the quotes were already kept.
            continue;
        }
        else if (c == ',')
        {
            // A quoted cell keeps its inner blanks, so " a " in quotes stays three characters
            // long, while a bare cell is trimmed.
            outCells.push_back(wasQuoted ? cell : Trim(cell));
            cell.clear();
            wasQuoted = false;
        }
        else
        {
            cell += c;
        }
    }
    // A quote must close on its own line, because ReadSheet hands over one line at a time; a cell
    // can't contain a line break.
    if (quoted)
    {
        return 0;
    }
    outCells.push_back(wasQuoted ? cell : Trim(cell));
    return 1;
}

uint32_t KePackCsv::ReadSheet(const std::string& path, const std::string& sheetName,
                              KeResourceExcel::SourceSheet& outSheet, std::string& outError)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        outError = path + ":0: cannot open";
        return 0;
    }
    return ReadSheet(in, path, sheetName, outSheet, outError);
}

uint32_t KePackCsv::ReadSheet(std::istream& in, const std::string& path, const std::string& sheetName,
                              KeResourceExcel::SourceSheet& outSheet, std::string& outError)
{
    outSheet = KeResourceExcel::SourceSheet();
    outSheet.m_name = sheetName;

    std::vector<uint32_t> declared;  // 0xFFFFFFFF: infer
    std::vector<std::vector<std::string>> rows;
    std::vector<uint32_t> rowLines;
    std::string line;
    uint32_t lineNumber = 0;
    bool haveHeader = false;
    while (std::getline(in, line))
    {
        ++lineNumber;
        // Drops a UTF-8 byte order mark, which would otherwise become part of the first column's
        // name. The casts matter where char is signed, since no negative value equals 0xEF.
        if (lineNumber == 1 && line.size() >= 3 && (unsigned char)line[0] == 0xEF && (unsigned char)line[1] == 0xBB &&
            (unsigned char)line[2] == 0xBF)
        {
            line.erase(0, 3);
        }
        // Blank lines are skipped but still counted, so messages keep the file's own numbering. A
        // line of commas alone isn't blank and becomes a row of empty cells.
        if (Trim(line).empty())
        {
            continue;
        }
        std::vector<std::string> cells;
        if (!SplitLine(line, cells))
        {
            outError = path + ":" + std::to_string(lineNumber) + ": unterminated quote";
            return 0;
        }
        if (!haveHeader)
        {
            haveHeader = true;
            for (const std::string& header : cells)
            {
                KeResourceExcel::SourceColumn column;
                std::string name = header;
                uint32_t type = 0xFFFFFFFFu;
                // The last colon separates the type, so "a:b:int" is column "a:b" of type int. A
                // name that itself contains a colon therefore needs an explicit type.
                const size_t colon = header.rfind(':');
                if (colon != std::string::npos)
                {
                    const std::string typeText = header.substr(colon + 1);
                    name = header.substr(0, colon);
                    if (typeText == "int")
                        type = KE_EXCEL_INT;
                    else if (typeText == "uint")
                        type = KE_EXCEL_UINT;
                    else if (typeText == "float")
                        type = KE_EXCEL_FLOAT;
                    else if (typeText == "text")
                        type = KE_EXCEL_TEXT;
                    else
                    {
                        outError = path + ":" + std::to_string(lineNumber) + ": unknown column type \"" + typeText +
                                   "\" (int, uint, float, text)";
                        return 0;
                    }
                }
                // Folding comes before the duplicate test, so "Hp" and "hp" clash. Only A to Z are
                // folded.
                for (char& c : name)
                {
                    if (c >= 'A' && c <= 'Z')
                    {
                        c = char(c - 'A' + 'a');
                    }
                }
                if (name.empty())
                {
                    outError = path + ":" + std::to_string(lineNumber) + ": empty column name";
                    return 0;
                }
                for (const KeResourceExcel::SourceColumn& other : outSheet.m_columns)
                {
                    if (other.m_name == name)
                    {
                        outError = path + ":" + std::to_string(lineNumber) + ": column \"" + name + "\" appears twice";
                        return 0;
                    }
                }
                column.m_name = name;
                outSheet.m_columns.push_back(column);
                declared.push_back(type);
            }
            continue;
        }
        if (cells.size() > outSheet.m_columns.size())
        {
            outError = path + ":" + std::to_string(lineNumber) + ": " + std::to_string(cells.size()) +
                       " cells but only " + std::to_string(outSheet.m_columns.size()) + " columns";
            return 0;
        }
        // Short rows are padded with empty cells, so the loops below can index each row by any
        // column.
        cells.resize(outSheet.m_columns.size());
        rows.push_back(cells);
        rowLines.push_back(lineNumber);
    }
    if (!haveHeader)
    {
        outError = path + ":1: no header row";
        return 0;
    }

    for (size_t c = 0; c < outSheet.m_columns.size(); ++c)
    {
        uint32_t type = declared[c];
        if (type == 0xFFFFFFFFu)
        {
            // Narrowest type that holds every non-empty cell.
            bool allInt = true;
            bool allHex = true;
            bool allNumber = true;
            bool any = false;
            for (const auto& row : rows)
            {
                const std::string& text = row[c];
                if (text.empty())
                {
                    continue;
                }
                any = true;
                int32_t i;
                uint32_t u;
                float f;
                // Hex is kept out of the float test, so a column mixing 0x10 and 5 becomes text. 1
                // and 2.5 together give float; so does a decimal too large for int32_t, provided
                // ParseFloat takes it.
                const bool isHex = ParseHex(text, u);
                allInt = allInt && ParseInt(text, i);
                allHex = allHex && isHex;
                allNumber = allNumber && (ParseInt(text, i) || (!isHex && ParseFloat(text, f)));
            }
            // With no filled cell the flags are all still true, so this test must come before
            // allInt.
            if (!any)
                type = KE_EXCEL_TEXT;
            else if (allInt)
                type = KE_EXCEL_INT;
            else if (allHex)
                type = KE_EXCEL_UINT;
            else if (allNumber)
                type = KE_EXCEL_FLOAT;
            else
                type = KE_EXCEL_TEXT;
        }
        outSheet.m_columns[c].m_type = type;
    }

    for (size_t r = 0; r < rows.size(); ++r)
    {
        std::vector<KeResourceExcel::SourceCell> cells(outSheet.m_columns.size());
        for (size_t c = 0; c < outSheet.m_columns.size(); ++c)
        {
            if (!MakeCell(rows[r][c], outSheet.m_columns[c].m_type, cells[c]))
            {
                // Declared types are enforced here: "abc" under "hp:int" stops the read. rowLines
                // supplies the file line, which differs from r because of the header and skipped
                // blank lines.
                outError = path + ":" + std::to_string(rowLines[r]) + ": cell \"" + rows[r][c] + "\" in column \"" +
                           outSheet.m_columns[c].m_name + "\" is not " + TypeName(outSheet.m_columns[c].m_type);
                return 0;
            }
        }
        outSheet.m_rows.push_back(cells);
    }
    return 1;
}
