/*
 * Turns one texture line of the manifest into a texture chunk. WriteEntry reads the options, gets
 * a top image from a PNG file or a drawing routine, passes it through BuildChain for the smaller
 * levels and Convert for the stored bytes, and hands the result to KeRenderTexture::WriteChunk. Up
 * to Convert the texels are tightly packed RGBA whatever the chosen format, so the sources need
 * not know it. A "daysky" source leaves this path early and is written by KePackCarModel.
 */
#include "tools/kepack/KePackTexture.h"

#include "tools/kepack/KePackCarModel.h"

#include "engine/render/KeRenderTexture.h"
#include "tools/kepack/KePackEffectTextures.h"
#include "tools/kepack/KePackPng.h"
#include "tools/kepack/KePackHudTextures.h"
#include "tools/kepack/KePackTrackTextures.h"

#include <png.h>

#include <cerrno>
#include <cstdlib>

namespace
{
// Base 0 lets strtoul go by the prefix, so "0x40" is 64 and "010" is 8. out is written even on
// failure, so callers must test the result first.
bool ParseUint(const std::string& text, uint32_t& out, int base = 0)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    out = uint32_t(v);
    // strtoul accepts a minus sign and wraps the value, hence the test of the first character. The
    // range test matters where unsigned long is wider than 32 bits.
    return !text.empty() && !errno && !*end && v <= 0xFFFFFFFFul && text[0] != '-';
}

void PutColour(uint8_t* texel, uint32_t rrggbbaa)
{
    // Shifts instead of a memory copy keep the byte order the same on any machine: 0x11223344 is
    // stored as 11 22 33 44.
    texel[0] = uint8_t(rrggbbaa >> 24);
    texel[1] = uint8_t(rrggbbaa >> 16);
    texel[2] = uint8_t(rrggbbaa >> 8);
    texel[3] = uint8_t(rrggbbaa);
}

// Value noise over a lattice of cell texels (two octaves, integer arithmetic
// only, so every build makes the same texels), blending colour into colour2.
uint32_t Lattice(uint32_t x, uint32_t y, uint32_t salt)
{
    // Relies on unsigned arithmetic wrapping around. The same corner and salt give the same value
    // from 0 to 255, so neighbouring cells agree on the corners they share.
    uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h & 255u;
}

// Blends the four corner values of the cell around the texel. With cell 8 and x 10, cx is 1 and fx
// is 2, so the left corners weigh 6 and the right ones 2. The weights add up to cell in each
// direction, which is why the sum is divided by cell * cell. cell must not be 0.
uint32_t SmoothNoise(uint32_t x, uint32_t y, uint32_t cell, uint32_t salt)
{
    const uint32_t cx = x / cell;
    const uint32_t cy = y / cell;
    const uint32_t fx = x % cell;
    const uint32_t fy = y % cell;
    const uint32_t top = Lattice(cx, cy, salt) * (cell - fx) + Lattice(cx + 1, cy, salt) * fx;
    const uint32_t bottom = Lattice(cx, cy + 1, salt) * (cell - fx) + Lattice(cx + 1, cy + 1, salt) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

void PutNoise(uint8_t* texel, uint32_t x, uint32_t y, uint32_t cell, uint32_t colour, uint32_t colour2)
{
    // Half the cell, but at least 1, since SmoothNoise divides by it.
    const uint32_t fine = cell > 1 ? cell / 2 : 1;
    // The coarse octave counts three times the fine one, and dividing by 4 keeps t within 0 to
    // 255. The different salts keep the two lattices from repeating each other.
    const uint32_t t = (SmoothNoise(x, y, cell, 1) * 3 + SmoothNoise(x, y, fine, 2)) / 4;
    for (uint32_t c = 0; c < 4; ++c)
    {
        const uint32_t shift = 24 - 8 * c;
        const uint32_t a = (colour >> shift) & 255u;
        const uint32_t b = (colour2 >> shift) & 255u;
        // t = 0 gives colour and t = 255 gives colour2; the 127 rounds to nearest. For a = 100, b
        // = 200 and t = 51 the sum is 20400 + 10200 + 127, which gives 120.
        texel[c] = uint8_t((a * (255u - t) + b * t + 127u) / 255u);
    }
}

// Largest side a generated or read image may have.
constexpr uint32_t k_maxSide = KePackPng::k_MAX_SIDE;
} // namespace

