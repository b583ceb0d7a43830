#pragma once

#include "engine/render/eKeRenderTextureFormat.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Texture sources of the pack compiler: PNG files (read with libpng) or simple
// generated images, converted to RGBA, RGB or luminance texels, given a mip
// chain when asked and written as KeRenderTexture chunks through the engine's
// own KeRenderTexture::WriteChunk. Static functions; any thread.
//
// Manifest line:
//   texture NAME FILE.png|generate [format=rgba|rgb|l8] [mips=1|full]
//           [width=N height=N pattern=checker|gradient|solid|noise colour=RRGGBBAA colour2=RRGGBBAA cell=N]
//           [second=NAME]
// second= stores a second name in the texture (terrain texture groups are
// ordered by its first letter).
// The generate options default to a 64 x 64 checker of 8-texel cells in white
// and mid grey.
class KePackTexture
{
public:
    struct Image
    {
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        std::vector<uint8_t> m_rgba; // rows top first, 4 bytes per texel
    };

    // Reads any PNG as 8-bit RGBA. Returns 0 with a message in outError.
    static uint32_t ReadPng(const std::string& path, Image& outImage, std::string& outError);
    // The same from bytes in memory; shownPath names them in messages.
    static uint32_t ReadPngMemory(const uint8_t* bytes, size_t size, const std::string& shownPath, Image& outImage,
                                  std::string& outError);
    // pattern: "checker", "gradient" (red across, green down), "solid" or
    // "noise" (smooth value noise of cell texels from colour to colour2), or one
    // of the effect pictures (KePackEffectTextures).
    // Returns 0 with a message for an unknown pattern or a zero size.
    static uint32_t Generate(const std::string& pattern, uint32_t width, uint32_t height, uint32_t colour,
                             uint32_t colour2, uint32_t cell, Image& outImage, std::string& outError);
    // Every level down to 1 x 1, each texel the rounded mean of the 2 x 2 (or
    // 2 x 1 at an odd edge) texels above it; integer arithmetic only.
    static std::vector<Image> BuildChain(const Image& top, uint32_t full);
    // The chain's texels in the format's stored layout, level after level.
    // The stored alpha bits of an image in a format: none for formats
    // without alpha or when every texel is solid; the cut-out bit when the
    // texels are only fully clear or solid; the blend bit otherwise.
    static uint32_t AlphaBits(const Image& image, eKeRenderTextureFormat format);
    static std::vector<uint8_t> Convert(const std::vector<Image>& chain, eKeRenderTextureFormat format);

    // Handles one manifest line (words[0] == "texture"). Returns 0 with
    // "file:line: message" in outError.
    static uint32_t WriteEntry(KeResourceChunkWriter& writer, const std::string& name, const std::string& packDir,
                               const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                               const std::string& where, std::string& outError);
};
