#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Manifest kind for entity definitions:
//   entity NAME FILE [parent=NODE] [position=X,Y,Z] [yaw=DEGREES] [nodename=TEXT]
//       -> "<pack>.entity.NAME", a KeSceneNodeDefEntity placed like a transform node;
//          a scene file of the same pack may list it by NAME.
// FILE lists the records, parents before children, one a line:
//   variants N                      (optional, first; 1 when absent)
//   record NAME [parent=RECORD] [position=X,Y,Z] [yaw=DEGREES] [scale=X,Y,Z]
//          [model=RES] [backdrop=RES] [collision=RES] [body=RES] [phantom=RES]
//          [variant1=KIND:RES ...]
// RES is a resource name; one without a dot is "<pack>.model.RES" (models) or
// "<pack>.collision.RES" (collision kinds). model= and the others set variant 0;
// variantN= sets variant N. A record's entity-space matrix is its local matrix
// times its parent's.
namespace KePackEntity
{
// Returns 1 with outHandled 1 when kind is entity (the chunk written), 1 with
// outHandled 0 for another kind, 0 with "file:line: message" in outError.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                  const std::string& packDir, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& options, const std::string& name, uint32_t& outHandled,
                  std::string& outError);
} // namespace KePackEntity