namespace
{
// Finishes a read whose header was taken; frees the image either way.
uint32_t FinishRgba(png_image& image, const std::string& shownPath, KePackTexture::Image& outImage,
                    std::string& outError)
{
    // Must be set before PNG_IMAGE_SIZE and the final read, as both go by the format.
    image.format = PNG_FORMAT_RGBA;
    // Tested before the buffer is allocated, because its size comes straight from the file's
    // header.
    if (image.width == 0 || image.height == 0 || image.width > k_maxSide || image.height > k_maxSide)
    {
        png_image_free(&image);
        outError = shownPath + ": declares " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " texels; the size must be 1 to 4096 texels each way";
        return 0;
    }
    outImage.m_rgba.assign(size_t(PNG_IMAGE_SIZE(image)), 0);
    // A row stride of 0 means tightly packed rows, the layout the other methods index. libpng
    // frees its own state when this succeeds, so the success path needs no png_image_free.
    if (!png_image_finish_read(&image, nullptr, outImage.m_rgba.data(), 0, nullptr))
    {
        // The message lives inside image, so it is copied out before the image is released.
        outError = shownPath + ": " + image.message;
        png_image_free(&image);
        return 0;
    }
    outImage.m_width = image.width;
    outImage.m_height = image.height;
    return 1;
}
} // namespace

uint32_t KePackTexture::ReadPng(const std::string& path, Image& outImage, std::string& outError)
{
    // libpng wants the structure zeroed and its version set before a read begins.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        outError = path + ": " + image.message;
        return 0;
    }
    return FinishRgba(image, path, outImage, outError);
}

uint32_t KePackTexture::ReadPngMemory(const uint8_t* bytes, size_t size, const std::string& shownPath,
                                      Image& outImage, std::string& outError)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
    {
        outError = shownPath + ": " + image.message;
        return 0;
    }
    return FinishRgba(image, shownPath, outImage, outError);
}

uint32_t KePackTexture::Generate(const std::string& pattern, uint32_t width, uint32_t height, uint32_t colour,
                                 uint32_t colour2, uint32_t cell, Image& outImage, std::string& outError)
{
    // A zero cell would divide by zero in the checker and noise patterns. The test comes first, so
    // the effect patterns are held to the same limits, although they use neither cell nor the
    // colours.
    if (width == 0 || height == 0 || width > k_maxSide || height > k_maxSide || cell == 0)
    {
        outError = "width= and height= take 1 to 4096, cell= at least 1";
        return 0;
    }
    if (KePackEffectTextures::IsEffectPattern(pattern))
        return KePackEffectTextures::Draw(pattern, width, height, outImage);
    if (pattern != "checker" && pattern != "gradient" && pattern != "solid" && pattern != "noise")
    {
        outError = "pattern= takes checker, gradient, solid, noise, sky, tree, marker, blob, skidtarmac, skidgravel, "
                   "glow, flare, smoke, spark, waternormal or fresnel";
        return 0;
    }
    outImage.m_width = width;
    outImage.m_height = height;
    outImage.m_rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* texel = &outImage.m_rgba[(size_t(y) * width + x) * 4];
            // The parity of the cell's column plus row picks the colour: with cell 8, texel (8, 0)
            // is in column 1, row 0, so it takes colour2, and (8, 8) takes colour again.
            if (pattern == "checker")
                PutColour(texel, ((x / cell) + (y / cell)) % 2 ? colour2 : colour);
            else if (pattern == "solid")
                PutColour(texel, colour);
            else if (pattern == "noise")
                PutNoise(texel, x, y, cell, colour, colour2);
            else
            {
                // Dividing by width - 1 makes the last column reach 255; at width 64, x = 32 gives
                // 8160 / 63 = 129. A side of one texel gives 0 instead of dividing by zero. Blue
                // and alpha come from the low two bytes of colour.
                texel[0] = uint8_t(width > 1 ? x * 255u / (width - 1) : 0u);
                texel[1] = uint8_t(height > 1 ? y * 255u / (height - 1) : 0u);
                texel[2] = uint8_t(colour >> 8);
                texel[3] = uint8_t(colour);
            }
        }
    }
    return 1;
}

