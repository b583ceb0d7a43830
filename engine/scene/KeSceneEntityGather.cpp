/*
 * Holds the rules by which an entity's segments and placements are chosen for drawing. Route picks
 * the list for a segment and ItemHeader packs the matching item word from that route.
 * ComputeLimits reduces a view to four numbers, which PassesLimits then tests against each
 * placement, so the trigonometry need not be repeated per placement.
 */
#include "engine/scene/KeSceneEntityGather.h"

#include <cmath>

namespace KeSceneEntityGather
{
eRoute Route(uint32_t passMask, uint32_t renderMode, uint32_t materialFlags, uint32_t blended, uint32_t customPass,
             uint32_t maskOut, uint32_t kind)
{
    uint32_t k = passMask;
    // The motion bit counts only for renderables with the mask-out flag. A list with no other
    // drawable bit then falls out at the next test.
    if ((k & k_maskMotion) && !maskOut)
        k &= ~k_maskMotion;
    if (!(k & (k_mask3D | k_maskBloom | k_maskMotion)))
        return ROUTE_NONE;
    uint32_t drawn = 0;
    // The order of the tests is the priority: custom, shadow map, bloom alone, then ordinary
    // drawing. Mask 0x14 with a visible, unblended material ends at the opaque bit and is drawn
    // unsorted; blended, it would need bit 0x2 and is left out.
    if (k & k_maskCustom)
        drawn = customPass != 0;
    else if (renderMode == 1)
        drawn = (k & k_mask3D) && (materialFlags & k_materialCastsShadow);
    else if (!(k & (k_mask3D | k_maskMotion)))
        drawn = (k & k_maskBloom) && (materialFlags & k_materialBloom);
    else if (materialFlags & k_materialVisible)
        drawn = blended ? (k & k_maskBlended) != 0 : (k & k_maskOpaque) != 0;
    if (!drawn)
        return ROUTE_NONE;
    // Backdrops are drawn with their own projection before everything else, so
    // they never join a depth sort.
    if ((k & (k_maskSorted | k_maskBackToFront)) && kind != 1)
        return ROUTE_SORTED;
    return ROUTE_UNSORTED;
}

// The segment has the top 14 bits, so it must stay below 16384. Segment 5 that receives shadows
// gives 1310730 when sorted (5 << 18, plus 8, plus 2).
uint32_t ItemHeader(uint32_t segment, uint32_t kind, uint32_t materialFlags, eRoute route)
{
    const uint32_t receives = (materialFlags & k_materialReceivesShadow) ? k_itemReceives : 0u;
    if (route == ROUTE_SORTED)
        return (segment << k_itemSegmentShift) | (1u << k_itemCountShift) | receives;
    return (segment << k_itemSegmentShift) | (kind == 1 ? k_itemBackdrop : 0u) | receives;
}

Limits ComputeLimits(uint32_t renderMode, uint32_t hasCamera, float fov, float aspect, uint32_t perspective,
                     float farDistance, float sizeDistance, float minimumSize, float maximumDistance,
                     float cubeMapScale, uint32_t ignoreCulling)
{
    float vertical = 0.7f;
    float horizontal = 0.7f;
    float far = 0.0f;
    if (hasCamera)
    {
        vertical = fov;
        far = farDistance;
        // In perspective the aspect scales the tangent, not the angle: a vertical 90 degrees at
        // 16:9 gives about 121 degrees across.
        horizontal = perspective ? 2.0f * std::atan(aspect * std::tan(vertical * 0.5f)) : aspect * fov;
    }
    const float t = std::tan((vertical < horizontal ? vertical : horizontal) * 0.5f);
    const float c = std::cos((vertical > horizontal ? vertical : horizontal) * 0.5f);
    float d0 = sizeDistance;
    float s = minimumSize;
    float m = maximumDistance;
    if (renderMode == 3)
    {
        m *= cubeMapScale;
        d0 *= cubeMapScale;
        // A scale of 0.5 halves both distances and doubles the minimum size. The test for zero
        // avoids a division by it.
        s = cubeMapScale <= 0.0f ? 1000.0f : s / cubeMapScale;
    }
    // The far plane bounds everything; an entity's own maximum only tightens it.
    const float effective = (m > 0.0f && m < far) ? m : far;
    // Distances are measured along the ray, so the far depth is stretched by the cosine of the
    // wider half angle: 1000 at 121 degrees becomes about 2040.
    float maximum = (c > 0.0f && effective > 0.0f) ? effective / c : 0.0f;
    if (renderMode == 1 || ignoreCulling)
    {
        s = 0.0f;
        maximum = 0.0f;
    }
    Limits limits;
    limits.m_fTan = t;
    limits.m_fSizeDistance = d0;
    limits.m_fMinimumSize = s;
    limits.m_fMaximum = maximum;
    return limits;
}

uint32_t PassesLimits(const Limits& limits, float distance, float radius)
{
    if (!(limits.m_fMinimumSize > 0.0f) && !(limits.m_fMaximum > 0.0f))
        return 1;
    if (limits.m_fMaximum != 0.0f && distance > limits.m_fMaximum)
        return 0;
    if (distance > limits.m_fSizeDistance)
    {
        const float td = limits.m_fTan * distance;
        // With a tangent of 1, radius 2 at distance 100 gives 0.02 and fails a minimum of 0.05.
        const float size = td > 0.0f ? radius / td : 0.0f;
        if (size < limits.m_fMinimumSize)
            return 0;
    }
    return 1;
}
} // namespace KeSceneEntityGather
