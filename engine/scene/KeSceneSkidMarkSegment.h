#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/core/KeVector4.h"

#include <cstdint>

class KeSceneEffectSkidMarksBuffer;

// One vertex of a tyre strip as the game thread keeps it (48 bytes): the first 44
// bytes are the drawn vertex, the trailing alpha is the fade state.
struct KeSceneSkidMarkVertex
{
    KeVector4 m_position; // w = 1
    KeVector4 m_normal;   // w = 1
    float m_u;            // 0 on the left edge, 1 on the right
    float m_v;            // metres travelled / width: the texture repeats along the strip
    uint32_t m_colour;    // 0x00FFFFFF with the alpha byte on top
    float m_alpha;        // 0 to 1
};
static_assert(sizeof(KeSceneSkidMarkVertex) == 48, "segment vertices are 48 bytes, 44 of them drawn");

// A piece of one wheel's strip: at most 64 vertices in left/right pairs. Owned by
// the pool of its vehicle's skid marks; game thread only.
class KeSceneSkidMarkSegment
{
public:
    static constexpr uint32_t k_capacity = 64;

    virtual ~KeSceneSkidMarkSegment() {}
    // Writes the pair at the current vertex count (the caller raises the count).
    virtual void OnAddWidth(const KeVector4& right, const KeVector4& normal, const KeVector4& left, float width,
                            unsigned int textureId, float alpha) = 0;
    // Starts this segment with the last pair of previous, so the strip has no gap.
    virtual void OnContinueFrom(KeSceneSkidMarkSegment* previous) = 0;
    // Pulls every alpha above threshold down by 4 per second. Returns 1 when the
    // segment is finished (empty, threshold 0, or every alpha 0).
    virtual unsigned int OnSetAlpha(float threshold, float timeStep) = 0;

    KeSceneSkidMarkSegment* m_pNext = nullptr; // older segment of the chain, or next free
    uint32_t m_uSerial = 0;
    uint32_t m_uTextureId = 0;
    uint32_t m_uCapacity = k_capacity;
    uint32_t m_uVertexCount = 0;
    KeSceneSkidMarkVertex m_vertices[k_capacity];
};

class InternalSkidMarkSegment : public KeSceneSkidMarkSegment
{
public:
    void OnAddWidth(const KeVector4& right, const KeVector4& normal, const KeVector4& left, float width,
                    unsigned int textureId, float alpha) override;
    void OnContinueFrom(KeSceneSkidMarkSegment* previous) override;
    unsigned int OnSetAlpha(float threshold, float timeStep) override;
    // Hands the strip to its surface's buffer (the map's first when the surface has
    // none); strips of fewer than 4 vertices draw nothing.
    void OnRender(KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*>& buffers);

    static uint32_t PackColour(float alpha);
};
