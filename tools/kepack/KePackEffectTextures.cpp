#include "tools/kepack/KePackEffectTextures.h"

#include <cmath>
#include <cstdint>

namespace
{
const char* const k_patterns[] = {"sky",  "tree",  "marker", "blob",  "skidtarmac", "skidgravel",
                                  "glow", "flare", "smoke",  "spark", "waternormal", "fresnel", "scorch",
                                  "reticule", "vignette"};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Smooth value noise in [0, 1] over cells of cell texels; the lattice repeats
// every wrapX cells across, so a picture as wide as wrapX cells tiles in u.
float Noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t wrapX, uint32_t salt)
{
    const uint32_t cx = x / cell;
    const uint32_t cy = y / cell;
    const float fx = float(x % cell) / float(cell);
    const float fy = float(y % cell) / float(cell);
    auto at = [&](uint32_t ix, uint32_t iy) { return float(Hash(wrapX ? ix % wrapX : ix, iy, salt) & 255u) / 255.0f; };
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
    return top + (bottom - top) * sy;
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint8_t Byte(float v)
{
    return uint8_t(Clamp01(v) * 255.0f + 0.5f);
}

void Put(uint8_t* texel, float r, float g, float b, float a)
{
    texel[0] = Byte(r);
    texel[1] = Byte(g);
    texel[2] = Byte(b);
    texel[3] = Byte(a);
}

// Row 0 is the dome's pole, the last row its horizon: deep blue fading to a pale
// haze, with soft clouds that thin out towards the horizon.
void Sky(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
    const float r = 0.16f + 0.58f * t;
    const float g = 0.36f + 0.48f * t;
    const float b = 0.78f + 0.17f * t;
    const uint32_t cell = w / 8 ? w / 8 : 1;
    const float n = 0.65f * Noise(x, y, cell, w / cell, 7) + 0.35f * Noise(x, y, cell / 2 ? cell / 2 : 1, w / (cell / 2 ? cell / 2 : 1), 8);
    const float cloud = Clamp01((n - 0.5f) * 3.0f) * (1.0f - t * 0.7f);
    Put(texel, r + (0.97f - r) * cloud, g + (0.97f - g) * cloud, b + (0.98f - b) * cloud, 1.0f);
}

// A conifer: a dark trunk under a noisy green cone; outside the shape alpha is 0.
void Tree(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float u = (float(x) + 0.5f) / float(w) - 0.5f;
    const float v = (float(y) + 0.5f) / float(h); // 0 top, 1 bottom
    const float n = Noise(x, y, 4, 0, 11);
    if (v > 0.85f && std::fabs(u) < 0.06f)
    {
        Put(texel, 0.30f, 0.20f, 0.10f, 1.0f);
        return;
    }
    // Three tiers, each widening downwards.
    const float tier = std::fmod(v * 3.0f, 1.0f);
    const float half = (0.12f + 0.28f * tier) * (0.5f + 0.5f * v) + 0.04f * (n - 0.5f);
    if (v < 0.04f || v > 0.88f || std::fabs(u) > half)
    {
        Put(texel, 0.12f, 0.30f, 0.12f, 0.0f);
        return;
    }
    const float shade = 0.6f + 0.4f * n - 0.25f * (u + 0.5f);
    Put(texel, 0.10f * shade, 0.42f * shade, 0.14f * shade, 1.0f);
}

// A roadside marker post: red and white bands with a reflector; alpha cut out.
void Marker(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float u = (float(x) + 0.5f) / float(w) - 0.5f;
    const float v = (float(y) + 0.5f) / float(h);
    if (std::fabs(u) > 0.22f || v < 0.05f)
    {
        Put(texel, 1.0f, 1.0f, 1.0f, 0.0f);
        return;
    }
    if (v > 0.12f && v < 0.22f && std::fabs(u) < 0.12f)
    {
        Put(texel, 1.0f, 0.75f, 0.1f, 1.0f);
        return;
    }
    const bool red = (uint32_t(v * 8.0f) & 1u) != 0;
    Put(texel, red ? 0.85f : 0.95f, red ? 0.12f : 0.95f, red ? 0.10f : 0.95f, 1.0f);
}

// Distance from the centre in units of the half size.
float Radius(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const float u = ((float(x) + 0.5f) / float(w)) * 2.0f - 1.0f;
    const float v = ((float(y) + 0.5f) / float(h)) * 2.0f - 1.0f;
    return std::sqrt(u * u + v * v);
}

// Black, opaque in the middle and fading smoothly to nothing at the rim.
void Blob(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float r = Clamp01(Radius(x, y, w, h));
    const float a = (1.0f - r * r) * (1.0f - r * r);
    Put(texel, 0.0f, 0.0f, 0.0f, a);
}

// The burnt ground an explosion leaves: a near-black core fading through
// brown soot to nothing at a ragged rim.
void Scorch(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const uint32_t cell = w / 8 ? w / 8 : 1;
    const float rim = 0.75f + 0.25f * Noise(x, y, cell, 0, 31);
    const float r = Clamp01(Radius(x, y, w, h) / rim);
    const float soot = 0.6f + 0.4f * Noise(x, y, cell / 2 ? cell / 2 : 1, 0, 32);
    const float a = (1.0f - r * r * r) * soot;
    Put(texel, 0.12f * r, 0.08f * r, 0.05f * r, a);
}

// A target reticule seen from above: a white ring with four ticks pointing
// in at the centre, soft-edged, clear elsewhere (the game tints it).
void Reticule(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float r = Radius(x, y, w, h);
    const float u = std::fabs(((float(x) + 0.5f) / float(w)) * 2.0f - 1.0f);
    const float v = std::fabs(((float(y) + 0.5f) / float(h)) * 2.0f - 1.0f);
    const float ring = Clamp01(1.0f - std::fabs(r - 0.82f) / 0.08f);
    const float across = u < v ? u : v;
    const float along = u < v ? v : u;
    const float tick = along > 0.35f && along < 0.8f ? Clamp01(1.0f - across / 0.05f) : 0.0f;
    const float a = ring > tick ? ring : tick;
    Put(texel, 1.0f, 1.0f, 1.0f, a);
}

// A tyre mark across u, repeating along v: streaks of the tread, darker and
// denser on tarmac, broken and brown on gravel.
void Skid(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel, bool gravel)
{
    const float u = (float(x) + 0.5f) / float(w);
    const float edge = Clamp01((0.5f - std::fabs(u - 0.5f)) * 8.0f);
    const uint32_t cellY = h / 4 ? h / 4 : 1;
    const float streak = Noise(x * 8u, y, 4, 0, 21) * 0.5f + 0.5f * Noise(x, y, cellY, 0, 22);
    if (gravel)
    {
        const float a = edge * Clamp01((streak - 0.25f) * 2.0f) * 0.85f;
        Put(texel, 0.30f, 0.24f, 0.16f, a);
    }
    else
    {
        const float a = edge * (0.55f + 0.45f * streak);
        Put(texel, 0.05f, 0.05f, 0.05f, a);
    }
}

// Additive pictures carry no alpha: their colour is already weighted.
void Glow(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float r = Clamp01(Radius(x, y, w, h));
    const float k = std::pow(1.0f - r, 2.5f);
    Put(texel, k, k * 0.92f, k * 0.75f, 1.0f);
}

// Four cells across: a sun disc, a ring, a hexagon ghost and a soft glow.
void Flare(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const uint32_t cellW = w / 4 ? w / 4 : 1;
    const uint32_t cell = x / cellW;
    const float u = ((float(x % cellW) + 0.5f) / float(cellW)) * 2.0f - 1.0f;
    const float v = ((float(y) + 0.5f) / float(h)) * 2.0f - 1.0f;
    const float r = std::sqrt(u * u + v * v);
    float k = 0.0f;
    float tint[3] = {1.0f, 1.0f, 1.0f};
    if (cell == 0)
        k = Clamp01((0.55f - r) * 10.0f) + 0.5f * std::pow(Clamp01(1.0f - r), 3.0f);
    else if (cell == 1)
    {
        k = 0.6f * Clamp01(1.0f - std::fabs(r - 0.75f) * 10.0f);
        tint[0] = 0.6f;
        tint[1] = 0.9f;
    }
    else if (cell == 2)
    {
        // Hexagon: the largest of three projections onto directions 60 degrees apart.
        const float a = std::fabs(u);
        const float b = std::fabs(0.5f * u + 0.8660254f * v);
        const float c = std::fabs(-0.5f * u + 0.8660254f * v);
        const float d = a > b ? (a > c ? a : c) : (b > c ? b : c);
        k = 0.35f * Clamp01((0.8f - d) * 12.0f);
        tint[0] = 0.5f;
        tint[2] = 0.7f;
    }
    else
    {
        k = 0.8f * std::pow(Clamp01(1.0f - r), 2.0f);
        tint[2] = 0.8f;
    }
    Put(texel, k * tint[0], k * tint[1], k * tint[2], 1.0f);
}

// A 4 x 2 sheet of puffs growing and thinning frame by frame (smoke and dust
// take their colour from the vertex).
void Smoke(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const uint32_t cellW = w / 4 ? w / 4 : 1;
    const uint32_t cellH = h / 2 ? h / 2 : 1;
    const uint32_t frame = (y / cellH) * 4 + x / cellW;
    const float u = ((float(x % cellW) + 0.5f) / float(cellW)) * 2.0f - 1.0f;
    const float v = ((float(y % cellH) + 0.5f) / float(cellH)) * 2.0f - 1.0f;
    const float size = 0.55f + 0.05f * float(frame);
    const float n = Noise(x, y, 6, 0, 31 + frame);
    const float r = std::sqrt(u * u + v * v) / size + 0.35f * (n - 0.5f);
    const float a = Clamp01(1.0f - r) * (1.0f - 0.08f * float(frame));
    Put(texel, 0.85f + 0.15f * n, 0.85f + 0.15f * n, 0.85f + 0.15f * n, a);
}

// A darkening towards the edges, for the race view's overlay: black, its alpha
// 0 over the middle and rising smoothly to 1 in the corners of an ellipse
// that fits the picture.
void Vignette(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float u = 2.0f * (float(x) + 0.5f) / float(w) - 1.0f;
    const float v = 2.0f * (float(y) + 0.5f) / float(h) - 1.0f;
    const float r = std::sqrt(u * u + v * v);
    const float t = Clamp01((r - 0.6f) / (1.414f - 0.6f));
    Put(texel, 0.0f, 0.0f, 0.0f, t * t * (3.0f - 2.0f * t));
}

void Spark(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    const float r = Clamp01(Radius(x, y, w, h));
    const float k = std::pow(1.0f - r, 4.0f);
    Put(texel, k, k * 0.8f, k * 0.4f, 1.0f);
}
} // namespace

