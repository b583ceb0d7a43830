#pragma once

#include "engine/core/KeVector4.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Compiles one pack folder (data/<pack>/ with its manifest pack.txt) into
// <out>/<pack>.cpu and .gpu. Manifest lines: "kind name source... key=value...";
// '#' starts a comment. Kinds of this version:
//   binary NAME FILE                    -> "<pack>.binary.NAME"
//   excel NAME FILE.csv [FILE.csv...]   -> "<pack>.excel.NAME", one worksheet per CSV (named after the file)
//   heightmap NAME FILE.png|generate lower=Y upper=Y [width= height= seed=]
//                                       -> "<pack>.heightmap.NAME"
//   spline NAME FILE.txt                -> "<pack>.spline.NAME" (lines "degree N", "flags N",
//                                          "point x y z [w]", optional "knots k..."; clamped uniform otherwise)
//   aitrack NAME FILE.txt               -> "<pack>.aitrack.NAME", an authored road (KePackAITrack)
//   collision NAME FILE.obj|generate [cell=M surface=N] [width= depth= spacing= lower= upper= seed=]
//                                       -> "<pack>.collision.NAME", a KeCollisionResource mesh with sections of
//                                          cell metres (default 50); generate makes a height field of width x
//                                          depth cells (KePackCollision)
//   shader NAME FILE.shd                -> "NAME.def.shader" and "NAME.shader" (KePackShader)
//   material NAME FILE.mat              -> "<pack>.material.NAME" (KePackShader; shaders of other packs are
//                                          read from ../shaders)
//   vertexdecl, vertexstream, indexstream    GPU geometry (KePackGeometry)
//   texture NAME FILE.png|generate [format=rgba|rgb|l8] [mips=1|full] [width= height= pattern= colour= cell=]
//                                       -> "<pack>.texture.NAME", a KeRenderTexture (KePackTexture)
//   stringtable, font, layout, texturetable, uisound   UI resources (KePackUI)
// A NAME written as 0xXXXXXXXX is taken as the whole object's name hash.
// Entries are written in manifest order; any error names the file and line.
class KePackBuilder
{
public:
    // Returns 1, or 0 with "file:line: message" in outError (nothing is written then).
    // The manifest is packDir's pack.txt and the pack is named after packDir;
    // another manifest of the folder (a plain file name, "game.txt") makes a
    // second pack over the same sources, named after the manifest ("game"),
    // whose entries keep the names the folder's own pack gives them.
    static uint32_t Build(const std::string& packDir, const std::string& outDir, std::string& outError,
                          const std::string& manifestName = "pack.txt");
    // Build's work without the files: the manifest from a stream (manifest names
    // it in messages), sources from packDir, the pack's two halves in memory.
    static uint32_t Compile(std::istream& in, const std::string& packDir, const std::string& manifest,
                            std::vector<uint8_t>& outCpu, std::vector<uint8_t>& outGpu, std::string& outError);

    // Reads a spline source; 0 with "file:line: message" in outError.
    static uint32_t ReadSpline(const std::string& path, const std::string& shownPath, std::vector<KeVector4>& outPoints,
                               std::vector<float>& outKnots, uint32_t& outDegree, uint32_t& outFlags,
                               std::string& outError);
    // The same from a stream.
    static uint32_t ReadSpline(std::istream& in, const std::string& shownPath, std::vector<KeVector4>& outPoints,
                               std::vector<float>& outKnots, uint32_t& outDegree, uint32_t& outFlags,
                               std::string& outError);

    // Deterministic generated grid (value noise, 3 octaves) for heightmap "generate".
    static void GenerateHeights(uint32_t width, uint32_t height, uint32_t seed, std::vector<uint8_t>& outSamples);

    // Writes bytes to path through path.temp and a rename. Returns 1 on success.
    static uint32_t WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);
};
