/*
 * Turns a view, a light and the shadow settings into the numbers for drawing cascades into one
 * atlas and sampling them. A depth slice becomes a sphere, and the sphere's radius together with
 * the light's axes gives a shadow-camera position that moves in whole texels. Atlas size, shadow
 * distance and receiver constants share one clamped cascade count, so they agree on how many
 * squares exist. Nothing is kept between calls.
 */
#include "engine/scene/KeSceneShadowCascades.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <cmath>
#include <limits>

namespace KeSceneShadowCascades
{
uint32_t GetCount(const KeSceneTaskParams& params)
{
    return params.m_uCascadeCount < k_maxCascades ? params.m_uCascadeCount : k_maxCascades;
}

void GetAtlasSize(const KeSceneTaskParams& params, uint32_t& outWidth, uint32_t& outHeight)
{
    const uint32_t count = GetCount(params);
    outWidth = params.m_uShadowDimension * (count > 1 ? count : 1u);
    outHeight = params.m_uShadowDimension;
}

float GetMaxShadowDistance(const KeSceneTaskParams& params)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < GetCount(params); ++i)
        sum += params.m_fCascadeDistances[i];
    return sum;
}

void GetHalfAngles(const KeSceneNodeCamera::Data& view, float& outHalfX, float& outHalfY)
{
    const float fovX = view.m_uPerspective ? 2.0f * std::atan(view.m_fAspect * std::tan(view.m_fFov * 0.5f))
                                           : view.m_fAspect * view.m_fFov;
    // Rounding up never makes the angle smaller than the view's: a half-angle of 0.525 gives 8.4,
    // then 9, then 0.5625.
    outHalfX = std::ceil(fovX * 0.5f * 16.0f) * 0.0625f;
    outHalfY = std::ceil(view.m_fFov * 0.5f * 16.0f) * 0.0625f;
}

void GetLightBasis(const KeMatrix4& light, KeVector4& outX, KeVector4& outY, KeVector4& outZ)
{
    const auto normalise = [](const KeVector4& v) {
        const float length = v.Length3();
        return length > 0.0f ? KeVector4(v.x / length, v.y / length, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
    };
    const auto cross = [](const KeVector4& a, const KeVector4& b) {
        return KeVector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
    };
    outZ = normalise(KeVector4(-light.r[2].x, -light.r[2].y, -light.r[2].z, 0.0f));
    // A light whose R1 is parallel to Z has a zero cross product, so X and then Y come out as zero
    // vectors.
    outX = normalise(cross(light.r[1], outZ));
    outY = normalise(cross(outZ, outX));
}

uint32_t FitSphere(float tanX, float tanY, float nearDepth, float farDepth, Sphere& out)
{
    const float extent = farDepth - nearDepth;
    if (!(extent > 0.0f))
        return 0;
    const float t = tanX > tanY ? tanX : tanY;
    const float a = 2.0f * t * nearDepth;
    const float b = 2.0f * t * farDepth;
    // The centre is balanced on the wider axis alone; the radius below then reaches the far corner
    // using both tangents. With both tangents 0.5, near 1 and far 5, d is 1.25, and c and r are
    // both 3.75.
    float d = (extent + (a * a - b * b) / (4.0f * extent)) * 0.5f;
    // A wide, shallow slice gives a negative d, which would put the centre beyond the far plane.
    d = d > 0.0f ? d : 0.0f;
    const float c = farDepth - d;
    const float dx = tanX * farDepth;
    const float dy = tanY * farDepth;
    const float dz = farDepth - c;
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(r > 0.0f))
        return 0;
    out.m_fCentreDistance = c;
    out.m_fRadius = r;
    return 1;
}

KeVector4 SnapPosition(const KeVector4& centre, float radius, uint32_t dimension, float lightDistance,
                       const KeVector4& x, const KeVector4& y, const KeVector4& z)
{
    const float h = float(dimension) * 0.5f;
    // One step is radius / h, a texel of a map 2 * radius wide. The radius and dimension must not
    // be zero. With radius 8 and dimension 1024 the step is 1/64, so 1.01 snaps to 1.015625.
    const auto snap = [&](const KeVector4& axis) { return std::ceil(h * axis.Dot3(centre) / radius) * radius / h; };
    const float sx = snap(x);
    const float sy = snap(y);
    const float sz = snap(z) + lightDistance;
    return KeVector4(x.x * sx + y.x * sy + z.x * sz, x.y * sx + y.y * sy + z.y * sz, x.z * sx + y.z * sy + z.z * sz,
                     1.0f);
}

void GetFragmentConstants(const KeSceneTaskParams& params, KeVector4 outRegisters[4])
{
    const float* d = params.m_fCascadeDistances;
    // These sums ignore the count, unlike S: distances 10, 20, 40, 80 with two cascades give 10,
    // 30, 70, 150 here but S = 30.
    outRegisters[0] = KeVector4(d[0], d[0] + d[1], d[0] + d[1] + d[2], d[0] + d[1] + d[2] + d[3]);
    const uint32_t count = GetCount(params);
    const float n = float(count);
    const float s = GetMaxShadowDistance(params);
    // 1/0 is meant: receivers multiply by it only for active cascades.
    const float inverse = count ? 1.0f / n : std::numeric_limits<float>::infinity();
    outRegisters[1] = KeVector4(n, inverse, s - params.m_fShadowFadeOutDistance, s);
    outRegisters[2] = KeVector4(count >= 1 ? 1.0f : 0.0f, count >= 2 ? 1.0f : 0.0f, count >= 3 ? 1.0f : 0.0f,
                                count >= 4 ? 1.0f : 0.0f);
    const float pcf = params.m_fShadowPCFScale / 1024.0f;
    outRegisters[3] = KeVector4(pcf, pcf, pcf, pcf);
}

void EncodeDepth(float depth, uint8_t outRgba[4])
{
    // Base 255: each channel takes the next digit of the depth, the last one rounded.
    double rest = depth < 0.0f ? 0.0 : (depth >= 1.0f ? 1.0 : double(depth));
    for (uint32_t i = 0; i < 4; ++i)
    {
        const double scaled = rest * 255.0;
        double digit = i < 3 ? std::floor(scaled) : std::floor(scaled + 0.5);
        digit = digit > 255.0 ? 255.0 : digit;
        outRgba[i] = uint8_t(digit);
        // The fraction left over feeds the next channel: 0.5 encodes as 127, 127, 127, 128, and
        // 1.0 as 255, 0, 0, 0.
        rest = scaled - digit;
    }
}

float DecodeDepth(const uint8_t rgba[4])
{
    // The receivers' weights, as written in the shaders.
    const float weights[4] = {1.0f, 0.00392157f, 1.53787e-5f, 6.03086e-8f};
    float depth = 0.0f;
    for (uint32_t i = 0; i < 4; ++i)
        depth += float(rgba[i]) / 255.0f * weights[i];
    return depth;
}
} // namespace KeSceneShadowCascades
