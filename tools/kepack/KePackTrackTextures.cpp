#include "tools/kepack/KePackTrackTextures.h"
#include "tools/kepack/KePackSource.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
const char* const k_patterns[] = {"skyglow",   "racinglinemask", "rain",      "snow",   "trackmask",  "startmark",
                                  "finishmark", "checkpointmark", "maptrack", "carbase", "cartop",     "mapcheckpoint",
                                  "mapfinish",  "lensflare"};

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

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void Put(uint8_t* texel, float r, float g, float b, float a)
{
    const float c[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
        texel[i] = uint8_t(Clamp01(c[i]) * 255.0f + 0.5f);
}

struct Rgb
{
    float r, g, b;
};

bool ParseRgb(const std::string& text, Rgb& out)
{
    if (text.size() != 6)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (!end || *end)
        return false;
    out = {float((v >> 16) & 255u) / 255.0f, float((v >> 8) & 255u) / 255.0f, float(v & 255u) / 255.0f};
    return true;
}

// Centred coordinates: -1 to 1 across the picture, y down.
void Centred(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float& u, float& v)
{
    u = ((float(x) + 0.5f) / float(w)) * 2.0f - 1.0f;
    v = ((float(y) + 0.5f) / float(h)) * 2.0f - 1.0f;
}

// Soft edge: 1 inside distance d < r0, 0 beyond r1.
float Soft(float d, float r0, float r1)
{
    return Clamp01((r1 - d) / (r1 - r0));
}

// The sky dome maps u round the horizon (the sun at u = 0.5 once the dome is
// turned to the stage's heading) and v from the pole (0) to the horizon (1).
void SkyGlow(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const Rgb& top, const Rgb& horizon, const Rgb& glow,
             float sunDeg, uint8_t* texel)
{
    const float u = (float(x) + 0.5f) / float(w);
    const float v = (float(y) + 0.5f) / float(h);
    const float t = std::pow(v, 1.6f);
    Rgb c = {top.r + (horizon.r - top.r) * t, top.g + (horizon.g - top.g) * t, top.b + (horizon.b - top.b) * t};
    // Angle from the sun, on the dome: the sun sits at u 0.5 and at the
    // polar angle (90 - elevation) degrees.
    const float pi = 3.14159265f;
    const float azimuth = (u - 0.5f) * 2.0f * pi;
    const float polar = v * 0.5f * pi;
    const float sunPolar = (90.0f - sunDeg) / 90.0f * 0.5f * pi;
    const float cosAngle = std::cos(polar) * std::cos(sunPolar) +
                           std::sin(polar) * std::sin(sunPolar) * std::cos(azimuth);
    const float angle = std::acos(cosAngle < -1.0f ? -1.0f : (cosAngle > 1.0f ? 1.0f : cosAngle));
    const float halo = std::exp(-angle * 6.0f) * 0.55f + std::exp(-angle * 40.0f) * 0.9f;
    // Below the horizon the glow lights the haze only.
    const float k = sunDeg < 0.0f ? halo * 0.3f : halo;
    Put(texel, c.r + glow.r * k, c.g + glow.g * k, c.b + glow.b * k, 1.0f);
}

// Thin vertical streaks, sparse and faint: the cone's layers tile them many
// times round the viewer and their sum is the rain's alpha, so most texels
// stay empty. About half the column bands carry one dash.
void Rain(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t layer, uint8_t* texel)
{
    const uint32_t bands = 4u + 2u * layer;
    const uint32_t band = x * bands / w;
    const float bandU = (float(x) + 0.5f) / float(w) * float(bands) - float(band);
    float value = 0.0f;
    const uint32_t r = Hash(band, layer, 40u);
    if (r & 1u)
    {
        const float centre = 0.2f + 0.6f * float((r >> 1) & 255u) / 255.0f;
        const float start = float((r >> 9) & 1023u) / 1023.0f;
        const float length = 0.1f + 0.15f * float((r >> 19) & 255u) / 255.0f;
        float along = (float(y) + 0.5f) / float(h) - start;
        if (along < 0.0f)
            along += 1.0f;
        if (along < length)
        {
            const float across = Soft(std::fabs(bandU - centre) * float(w) / float(bands), 0.3f, 0.9f);
            const float fade = std::sin(along / length * 3.14159265f);
            value = across * fade * (0.4f - 0.06f * float(layer));
        }
    }
    Put(texel, value, value, value, 1.0f);
}

// Round flakes on a jittered grid, fewer and larger on the near layers.
void Snow(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t layer, uint8_t* texel)
{
    const uint32_t cells = 3u + 2u * layer;
    const float fx = (float(x) + 0.5f) / float(w) * float(cells);
    const float fy = (float(y) + 0.5f) / float(h) * float(cells);
    float value = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int cx = int(std::floor(fx)) + dx;
            const int cy = int(std::floor(fy)) + dy;
            const uint32_t wx = uint32_t((cx + int(cells)) % int(cells));
            const uint32_t wy = uint32_t((cy + int(cells)) % int(cells));
            const uint32_t r = Hash(wx, wy, 60u + layer);
            if ((r & 3u) != 0)
                continue;
            const float px = float(cx) + 0.2f + 0.6f * float((r >> 4) & 255u) / 255.0f;
            const float py = float(cy) + 0.2f + 0.6f * float((r >> 12) & 255u) / 255.0f;
            const float radius = (0.06f + 0.05f * float((r >> 20) & 15u) / 15.0f) * (1.2f - 0.15f * float(layer));
            const float d = std::sqrt((fx - px) * (fx - px) + (fy - py) * (fy - py));
            value = std::fmax(value, 0.7f * Soft(d, radius * 0.5f, radius));
        }
    Put(texel, value, value, value, 1.0f);
}

