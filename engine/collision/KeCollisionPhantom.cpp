/*
 * Collects the pairs the broad phase reports for a phantom and, on request, runs the narrow phase
 * on them and passes the hits to the objects' listeners. Pairs are filtered by type and flags on
 * arrival, and InternalCheckPairs walks a copy of them, calling CheckPair, whose algorithm reports
 * back through AddOverlap and AddPenetration. Listeners may remove objects in the middle of this,
 * so m_gone, m_pCurrentOther and m_pairRemoved carry removals back to the running check.
 * CheckPairsWithoutJoining takes the same CheckPair path with handles from a broad-phase query.
 */
#include "engine/collision/KeCollisionPhantom.h"

#include <vector>

#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreMutexLock.h"

KeCollisionPhantom::KeCollisionPhantom()
{
    m_kindBits |= KIND_PHANTOM;
    m_ownBox.centre = KeVector4();
    m_ownBox.extents = KeVector4();
}

KeCollisionPhantom::~KeCollisionPhantom() = default;

uint32_t KeCollisionPhantom::GetEffectiveCollisionType() const
{
    return m_pShape ? m_pShape->GetCollisionType() : m_ownCollisionType;
}

uint32_t KeCollisionPhantom::GetEffectiveCollisionFlags() const
{
    return m_pShape ? m_pShape->GetCollisionFlags() : m_ownCollisionFlags;
}

void KeCollisionPhantom::UpdateSAPVisibility(uint32_t visible)
{
    if (m_pShape)
    {
        // A box entered while the phantom had no shape is withdrawn first, so that it is never in
        // the broad phase both as its own box and through its shape.
        if (m_pWorld && m_ownHandle != 0xFFFFFFFFu)
        {
            m_pWorld->GetSweepAndPrune().RemoveObject(m_ownHandle);
            m_ownHandle = 0xFFFFFFFFu;
        }
        KeCollisionObject::UpdateSAPVisibility(visible);
        return;
    }
    if (!m_pWorld) return;
    // Without a shape only the own box is entered; the base class is not called, so no unique id
    // is taken. The handle test makes repeated calls harmless.
    if (visible && m_ownHandle == 0xFFFFFFFFu) m_ownHandle = m_pWorld->GetSweepAndPrune().AddObject(&m_ownBox, this);
    else if (!visible && m_ownHandle != 0xFFFFFFFFu)
    {
        m_pWorld->GetSweepAndPrune().RemoveObject(m_ownHandle);
        m_ownHandle = 0xFFFFFFFFu;
    }
}

void KeCollisionPhantom::SetAABB(const KeAABB_CE& box)
{
    if (m_pShape) return;
    m_ownBox = box;
    if (m_pWorld && m_ownHandle != 0xFFFFFFFFu) m_pWorld->GetSweepAndPrune().UpdateObject(m_ownBox, m_ownHandle);
}

bool KeCollisionPhantom::KeepsPairWith(const KeCollisionObjectBase& other) const
{
    // Objects that are not collision objects have no type or flags to test, so their pairs are
    // kept.
    if (!other.IsKind(KIND_COLLISION_OBJECT)) return true;
    const KeCollisionObject& o = static_cast<const KeCollisionObject&>(other);
    // The zeros stay for an object with neither a shape nor a phantom's own words, and its pair is
    // then refused.
    uint32_t otherType = 0, otherFlags = 0;
    if (o.GetShape())
    {
        otherType = o.GetShape()->GetCollisionType();
        otherFlags = o.GetShape()->GetCollisionFlags();
    }
    else if (other.IsKind(KIND_PHANTOM))
    {
        otherType = static_cast<const KeCollisionPhantom&>(o).m_ownCollisionType;
        otherFlags = static_cast<const KeCollisionPhantom&>(o).m_ownCollisionFlags;
    }
    // Both sides must accept each other. A phantom of type 1 with flags 2 keeps an object of type
    // 2 with flags 1; were that object's flags 4, 4 & 1 would be 0 and the pair refused.
    return (otherFlags & GetEffectiveCollisionType()) != 0 && (otherType & GetEffectiveCollisionFlags()) != 0;
}

bool KeCollisionPhantom::KeepsPairWith(const void* phantom, KeCollisionSapObject* other)
{
    // Plain-function form of the test, so that QueryAddAndMove can call it with the phantom as an
    // untyped pointer.
    return static_cast<const KeCollisionPhantom*>(phantom)->KeepsPairWith(*static_cast<KeCollisionObjectBase*>(other));
}

