#include "engine/scene/KeSceneRTTI.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeBase.h"

#include <cstring>

KeSceneRTTI* KeSceneRTTI::m_pHead = nullptr;

KeSceneRTTI::KeSceneRTTI(const char* name, const KeSceneRTTI* base, Factory factory)
    : m_pBase(base), m_pVTable(nullptr), m_pFactory(factory), m_pNext(nullptr)
{
    // Records are built by static initialisers, possibly before the allocator's
    // back end is set up: the name stays the literal (capacity 0, never freed).
    m_name.m_pData = const_cast<char*>(name ? name : "");
    m_name.m_uLength = KeStringT<char>::GetLength(m_name.m_pData);
    m_name.m_uCapacity = 0;
    if (!m_pHead)
    {
        m_pHead = this;
        return;
    }
    KeSceneRTTI* tail = m_pHead;
    while (tail->m_pNext)
        tail = tail->m_pNext;
    tail->m_pNext = this;
}

unsigned int KeSceneRTTI::GetDerivedFrom(const KeSceneRTTI& target) const
{
    return GetDerivedFrom(this, &target);
}

unsigned int KeSceneRTTI::GetDerivedFrom(const KeSceneRTTI* record, const KeSceneRTTI* target)
{
    if (!target)
        return 0;
    for (const KeSceneRTTI* r = record; r; r = r->m_pBase)
    {
        if (r == target)
            return 1;
    }
    return 0;
}

const KeSceneRTTI* KeSceneRTTI::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    for (const KeSceneRTTI* r = m_pHead; r; r = r->m_pNext)
    {
        if (std::strcmp(r->m_name.GetText(), name) == 0)
            return r;
    }
    return nullptr;
}

void InitialiseAllRTTI()
{
    for (KeSceneRTTI* r = KeSceneRTTI::m_pHead; r; r = r->m_pNext)
    {
        if (!r->m_pFactory)
            continue;
        KeSceneNodeBase* node = static_cast<KeSceneNodeBase*>(r->m_pFactory());
        if (!node)
            continue;
        // The live object's own table pointer, kept for the record only: nothing
        // installs it anywhere.
        std::memcpy(&r->m_pVTable, static_cast<const void*>(node), sizeof(void*));
        KeCoreAllocator::Delete(node);
    }
}