bool KePackEffectTextures::IsEffectPattern(const std::string& pattern)
{
    for (const char* name : k_patterns)
        if (pattern == name)
            return true;
    return false;
}

namespace
{
// A tiling normal map of small crossing ripples: red and green the slope
// along u and v about 0.5, blue up. Every wave has a whole number of periods
// across the picture, so it tiles both ways.
void WaterNormal(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t* texel)
{
    const float u = 6.2831853f * float(x) / float(width);
    const float v = 6.2831853f * float(y) / float(height);
    const float dx = 0.30f * std::sin(2.0f * u + v) + 0.15f * std::sin(5.0f * u - 3.0f * v);
    const float dy = 0.30f * std::sin(3.0f * v - u) + 0.15f * std::sin(4.0f * v + 2.0f * u);
    texel[0] = uint8_t(std::lround(255.0f * Clamp01(0.5f + dx * 0.5f)));
    texel[1] = uint8_t(std::lround(255.0f * Clamp01(0.5f + dy * 0.5f)));
    texel[2] = 255;
    texel[3] = 255;
}

// The water's colour by reflectivity along u: deep and dark at 0, lighter
// and greener at 1; the same down every row.
void Fresnel(uint32_t x, uint32_t, uint32_t width, uint32_t, uint8_t* texel)
{
    const float f = width > 1 ? float(x) / float(width - 1) : 0.0f;
    texel[0] = uint8_t(std::lround(18.0f + 60.0f * f));
    texel[1] = uint8_t(std::lround(48.0f + 80.0f * f));
    texel[2] = uint8_t(std::lround(62.0f + 70.0f * f));
    texel[3] = 255;
}
}  // namespace

