#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Prints a pack: every chunk (type id, version, name, sizes) and the contents
// of the engine's built-in objects, every table's columns and rows included.
// The pack is checked and registered with the engine's own reader first, so
// a malformed pack is reported exactly as the game would reject it.
class KePackDump
{
public:
    // path names the pack (".res", ".cpu" or no extension). Returns 1, or 0
    // with a message in outError.
    static uint32_t Dump(const std::string& path, FILE* out, std::string& outError);
    // The same over a pack's two halves in memory (relocated in place; base
    // names them in messages). A null cpuData is refused.
    static uint32_t DumpBytes(const std::string& base, uint8_t* cpuData, uint32_t cpuSize, uint8_t* gpuData,
                              uint32_t gpuSize, FILE* out, std::string& outError);
};
