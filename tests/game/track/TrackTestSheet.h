#pragma once

#include "engine/resource/KeResourceExcel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Worksheets written from text for the table chunks of test packs and of the
// fuzzers' seed packs; the fuzzers take it without the test framework.
namespace TrackTest
{
// A worksheet from text: a header of "name:type" columns (int, uint, float,
// text; text when untyped) and rows of comma-separated cells, an empty cell
// being empty.
inline KeResourceExcel::SourceSheet Sheet(const std::string& name, const std::string& header,
                                          const std::vector<std::string>& rows)
{
    KeResourceExcel::SourceSheet sheet;
    sheet.m_name = name;
    // Cells split at commas; a cell in double quotes may hold commas.
    auto split = [](const std::string& line) {
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (char c : line)
        {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                cells.emplace_back();
            else
                cells.back() += c;
        }
        return cells;
    };
    for (const std::string& column : split(header))
    {
        KeResourceExcel::SourceColumn c;
        const size_t colon = column.find(':');
        c.m_name = column.substr(0, colon);
        const std::string type = colon == std::string::npos ? "text" : column.substr(colon + 1);
        c.m_type = type == "int" ? KE_EXCEL_INT : type == "uint" ? KE_EXCEL_UINT : type == "float" ? KE_EXCEL_FLOAT
                                                                                                 : KE_EXCEL_TEXT;
        sheet.m_columns.push_back(c);
    }
    for (const std::string& line : rows)
    {
        std::vector<std::string> cells = split(line);
        cells.resize(sheet.m_columns.size());
        std::vector<KeResourceExcel::SourceCell> row;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            KeResourceExcel::SourceCell cell;
            if (!cells[i].empty())
            {
                cell.m_type = sheet.m_columns[i].m_type;
                if (cell.m_type == KE_EXCEL_TEXT)
                    cell.m_text = cells[i];
                else if (cell.m_type == KE_EXCEL_FLOAT)
                {
                    const float f = std::strtof(cells[i].c_str(), nullptr);
                    std::memcpy(&cell.m_bits, &f, 4);
                }
                else
                    cell.m_bits = uint32_t(std::strtoll(cells[i].c_str(), nullptr, 0));
            }
            row.push_back(cell);
        }
        sheet.m_rows.push_back(row);
    }
    return sheet;
}
}  // namespace TrackTest
