#pragma once

#include "engine/ui/KeUIResourceStringTable.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads a string-table CSV: a header row "id" followed by language codes (en,
// es, it, pt, ru, de, fr, eu; any subset, English first by convention) and an
// optional "args" column; one row per string. Ids are names or "0x" and eight
// hex digits. Texts are UTF-8 (characters outside the 16-bit range are refused);
// an empty cell takes the row's English text (or, without one, leaves that
// language out). "args" lists the conversions callers pass, in order (for
// example "%i %s"): every text of the row must use exactly those, in that
// order ("%%" is a literal percent sign); without it a text may use none.
namespace KePackStringTable
{
// Returns 1, or 0 with "file:line: message" in outError.
uint32_t Read(const std::string& path, std::vector<KeUIResourceStringTable::SourceEntry>& outEntries,
              std::string& outError);
// Decodes UTF-8 into 16-bit units; 0 on malformed input or a character above U+FFFF.
uint32_t DecodeUtf8(const std::string& text, std::vector<unsigned short>& outUnits);
// The conversions of a format text in order ("%i", "%s", ...), flags and widths
// dropped; 0 when a conversion is cut off or unknown.
uint32_t ReadConversions(const std::string& format, std::string& outConversions);
} // namespace KePackStringTable
