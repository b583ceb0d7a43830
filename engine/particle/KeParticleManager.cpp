#include "engine/particle/KeParticleManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleDebugRenderer.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/resource/KeResourceManager.h"

#include <new>

KeParticleManager* g_pKeParticleManager = nullptr;
KeCoreMutex KeParticleManager::ms_safeMutex;
KeParticleDebugRenderer* KeParticleDebugRenderer::ms_pInstance = nullptr;

std::atomic<bool> KeParticleManager::ms_enableDebug(false);
std::atomic<bool> KeParticleManager::ms_showSystems(true);
std::atomic<bool> KeParticleManager::ms_showSprites(true);
std::atomic<bool> KeParticleManager::ms_showBounds(false);
std::atomic<bool> KeParticleManager::ms_disableAlpha(false);

namespace
{
KeResourceDatabase* Database()
{
    return g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
}
} // namespace

void KeParticleManager::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeParticleManager)
        g_pKeParticleManager = new (std::nothrow) KeParticleManager();
}

void KeParticleManager::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    delete g_pKeParticleManager;
    g_pKeParticleManager = nullptr;
}

KeParticleManager::KeParticleManager() : m_enabled(1), m_paused(0), m_stepRequest(0)
{
    m_registry.GrowTo(256);
    if (KeResourceDatabase* database = Database())
    {
        const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
        database->AddValidateHandler(type, &KeParticleEmitterDef::ValidateResource);
        database->AddRegisterHandler(type, &KeParticleEmitterDef::RegisterParticleDef, 0, 1);
        database->AddUnRegisterHandler(type, &KeParticleEmitterDef::UnRegisterParticleDef, 1);
    }
}

KeParticleManager::~KeParticleManager()
{
    if (KeResourceDatabase* database = Database())
    {
        const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
        database->RemoveRegisterHandler(type, &KeParticleEmitterDef::RegisterParticleDef);
        database->RemoveUnRegisterHandler(type, &KeParticleEmitterDef::UnRegisterParticleDef);
        database->RemoveValidateHandler(type, &KeParticleEmitterDef::ValidateResource);
    }
}

void KeParticleManager::RegisterEmitter(KeParticleEmitter* emitter)
{
    KeCoreMutexLock lock(m_registryLock);
    m_registry.Insert(emitter->GetSerial(), emitter);
}

void KeParticleManager::UnRegisterEmitter(KeParticleEmitter* emitter)
{
    KeCoreMutexLock registry(m_registryLock);
    m_registry.Remove(emitter->GetSerial());
    KeCoreMutexLock active(m_activeLock);
    m_active.Remove(emitter->GetSerial());
}

void KeParticleManager::AddActiveEmitter(KeParticleEmitter* emitter)
{
    KeCoreMutexLock lock(m_activeLock);
    if (!m_active.Find(emitter->GetSerial()))
        m_active.Insert(emitter->GetSerial(), emitter);
    // Disabled and re-enabled within one frame: the queued removal must not
    // take it out again.
    for (unsigned int i = 0; i < m_removals.GetCount(); ++i)
    {
        if (m_removals[i] == emitter->GetSerial())
        {
            m_removals.RemoveAtIndex(i);
            break;
        }
    }
}

void KeParticleManager::RemoveActiveEmitter(KeParticleEmitter* emitter)
{
    KeCoreMutexLock lock(m_removalLock);
    m_removals.Add(emitter->GetSerial());
}

void KeParticleManager::Update(float dt)
{
    {
        // The active lock too: an emitter destroyed on the render thread leaves
        // the same set from UnRegisterEmitter.
        KeCoreMutexLock removal(m_removalLock);
        KeCoreMutexLock active(m_activeLock);
        for (unsigned int i = 0; i < m_removals.GetCount(); ++i)
            m_active.Remove(m_removals[i]);
        m_removals.SetCount(0);
    }
    if (!m_enabled)
        return;
    if (!m_paused)
    {
        // Updating queues render work, and a full ring makes the queuing wait
        // for the render thread, which may be dropping an emitter's last
        // reference and so waiting for the active lock: the lock is let go
        // before any emitter runs.
        Hold(m_active, m_activeLock, m_updating);
        for (unsigned int i = 0; i < m_updating.GetCount(); ++i)
            m_updating[i]->Update(dt);
        Release(m_updating);
    }
    if (m_stepRequest)
    {
        m_paused = 1;
        m_stepRequest = 0;
    }
}

