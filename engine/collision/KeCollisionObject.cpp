/*
 * Keeps an object's shape, centre frame, broad-phase boxes and unique id in step as it moves,
 * changes shape, or is shown and hidden. SetShape and UpdateSAPVisibility work through the current
 * shape and world, and showing goes through SetWorldTransform so that everything derived from the
 * transform is rebuilt first.
 */
#include "engine/collision/KeCollisionObject.h"

#include "engine/collision/KeCollisionFrameLanes.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"

KeCollisionObject::KeCollisionObject()
{
    m_kindBits |= KIND_COLLISION_OBJECT;
}

KeCollisionObject::~KeCollisionObject()
{
    delete m_pShape;
    m_pShape = nullptr;
    m_pListener = nullptr;
}

void KeCollisionObject::UpdateSAPVisibility(uint32_t visible)
{
    if (m_pShape && m_pWorld)
    {
        if (visible)
        {
            // The id comes first so that an object refused an id never enters the broad phase.
            KeCollisionObjectBase::UpdateSAPVisibility(1);
            if (m_uniqueId == k_noUniqueId) return;
            SetWorldTransform(m_worldTransform);
            m_pShape->AddSAP(m_pWorld->GetSweepAndPrune(), this);
            return;
        }
        // Hiding runs in the reverse order of showing: the boxes and the results go while the
        // object still has its id, and the base call below gives the id back last.
        m_pShape->RemoveSAP(m_pWorld->GetSweepAndPrune());
        m_pWorld->GetResultPairManager().RemoveResult(this);
    }
    KeCollisionObjectBase::UpdateSAPVisibility(visible);
}

KeMatrix4 KeCollisionObject::ComputeCentreTransform(const KeMatrix4& m, const KeVector4& c)
{
    KeMatrix4 centre;
    KeVector4 pos = KeCollisionFrameLanes::FramePointFromOrigin(m, c);
    pos.w = m.r[3].w;
    const KeVector4 r0 = m.r[0].Xyz0().Normalised3();
    // Y only fixes the plane. Z comes from X and Y, not from the source's Z row, so the frame is
    // right-handed even for a mirrored transform. Rows (2,0,0) and (0,2,0) give the axes (1,0,0),
    // (0,1,0) and (0,0,1).
    const KeVector4 u1 = m.r[1].Xyz0().Normalised3();
    const KeVector4 r2 = r0.Cross3(u1);
    const KeVector4 r1 = r2.Cross3(r0);
    centre.r[0] = r0;
    centre.r[1] = r1;
    centre.r[2] = r2;
    centre.r[3] = pos;
    return centre;
}

void KeCollisionObject::SetWorldTransform(const KeMatrix4& worldTransform)
{
    m_worldTransform = worldTransform;
    if (m_pShape) m_pShape->UpdateWorldTransform(worldTransform);
    m_centreTransform = ComputeCentreTransform(worldTransform, m_localCentreOffset);
    if (m_pShape && m_pWorld) m_pShape->UpdateSAP(m_pWorld->GetSweepAndPrune());
}

void KeCollisionObject::SetShape(KeCollisionShape* pShape)
{
    // Without this test, setting the current shape again would delete it and then keep the
    // dangling pointer.
    if (pShape == m_pShape) return;
    // Hiding needs the old shape to take its boxes out, so it must come before the delete.
    UpdateSAPVisibility(0);
    delete m_pShape;
    m_pShape = pShape;
    if (m_pShape) UpdateSAPVisibility(1);
}