// Across u a bright line with soft edges; along v dashes that give the line
// its motion.
void RacingLineMask(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    const float across = Soft(std::fabs(u), 0.55f, 0.95f);
    const float along = 0.75f + 0.25f * std::cos(v * 3.14159265f);
    Put(texel, 1.0f, 1.0f, 1.0f, across * along);
}

// A road across u: solid in the middle, feathered at both sides.
void RoadMask(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float inner, uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    Put(texel, 1.0f, 1.0f, 1.0f, Soft(std::fabs(u), inner, 1.0f));
}

// The stage card's start: a green disc with a white triangle pointing along +u.
void StartMark(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    const float d = std::sqrt(u * u + v * v);
    const float disc = Soft(d, 0.85f, 0.95f);
    const bool arrow = u > -0.45f && u < 0.55f && std::fabs(v) < (0.55f - u) * 0.55f;
    if (arrow)
        Put(texel, 1.0f, 1.0f, 1.0f, disc);
    else
        Put(texel, 0.1f, 0.7f, 0.2f, disc);
}

// A chequered flag disc.
void FinishMark(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    const float d = std::sqrt(u * u + v * v);
    const float disc = Soft(d, 0.85f, 0.95f);
    const int cu = int(std::floor((u + 1.0f) * 3.0f));
    const int cv = int(std::floor((v + 1.0f) * 3.0f));
    const float c = ((cu + cv) & 1) ? 0.05f : 1.0f;
    const float rim = d > 0.8f ? 0.05f : c;
    Put(texel, rim, rim, rim, disc);
}

// A ring with a dot: a checkpoint.
void CheckpointMark(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float red, float green, float blue,
                    uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    const float d = std::sqrt(u * u + v * v);
    const float ring = Soft(std::fabs(d - 0.72f), 0.14f, 0.22f);
    const float dot = Soft(d, 0.25f, 0.33f);
    const float white = Soft(std::fabs(d - 0.72f), 0.05f, 0.1f);
    const float a = std::fmax(ring, dot);
    Put(texel, red + (1.0f - red) * white, green + (1.0f - green) * white, blue + (1.0f - blue) * white, a);
}

// A car seen from above: the base is the whole outline, the top its inner
// arrow. An icon quad puts the picture's first row at the front of its frame,
// so the nose is at row 0.
void Car(uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool top, uint8_t* texel)
{
    float u, v;
    Centred(x, y, w, h, u, v);
    v = -v;
    const float widthAt = top ? 0.55f * (1.0f - v) * 0.5f : 0.75f * (1.15f - v) * 0.5f;
    const float lo = top ? -0.6f : -0.9f;
    const float hi = top ? 0.7f : 0.95f;
    const bool inside = v > lo && v < hi && std::fabs(u) < widthAt + (top ? 0.0f : 0.12f);
    const float edge = inside ? 1.0f : 0.0f;
    Put(texel, 1.0f, 1.0f, 1.0f, edge);
}

