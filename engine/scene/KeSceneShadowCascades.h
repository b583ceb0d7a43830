#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <cstdint>

class KeSceneTaskParams;

// The arithmetic of cascaded shadow maps, apart from drawing: how many
// cascades a view really has, the atlas they share, the sphere fitted around each
// cascade's slice of the view frustum, its texel-snapped shadow-camera position,
// and the constants the receiving shaders read. Pure functions; the shadow-map
// task calls them on the render thread, tests anywhere.
//
// Cascade i covers view depths from F[i-1] (the view's near plane for i = 0) to
// F[i], F[i] being the sum of the first i + 1 distances.
namespace KeSceneShadowCascades
{
constexpr uint32_t k_maxCascades = 4;

// "Num Cascades" held to 4: there are four shadow cameras, distances and matrix
// slots, whatever the setter was given.
uint32_t GetCount(const KeSceneTaskParams& params);

// Atlas of the cascades side by side: "Dimension" x max(count, 1) by "Dimension".
void GetAtlasSize(const KeSceneTaskParams& params, uint32_t& outWidth, uint32_t& outHeight);

// Sum of the first count distances (0 without cascades): the farthest view depth
// that receives shadows.
float GetMaxShadowDistance(const KeSceneTaskParams& params);

// Half-angles of the view rounded up to 1/16 radian, so that a turning view
// changes the cascade boxes only in whole steps.
void GetHalfAngles(const KeSceneNodeCamera::Data& view, float& outHalfX, float& outHalfY);

// Light basis from the light's world matrix: Z = normalise(-R2),
// X = normalise(R1 x Z), Y = normalise(Z x X) (zero vectors stay zero).
void GetLightBasis(const KeMatrix4& light, KeVector4& outX, KeVector4& outY, KeVector4& outZ);

struct Sphere
{
    float m_fCentreDistance; // c: view depth of the centre
    float m_fRadius;         // r
};

// The sphere around the slice between view depths nearDepth and farDepth,
// half-extents tanX and tanY times the depth. The centre
//   d = max(0, ((f - n) + ((2tn)^2 - (2tf)^2) / (4 (f - n))) / 2), c = f - d,
// t = max(tanX, tanY), is as far from the near corners as from the far corners
// and never beyond the far plane; r = |(-tanX f, -tanY f, -f) - (0, 0, -c)|.
// Returns 0, leaving out alone, for a slice with no depth (f <= n, a later
// distance of 0) or a sphere of no radius: such a cascade is skipped (its square
// stays cleared) rather than fitted through a division by zero.
uint32_t FitSphere(float tanX, float tanY, float nearDepth, float farDepth, Sphere& out);

// Shadow-camera position of a sphere whose world centre is centre: on each light
// axis the centre is snapped up to whole texels, s_A = ceil(h (A . C) / r) r / h
// with h = dimension / 2, and the camera stands lightDistance back along Z.
KeVector4 SnapPosition(const KeVector4& centre, float radius, uint32_t dimension, float lightDistance,
                       const KeVector4& x, const KeVector4& y, const KeVector4& z);

// Fragment registers 18 to 21 of the receivers: cumulative distances, (n, 1/n,
// S - fade, S), the active-cascade mask and the PCF scale / 1024. Register 19's
// 1/n is +infinity at n = 0, as the receivers expect.
void GetFragmentConstants(const KeSceneTaskParams& params, KeVector4 outRegisters[4]);

// The base-255 depth encoding the caster shaders write into the RGBA8 atlas and
// its decoding weights (1, 1/255, 1/255^2, 1/255^3); CPU mirrors for tools and tests.
void EncodeDepth(float depth, uint8_t outRgba[4]);
float DecodeDepth(const uint8_t rgba[4]);
} // namespace KeSceneShadowCascades
