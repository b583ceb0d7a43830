#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Manifest kinds for scene-node definitions, written with the scene's own image
// writers (KeSceneNodeImage, KeSceneFile):
//   node NAME base|transform|camera|collision [parent=NAME] [position=X,Y,Z] [yaw=DEGREES] [nodename=TEXT]
//        [definition=TEXT] [enabled=0|1] [resource=NAME]
//        -> "<pack>.node.NAME"; parent names a node written earlier in the same pack. camera writes a
//        camera definition, collision a collision definition over "<pack>.collision.<resource>"
//        (required). A scene file that a viewer opens is named by hash: "0x..." of "<pack>.file"
//        (lower case, as lookups fold names; "kepack hash" does not fold).
//   scenefile NAME NODE[,NODE...]
//        -> "<pack>.scenefile.NAME" listing nodes (or entities: "<pack>.entity.NODE") written
//        earlier in the same pack
namespace KePackScene
{
// Returns 1 when kind is one of the above (outHandled), writing the chunk;
// 0 with "file:line: message" in outError when the entry is bad.
// Returns 1 with outHandled 0 for any other kind.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                  const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                  const std::string& name, uint32_t& outHandled, std::string& outError);
} // namespace KePackScene
