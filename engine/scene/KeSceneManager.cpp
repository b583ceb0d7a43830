/*
 * Runs the frame for the registered scenes and their windows. Update clears the lists being built,
 * updates each needed scene once and gathers the windows to draw; Render then queues a task before
 * them, starts the windows and queues a task after them. Those two tasks choose the texture the
 * windows draw into and bring it to the display, through the anti-aliasing filter when that is
 * allowed. Update must come before each Render, because Render empties the window list it has
 * used.
 */
#include "engine/scene/KeSceneManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderPassTimings.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskFXAA.h"
#include "engine/scene/KeSceneRTTI.h"

KeSceneManager* g_pKeSceneManager = nullptr;
// Recursive, so code run by the constructor or destructor may take it again on the same thread
// while Open or Close holds it.
std::recursive_mutex KeSceneManager::ms_safeMutex;

KeSceneManager::KeSceneManager()
    : m_uAntiAliasing(1), m_uAntiAliasingVetoed(0), m_fResolutionScale(1.0f), m_fRenderResolutionScale(1.0f),
      m_pDatabase(nullptr), m_uListening(0), m_uScreenCleared(0),
      m_uScreenUnseen(0), m_uRenderScreenUnseen(0)
{
    InitialiseAllRTTI();
    if (g_pKeResourceManager)
    {
        // The database is remembered so that the destructor can tell whether the one now open is
        // still the one its handlers were installed in.
        m_pDatabase = &g_pKeResourceManager->GetDatabase();
        KeSceneNodeImage::InstallHandlers(*m_pDatabase);
    }
    kescene_RegisterCompiledResources();
    if (g_pRenderManager)
    {
        g_pRenderManager->AddTask(this, &KeSceneManager::RenderThreadOnCreate);
        // The result is kept because the destructor removes the listener and flushes only when
        // this succeeded.
        m_uListening = g_pRenderManager->AddSyncListener(this);
    }
}

KeSceneManager::~KeSceneManager()
{
    // The windows go first, while the render manager still lists this object and the compiled
    // resources are still registered.
    m_windows.IntDeleteAll();
    if (m_uListening && g_pRenderManager)
    {
        // Tasks queued with this manager as target must run before it goes.
        g_pRenderManager->RemoveSyncListener(this);
        g_pRenderManager->Flush();
    }
    kescene_UnRegisterCompiledResources();
    // Released after the flush, so that no queued task of this manager is still using the filter
    // or the frame target.
    m_fxaaTask = nullptr;
    m_frameTarget = nullptr;
    // A database that closed meanwhile took its handler lists with it.
    if (m_pDatabase && g_pKeResourceManager && &g_pKeResourceManager->GetDatabase() == m_pDatabase)
        KeSceneNodeImage::RemoveHandlers(*m_pDatabase);
    else
        KeSceneNodeImage::Clear();
}

void KeSceneManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeSceneManager)
        g_pKeSceneManager = new KeSceneManager();
}

void KeSceneManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    KeSceneManager* manager = g_pKeSceneManager;
    // The global keeps its value until the destructor is done, so windows deleted there can still
    // reach the manager through it.
    delete manager;
    g_pKeSceneManager = nullptr;
}

void KeSceneManager::RegisterScene(KeSceneNodeScene* scene)
{
    if (!scene)
        return;
    // The scene list has its own mutex, shared with Update's walk, so a scene cannot be removed
    // while that loop is using it.
    KeCoreMutexLock lock(m_mutex);
    m_scenes.Insert(scene, scene);
}

void KeSceneManager::UnRegisterScene(KeSceneNodeScene* scene)
{
    KeCoreMutexLock lock(m_mutex);
    m_scenes.Remove(scene);
}

unsigned int KeSceneManager::IsSceneRegistered(KeSceneNodeScene* scene)
{
    KeCoreMutexLock lock(m_mutex);
    return m_scenes.Find(scene) ? 1u : 0u;
}

unsigned int KeSceneManager::AddWindow(unsigned int order, const KeCoreRefPtr<KeSceneNodeWindow>& window)
{
    if (!window)
        return 0;
    return m_windows.Insert(order, window) == 1u;
}

void KeSceneManager::RemoveWindow(KeSceneNodeWindow* window)
{
    // Windows are keyed by order, so finding one by pointer takes a walk. It stops at the first
    // match, before the shifted indices could matter. No lock is taken here or in Update, so the
    // window list belongs to the thread that runs Update.
    for (unsigned int i = 0; i < m_windows.GetCount(); ++i)
    {
        if (m_windows[i].m_value.Get() == window)
        {
            m_windows.RemoveAtIndex(i);
            return;
        }
    }
}

