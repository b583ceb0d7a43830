#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeQuaternion.h"
#include "engine/core/KeVector4.h"

#include <cmath>

// Quaternion helpers shared by the camera components and the blender. Frames are
// row-vector transforms (rows X, Y, Z); quaternions follow the Hamilton product, and
// a quaternion's Z axis is (2xz + 2yw, 2yz - 2xw, 1 - 2x^2 - 2y^2). Pure functions,
// any thread.
namespace KeCameraMath
{
static constexpr float k_pi = 3.14159265358979f;
static constexpr float k_mphPerMs = 2.2367573f;
static constexpr float k_bigFloat = 3.4028235e37f;

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Trace method: from the trace when it is positive, else from the largest diagonal element.
inline KeQuaternion QuatFromRows(const KeVector4& xr, const KeVector4& yr, const KeVector4& zr)
{
    // Standard column matrix R[i][j] is row j, component i of the frame.
    const float m00 = xr.x, m11 = yr.y, m22 = zr.z;
    const float m01 = yr.x, m02 = zr.x, m10 = xr.y, m12 = zr.y, m20 = xr.z, m21 = yr.z;
    const float tr = m00 + m11 + m22;
    KeQuaternion q;
    if (tr > 0.0f)
    {
        const float s = std::sqrt(tr + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m21 - m12) / s;
        q.y = (m02 - m20) / s;
        q.z = (m10 - m01) / s;
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q.w = (m21 - m12) / s;
        q.x = 0.25f * s;
        q.y = (m01 + m10) / s;
        q.z = (m02 + m20) / s;
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q.w = (m02 - m20) / s;
        q.x = (m01 + m10) / s;
        q.y = 0.25f * s;
        q.z = (m12 + m21) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q.w = (m10 - m01) / s;
        q.x = (m02 + m20) / s;
        q.y = (m12 + m21) / s;
        q.z = 0.25f * s;
    }
    return q;
}

inline KeQuaternion QuatMul(const KeQuaternion& a, const KeQuaternion& b)
{
    return KeQuaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

inline float QuatDot(const KeQuaternion& a, const KeQuaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

inline KeQuaternion QuatNormalised(const KeQuaternion& q)
{
    const float l = std::sqrt(QuatDot(q, q));
    if (l <= 0.0f) return KeQuaternion();
    return KeQuaternion(q.x / l, q.y / l, q.z / l, q.w / l);
}

// Shorter-arc interpolation from a (u = 0) to b (u = 1); linear weights when the
// absolute dot product is 0.999 or more. Normalises only when asked.
inline KeQuaternion QuatSlerp(const KeQuaternion& a, KeQuaternion b, float u, bool normalise)
{
    float k = QuatDot(a, b);
    if (k < 0.0f)
    {
        b = KeQuaternion(-b.x, -b.y, -b.z, -b.w);
        k = -k;
    }
    float wa = 1.0f - u, wb = u;
    if (k < 0.999f)
    {
        const float theta = std::acos(k);
        const float st = std::sin(theta);
        wa = std::sin((1.0f - u) * theta) / st;
        wb = std::sin(u * theta) / st;
    }
    KeQuaternion r(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
    return normalise ? QuatNormalised(r) : r;
}

// Rotation frame of a quaternion as rows X, Y, Z (position row identity).
inline KeMatrix4 QuatToFrame(const KeQuaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return KeMatrix4({1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f},
                     {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f},
                     {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f});
}

// Orientation looking along a unit direction with world up: X = up x D, Y = D x X.
inline KeQuaternion QuatLookAlong(const KeVector4& d)
{
    const KeVector4 xr = KeVector4(0, 1, 0, 0).Cross3(d).Normalised3();
    const KeVector4 yr = d.Cross3(xr).Normalised3();
    return QuatFromRows(xr, yr, d);
}
} // namespace KeCameraMath
