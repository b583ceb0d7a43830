/*
 * Turns broad-phase overlaps into contact results, once per update. Overlap events from the sweep
 * and prune reach the pair-add interface, which sends phantom pairs to the phantoms and puts the
 * rest in the pair list. Update copies that list, runs the algorithm for each pair's shape types
 * and collects what it reports through one result interface, then calls the user hooks and lets
 * the result manager finish. Objects may be removed while this runs: Remove notes their addresses
 * and silences the pair in hand. The world lock comes before the shared broad-phase lock.
 */
#include "engine/collision/KeCollisionWorld.h"

#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionUserCollision.h"
#include "engine/collision/KeCollTriangleData.h"
#include "engine/core/KeCoreMutexLock.h"

namespace
{
// An unchecked downcast, so every user given to this broad phase must be a KeCollisionObjectBase.
KeCollisionObjectBase* AsBase(KeCollisionSapObject* p) { return static_cast<KeCollisionObjectBase*>(p); }
}

// A pair with a phantom in it is never stored here, so Update does not see it. Two phantoms both
// hear of the overlap. The arguments keep their order, so a phantom may find itself as either a or
// b. Other pairs need two collision objects, at least one of them not static.
void KeCollisionWorldSAPAddPairs::AddPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                          KeCollisionSapObject* b)
{
    if (a == b) return;
    KeCollisionObjectBase* oa = AsBase(a);
    KeCollisionObjectBase* ob = AsBase(b);
    if (oa->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
    {
        static_cast<KeCollisionPhantom*>(oa)->AddCollisionPair(handleA, handleB, a, b);
        if (ob->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
            static_cast<KeCollisionPhantom*>(ob)->AddCollisionPair(handleA, handleB, a, b);
        return;
    }
    if (ob->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
    {
        static_cast<KeCollisionPhantom*>(ob)->AddCollisionPair(handleA, handleB, a, b);
        return;
    }
    if (oa->IsKind(KeCollisionObjectBase::KIND_COLLISION_OBJECT) &&
        ob->IsKind(KeCollisionObjectBase::KIND_COLLISION_OBJECT) && (!oa->IsStatic() || !ob->IsStatic()))
        KeCollisionSAPPairAddInterface::AddPair(handleA, handleB, a, b);
}

void KeCollisionWorldSAPAddPairs::RemovePair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                             KeCollisionSapObject* b)
{
    if (a == b) return;
    // Asked for phantom pairs too, which AddPair never stored, so the base call has to accept a
    // pair it does not hold.
    KeCollisionSAPPairAddInterface::RemovePair(handleA, handleB, a, b);
    KeCollisionObjectBase* oa = AsBase(a);
    KeCollisionObjectBase* ob = AsBase(b);
    if (oa->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
        static_cast<KeCollisionPhantom*>(oa)->RemoveCollisionPair(handleA, handleB, a, b);
    if (ob->IsKind(KeCollisionObjectBase::KIND_PHANTOM))
        static_cast<KeCollisionPhantom*>(ob)->RemoveCollisionPair(handleA, handleB, a, b);
}

// With per-triangle results on, the address of the triangle's vertices is the key, which lets one
// pair of objects hold separate results for separate triangles. Otherwise the key is null.
void* KeCollisionResultWorldInterface::GetKey() const
{
    if (m_resultPerTriangle && m_pTriangleInHand) return const_cast<KeVector4*>(m_pTriangleInHand->m_pVertices);
    return nullptr;
}

void KeCollisionResultWorldInterface::AddOverlap(const KeCollisionResultInfo& info)
{
    if (m_pairRemoved) return;
    KeCollisionResult* result = m_results.AddResult(info, GetKey());
    if (result && m_resultPerTriangle && m_pTriangleInHand) result->SetTriangleResult(1);
}

void KeCollisionResultWorldInterface::AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal,
                                                     const KeVector4& pointOnA, const KeVector4& pointOnB)
{
    if (m_pairRemoved) return;
    KeCollisionResult* result = m_results.AddResult(info, GetKey());
    // m_pairRemoved is read again because an object may be removed while AddResult runs. Remove
    // then also drops that object's results, so the pointer must not be used.
    if (!result || m_pairRemoved) return;
    if (m_resultPerTriangle && m_pTriangleInHand) result->SetTriangleResult(1);
    KeCollisionPointContact contact;
    GenerateContactInfo(contact, *result, normal, pointOnA, pointOnB, info);
    result->AddNewPoint(info.m_pObjectB, contact);
}

KeCollisionWorld::KeCollisionWorld()
{
    m_pSap = new KeCollisionSweepAndPrune(&m_pairAdd, k_maxObjects);
    m_pTable = new KeCollisionAlgorithmTable();
    m_pResults = new KeCollisionResultPairManager();
    m_pResults->GrowTo(1024);
    m_objects.reserve(k_maxObjects);
    m_hooks.reserve(32);
    m_freeIds.reserve(k_maxObjects);
}

KeCollisionWorld::~KeCollisionWorld()
{
    while (!m_objects.empty()) Remove(m_objects.back());
    while (!m_hooks.empty()) Remove(m_hooks.back());
    // Deleted after the loops above, since Remove still uses the broad phase and the results. The
    // objects themselves are not deleted; the world does not own them.
    delete m_pSap;
    delete m_pResults;
    delete m_pTable;
}

// Drops all results by replacing the manager; objects, hooks and ids stay as they are. Update's
// result interface refers to the manager it started with, so call this outside Update.
void KeCollisionWorld::Reset()
{
    KeCoreMutexLock lock(m_mutex);
    m_freeIds.reserve(k_maxObjects);
    delete m_pResults;
    m_pResults = new KeCollisionResultPairManager();
    m_pResults->GrowTo(1024);
    m_objects.reserve(k_maxObjects);
    m_hooks.reserve(32);
}

// Returned ids are reused before new ones, last in first out: after 5 and then 9 come back, the
// next calls give 9, then 5. Gives k_noId when none is left.
uint32_t KeCollisionWorld::GetUniqueID()
{
    KeCoreMutexLock lock(m_mutex);
    if (!m_freeIds.empty())
    {
        const uint16_t id = m_freeIds.back();
        m_freeIds.pop_back();
        return id;
    }
    if (m_nextId >= k_maxUniqueIds) return k_noId;
    return m_nextId++;
}

// Return each id once. The list is not searched for duplicates, and an id in it twice would go to
// two callers.
void KeCollisionWorld::RemoveUniqueID(uint16_t id)
{
    KeCoreMutexLock lock(m_mutex);
    m_freeIds.push_back(id);
}

uint32_t KeCollisionWorld::Add(KeCollisionObjectBase* pObject)
{
    if (!pObject) return 0;
    {
        KeCoreMutexLock lock(m_mutex);
        if (pObject->GetWorld()) return 0;
        // Refuses the object while nothing has changed yet if GetUniqueID would have no id to
        // give. No id is taken here.
        if (m_freeIds.empty() && m_nextId >= k_maxUniqueIds) return 0;
        m_objects.push_back(pObject);
        pObject->SetWorld(this);
    }
    // Called after SetWorld, so the object can already reach its world.
    pObject->OnAddToWorld();
    KeCoreMutexLock lock(m_mutex);
    pObject->UpdateSAPVisibility(pObject->GetFlags() & KeCollisionObjectBase::FLAG_ENABLED);
    return 1;
}

uint32_t KeCollisionWorld::Remove(KeCollisionObjectBase* pObject)
{
    if (!pObject) return 0;
    {
        KeCoreMutexLock lock(m_mutex);
        if (pObject->GetWorld() != this) return 0;
        // m_updating is set only while Update holds the lock, so this branch is for removals made
        // from inside Update, by the same thread. The address keeps later pairs of the copied list
        // from touching the object.
        if (m_updating)
        {
            m_removedDuringUpdate.push_back(pObject);
            if (m_pActiveResults && (pObject == m_pActiveA || pObject == m_pActiveB)) m_pActiveResults->m_pairRemoved = 1;
        }
        // Newest first: owners tend to remove what they added last.
        for (size_t i = m_objects.size(); i-- > 0;)
        {
            if (m_objects[i] != pObject) continue;
            // The last object fills the gap, so order is not kept: removing B from A, B, C, D
            // leaves A, D, C.
            m_objects[i] = m_objects.back();
            m_objects.pop_back();
            break;
        }
        pObject->UpdateSAPVisibility(0);
    }
    // GetWorld still returns this world during the call; it is cleared afterwards.
    pObject->OnRemoveFromWorld();
    {
        KeCoreMutexLock lock(m_mutex);
        pObject->SetWorld(nullptr);
    }
    ResetColliison(pObject);
    return 1;
}

// A hook added twice is called twice per update and needs two calls to Remove.
void KeCollisionWorld::Add(KeCollisionUserCollision* pHook)
{
    if (!pHook) return;
    KeCoreMutexLock lock(m_mutex);
    m_hooks.push_back(pHook);
}

void KeCollisionWorld::Remove(KeCollisionUserCollision* pHook)
{
    KeCoreMutexLock lock(m_mutex);
    for (size_t i = 0; i < m_hooks.size(); ++i)
    {
        if (m_hooks[i] != pHook) continue;
        m_hooks.erase(m_hooks.begin() + (ptrdiff_t)i);
        return;
    }
}

void KeCollisionWorld::ResetColliison(KeCollisionObjectBase* pObject)
{
    if (!pObject || !pObject->IsKind(KeCollisionObjectBase::KIND_COLLISION_OBJECT)) return;
    KeCoreMutexLock lock(m_mutex);
    m_pResults->RemoveResult(static_cast<KeCollisionObject*>(pObject));
}

bool KeCollisionWorld::WasRemovedDuringUpdate(const void* pObject) const
{
    // Compared as KeCollisionSapObject addresses, the type the pairs hold, because a base part may
    // lie at another address than the whole object.
    for (const KeCollisionObjectBase* removed : m_removedDuringUpdate)
        if (static_cast<const KeCollisionSapObject*>(removed) == pObject) return true;
    return false;
}

// With pairs zero the pair tests are skipped, but the hooks and UpdateResults still run.
void KeCollisionWorld::Update(uint32_t pairs)
{
    KeCoreMutexLock lock(m_mutex);
    if (pairs)
    {
        // Walk a copy, so pairs that appear or vanish while reports run take effect next time.
        {
            // Held just for the copy, as every world's broad phase shares this lock.
            KeCoreMutexLock sapLock(KeCollisionSweepAndPrune::GetMutex());
            const KeCollisionPairManager& list = m_pSap->GetPairManager();
            m_pairScratch.assign(list.GetPairs(), list.GetPairs() + list.GetPairCount());
        }
        KeCollisionResultWorldInterface results(*m_pResults);
        m_updating = 1;
        m_removedDuringUpdate.clear();
        for (size_t p = 0; p < m_pairScratch.size(); ++p)
        {
            const KeCollisionPair pair = m_pairScratch[p];
            // Compared as addresses only: a removed object may already be freed.
            if (WasRemovedDuringUpdate(pair.m_pObject0) || WasRemovedDuringUpdate(pair.m_pObject1)) continue;
            KeCollisionObjectBase* ba = AsBase(static_cast<KeCollisionSapObject*>(pair.m_pObject0));
            KeCollisionObjectBase* bb = AsBase(static_cast<KeCollisionSapObject*>(pair.m_pObject1));
            if (!ba->IsKind(KeCollisionObjectBase::KIND_COLLISION_OBJECT) ||
                !bb->IsKind(KeCollisionObjectBase::KIND_COLLISION_OBJECT))
                continue;
            // Read as each pair is reached, so an object disabled by an earlier pair's reports is
            // skipped.
            if (!ba->IsEnabled() || !bb->IsEnabled()) continue;
            if (ba->IsFixed() && bb->IsFixed()) continue;
            KeCollisionObject* a = static_cast<KeCollisionObject*>(ba);
            KeCollisionObject* b = static_cast<KeCollisionObject*>(bb);
            KeCollisionShape* sa = a->GetShape();
            KeCollisionShape* sb = b->GetShape();
            if (!sa || !sb || !KeCollisionShape::CategoriesMatch(*sa, *sb)) continue;
            const KeCollisionAlgorithm* algorithm = m_pTable->Get(sa->GetType(), sb->GetType());
            if (!algorithm) continue;
            KeCollisionAlgorithmData data;
            data.m_pObjectA = a;
            data.m_pObjectB = b;
            data.m_pShapeA = sa;
            data.m_pShapeB = sb;
            data.m_subIdA = pair.m_id0;
            data.m_subIdB = pair.m_id1;
            data.m_pTable = m_pTable;
            data.m_pResults = &results;
            data.m_contactsWanted = 1;
            // The interface serves all pairs. Without this reset, one removal would silence every
            // later pair.
            results.m_pairRemoved = 0;
            m_pActiveResults = &results;
            m_pActiveA = a;
            m_pActiveB = b;
            algorithm->ProcessCollision(data);
            m_pActiveResults = nullptr;
            m_pActiveA = m_pActiveB = nullptr;
        }
        m_updating = 0;
        m_removedDuringUpdate.clear();
    }
    // The size is read again each time round, so a hook added by another hook is called in the
    // same pass.
    for (size_t i = 0; i < m_hooks.size(); ++i) m_hooks[i]->UserCollisionDetect(*this);
    m_pResults->UpdateResults();
}
