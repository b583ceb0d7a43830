#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneSkidMarkSegment.h"
#include "engine/scene/KeSceneSkidMarksPool.h"

#include <atomic>
#include <cstdint>

class KeSceneEffectSkidMarksBuffer;

// The skid marks of one vehicle: a strip per wheel, built of 64-vertex segments
// taken from the vehicle's own pool and recycled by age. Each frame the game
// feeds every wheel in contact (UpdateWheel); Update fades the old segments,
// recycles the faded ones and hands every strip to its surface's buffer.
//
// Owned by the skid-marks node; game thread only.
class KeSceneEffectSkidMarks
{
public:
    // Marks on every surface with a buffer are laid at full alpha.
    static std::atomic<bool> ms_alwaysLay;

    KeSceneEffectSkidMarks();
    virtual ~KeSceneEffectSkidMarks();
    KeSceneEffectSkidMarks(const KeSceneEffectSkidMarks&) = delete;
    KeSceneEffectSkidMarks& operator=(const KeSceneEffectSkidMarks&) = delete;

    // wheels strips over segments pooled segments, drawn into the buffers of map.
    // Returns 1, or 0 when memory ran out (no wheels, no segments then).
    unsigned int Create(unsigned int wheels, KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*>* map,
                        unsigned int segments);
    // Every wheel's strip back to the pool.
    void Reset();
    // Fades, recycles and draws; nothing at all for a time step of 0 or less.
    void Update(float timeStep);
    // Extends the wheel's strip by one pair (alpha <= 0 ends it, except on a
    // full-alpha surface). side is the unit axle direction; width in metres.
    void UpdateWheel(int wheel, float alpha, unsigned int textureId, float width, const KeVector4& position,
                     const KeVector4& side, const KeVector4& normal);
    // Fades the wheel's older segments by age and returns the finished ones.
    void DecayWheel(int wheel, float timeStep);

    uint32_t GetTotalVerts() const { return m_uSegmentCount * KeSceneSkidMarkSegment::k_capacity; }
    uint32_t GetTotalIndices() const { return m_uSegmentCount * (KeSceneSkidMarkSegment::k_capacity + 2u); }
    const KeSceneSkidMarksPool& GetPool() const { return m_pool; }
    KeSceneSkidMarkSegment* GetCurrentSegment(unsigned int wheel) const
    {
        return wheel < m_uWheelCount ? m_pWheels[wheel].m_pSegment : nullptr;
    }
    unsigned int IsWheelActive(unsigned int wheel) const
    {
        return wheel < m_uWheelCount ? m_pWheels[wheel].m_uActive : 0u;
    }

private:
    struct Wheel
    {
        KeSceneSkidMarkSegment* m_pSegment;
        uint32_t m_uActive;
    };

    void FreeBlocks();

    Wheel* m_pWheels;
    uint32_t m_uWheelCount;
    KeSceneSkidMarksPool m_pool;
    KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*>* m_pBuffers;
    InternalSkidMarkSegment* m_pSegments;
    uint32_t m_uSegmentCount;
};