void KeParticleManager::UpdateRenderBuffers(const KeRenderCullPlanes& planes, const KeVector4& eye,
                                            float maxDistance, KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& visible)
{
    Release(visible);
    if (!m_enabled)
        return;
    {
        KeCoreMutexLock active(m_activeLock);
        const float limit = maxDistance * maxDistance;
        for (unsigned int i = 0; i < m_active.GetCount(); ++i)
        {
            KeParticleEmitter* emitter = m_active[i].m_value;
            const KeVector4& sphere = emitter->GetSphere();
            if (planes.IsCulled(sphere))
                continue;
            const float dx = sphere.x - eye.x;
            const float dy = sphere.y - eye.y;
            const float dz = sphere.z - eye.z;
            if (!(dx * dx + dy * dy + dz * dz < limit))
                continue;
            HoldOne(emitter, visible);
        }
    }
    // Uploads queue render work: outside the lock, as in Update.
    for (unsigned int i = 0; i < visible.GetCount(); ++i)
        visible[i]->UpdateRenderBuffer();
}

void KeParticleManager::ReleaseDefinition(const KeParticleEmitterDef* definition)
{
    if (!definition)
        return;
    // Letting go of the definition queues render work: outside the lock, as in Update.
    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> registered;
    Hold(m_registry, m_registryLock, registered);
    for (unsigned int i = 0; i < registered.GetCount(); ++i)
    {
        if (registered[i]->GetDefinition() == definition)
            registered[i]->ReleaseDefinition();
    }
    Release(registered);
}

void KeParticleManager::HoldOne(KeParticleEmitter* emitter, KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& ioHeld)
{
    // A count already at 0 means the destructor runs on the render thread and is
    // waiting for the lock the caller holds to leave the set: skip it.
    if (!emitter->TryIncRef())
        return;
    ioHeld.Add(KeCoreRefPtr<KeParticleEmitter>(emitter));
    emitter->DecRef();
}

void KeParticleManager::Hold(const KeCoreMap<uint64_t, KeParticleEmitter*>& set, KeCoreMutex& lock,
                             KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& outHeld)
{
    Release(outHeld);
    KeCoreMutexLock held(lock);
    for (unsigned int i = 0; i < set.GetCount(); ++i)
        HoldOne(set[i].m_value, outHeld);
}

void KeParticleManager::Release(KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& ioHeld)
{
    // One by one with the array still whole: a last reference dropped here runs
    // the destructor, which takes the manager's locks (none is held here).
    for (unsigned int i = 0; i < ioHeld.GetCount(); ++i)
        ioHeld[i] = nullptr;
    ioHeld.SetCount(0);
}

unsigned int KeParticleManager::GetRegisteredCount() const
{
    KeCoreMutexLock lock(m_registryLock);
    return m_registry.GetCount();
}

unsigned int KeParticleManager::GetActiveCount() const
{
    KeCoreMutexLock lock(m_activeLock);
    return m_active.GetCount();
}

unsigned int KeParticleManager::IsActive(KeParticleEmitter* emitter) const
{
    // By value: the caller's emitter may be gone, and its serial with it.
    KeCoreMutexLock lock(m_activeLock);
    for (unsigned int i = 0; i < m_active.GetCount(); ++i)
        if (m_active[i].m_value == emitter)
            return 1u;
    return 0u;
}

unsigned int KeParticleManager::GetRemovalCount() const
{
    KeCoreMutexLock lock(m_removalLock);
    return m_removals.GetCount();
}