void KeCollisionPhantom::AddCollisionPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                          KeCollisionSapObject* b)
{
    KeCollisionSapObject* otherSap = (a == static_cast<KeCollisionSapObject*>(this)) ? b : a;
    KeCollisionObjectBase* other = static_cast<KeCollisionObjectBase*>(otherSap);
    if (!KeepsPairWith(*other)) return;
    m_pairs.AddCollisionPair(handleA, handleB, a, b, nullptr);
    OnAddPair(static_cast<KeCollisionObject*>(other));
}

void KeCollisionPhantom::RemoveCollisionPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                             KeCollisionSapObject* b)
{
    KeCollisionSapObject* otherSap = (a == static_cast<KeCollisionSapObject*>(this)) ? b : a;
    if (m_checking)
    {
        // Recorded even if the pair was filtered out and never stored, since the running check
        // compares addresses only.
        m_gone.push_back(otherSap);
        if (otherSap == m_pCurrentOther)
        {
            // The pair being checked has just gone: the flag silences its remaining reports, and
            // the scratch result lets go of objects that may soon be freed.
            m_pairRemoved = 1;
            m_scratch.SetObjects(nullptr, nullptr);
        }
    }
    // OnRemovePair is called only for a pair that was really stored, so filtered pairs leave
    // without notice.
    if (m_pairs.RemovePair(handleA, handleB, nullptr))
        OnRemovePair(static_cast<KeCollisionObject*>(static_cast<KeCollisionObjectBase*>(otherSap)));
}

KeCollisionObject* KeCollisionPhantom::OtherOf(const KeCollisionPair& pair, uint32_t& outOtherHandle,
                                               uint32_t& outOwnHandle) const
{
    const KeCollisionSapObject* self = this;
    // Pairs are ordered by handle, so the phantom can be on either side. With own handle 7 and
    // other handle 3 it is object 1.
    if (pair.m_pObject0 == self)
    {
        outOwnHandle = pair.m_id0;
        outOtherHandle = pair.m_id1;
        return static_cast<KeCollisionObject*>(
            static_cast<KeCollisionObjectBase*>(static_cast<KeCollisionSapObject*>(pair.m_pObject1)));
    }
    outOwnHandle = pair.m_id1;
    outOtherHandle = pair.m_id0;
    return static_cast<KeCollisionObject*>(
        static_cast<KeCollisionObjectBase*>(static_cast<KeCollisionSapObject*>(pair.m_pObject0)));
}

void KeCollisionPhantom::InternalCheckPairs(uint32_t contactsWanted)
{
    if (!m_pShape || !m_pWorld) return;
    // A local copy as well: a listener may check this phantom again from a callback.
    std::vector<KeCollisionPair> pairs;
    {
        // The world lock covers only the copying; the algorithms and the listeners run after it is
        // released.
        KeCoreMutexLock lock(m_pWorld->GetMutex());
        m_pairCopy.assign(m_pairs.GetPairs(), m_pairs.GetPairs() + m_pairs.GetPairCount());
        // Taking the buffer leaves m_pairCopy empty, so a nested check fills its own and cannot
        // overwrite the list being walked here.
        pairs.swap(m_pairCopy);
    }
    const KeCollisionAlgorithmTable& table = m_pWorld->GetAlgorithmTable();
    const uint32_t outerChecking = m_checking;
    // Only the outermost check clears the list. A nested one keeps it, because the outer loop
    // still has to skip objects that went away earlier.
    if (!outerChecking) m_gone.clear();
    m_checking = 1;
    for (const KeCollisionPair& pair : pairs)
    {
        const void* otherAddress = pair.m_pObject0 == static_cast<const KeCollisionSapObject*>(this) ? pair.m_pObject1
                                                                                                   : pair.m_pObject0;
        bool gone = false;
        for (const KeCollisionSapObject* g : m_gone) gone = gone || g == otherAddress;
        // Compared as addresses only: the object may already be freed. Stop if
        // the phantom itself left the world from a listener.
        if (gone) continue;
        if (!m_pWorld) break;
        uint32_t otherHandle = 0, ownHandle = 0;
        KeCollisionObject* other = OtherOf(pair, otherHandle, ownHandle);
        CheckPair(*other, ownHandle, otherHandle, table, contactsWanted);
    }
    m_checking = outerChecking;
    // Hand the storage back for the next check.
    pairs.clear();
    // A nested check may already have handed back a buffer; the larger of the two is kept.
    if (m_pairCopy.capacity() < pairs.capacity()) m_pairCopy.swap(pairs);
}

