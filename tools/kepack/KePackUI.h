#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Manifest kinds for UI resources, written with the UI's own payload writers:
//   stringtable NAME FILE.csv      -> "<pack>.stringtable.NAME" (KePackStringTable)
//   font NAME FILE.ttf size=N ...  -> page textures and "<pack>.font.NAME" (KePackFont)
//   layout NAME FILE.txt           -> "<pack>.layout.NAME" (KePackLayout)
//   texturetable NAME FILE.txt     -> "<pack>.texturetable.NAME": lines
//                                     "ENTRY TEXTURE TEXW TEXH [X Y W H] [alpha=TEXTURE]" in pixels
//   uisound NAME SOUND wav=RESOURCE|generate=click [voices=N]
//                                  -> "<pack>.uisound.NAME" (generate also writes "<pack>.binary.NAME.wav")
namespace KePackUI
{
// Returns 1 when kind is one of the above (outHandled), writing the chunk;
// 0 with "file:line: message" in outError when the entry or its source is bad.
// Returns 1 with outHandled 0 for any other kind.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                  const std::string& pack, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& options, const std::string& name, uint32_t& outHandled,
                  std::string& outError);
} // namespace KePackUI
