#pragma once

// Four floats kept in the order they were given. What they mean (corners,
// position and size, margins) belongs to each user; the XML reader fills them
// in the order they appear in the text. A plain value type, no threading.
struct KeCoreRect
{
    float v[4];

    constexpr KeCoreRect() : v{0.0f, 0.0f, 1.0f, 1.0f} {}
    constexpr KeCoreRect(float a, float b, float c, float d) : v{a, b, c, d} {}

    float& operator[](unsigned int i) { return v[i]; }
    constexpr float operator[](unsigned int i) const { return v[i]; }
    constexpr bool operator==(const KeCoreRect& o) const
    {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
};
