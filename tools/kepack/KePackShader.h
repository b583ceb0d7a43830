#pragma once

#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderDef.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KeResourceChunkWriter;

// Shader and material sources of the pack compiler. One KePackShader serves one
// pack build and remembers the shaders it wrote, so materials later in the same
// manifest can copy their local constants; shaders of other packs are read from
// the shared source folder (data/shaders beside the pack folder).
//
// A shader source NAME.shd, one statement a line ('#' comments):
//   level N                                   shader level (default 2)
//   vertex FILE / fragment FILE               GLSL ES 1.00 text, beside the .shd
//   attribute NAME INDEX                      vertex attribute bound to INDEX
//   sampler NAME UNIT                         sampler bound to texture unit UNIT
//   uniform vertex|pixel NAME vector|matrix global|local REGISTER COUNT [perobject] [default V...]
//       global: REGISTER is the engine register it reads; local: the register
//       number materials address it by, its values come from the material pass
//       (defaults: COUNT x 4 numbers, else zero).
// It becomes the chunks "NAME.def.shader" (definition) and "NAME.shader".
//
// A material source, one statement a line:
//   name2 TEXT                                second name
//   declaration NAME                          vertex declaration by resource name
//   texture SLOT NAME [sampler=N] [colour=N]  texture by resource name in slot 0-7
//   pass SHADER [state=N] [cull=back|front|none] [blend=on|off] [depthtest=on|off]
//        [depthwrite=on|off] [depthfunc=0-7] [colourwrite=0-15] [src=N] [dst=N]
//        [srcalpha=N] [dstalpha=N] [alpharef=0-255]
//   const vertex|pixel REGISTER V...          values of the last pass's local uniform
//
// Errors are "file:line: message". One thread at a time.
class KePackShader
{
public:
    struct Source
    {
        KeRenderShaderDef::ChunkDesc m_def;
        std::vector<KeVector4> m_defaults[2];
    };

    // sharedDir: where shaders of other packs are looked up ("" for none).
    explicit KePackShader(const std::string& sharedDir) : m_sharedDir(sharedDir) {}

    // Reads NAME's source (path) into outSource. Returns 1, or 0 with outError.
    static uint32_t ReadShader(const std::string& path, const std::string& name, Source& outSource,
                               std::string& outError);
    // Writes the definition chunk then the shader chunk. Returns 1, or 0 with outError.
    static uint32_t WriteShader(KeResourceChunkWriter& writer, const Source& source, std::string& outError);

    // Reads and writes the shader of a manifest line and remembers it for materials.
    uint32_t AddShader(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                       std::string& outError);
    // Reads a material source and writes its chunk under name.
    uint32_t AddMaterial(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                         std::string& outError);

    // Each named shader of shaderDir as its own compiled blob (definition chunk,
    // shader chunk), written as C++ source that defines __NAME_shader_cpu_ptr /
    // _cpu_size and the empty _gpu_ pair. Returns 1, or 0 with outError.
    static uint32_t WriteBlobSource(const std::string& shaderDir, const std::vector<std::string>& names,
                                    const std::string& outPath, std::string& outError);

private:
    // The shader named name: one written by this build, else the shared folder's.
    const Source* FindShader(const std::string& name, std::string& outError);

    std::string m_sharedDir;
    std::map<std::string, Source> m_shaders;  // written by this build, by folded name
    std::map<std::string, Source> m_external; // read from the shared folder, by folded name
};