namespace
{
template <class T>
unsigned int Contains(const KeCoreArray<KeCoreRefPtr<T>>& list, const T* item)
{
    for (unsigned int i = 0; i < list.GetCount(); ++i)
    {
        if (list[i].Get() == item)
            return 1;
    }
    return 0;
}
} // namespace

void KeSceneManager::Update(float dt)
{
    KeSceneNodeBase::SetTimeStep(dt);
    m_windowsToRender.RemoveAll();
    m_scenesToUpdate.RemoveAll();
    // The lists being built have the opposite parity to the render manager's: parity 0 gives 1 and
    // parity 1 gives 0. With no render manager it is 1.
    const unsigned int building = g_pRenderManager ? ((g_pRenderManager->GetParity() & 1u) == 0 ? 1u : 0u) : 1u;
    {
        KeCoreMutexLock lock(m_mutex);
        for (unsigned int i = 0; i < m_scenes.GetCount(); ++i)
        {
            KeSceneNodeScene* scene = m_scenes[i].m_value;
            // Every registered scene, shown or not: a list of the building parity
            // left filled would be drawn again by a window that shows it later.
            scene->ClearRenderLists(building);
            // A request brings in a scene even if no enabled window shows it, and is used up here,
            // so it lasts for one update. The reference taken keeps the scene alive after the lock
            // is released.
            if (scene->m_uUpdateRequested)
            {
                m_scenesToUpdate.Add(KeCoreRefPtr<KeSceneNodeScene>(scene));
                scene->m_uUpdateRequested = 0;
            }
        }
    }
    m_enabledWindows.RemoveAll();
    for (unsigned int i = 0; i < m_windows.GetCount(); ++i)
    {
        KeSceneNodeWindow* window = m_windows[i].m_value.Get();
        if (!window || !window->IsEnabled())
            continue;
        KeSceneNodeScene* scene = window->GetScene();
        // Without the search, a scene that was requested, or is shown by two windows, would be
        // updated more than once in a frame.
        if (scene && scene->IsEnabled() && !Contains(m_scenesToUpdate, scene))
            m_scenesToUpdate.Add(KeCoreRefPtr<KeSceneNodeScene>(scene));
        m_enabledWindows.Add(m_windows[i].m_value);
    }
    for (unsigned int s = 0; s < m_scenesToUpdate.GetCount(); ++s)
    {
        KeSceneNodeScene* scene = m_scenesToUpdate[s].Get();
        scene->TraverseUpdate();
        scene->UpdateWorldTransforms();
        // Read after the scene's own update, so windows which that update attaches or detaches are
        // already accounted for.
        const KeCorePtrArray<KeSceneNodeWindow>& windows = scene->GetWindowList();
        for (unsigned int w = 0; w < windows.GetCount(); ++w)
            m_windowsToRender.Add(KeCoreRefPtr<KeSceneNodeWindow>(windows[w]));
    }
    m_scenesToUpdate.RemoveAll();
    // The screen windows follow the scenes' own windows, so a texture drawn by one of those is
    // started before a screen window that may show it.
    for (unsigned int i = 0; i < m_enabledWindows.GetCount(); ++i)
        m_windowsToRender.Add(m_enabledWindows[i]);
    m_enabledWindows.RemoveAll();
    // A separate loop, so that each window's OnUpdate runs after all the scenes have been updated.
    for (unsigned int i = 0; i < m_windowsToRender.GetCount(); ++i)
        m_windowsToRender[i]->OnUpdate();
}

void KeSceneManager::Render()
{
    if (g_pRenderManager)
    {
        // A copy of the settings travels with the task, so the render thread works from the values
        // of this frame even if they change meanwhile.
        WindowData data = {m_fResolutionScale, m_uScreenUnseen};
        g_pRenderManager->AddTaskCopy<KeSceneManager, WindowData>(this, &KeSceneManager::RenderThreadRenderPreWindows,
                                                                  &data, sizeof(data));
    }
    const unsigned int unseen = m_uScreenUnseen;
    const unsigned int cleared = m_uScreenCleared | unseen;
    // Both flags hold for one frame and must be set again before the next Render.
    m_uScreenCleared = 0;
    m_uScreenUnseen = 0;
    for (unsigned int i = 0; i < m_windowsToRender.GetCount(); ++i)
    {
        KeSceneNodeWindow& window = *m_windowsToRender[i];
        // Unseen, a texture only an unseen screen shows is not drawn either;
        // a window with an owner listening for its frames still is.
        if (!cleared || (window.GetTargetColour() && (!unseen || window.m_pCallback)))
            window.StartRenderThread();
    }
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &KeSceneManager::RenderThreadRenderPostWindows);
    m_windowsToRender.RemoveAll();
}

