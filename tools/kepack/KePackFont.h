#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Fonts rasterised at build time with FreeType: every glyph gets a cell as wide
// as its advance and as high as the font's line, plus the padding on each side,
// packed into one page texture; kerning pairs come from the font's own table.
//
// Manifest line:
//   font NAME FILE.ttf size=N [fontname=TEXT] [padding=N] [sepalpha=1] [strings=A.csv,B.csv]
// FILE is looked up in the pack folder, then among the system's DejaVu fonts.
// The glyph set is printable ASCII plus every unit the named string-table
// sources use. Writes "<pack>.texture.NAME_page0" (RGBA, coverage in alpha;
// with sepalpha a white colour page and an L8 coverage page "..._alpha0") and
// then "<pack>.font.NAME" registered under fontname (default NAME).
namespace KePackFont
{
// Returns 0 with "file:line: message" in outError.
uint32_t WriteEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                    const std::string& pack, const std::vector<std::string>& words,
                    const std::map<std::string, std::string>& options, const std::string& name, std::string& outError);
} // namespace KePackFont
