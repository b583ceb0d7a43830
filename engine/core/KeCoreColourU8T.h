#pragma once

// Colour of four byte channels. The template arguments give the byte slot of
// red, green, blue and alpha; the engine only uses <0, 1, 2, 3>, which is
// red first in memory. A plain value type, no threading.
template <unsigned int R, unsigned int G, unsigned int B, unsigned int A>
struct KeCoreColourU8T
{
    unsigned char c[4];

    constexpr KeCoreColourU8T() : c{0, 0, 0, 0} {}
    constexpr KeCoreColourU8T(unsigned char red, unsigned char green, unsigned char blue,
                              unsigned char alpha = 255)
        : c{}
    {
        c[R] = red;
        c[G] = green;
        c[B] = blue;
        c[A] = alpha;
    }

    // Named constants are written as 8-bit levels for both colour types.
    static constexpr KeCoreColourU8T FromLevels(unsigned int red, unsigned int green, unsigned int blue,
                                                unsigned int alpha)
    {
        return KeCoreColourU8T(static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                               static_cast<unsigned char>(blue), static_cast<unsigned char>(alpha));
    }

    unsigned char& Red() { return c[R]; }
    unsigned char& Green() { return c[G]; }
    unsigned char& Blue() { return c[B]; }
    unsigned char& Alpha() { return c[A]; }
    constexpr unsigned char Red() const { return c[R]; }
    constexpr unsigned char Green() const { return c[G]; }
    constexpr unsigned char Blue() const { return c[B]; }
    constexpr unsigned char Alpha() const { return c[A]; }

    // The colour as 0xAABBGGRR (red in the low byte), as the float type gives it.
    constexpr unsigned int GetAll() const
    {
        return unsigned(Red()) | (unsigned(Green()) << 8) | (unsigned(Blue()) << 16) | (unsigned(Alpha()) << 24);
    }
    constexpr unsigned int GetAsRGBA() const { return GetAll(); }

    constexpr bool operator==(const KeCoreColourU8T& o) const
    {
        return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3];
    }
};

using KeCoreColourU8 = KeCoreColourU8T<0, 1, 2, 3>;
