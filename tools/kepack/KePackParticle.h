#pragma once

#include <cstdint>
#include <istream>
#include <string>

class KeResourceChunkWriter;

// The "particle" kind: a particle emitter definition from a text source, one
// statement a line ('#' starts a comment):
//
//   material NAME                      the sprites' material, by resource name
//   FIELD "Display Name" MIN MAX [invert]
//       for every float range: spawnrate offsetx offsety offsetz velocityx
//       velocityy velocityz size aspect rotation inherit emittime life growth
//       spin drag vacc
//   colour "Display Name" R G B A R G B A       start colour, minimum then maximum
//   colourfade "Display Name" R G B A R G B A   fade per second
//   containersize F | spriteoffset F            multipliers (default 1 and 0)
//   sheet WIDTH HEIGHT SPEED [death]            texture sheet, 1 to 10 cells each way
//   selflit | bloom                             switches
//
// Every range and both colours must be given, each once; numbers must be
// finite. A malformed source is refused with its file and line.
namespace KePackParticle
{
// Compiles the source file at path into a definition chunk named name.
uint32_t AddParticle(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                     std::string& outError);
uint32_t AddParticle(KeResourceChunkWriter& writer, std::istream& in, const std::string& path,
                     const std::string& name, std::string& outError);
} // namespace KePackParticle
