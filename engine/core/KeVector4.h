#pragma once

#include <cmath>

// Four-float vector used for points, directions and plain four-component data.
// Dot, cross, length and normalisation use x, y and z only; a zero vector has
// length 0 and normalises to the zero vector (never NaN). Component-wise
// operators act on all four components.
struct alignas(16) KeVector4
{
    float x, y, z, w;

    constexpr KeVector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr KeVector4(float inX, float inY, float inZ, float inW = 0.0f) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](unsigned int i) { return (&x)[i]; }
    float operator[](unsigned int i) const { return (&x)[i]; }

    constexpr KeVector4 operator+(const KeVector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr KeVector4 operator-(const KeVector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr KeVector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr KeVector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr KeVector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    KeVector4& operator+=(const KeVector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    KeVector4& operator-=(const KeVector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    KeVector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    constexpr bool operator==(const KeVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const KeVector4& o) const { return !(*this == o); }

    // Component-wise product of all four components.
    constexpr KeVector4 Mul(const KeVector4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }

    constexpr float Dot3(const KeVector4& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr float Dot4(const KeVector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Cross product of the xyz parts; w of the result is 0.
    constexpr KeVector4 Cross3(const KeVector4& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x, 0.0f};
    }
    constexpr float LengthSquared3() const { return Dot3(*this); }
    float Length3() const { return std::sqrt(LengthSquared3()); }
    // xyz scaled to unit length, w kept as it is; the zero vector stays zero.
    KeVector4 Normalised3() const
    {
        const float len = Length3();
        if (len <= 0.0f) return {0.0f, 0.0f, 0.0f, w};
        const float inv = 1.0f / len;
        return {x * inv, y * inv, z * inv, w};
    }
    // Normalises in place and returns the length it had.
    float Normalise3()
    {
        const float len = Length3();
        if (len > 0.0f) { const float inv = 1.0f / len; x *= inv; y *= inv; z *= inv; }
        else { x = y = z = 0.0f; }
        return len;
    }
    constexpr KeVector4 Xyz0() const { return {x, y, z, 0.0f}; }
    constexpr KeVector4 Xyz1() const { return {x, y, z, 1.0f}; }
};

inline constexpr KeVector4 operator*(float s, const KeVector4& v) { return v * s; }

inline KeVector4 KeMin4(const KeVector4& a, const KeVector4& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
}
inline KeVector4 KeMax4(const KeVector4& a, const KeVector4& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
}
inline KeVector4 KeLerp4(const KeVector4& a, const KeVector4& b, float t) { return a + (b - a) * t; }
inline bool KeIsFinite4(const KeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Named constants, filled by a static initialiser before any user runs.
extern const KeVector4 KeVector4Zero;
extern const KeVector4 KeVector4One3;
extern const KeVector4 KeVector4One4;
extern const KeVector4 KeVector4MinusOne;
extern const KeVector4 KeVector4Half;
extern const KeVector4 KeVector4XAxis;
extern const KeVector4 KeVector4YAxis;
extern const KeVector4 KeVector4ZAxis;
extern const KeVector4 KeVector4NegXAxis;
extern const KeVector4 KeVector4NegYAxis;
extern const KeVector4 KeVector4NegZAxis;
