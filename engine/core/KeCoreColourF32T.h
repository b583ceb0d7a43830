#pragma once

// Colour of four float channels, nominally 0 to 1. The template arguments give
// the storage slot of red, green, blue and alpha; the engine only uses
// <0, 1, 2, 3>. A plain value type, no threading.
template <unsigned int R, unsigned int G, unsigned int B, unsigned int A>
struct KeCoreColourF32T
{
    float c[4];

    constexpr KeCoreColourF32T() : c{0.0f, 0.0f, 0.0f, 0.0f} {}
    constexpr KeCoreColourF32T(float red, float green, float blue, float alpha = 1.0f) : c{}
    {
        c[R] = red;
        c[G] = green;
        c[B] = blue;
        c[A] = alpha;
    }

    // From 8-bit levels as the named constants use them: 0 stays 0 and every
    // other level L maps to (L + 1) / 256, so 255, 191, 127, 63 and 31 become
    // exactly 1, 0.75, 0.5, 0.25 and 0.125.
    static constexpr KeCoreColourF32T FromLevels(unsigned int red, unsigned int green, unsigned int blue,
                                                 unsigned int alpha)
    {
        return KeCoreColourF32T(Level(red), Level(green), Level(blue), Level(alpha));
    }

    float& Red() { return c[R]; }
    float& Green() { return c[G]; }
    float& Blue() { return c[B]; }
    float& Alpha() { return c[A]; }
    constexpr float Red() const { return c[R]; }
    constexpr float Green() const { return c[G]; }
    constexpr float Blue() const { return c[B]; }
    constexpr float Alpha() const { return c[A]; }

    // The colour as 0xAABBGGRR (red in the low byte). Each channel is c * 255
    // truncated toward zero and clamped to 0..255; NaN reads as 0.
    constexpr unsigned int GetAll() const
    {
        return ToByte(Red()) | (ToByte(Green()) << 8) | (ToByte(Blue()) << 16) | (ToByte(Alpha()) << 24);
    }
    constexpr unsigned int GetAsRGBA() const { return GetAll(); }

    constexpr bool operator==(const KeCoreColourF32T& o) const
    {
        return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3];
    }

private:
    static constexpr float Level(unsigned int level) { return level == 0 ? 0.0f : float(level + 1) / 256.0f; }
    static constexpr unsigned int ToByte(float channel)
    {
        // Clamping in float before the conversion gives the same result as
        // truncate-then-clamp and keeps out-of-range values out of the cast.
        const float scaled = channel * 255.0f;
        if (!(scaled > 0.0f)) return 0u;
        if (scaled >= 255.0f) return 255u;
        return static_cast<unsigned int>(scaled);
    }
};

using KeCoreColourF32 = KeCoreColourF32T<0, 1, 2, 3>;
