/*
 * Queues shader definitions and compiles them on the render thread, and keeps the engine's
 * compiled shaders registered between Open and Close. AddCompile pushes onto m_pending;
 * RenderThreadUpdate, which is timed, and RenderThreadCompileIdle, which is not, both take entries
 * off its end through RenderThreadCompileLastLocked. Each access to that stack holds m_mutex.
 */
#include "engine/render/KeRenderShaderManager.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderCompiledResources.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <chrono>

KeRenderShaderManager* g_pKeRenderShaderManager = nullptr;

KeRenderShaderManager::KeRenderShaderManager()
    : m_clock(&KeRenderShaderManager::SystemClock), m_lastClock(0.0), m_lastInterval(0.0f), m_open(0)
{
    m_lastClock = m_clock();
}

KeRenderShaderManager::~KeRenderShaderManager()
{
    Close();
}

double KeRenderShaderManager::SystemClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void KeRenderShaderManager::SetClock(ClockFunction clock)
{
    KeCoreMutexLock lock(m_mutex);
    m_clock = clock ? clock : &KeRenderShaderManager::SystemClock;
    // Restarts the measurement on the new clock; a difference between readings of two clocks with
    // unrelated origins would mean nothing.
    m_lastClock = m_clock();
}

unsigned int KeRenderShaderManager::Open()
{
    if (g_pKeRenderShaderManager && g_pKeRenderShaderManager != this)
        return 0;
    // A repeated Open on the open instance succeeds without registering the compiled resources a
    // second time.
    if (m_open)
        return 1;
    g_pKeRenderShaderManager = this;
    m_open = 1;
    kerender_RegisterCompiledResources();
    // The lookups follow registration so that the two shaders can be found; without a resource
    // manager both stay null and Open still returns 1.
    if (g_pKeResourceManager)
    {
        KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
        m_zPrepassShader = database.FindResourceByName<KeRenderShader>("shaderzprepass.shader");
        m_maskZBiasShader = database.FindResourceByName<KeRenderShader>("shadermaskzbias.shader");
    }
    return 1;
}

void KeRenderShaderManager::Close()
{
    // Makes a second call do nothing, so the destructor can follow an explicit Close.
    if (!m_open)
        return;
    kerender_UnRegisterCompiledResources();
    m_maskZBiasShader = nullptr;
    m_zPrepassShader = nullptr;
    {
        KeCoreMutexLock lock(m_mutex);
        m_pending.RemoveAll();
    }
    m_open = 0;
    if (g_pKeRenderShaderManager == this)
        g_pKeRenderShaderManager = nullptr;
}

void KeRenderShaderManager::AddCompile(KeCoreRefPtr<KeRenderShader> shader)
{
    if (shader)
        AddCompile(KeCoreRefPtr<KeRenderShaderDef>(shader->GetDef()));
}

unsigned int KeRenderShaderManager::AddCompile(KeCoreRefPtr<KeRenderShaderDef> def)
{
    if (!def)
        return 1;
    KeCoreMutexLock lock(m_mutex);
    return m_pending.Add(def) != 0xFFFFFFFFu ? 1u : 0u;
}

void KeRenderShaderManager::RemoveCompile(KeCoreRefPtr<KeRenderShaderDef> def)
{
    KeCoreMutexLock lock(m_mutex);
    // Every entry: a definition may be queued more than once, and one left
    // behind would be compiled after its pack's bytes were freed.
    for (unsigned int i = m_pending.GetCount(); i-- > 0;)
    {
        // Walking from the end keeps the indices still to be visited valid after a removal.
        if (m_pending[i] == def)
            m_pending.RemoveAtIndex(i);
    }
}

unsigned int KeRenderShaderManager::GetHasPendingCompiles() const
{
    KeCoreMutexLock lock(m_mutex);
    return m_pending.GetCount() != 0 ? 1u : 0u;
}

unsigned int KeRenderShaderManager::GetPendingCount() const
{
    KeCoreMutexLock lock(m_mutex);
    return m_pending.GetCount();
}

void KeRenderShaderManager::RenderThreadUpdate(KeRenderContext& context)
{
    KeCoreMutexLock lock(m_mutex);
    // An empty queue leaves m_lastClock alone, so the next interval also spans the frames that
    // found no work.
    if (m_pending.GetCount() == 0)
        return;
    // The time since the previous step is the rest of the frame, not compiling.
    double now = m_clock();
    m_lastInterval = float(now - m_lastClock);
    m_lastClock = now;
    double spent = 0.0;
    // The budget is tested after a compile, so one entry is always taken: with three compiles of
    // 10 ms, spent reaches 0.010, then 0.020, and the third waits.
    do
    {
        RenderThreadCompileLastLocked(context);
        now = m_clock();
        spent += now - m_lastClock;
        m_lastClock = now;
    } while (m_pending.GetCount() != 0 && spent < double(k_frameBudgetSeconds));
}

unsigned int KeRenderShaderManager::RenderThreadCompileIdle(KeRenderContext& context)
{
    // Before the device exists, or after it is lost, a compile would run
    // without a context; the entry waits for a hand-shake instead.
    if (!context.m_platform.m_glContext || !context.m_platform.m_contextCurrent)
        return 0;
    KeCoreMutexLock lock(m_mutex);
    if (m_pending.GetCount() == 0)
        return 0;
    RenderThreadCompileLastLocked(context);
    return 1;
}

void KeRenderShaderManager::RenderThreadCompileLastLocked(KeRenderContext& context)
{
    // Callers have checked that the stack is not empty; with a count of 0 this would wrap to
    // 0xFFFFFFFF.
    const unsigned int last = m_pending.GetCount() - 1;
    KeRenderShaderDef* def = m_pending[last].Get();
    if (!def->GetPlatform().GetCompileAttempted())
        def->RenderThreadEnsureCompiled(context);
    // Removed only after the compile, because def is a raw pointer and the stack's reference keeps
    // it alive.
    m_pending.RemoveAtIndex(last);
}
