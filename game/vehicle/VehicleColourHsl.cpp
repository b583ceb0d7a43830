/*
 * Converts a packed colour to hue, saturation and lightness and back to three floats, with hue
 * running from 0 to 1 around the colour circle.
 */
#include "game/vehicle/VehicleColourHsl.h"

#include <algorithm>

namespace
{
float HueChannel(float p, float q, float t)
{
    // One wrap is enough, because the callers shift a hue of 0 to 1 by at most a third.
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}
}

VehicleColourHsl VehicleColourToHsl(uint32_t colour)
{
    const float r = float(colour & 0xFFu) / 255.0f;
    const float g = float((colour >> 8) & 0xFFu) / 255.0f;
    const float b = float((colour >> 16) & 0xFFu) / 255.0f;
    const float hi = std::max(r, std::max(g, b));
    const float lo = std::min(r, std::min(g, b));
    VehicleColourHsl hsl{0.0f, 0.0f, (hi + lo) * 0.5f};
    // Greys skip both divisions, which for black or white would be by zero, and keep hue and
    // saturation 0.
    if (hsl.m_lightness > 0.0f && hi != lo)
        hsl.m_saturation = hsl.m_lightness <= 0.5f ? (hi - lo) / (hi + lo) : (hi - lo) / (2.0f - hi - lo);
    if (hi != lo)
    {
        const float d = hi - lo;
        if (hi == r)
            hsl.m_hue = (g - b) / d;
        else if (hi == g)
            hsl.m_hue = 2.0f + (b - r) / d;
        else
            hsl.m_hue = 4.0f + (r - g) / d;
        hsl.m_hue /= 6.0f;
        // A red with more blue than green comes out negative: (1, 0, 0.5) gives -0.083, which
        // wraps to 0.917.
        if (hsl.m_hue < 0.0f)
            hsl.m_hue += 1.0f;
    }
    return hsl;
}

void VehicleColourFromHsl(float hue, float saturation, float lightness, float outRgb[3])
{
    const float l = lightness;
    // Hue 0.583, saturation 0.5 and lightness 0.4 give q 0.6 and p 0.2, hence about (0.2, 0.4,
    // 0.6).
    const float q = l < 0.5f ? l * (1.0f + saturation) : l + saturation - l * saturation;
    const float p = 2.0f * l - q;
    outRgb[0] = HueChannel(p, q, hue + 1.0f / 3.0f);
    outRgb[1] = HueChannel(p, q, hue);
    outRgb[2] = HueChannel(p, q, hue - 1.0f / 3.0f);
}
