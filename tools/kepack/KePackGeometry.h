#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Manifest kinds for GPU geometry, written with the render classes' own chunk
// writers:
//   vertexdecl NAME FILE.txt            -> "<pack>.vertexdecl.NAME"; lines
//                                          "element STREAM OFFSET TYPE COUNT USAGE [USAGEINDEX]"
//   vertexstream NAME FILE.txt stride=N [dynamic=0|1]
//                                       -> an unnamed vertex stream chunk; FILE holds numbers, written
//                                          in order as 32-bit floats, or as bytes when suffixed "b" (255b)
//   indexstream NAME FILE.txt [bits=16|8] [dynamic=0|1]
//                                       -> an unnamed index stream chunk; FILE holds the indices
// Stream chunks carry no name: NAME only labels them in messages.
namespace KePackGeometry
{
// Returns 1 when kind is one of the above (outHandled), writing the chunk;
// 0 with "file:line: message" in outError when its source or options are bad.
// Returns 1 with outHandled 0 for any other kind.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                  const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                  const std::string& name, uint32_t& outHandled, std::string& outError);

// Parses the numbers of a vertexstream source into bytes. 0 with a message on a bad token.
uint32_t ParseVertexText(const std::string& text, std::vector<uint8_t>& outBytes, std::string& outError);
} // namespace KePackGeometry
