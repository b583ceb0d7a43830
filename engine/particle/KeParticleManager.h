#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"

#include <atomic>
#include <cstdint>

class KeParticleEmitter;
class KeParticleEmitterDef;
class KeRenderCullPlanes;

// The particle manager (g_pKeParticleManager): knows every live emitter,
// advances the active ones once a frame (those enabled or still showing
// sprites) and picks the visible ones for the particles nodes. It also installs
// the resource handlers that register, expose and withdraw emitter definitions
// as their packs load and unload.
//
// Threads: the game thread, except that an emitter whose last reference goes on
// the render thread unregisters there. Locks (all recursive): the render thread
// takes only registry then active (UnRegisterEmitter). No lock is held while an
// emitter queues render work: queuing may wait for the render thread, which may
// be waiting for these locks; emitters are held by counted references instead. The removal lock is taken
// on the game thread alone, around the active lock in Update's removal pass and
// inside it when an emitter queues its removal during its update, so no other
// thread can close a cycle with it. Open and Close take ms_safeMutex.
class KeParticleManager
{
public:
    // Global switches ("KestaEngine/KeParticle/..."; the application exposes them).
    static std::atomic<bool> ms_enableDebug;  // "Enable Debug", registered only
    static std::atomic<bool> ms_showSystems;  // "Show Systems", registered only
    static std::atomic<bool> ms_showSprites;  // "Show Sprites", registered only
    static std::atomic<bool> ms_showBounds;   // "Show Bounds", registered only
    static std::atomic<bool> ms_disableAlpha; // "Disable Alpha": particles draw without blending

    static void Open();
    static void Close();

    void RegisterEmitter(KeParticleEmitter* emitter);
    void UnRegisterEmitter(KeParticleEmitter* emitter);
    // Joins the active set; withdraws a removal queued earlier this frame.
    void AddActiveEmitter(KeParticleEmitter* emitter);
    // Queues the emitter's removal from the active set for the next Update.
    void RemoveActiveEmitter(KeParticleEmitter* emitter);

    // Applies queued removals, then (enabled and not paused) advances every
    // active emitter in ascending pointer order; a step request then pauses.
    void Update(float dt);
    // Fills visible with counted references to the active emitters whose sphere
    // is inside the planes and strictly closer to eye than maxDistance, and lets
    // each send its sprites. visible keeps its storage.
    void UpdateRenderBuffers(const KeRenderCullPlanes& planes, const KeVector4& eye, float maxDistance,
                             KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& visible);
    // Every emitter of the definition lets go of it (its pack is being unloaded).
    void ReleaseDefinition(const KeParticleEmitterDef* definition);

    void SetEnabled(unsigned int enabled) { m_enabled = enabled; }
    void SetPaused(unsigned int paused) { m_paused = paused; }
    void RequestStep() { m_stepRequest = 1; }
    unsigned int IsPaused() const { return m_paused; }
    unsigned int GetRegisteredCount() const;
    unsigned int GetActiveCount() const;
    unsigned int IsActive(KeParticleEmitter* emitter) const;
    unsigned int GetRemovalCount() const;

    static KeCoreMutex ms_safeMutex;

private:
    KeParticleManager();
    ~KeParticleManager();
    KeParticleManager(const KeParticleManager&) = delete;
    KeParticleManager& operator=(const KeParticleManager&) = delete;

    // Appends a counted reference to the emitter unless it is already being destroyed.
    static void HoldOne(KeParticleEmitter* emitter, KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& ioHeld);
    // Counted references to every live emitter of the set, taken under its lock.
    static void Hold(const KeCoreMap<uint64_t, KeParticleEmitter*>& set, KeCoreMutex& lock,
                     KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& outHeld);
    static void Release(KeCoreArray<KeCoreRefPtr<KeParticleEmitter>>& ioHeld);

    uint32_t m_enabled;
    uint32_t m_paused;
    uint32_t m_stepRequest;
    mutable KeCoreMutex m_registryLock;
    // Both sets are keyed by the emitters' serials, not their addresses: every
    // emitter draws from one shared generator, so the order they update in is
    // the order of the draws, and address order changes with the heap's layout
    // from run to run.
    KeCoreMap<uint64_t, KeParticleEmitter*> m_registry;
    mutable KeCoreMutex m_activeLock;
    KeCoreMap<uint64_t, KeParticleEmitter*> m_active;
    mutable KeCoreMutex m_removalLock;
    KeCoreArray<uint64_t> m_removals;   // serials: an emitter may be gone before they are applied
    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> m_updating; // Update's held emitters, kept for its storage
};

extern KeParticleManager* g_pKeParticleManager;
