#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"

#include <cstdint>

class KeRenderContext;

// The renderer's shader services: the engine's own compiled shaders (registered
// by Open, among them the depth pre-pass and mask shaders it holds) and the
// compile queue, which builds queued programs on the render thread a few at a
// time so that starting a level does not stall a frame. The render thread spends
// at most k_frameBudgetSeconds per hand-shake on it, but always at least one
// compile while any is pending. A threaded render thread also compiles one
// program at a time while it waits for the game thread's next hand-shake:
// while a level loads, the game thread mostly waits on other threads (packs,
// the stage's generation), and programs compiled then no longer hold up the
// hand-shakes it waits in.
//
// Lives with the render manager, which opens it after the device and closes it
// before; the open instance is published in g_pKeRenderShaderManager. Threads:
// AddCompile, RemoveCompile and GetHasPendingCompiles from any thread (the
// pending stack is guarded by the recursive compile-queue mutex); Open and Close
// on the game thread; RenderThreadUpdate on the render thread inside the
// hand-shake and RenderThreadCompileIdle while it waits for the game thread's
// hand-shake, both compiling with the mutex held. Lock order: the compile-queue mutex is taken inside none of the
// render manager's locks.
class KeRenderShaderManager
{
public:
    // Seconds of compiling per frame: one sixtieth of a second.
    static constexpr float k_frameBudgetSeconds = 0.016666668f;

    // Seconds from any fixed origin; monotonic.
    typedef double (*ClockFunction)();

    KeRenderShaderManager();
    ~KeRenderShaderManager();
    KeRenderShaderManager(const KeRenderShaderManager&) = delete;
    KeRenderShaderManager& operator=(const KeRenderShaderManager&) = delete;

    // Registers the engine's compiled shaders and holds "shaderzprepass.shader" and
    // "shadermaskzbias.shader" (null when not registered). Returns 1, or 0 when
    // another manager is open already (nothing changes then).
    unsigned int Open();
    // Unregisters the compiled shaders and drops the two held shaders. Nothing when not open.
    void Close();

    // Queues the shader's definition; null or a shader without one is ignored.
    void AddCompile(KeCoreRefPtr<KeRenderShader> shader);
    // Pushes the definition on the pending stack (duplicates allowed: the second
    // entry finds it compiled and costs nothing). Null is ignored; returns 0 when
    // the stack could not grow.
    unsigned int AddCompile(KeCoreRefPtr<KeRenderShaderDef> def);
    // Removes every entry equal to def (a definition being unregistered must
    // leave no entry behind); nothing when def is not queued.
    void RemoveCompile(KeCoreRefPtr<KeRenderShaderDef> def);
    unsigned int GetHasPendingCompiles() const;
    unsigned int GetPendingCount() const;

    // The per-frame compile step: takes definitions from the top of the stack
    // (last in, first out) and compiles those not yet attempted while the frame's
    // compile time stays below the budget.
    void RenderThreadUpdate(KeRenderContext& context);
    // The idle compile step: takes the definition on top of the stack and
    // compiles it unless attempted already. Returns 1 when an entry was taken,
    // 0 when the stack is empty or no GL context is current on this thread
    // (nothing changes then). Leaves the hand-shake's budget clock alone.
    unsigned int RenderThreadCompileIdle(KeRenderContext& context);

    KeRenderShader* GetZPrepassShader() const { return m_zPrepassShader.Get(); }
    KeRenderShader* GetMaskZBiasShader() const { return m_maskZBiasShader.Get(); }
    // The interval between the last two compile steps that found work, seconds.
    float GetLastInterval() const { return m_lastInterval; }

    // Replaces the clock (tests drive the budget with a scripted clock); null
    // restores the steady system clock.
    void SetClock(ClockFunction clock);
    static double SystemClock();

private:
    // Builds the newest queued program (unless an earlier queueing already
    // tried it) and takes it off the queue. The caller holds m_mutex.
    void RenderThreadCompileLastLocked(KeRenderContext& context);

    KeCoreRefPtr<KeRenderShader> m_zPrepassShader;
    KeCoreRefPtr<KeRenderShader> m_maskZBiasShader;
    mutable KeCoreMutex m_mutex;
    ClockFunction m_clock;
    double m_lastClock;
    float m_lastInterval;
    KeCoreArray<KeCoreRefPtr<KeRenderShaderDef> > m_pending;
    unsigned int m_open;
};

// The open shader manager, or null.
extern KeRenderShaderManager* g_pKeRenderShaderManager;