void LensFlare(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* texel)
{
    // Four rings side by side: a hot core, a halo, a hexagon-ish ghost and a ring.
    const uint32_t cell = w / 4 ? w / 4 : 1;
    const uint32_t index = x / cell;
    float u = ((float(x % cell) + 0.5f) / float(cell)) * 2.0f - 1.0f;
    float v = ((float(y) + 0.5f) / float(h)) * 2.0f - 1.0f;
    const float d = std::sqrt(u * u + v * v);
    float k = 0.0f;
    if (index == 0)
        k = std::exp(-d * 5.0f) + 0.3f * std::exp(-std::fabs(v) * 30.0f) * Soft(std::fabs(u), 0.0f, 1.0f);
    else if (index == 1)
        k = 0.5f * Soft(d, 0.2f, 1.0f);
    else if (index == 2)
    {
        const float a = std::atan2(v, u);
        const float hex = d * std::cos(std::fmod(std::fabs(a), 1.0471976f) - 0.5235988f) / 0.8660254f;
        k = 0.35f * Soft(hex, 0.6f, 0.7f);
    }
    else
        k = 0.4f * Soft(std::fabs(d - 0.8f), 0.03f, 0.12f);
    Put(texel, k, k * 0.95f, k * 0.85f, 1.0f);
}
} // namespace

bool KePackTrackTextures::IsTrackPattern(const std::string& pattern)
{
    for (const char* name : k_patterns)
        if (pattern == name)
            return true;
    return false;
}

uint32_t KePackTrackTextures::Draw(const std::string& pattern, uint32_t width, uint32_t height,
                                   const std::map<std::string, std::string>& options, KePackTexture::Image& outImage,
                                   std::string& outError)
{
    if (!IsTrackPattern(pattern) || width == 0 || height == 0 || width > 4096 || height > 4096)
    {
        outError = "width= and height= take 1 to 4096";
        return 0;
    }
    auto option = [&](const char* key, const char* fallback) {
        const auto it = options.find(key);
        return it == options.end() ? std::string(fallback) : it->second;
    };
    Rgb top{}, horizon{}, glow{};
    float sun = 30.0f;
    uint32_t layer = 1;
    if (pattern == "skyglow")
    {
        if (!ParseRgb(option("top", "2850a0"), top) || !ParseRgb(option("horizon", "c8daf0"), horizon) ||
            !ParseRgb(option("glow", "fff2d0"), glow) || !KePackSource::ParseFloat(option("sun", "30"), sun) ||
            !(sun >= -90.0f && sun <= 90.0f))
        {
            outError = "skyglow takes top=, horizon=, glow= as RRGGBB and sun= from -90 to 90 degrees";
            return 0;
        }
    }
    if (pattern == "rain" || pattern == "snow")
    {
        const std::string text = option("layer", "1");
        if (text.size() != 1 || text[0] < '1' || text[0] > '4')
        {
            outError = pattern + " takes layer= 1 to 4";
            return 0;
        }
        layer = uint32_t(text[0] - '0');
    }
    outImage.m_width = width;
    outImage.m_height = height;
    outImage.m_rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* texel = &outImage.m_rgba[(size_t(y) * width + x) * 4];
            if (pattern == "skyglow")
                SkyGlow(x, y, width, height, top, horizon, glow, sun, texel);
            else if (pattern == "racinglinemask")
                RacingLineMask(x, y, width, height, texel);
            else if (pattern == "rain")
                Rain(x, y, width, height, layer, texel);
            else if (pattern == "snow")
                Snow(x, y, width, height, layer, texel);
            else if (pattern == "trackmask")
                RoadMask(x, y, width, height, 0.7f, texel);
            else if (pattern == "maptrack")
                RoadMask(x, y, width, height, 0.5f, texel);
            else if (pattern == "startmark")
                StartMark(x, y, width, height, texel);
            else if (pattern == "finishmark" || pattern == "mapfinish")
                FinishMark(x, y, width, height, texel);
            else if (pattern == "checkpointmark")
                CheckpointMark(x, y, width, height, 0.95f, 0.7f, 0.1f, texel);
            else if (pattern == "mapcheckpoint")
                CheckpointMark(x, y, width, height, 0.2f, 0.5f, 1.0f, texel);
            else if (pattern == "carbase" || pattern == "cartop")
                Car(x, y, width, height, pattern == "cartop", texel);
            else
                LensFlare(x, y, width, height, texel);
        }
    }
    return 1;
}
