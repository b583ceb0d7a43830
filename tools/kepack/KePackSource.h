#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The checks every manifest line passes before its kind reads anything, so that
// a kind added later gets them without asking: a word that names a path must
// stay inside the pack folder (no absolute path, no ".." that climbs out of it,
// no link that leads out of it), and one that names something present there must
// be a readable regular file, not a directory, FIFO or device. Words that name
// nothing present (generated sources, node names, numbers) are left to the kind.
namespace KePackSource
{
// Checks words[2...] and every option value of one manifest line; the text
// sources of a kind that reads text must hold no zero byte, which would end
// every name and number at it unseen. Returns 1, or 0 with where + message in
// outError.
uint32_t CheckLine(const std::string& packDir, const std::string& where, const std::vector<std::string>& words,
                   const std::map<std::string, std::string>& options, std::string& outError);

// Checks one source word and gives its path under the pack folder. Returns 1,
// or 0 with where + message in outError (also when nothing is there to read).
uint32_t Resolve(const std::string& packDir, const std::string& where, const std::string& word, std::string& outPath,
                 std::string& outError);

// 1 when path is a regular file this process can read.
uint32_t IsReadableRegularFile(const std::string& path);

// The kinds whose sources are not text (pictures, sounds, fonts, bytes taken
// as they are); every other kind reads its sources as text.
uint32_t IsBinaryKind(const std::string& kind);

// A number that is the whole of text and finite: no trailing characters, no
// zero byte hidden in it, no NaN or infinity (which no game value can take,
// and which would travel into the pack unnoticed). 1 with out set, else 0.
uint32_t ParseFloat(const std::string& text, float& out);
}  // namespace KePackSource
