#include "engine/collision/KeCollisionResultPairManager.h"

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"

KeCollisionResult* KeCollisionResultPairManager::AddResult(const KeCollisionResultInfo& info, void* key)
{
    KeCollisionObject* a = info.m_pObjectA;
    KeCollisionObject* b = info.m_pObjectB;
    if (!a || !b) return nullptr;
    const uint16_t idA = a->GetUniqueID(), idB = b->GetUniqueID();
    // An object without an id would share the key 65535 with every other one.
    if (idA == KeCollisionObjectBase::k_noUniqueId || idB == KeCollisionObjectBase::k_noUniqueId) return nullptr;
    KeCollisionPair* pair = AddCollisionPair(idA, idB, a, b, key);
    if (!pair) return nullptr;
    if (pair->m_resultIndex == k_none)
    {
        uint32_t index;
        if (!m_freeResults.empty())
        {
            index = m_freeResults.back();
            m_freeResults.pop_back();
        }
        else
        {
            index = (uint32_t)m_results.size();
            m_results.emplace_back();
        }
        pair->m_resultIndex = index;
        KeCollisionResult& r = m_results[index];
        r.Clear();
        r.SetObjects(a, b);
    }
    KeCollisionResult* result = &m_results[pair->m_resultIndex];
    if (KeCollisionListener* l = a->GetCollisionListener()) l->OnAddResult(info);
    // A's listener may have taken either object out of the world (which clears the result's objects).
    if (!result->GetObjectB()) return nullptr;
    if (KeCollisionListener* l = b->GetCollisionListener()) l->OnAddResult(info);
    return result->GetObjectB() ? result : nullptr;
}

KeCollisionResult* KeCollisionResultPairManager::GetResultOfPair(uint32_t pairIndex)
{
    if (pairIndex >= GetPairCount()) return nullptr;
    const uint32_t r = GetPair(pairIndex).m_resultIndex;
    return r < m_results.size() ? &m_results[r] : nullptr;
}

void KeCollisionResultPairManager::RemoveResult(KeCollisionObject* pObject)
{
    uint32_t i = 0;
    while (i < GetPairCount())
    {
        const KeCollisionPair& p = GetPair(i);
        if (p.m_pObject0 == pObject || p.m_pObject1 == pObject)
        {
            if (p.m_resultIndex != k_none)
            {
                // The objects go at once (a listener may be inside a call on this
                // result); the points stay until the slot is reused.
                if (p.m_resultIndex < m_results.size()) m_results[p.m_resultIndex].SetObjects(nullptr, nullptr);
                m_freeResults.push_back(p.m_resultIndex);
            }
            RemovePairAtIndex(i);
        }
        else
        {
            ++i;
        }
    }
}

void KeCollisionResultPairManager::UpdateResults()
{
    uint32_t i = 0;
    while (i < GetPairCount())
    {
        const KeCollisionPair& p = GetPair(i);
        KeCollisionResult* r = p.m_resultIndex < m_results.size() ? &m_results[p.m_resultIndex] : nullptr;
        if (r) r->RefreshPoints();
        if (!r || r->GetNumPoints() == 0)
        {
            if (r) m_freeResults.push_back(p.m_resultIndex);
            RemovePairAtIndex(i);
        }
        else
        {
            ++i;
        }
    }
}

void KeCollisionResultPairManager::Empty()
{
    KeCollisionPairManager::Empty();
    m_results.clear();
    m_freeResults.clear();
}

uint32_t KeCollisionResultPairManager::GrowTo(uint32_t capacity)
{
    m_freeResults.reserve(capacity);
    return KeCollisionPairManager::GrowTo(capacity);
}
