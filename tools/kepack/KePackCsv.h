#pragma once

#include "engine/resource/KeResourceExcel.h"

#include <istream>
#include <string>

// Reads one CSV file into a worksheet for KeResourceExcel::WriteChunk.
// Header row: column names, each optionally typed as "name:int", ":uint",
// ":float" or ":text"; undeclared columns take the type of their cells
// (decimal integers -> int, 0x... -> uint, any float -> float, else text).
// Cells are separated by commas and may be quoted ("a,b" and "" for a quote);
// lists are text with ";" between the items. Header names are folded to lower
// case, because readers look columns up by the hash of the lower-case name.
class KePackCsv
{
public:
    // Returns 1, or 0 with "file:line: message" in outError.
    static uint32_t ReadSheet(const std::string& path, const std::string& sheetName,
                              KeResourceExcel::SourceSheet& outSheet, std::string& outError);
    // The same from a stream; path names it in messages.
    static uint32_t ReadSheet(std::istream& in, const std::string& path, const std::string& sheetName,
                              KeResourceExcel::SourceSheet& outSheet, std::string& outError);
    // Splits one line into cells; 0 on an unterminated quote.
    static uint32_t SplitLine(const std::string& line, std::vector<std::string>& outCells);
};
