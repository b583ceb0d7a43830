#pragma once

#include <cstdint>

class KeSceneSkidMarkSegment;
class InternalSkidMarkSegment;

// The segments of one vehicle's skid marks, handed out and taken back without
// allocating. Returned segments wait one update (Decay) before they can be taken
// again, and are then taken after every segment already free. Each segment taken
// gets the next serial, which wraps at the total: the age of a segment is how
// many were taken after it. Game thread only; owned by its KeSceneEffectSkidMarks.
class KeSceneSkidMarksPool
{
public:
    // Links the count segments of block into the free list (the serial runs on).
    void Init(InternalSkidMarkSegment* block, uint32_t count);
    // The free head, chained in front of previous (and starting with previous's
    // last pair when continueStrip is set); null when none is free.
    KeSceneSkidMarkSegment* GetNew(KeSceneSkidMarkSegment* previous, unsigned int continueStrip);
    // Moves the returned list to the tail of the free list.
    void Decay();
    // Takes back segment and everything older in its chain. Null is ignored.
    void Return(KeSceneSkidMarkSegment* segment);

    uint32_t GetTotal() const { return m_uTotal; }
    uint32_t GetFreeCount() const { return m_uFreeCount; }
    uint32_t GetNextSerial() const { return m_uNextSerial; }

private:
    InternalSkidMarkSegment* m_pBlock = nullptr;
    KeSceneSkidMarkSegment* m_pFree = nullptr;
    KeSceneSkidMarkSegment* m_pReturned = nullptr;
    uint32_t m_uNextSerial = 0;
    uint32_t m_uFreeCount = 0;
    uint32_t m_uTotal = 0;
};
