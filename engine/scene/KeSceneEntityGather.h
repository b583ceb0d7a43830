#pragma once

#include <cstdint>

// The decisions an entity's gather makes, apart from the walking: which lists a
// model segment goes to, what its render item's header says, and the distance
// and screen-size limits of one view. Pure functions of their arguments, so the
// gather and its tests share one copy of each rule. Any thread.
namespace KeSceneEntityGather
{
// Pass-mask bits an entity reads.
constexpr uint32_t k_maskBlended = 0x2u;
constexpr uint32_t k_maskOpaque = 0x4u;
constexpr uint32_t k_mask3D = 0x10u;
constexpr uint32_t k_maskBloom = 0x20u;
constexpr uint32_t k_maskCustom = 0x40u;
constexpr uint32_t k_maskMotion = 0x80u;
constexpr uint32_t k_maskSorted = 0x40000000u;
constexpr uint32_t k_maskBackToFront = 0x80000000u;

// Model material flags.
constexpr uint32_t k_materialVisible = 1u;
constexpr uint32_t k_materialBloom = 2u;
constexpr uint32_t k_materialCastsShadow = 4u;
constexpr uint32_t k_materialReceivesShadow = 8u;

// Render-item header bits.
constexpr uint32_t k_itemBackdrop = 1u;
constexpr uint32_t k_itemReceives = 2u;
constexpr uint32_t k_itemCountShift = 3u;
constexpr uint32_t k_itemCountMask = 0x7FFFu;
constexpr uint32_t k_itemSegmentShift = 18u;

enum eRoute : uint32_t
{
    ROUTE_NONE = 0,     // not drawn in this list
    ROUTE_UNSORTED = 1, // one item for all visible placements in the draw order
    ROUTE_SORTED = 2,   // one depth-sorted item per placement
};

// Where a segment goes in a list with pass mask passMask. renderMode is the
// render context's pass (1 shadow map); maskOut is the renderable's motion-blur
// mask-out flag; kind the segment's reference kind (1 backdrop).
eRoute Route(uint32_t passMask, uint32_t renderMode, uint32_t materialFlags, uint32_t blended, uint32_t customPass,
             uint32_t maskOut, uint32_t kind);

// Header of a new item: (segment << 18) | backdrop | receives x 2 for the draw
// order, (segment << 18) | 8 | receives x 2 (one node) for sorted entries.
uint32_t ItemHeader(uint32_t segment, uint32_t kind, uint32_t materialFlags, eRoute route);

struct Limits
{
    float m_fTan;          // t = tan(min(vertical, horizontal) / 2)
    float m_fSizeDistance; // D0: the screen-size test applies beyond it
    float m_fMinimumSize;  // S: 0 turns the size test off
    float m_fMaximum;      // Mmax: 0 turns the distance test off
};

// Limits of one view. Without a camera (hasCamera 0) both view angles are 0.7
// rad and the far distance 0. fov is the vertical field of view (radians).
Limits ComputeLimits(uint32_t renderMode, uint32_t hasCamera, float fov, float aspect, uint32_t perspective,
                     float farDistance, float sizeDistance, float minimumSize, float maximumDistance,
                     float cubeMapScale, uint32_t ignoreCulling);

// 1 when a placement at surface distance d (centre distance minus radius) with
// the given radius passes the limits.
uint32_t PassesLimits(const Limits& limits, float distance, float radius);
} // namespace KeSceneEntityGather
