/*
 * Recycles skid-mark segments through two lists linked by m_pNext: GetNew pops the free list,
 * Return pushes a whole chain onto the returned list, and Decay joins that list to the free one.
 * Init has to link a block before GetNew can hand out anything.
 */
#include "engine/scene/KeSceneSkidMarksPool.h"

#include "engine/scene/KeSceneSkidMarkSegment.h"

void KeSceneSkidMarksPool::Init(InternalSkidMarkSegment* block, uint32_t count)
{
    m_pBlock = block;
    m_pFree = count ? block : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        block[i].m_pNext = i + 1 < count ? &block[i + 1] : nullptr;
    m_pReturned = nullptr;
    m_uFreeCount = count;
    m_uTotal = count;
    if (m_uNextSerial >= count)
        m_uNextSerial = 0;
}

KeSceneSkidMarkSegment* KeSceneSkidMarksPool::GetNew(KeSceneSkidMarkSegment* previous, unsigned int continueStrip)
{
    KeSceneSkidMarkSegment* segment = m_pFree;
    if (!segment)
        return nullptr;
    m_pFree = segment->m_pNext;
    --m_uFreeCount;
    // m_pNext is the free-list link up to here and the link to the older segment from here on, so
    // m_pFree has to be advanced first.
    segment->m_pNext = previous;
    if (previous && continueStrip)
    {
        segment->OnContinueFrom(previous);
        segment->m_uVertexCount = 2;
    }
    else
        segment->m_uVertexCount = 0;
    segment->m_uSerial = m_uNextSerial;
    if (++m_uNextSerial >= m_uTotal)
        m_uNextSerial = 0;
    return segment;
}

void KeSceneSkidMarksPool::Decay()
{
    if (!m_pReturned)
        return;
    KeSceneSkidMarkSegment** tail = &m_pFree;
    while (*tail)
        tail = &(*tail)->m_pNext;
    *tail = m_pReturned;
    m_pReturned = nullptr;
}

void KeSceneSkidMarksPool::Return(KeSceneSkidMarkSegment* segment)
{
    if (!segment)
        return;
    segment->m_uVertexCount = 0;
    KeSceneSkidMarkSegment* last = segment;
    // The count rises at once, yet GetNew cannot reach these segments until Decay, so it may
    // return null while GetFreeCount is above zero.
    ++m_uFreeCount;
    while (last->m_pNext)
    {
        last = last->m_pNext;
        ++m_uFreeCount;
    }
    last->m_pNext = m_pReturned;
    m_pReturned = segment;
}
