#pragma once

#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderDef.h"

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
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
//   lightvariants                             one shader per pair of light count n (0-4) and
//                                             directional count d (0-n), "NAME_lNdD", each
//                                             source headed by "#define KE_LIGHTS n" and
//                                             "#define KE_DIRECTIONAL d"
//   instancevariant M                         also "NAME_inst": one directional light and
//                                             "#define KE_INSTANCES M" (M instance matrices)
//   shadowvariants                            with lightvariants: also "NAME_lNdDs" for every
//                                             pair, headed by "#define KE_SHADOW 1" too (they
//                                             receive the cascaded shadow maps)
//   opaquevariants                            with lightvariants or instancevariant: also a twin
//                                             "NAME_lNdDo", "NAME_lNdDso", "NAME_insto" of each,
//                                             headed by "#define KE_OPAQUE 1" too (for surfaces
//                                             that are neither blended nor alpha-tested)
//   [instanced] STATEMENT                     a statement only the instanced variant has
//   [shadowed] STATEMENT                      a statement only the shadowed variants have
//   define NAME [VALUE]                       "#define NAME VALUE" heading both stages of
//                                             every shader of the source
//   variant NAME [DEFINE[=VALUE]...]          a shader family: one shader "BASE.NAME" per
//                                             variant line, its stages headed by its defines
//                                             (not with lightvariants or instancevariant);
//                                             NAME may have dot-joined parts ("blur_2.5")
//   include FILE                              the statements of FILE (beside the .shd, no
//                                             further include): a variant list shared by
//                                             several families
// It becomes the chunks "NAME.def.shader" (definition) and "NAME.shader", or
// those of each variant.
//
// A material source, one statement a line:
//   name2 TEXT                                second name
//   declaration NAME                          vertex declaration by resource name
//   texture SLOT NAME [sampler=N] [colour=N]  texture by resource name in slot 0-7
//   pass SHADER [state=N] [cull=back|front|none] [blend=on|off] [depthtest=on|off]
//        [depthwrite=on|off] [depthfunc=0-7] [colourwrite=0-15] [src=N] [dst=N]
//        [srcalpha=N] [dstalpha=N] [alpharef=0-255]
//   modelpasses SHADER [instanced] [state options]
//                                             the 35 passes of a model material: 1-15 the
//                                             light variants (pass = 1, 3, 6, 10, 15 for 0-4
//                                             lights, minus the directional count), 17-31 the
//                                             same again (shadowed: the "s" variants where the
//                                             shader has them), 0 and 16 the shadow receivers'
//                                             one-directional-light variant (16 shadowed), 32
//                                             and 33 empty (filled when a model registers), 34
//                                             "shadowcaster" (depth into the shadow atlas);
//                                             instanced: SHADER_inst on every lit pass;
//                                             without blending or an alpha reference, the
//                                             shader's opaque twins where it has them
//   const vertex|pixel REGISTER V...          values of the last pass's local uniform (after
//                                             modelpasses: of every generated pass that has it);
//                                             such a pass gets the shader "MATERIAL.SHADER.shader"
//                                             (same definition, these values as defaults), so
//                                             instances of the material keep them
//
// Errors are "file:line: message". One thread at a time.
class KePackShader
{
public:
    struct Source
    {
        KeRenderShaderDef::ChunkDesc m_def;
        std::vector<KeVector4> m_defaults[2];
        uint32_t m_lightVariants = 0;
        uint32_t m_instanceMatrices = 0;       // 0: no instanced variant
        std::vector<std::string> m_instancedLines; // "[instanced]" statements, with their line numbers
        uint32_t m_shadowVariants = 0;
        std::vector<std::string> m_shadowedLines; // "[shadowed]" statements, with their line numbers
        uint32_t m_opaqueVariants = 0;
        std::string m_defines;                     // "#define" lines of the define statements
        // Family variants: name and the "#define" lines that head its stages.
        std::vector<std::pair<std::string, std::string> > m_familyVariants;
    };

    // The shaders a source stands for: itself, or its generated variants. Returns
    // 1, or 0 with outError when an instanced-only statement is malformed.
    static uint32_t ExpandVariants(const Source& source, const std::string& path, std::vector<Source>& outVariants,
                                   std::string& outError);
    // Pass number of a lit model pass with n lights of which d are directional.
    static uint32_t GetLitPass(uint32_t lights, uint32_t directional);
    static constexpr uint32_t k_modelPassCount = 35;

    // sharedDir: where shaders of other packs are looked up ("" for none).
    explicit KePackShader(const std::string& sharedDir) : m_sharedDir(sharedDir) {}

    // Reads NAME's source (path) into outSource. Returns 1, or 0 with outError.
    static uint32_t ReadShader(const std::string& path, const std::string& name, Source& outSource,
                               std::string& outError);
    // The same from a stream; path names it in messages and its folder holds
    // the stage sources, which must lie inside that folder.
    static uint32_t ReadShader(std::istream& in, const std::string& path, const std::string& name,
                               Source& outSource, std::string& outError);
    // Writes the definition chunk then the shader chunk. Returns 1, or 0 with outError.
    static uint32_t WriteShader(KeResourceChunkWriter& writer, const Source& source, std::string& outError);
    // Its two halves: the definition chunk, and the shader chunk referring to it.
    static uint32_t WriteDefinition(KeResourceChunkWriter& writer, const Source& source, std::string& outError);
    static uint32_t WriteShaderOnly(KeResourceChunkWriter& writer, const Source& source, std::string& outError);

    // Reads and writes the shader of a manifest line and remembers it for materials.
    uint32_t AddShader(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                       std::string& outError);
    // Reads a material source and writes its chunk under name.
    uint32_t AddMaterial(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                         std::string& outError);
    // The same from a stream; path names it in messages.
    uint32_t AddMaterial(KeResourceChunkWriter& writer, std::istream& in, const std::string& path,
                         const std::string& name, std::string& outError);

    // Each named shader of shaderDir as its own compiled blob (its definition
    // chunks, then its shader chunks: one of each, or one per variant), written as C++ source that defines __NAME_shader_cpu_ptr /
    // _cpu_size and the empty _gpu_ pair. Returns 1, or 0 with outError.
    static uint32_t WriteBlobSource(const std::string& shaderDir, const std::vector<std::string>& names,
                                    const std::string& outPath, std::string& outError);

private:
    // The shader named name: one written by this build, else the shared folder's.
    const Source* FindShader(const std::string& name, std::string& outError);

    // Gives every pass whose constants differ from its shader's defaults a
    // shader chunk of the material's own ("MATERIAL.SHADER.shader") holding
    // them as defaults, so instances of the material keep its values. Returns
    // 1, or 0 with outError.
    uint32_t WriteMaterialShaders(KeResourceChunkWriter& writer, const std::string& materialName,
                                  const std::vector<const Source*>& passShaders, KeRenderMaterial::ChunkDesc& ioDesc,
                                  std::string& outError);

    std::string m_sharedDir;
    std::map<std::string, Source> m_shaders;  // written by this build, by folded name
    std::map<std::string, Source> m_external; // read from the shared folder, by folded name
};