void KeCollisionPhantom::CheckPair(KeCollisionObject& other, uint32_t ownHandle, uint32_t otherHandle,
                                   const KeCollisionAlgorithmTable& table, uint32_t contactsWanted)
{
    // Tested at check time, since an object can be disabled or lose its shape after its pair was
    // stored.
    if (!other.IsKind(KIND_COLLISION_OBJECT) || !other.IsEnabled() || !other.GetShape()) return;
    KeCollisionShape* otherShape = other.GetShape();
    if (!KeCollisionShape::CategoriesMatch(*m_pShape, *otherShape)) return;
    // The lookup is ordered, with the phantom's shape type first, matching its place as object A
    // below. Type pairs without an algorithm are skipped.
    const KeCollisionAlgorithm* algorithm = table.Get(m_pShape->GetType(), otherShape->GetType());
    if (!algorithm) return;
    KeCollisionAlgorithmData data;
    data.m_pObjectA = this;
    data.m_pObjectB = &other;
    data.m_pShapeA = m_pShape;
    data.m_pShapeB = otherShape;
    data.m_subIdA = ownHandle;
    data.m_subIdB = otherHandle;
    data.m_pTable = &table;
    data.m_pResults = this;
    data.m_contactsWanted = contactsWanted;
    // Each pair starts with a clear flag, so that a removal during one pair does not silence the
    // next.
    m_pairRemoved = 0;
    m_pCurrentOther = &other;
    algorithm->ProcessCollision(data);
    m_pCurrentOther = nullptr;
    m_pairRemoved = 0;
}

uint32_t KeCollisionPhantom::CheckPairsWithoutJoining(KeCollisionWorld& world, const KeAABB_CE& enteredBox,
                                                      uint32_t contactsWanted)
{
    KeAABB_CE box;
    // GetSingleSAPBox also fills box with the shape's present bounds, which the query uses as the
    // end of the move.
    if (m_pWorld || !m_pShape || !m_pShape->GetSingleSAPBox(box)) return 0;
    uint32_t ownHandle = 0;
    // The query applies the same filter as AddCollisionPair, so it yields the pairs that joining
    // would have stored.
    if (!world.GetSweepAndPrune().QueryAddAndMove(enteredBox, box, &KeepsPairWith, this, m_queried, ownHandle))
        return 0;
    const KeCollisionAlgorithmTable& table = world.GetAlgorithmTable();
    const KeCollisionSweepAndPrune& sap = world.GetSweepAndPrune();
    // m_checking is not raised here, so removals are not tracked; listeners must leave the world's
    // objects in place during this loop.
    for (const uint32_t otherHandle : m_queried)
    {
        KeCollisionSapObject* user = sap.GetUser(otherHandle);
        CheckPair(*static_cast<KeCollisionObject*>(static_cast<KeCollisionObjectBase*>(user)), ownHandle, otherHandle,
                  table, contactsWanted);
    }
    return 1;
}

void KeCollisionPhantom::AddOverlap(const KeCollisionResultInfo& info)
{
    if (m_pairRemoved) return;
    if (info.m_pObjectA && info.m_pObjectA->GetCollisionListener())
        info.m_pObjectA->GetCollisionListener()->OnAddResult(info);
    // Tested again because A's listener may have removed the pair, and info.m_pObjectB may no
    // longer exist.
    if (m_pairRemoved) return;
    if (info.m_pObjectB && info.m_pObjectB->GetCollisionListener())
        info.m_pObjectB->GetCollisionListener()->OnAddResult(info);
}

void KeCollisionPhantom::AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal,
                                        const KeVector4& pointOnA, const KeVector4& pointOnB)
{
    if (m_pairRemoved) return;
    m_scratch.Clear();
    m_scratch.SetObjects(info.m_pObjectA, info.m_pObjectB);
    KeCollisionPointContact contact;
    GenerateContactInfo(contact, m_scratch, normal, pointOnA, pointOnB, info);
    // The overlap is reported before the point. If a listener drops the pair at that moment, the
    // point is left out, because the scratch result no longer has its objects.
    AddOverlap(info);
    if (!m_pairRemoved) m_scratch.AddNewPoint(info.m_pObjectB, contact);
    m_scratch.Clear();
}