std::vector<KePackTexture::Image> KePackTexture::BuildChain(const Image& top, uint32_t full)
{
    std::vector<Image> chain(1, top);
    // With full at 0 the chain is just the top image. Otherwise the sides halve on their own until
    // both are 1: 64 x 16 goes through 32 x 8, 16 x 4, 8 x 2, 4 x 1 and 2 x 1 to 1 x 1, seven
    // levels.
    while (full && (chain.back().m_width > 1 || chain.back().m_height > 1))
    {
        // Refers into chain, so it must not be used after the push_back at the end of this pass,
        // which may move the images.
        const Image& above = chain.back();
        Image level;
        level.m_width = above.m_width > 1 ? above.m_width / 2 : 1;
        level.m_height = above.m_height > 1 ? above.m_height / 2 : 1;
        level.m_rgba.assign(size_t(level.m_width) * level.m_height * 4, 0);
        for (uint32_t y = 0; y < level.m_height; ++y)
        {
            for (uint32_t x = 0; x < level.m_width; ++x)
            {
                const uint32_t x0 = x * 2 < above.m_width ? x * 2 : above.m_width - 1;
                const uint32_t y0 = y * 2 < above.m_height ? y * 2 : above.m_height - 1;
                // Takes effect when the side above is already 1: x1 then equals x0 and the texel
                // counts twice, so the sum still has four terms.
                const uint32_t x1 = x0 + 1 < above.m_width ? x0 + 1 : x0;
                const uint32_t y1 = y0 + 1 < above.m_height ? y0 + 1 : y0;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    auto at = [&](uint32_t ax, uint32_t ay) {
                        return uint32_t(above.m_rgba[(size_t(ay) * above.m_width + ax) * 4 + c]);
                    };
                    const uint32_t sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // Adding 2 rounds to nearest: 10 + 11 + 11 + 11 = 43 becomes 45 / 4 = 11, not
                    // 10.
                    level.m_rgba[(size_t(y) * level.m_width + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
            }
        }
        chain.push_back(level);
    }
    return chain;
}

uint32_t KePackTexture::AlphaBits(const Image& image, eKeRenderTextureFormat format)
{
    if (format != KE_RENDER_TEXTURE_FORMAT_RGBA8)
        return 0;
    uint32_t bits = 0;
    // Starts at 3, the alpha byte of the first texel. One partly clear texel settles the answer,
    // so alphas 0, 255, 128 give the blend bit alone, without the cut bit found earlier.
    for (size_t i = 3; i < image.m_rgba.size(); i += 4)
    {
        const uint8_t alpha = image.m_rgba[i];
        if (alpha == 0)
            bits |= KeRenderTexture::k_flagAlphaCut;
        else if (alpha != 255)
            return KeRenderTexture::k_flagAlphaBlend;
    }
    return bits;
}

std::vector<uint8_t> KePackTexture::Convert(const std::vector<Image>& chain, eKeRenderTextureFormat format)
{
    // Levels follow one another without padding or headers, so a reader has to work out where each
    // starts from the top size and the format.
    std::vector<uint8_t> out;
    for (const Image& level : chain)
    {
        const size_t texels = size_t(level.m_width) * level.m_height;
        for (size_t i = 0; i < texels; ++i)
        {
            const uint8_t* t = &level.m_rgba[i * 4];
            if (format == KE_RENDER_TEXTURE_FORMAT_RGBA8)
                out.insert(out.end(), t, t + 4);
            else if (format == KE_RENDER_TEXTURE_FORMAT_RGB8)
                out.insert(out.end(), t, t + 3);
            else
                out.push_back(uint8_t((uint32_t(t[0]) * 77u + uint32_t(t[1]) * 150u + uint32_t(t[2]) * 29u + 128u) >> 8));
        }
    }
    return out;
}

// words must hold at least three entries, since words[2], the source, is read without a test. The
// image and option errors of the helpers carry no position, so where is put in front of them here.
uint32_t KePackTexture::WriteEntry(KeResourceChunkWriter& writer, const std::string& name, const std::string& packDir,
                                   const std::vector<std::string>& words,
                                   const std::map<std::string, std::string>& options, const std::string& where,
                                   std::string& outError)
{
    // The fallback stands in for an absent option only. One given with an empty value yields the
    // empty string, which the checks on numbers, format and mips then refuse.
    auto option = [&](const char* key, const char* fallback) {
        const auto it = options.find(key);
        return it == options.end() ? std::string(fallback) : it->second;
    };
    eKeRenderTextureFormat format;
    const std::string formatName = option("format", "rgba");
    if (formatName == "rgba")
        format = KE_RENDER_TEXTURE_FORMAT_RGBA8;
    else if (formatName == "rgb")
        format = KE_RENDER_TEXTURE_FORMAT_RGB8;
    else if (formatName == "l8")
        format = KE_RENDER_TEXTURE_FORMAT_L8;
    else
    {
        outError = where + "format= takes rgba, rgb or l8";
        return 0;
    }
    const std::string mips = option("mips", "1");
    if (mips != "1" && mips != "full")
    {
        outError = where + "mips= takes 1 or full";
        return 0;
    }

    Image image;
    std::string error;
    // The cube is written whole by WriteDaySkyCube, so this branch returns before the chain, the
    // conversion and the second name.
    if (words[2] == "daysky")
    {
        uint32_t size = 0;
        if (!ParseUint(option("size", "16"), size) || size < 1 || size > 1024)
        {
            outError = where + "size= takes a face size from 1 to 1024";
            return 0;
        }
        if (!KePackCarModel::WriteDaySkyCube(writer, name, size, error))
        {
            outError = where + error;
            return 0;
        }
        return 1;
    }
    if (words[2] == "generate")
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t cell = 0;
        uint32_t colour = 0;
        uint32_t colour2 = 0;
        // Colours are read as base 16 and need all eight digits: FF0000 is taken as 00FF0000,
        // which is green with an alpha of 0.
        if (!ParseUint(option("width", "64"), width) || !ParseUint(option("height", "64"), height) ||
            !ParseUint(option("cell", "8"), cell) || !ParseUint(option("colour", "FFFFFFFF"), colour, 16) ||
            !ParseUint(option("colour2", "808080FF"), colour2, 16))
        {
            outError = where + "width=, height= and cell= take numbers, colour= and colour2= RRGGBBAA";
            return 0;
        }
        const std::string pattern = option("pattern", "checker");
        // The HUD and track sets are asked first. Generate comes last because it is the one that
        // answers an unknown pattern with the list of accepted names.
        if (KePackHudTextures::IsHudPattern(pattern))
        {
            if (!KePackHudTextures::Draw(pattern, width, height, image, error))
            {
                outError = where + error;
                return 0;
            }
        }
        else if (KePackTrackTextures::IsTrackPattern(pattern))
        {
            if (!KePackTrackTextures::Draw(pattern, width, height, options, image, error))
            {
                outError = where + error;
                return 0;
            }
        }
        else if (!Generate(pattern, width, height, colour, colour2, cell, image, error))
        {
            outError = where + error;
            return 0;
        }
    }
    else if (!ReadPng(packDir + "/" + words[2], image, error))
    {
        outError = where + error;
        return 0;
    }

    const std::vector<Image> chain = BuildChain(image, mips == "full" ? 1u : 0u);
    const std::vector<uint8_t> data = Convert(chain, format);
    const auto second = options.find("second");
    // An absent second= is passed on as a null pointer below; one that is present but empty is
    // refused here.
    if (second != options.end() && second->second.empty())
    {
        outError = where + "second= takes a name";
        return 0;
    }
    // The alpha bits come from the top image and not the smaller levels: averaging a clear and a
    // solid texel gives an alpha of 128 there, which would turn a cut-out texture into a blended
    // one.
    if (!KeRenderTexture::WriteChunk(writer, name.c_str(), image.m_width, image.m_height, format,
                                     uint32_t(chain.size()), 0, data.data(), uint32_t(data.size()),
                                     second == options.end() ? nullptr : second->second.c_str(),
                                     AlphaBits(image, format)))
    {
        outError = where + (writer.GetError().empty() ? "texture not written" : writer.GetError());
        return 0;
    }
    return 1;
}