void KeSceneManager::RenderThreadOnCreate(KeRenderContext& context)
{
    // If the allocation fails the pointer stays null, and RenderThreadFXAAAllowed then keeps the
    // filter off.
    m_fxaaTask = KeCoreAllocator::New<KeSceneTaskFXAA>();
    if (m_fxaaTask)
        m_fxaaTask->RenderThreadOnCreate(context);
}

unsigned int KeSceneManager::RenderThreadFXAAAllowed() const
{
    // Shaders above level 2 need what this device may lack; such a filter stays off.
    const unsigned int on = m_uAntiAliasing.load(std::memory_order_relaxed);
    const unsigned int vetoed = m_uAntiAliasingVetoed.load(std::memory_order_relaxed);
    return on && !vetoed && m_fxaaTask && m_fxaaTask->m_uShaderLevel <= 2 ? 1u : 0u;
}

void KeSceneManager::RenderThreadRenderPreWindows(KeRenderContext& context, WindowData* data)
{
    if (data)
        m_fRenderResolutionScale = data->m_fResolutionScale;
    m_uRenderScreenUnseen = data ? data->m_uUnseen : 0u;
    if (!g_pRenderManager)
        return;
    KeRenderTargetManager& targets = g_pRenderManager->GetTargetManager();
    KeRenderTexture* display = targets.GetDisplayColourTexture();
    // The display is the default target; the code below replaces it only when the filter will run
    // and a texture could be borrowed.
    m_frameTarget = display;
    if (m_uRenderScreenUnseen || !RenderThreadFXAAAllowed())
        return;
    const KeRenderTarget* back = g_pRenderManager->GetBackBufferTarget();
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(back->m_width);
    params.m_height = uint16_t(back->m_height);
    const uint32_t code = display ? display->GetFormat() : uint32_t(KE_RENDER_TEXTURE_FORMAT_RGBA8);
    // The borrowed texture takes the display's format, or RGBA8 when there is no display, and the
    // size of the back buffer, so the filter reads and writes at the same scale.
    params.m_format = 0x220u | (code & KeRenderTextureCreationParams::k_formatMask);
    KeCoreRefPtr<KeRenderTexture> borrowed = targets.RenderThreadUseTexture(context, params);
    // Without a texture the frame is drawn straight into the display, unfiltered.
    if (borrowed)
        m_frameTarget = borrowed;
}

void KeSceneManager::RenderThreadRenderPostWindows(KeRenderContext& context)
{
    if (!g_pRenderManager)
        return;
    KeRenderTargetManager& targets = g_pRenderManager->GetTargetManager();
    if (m_uRenderScreenUnseen)
    {
        // A headless frame no one reads: binding the back buffer would clear
        // the whole screen, which was the most of a race's processor time
        // when nothing else was drawn.
        m_uRenderScreenUnseen = 0;
        targets.RenderThreadReturnTexture(context, m_frameTarget);
        m_frameTarget = nullptr;
        return;
    }
    KeRenderTexture* display = targets.GetDisplayColourTexture();
    const KeRenderTarget* back = g_pRenderManager->GetBackBufferTarget();
    // A frame target other than the display means a texture was borrowed, and its picture still
    // has to reach the display through the filter.
    if (m_frameTarget && m_frameTarget.Get() != display && RenderThreadFXAAAllowed())
    {
        m_fxaaTask->m_source = m_frameTarget;
        m_fxaaTask->m_colour[0].m_texture = display;
        m_fxaaTask->m_colour[0].m_uFace = 0;
        m_fxaaTask->m_viewport = KeRenderViewport();
        m_fxaaTask->m_viewport.m_width = int32_t(back->m_width);
        m_fxaaTask->m_viewport.m_height = int32_t(back->m_height);
        m_fxaaTask->m_viewport.m_minDepth = 0.0f;
        m_fxaaTask->m_viewport.m_maxDepth = 1.0f;
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_ANTI_ALIAS);
        m_fxaaTask->RenderThreadProcess(context);
        // The source is cleared before the texture is returned, so the task does not keep hold of
        // one that may be lent out again.
        m_fxaaTask->m_source = nullptr;
    }
    targets.RenderThreadReturnTexture(context, m_frameTarget);
    // Bound after the filter, which draws to a target of its own. The debug drawing then goes over
    // the finished picture at full size and is not smoothed.
    g_pRenderManager->RenderThreadSetRenderTarget(context, back, nullptr);
    KeRenderViewport viewport;
    viewport.m_width = int32_t(back->m_width);
    viewport.m_height = int32_t(back->m_height);
    g_pRenderManager->RenderThreadSetViewport(context, viewport);
    g_pRenderManager->RenderThreadRenderDebug(context);
    // Dropped at the end of the frame; RenderThreadRenderPreWindows chooses again for the next
    // one.
    m_frameTarget = nullptr;
}