uint32_t KePackEffectTextures::Draw(const std::string& pattern, uint32_t width, uint32_t height,
                                    KePackTexture::Image& outImage)
{
    if (!IsEffectPattern(pattern))
        return 0;
    outImage.m_width = width;
    outImage.m_height = height;
    outImage.m_rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* texel = &outImage.m_rgba[(size_t(y) * width + x) * 4];
            if (pattern == "sky")
                Sky(x, y, width, height, texel);
            else if (pattern == "tree")
                Tree(x, y, width, height, texel);
            else if (pattern == "marker")
                Marker(x, y, width, height, texel);
            else if (pattern == "blob")
                Blob(x, y, width, height, texel);
            else if (pattern == "skidtarmac" || pattern == "skidgravel")
                Skid(x, y, width, height, texel, pattern == "skidgravel");
            else if (pattern == "glow")
                Glow(x, y, width, height, texel);
            else if (pattern == "flare")
                Flare(x, y, width, height, texel);
            else if (pattern == "smoke")
                Smoke(x, y, width, height, texel);
            else if (pattern == "waternormal")
                WaterNormal(x, y, width, height, texel);
            else if (pattern == "fresnel")
                Fresnel(x, y, width, height, texel);
            else if (pattern == "scorch")
                Scorch(x, y, width, height, texel);
            else if (pattern == "reticule")
                Reticule(x, y, width, height, texel);
            else if (pattern == "vignette")
                Vignette(x, y, width, height, texel);
            else
                Spark(x, y, width, height, texel);
        }
    }
    return 1;
}
