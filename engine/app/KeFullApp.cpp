/*
 * Runs an engine session around either a game layer or the built-in viewer. OnCreate reads the
 * arguments and picks between the two, OnOpen starts the managers in a fixed order, OnUpdate
 * carries one frame from input to presentation, and OnClose drains pending loads before shutting
 * down. The choice is held in m_viewerFile until OnOpen, and in m_pViewer from then on. Loaded
 * resources are registered in OnSynchronise, reached through the render manager's hand-shake, or
 * called directly from OnUpdate when there is no render manager. Manager globals can be null, so
 * the frame code tests them before use.
 */
#include "engine/app/KeFullApp.h"

#include "engine/ai/KeAIManager.h"
#include "engine/app/KeAIDebugSwitches.h"
#include "engine/app/KeAudioManager.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeFullAppViewer.h"
#include "engine/app/KeInputReplay.h"
#include "engine/core/KeCoreMemory.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/app/KeAppParticleExposer.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceModelSegment.h"
#include "engine/render/KeRenderPassTimings.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneTaskShadowMap.h"
#include "engine/ui/KeUIManager.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

// Shared by the whole program and null by default, in which case Step does nothing. The listener
// is not owned here.
KeFullApp::StepListener* KeFullApp::ms_pStepListener = nullptr;

namespace
{
// Forwards particle definitions to the exposed-variable registry while the app is open.
KeAppParticleExposer ms_particleExposer;
// These constants index the keyboard's m_uKeys and m_uJustReleased arrays in HandleDebugKeys.
const unsigned int k_KEY_D = 7;
const unsigned int k_KEY_GRAVE = 53;
const unsigned int k_KEY_KEYPAD_102 = 102;
// Frames between two pass-timing tables: two seconds at the target rate, the
// span the frame rate is averaged over too.
const unsigned int k_passTimingsFrames = 120;
}

// Starts with the overlay off (-1), the debug keys on and no viewer. The parameter blocks are
// public members, so their values can still be changed before OnOpen hands them to the managers.
KeFullApp::KeFullApp()
    : m_pViewer(nullptr), m_iStatsPage(-1), m_uDebugKeys(1), m_fStatsScale(1.0f), m_uExposedVarsPort(32123),
      m_pInputReplay(nullptr), m_uGraveDownLastFrame(0)
{
    m_resourceManagerParams.m_chunksPerPass = 500;
    m_renderInitParams.m_threaded = 1;
    m_renderInitParams.m_taskBufferSize = 2097152;
    // Of the display values set here only m_depthFormat and m_reserved last until the renderer
    // opens. OnOpen overwrites width, height, refresh rate, m_appValue and m_fullscreen from
    // m_params, so a different window size has to be set there.
    m_renderDisplayParams.m_width = 1280;
    m_renderDisplayParams.m_refreshRate = 0;
    m_renderDisplayParams.m_height = 720;
    m_renderDisplayParams.m_appValue = 0;
    m_renderDisplayParams.m_depthFormat = 9;
    m_renderDisplayParams.m_fullscreen = 0;
    m_renderDisplayParams.m_reserved = 0;
}

// The viewer is deleted here and not in OnClose, which only closes it. That keeps
// GetViewerFailures readable after shutdown, when the exit status is worked out.
KeFullApp::~KeFullApp()
{
    delete m_pViewer;
    m_pViewer = nullptr;
}

unsigned int KeFullApp::GetViewerFailures() const
{
    return m_pViewer ? m_pViewer->GetFailureReports() : 0u;
}

void KeFullApp::Step(const char* pStep)
{
    if (ms_pStepListener)
        ms_pStepListener->OnStep(pStep);
}

// Options are matched as substrings, so "viewer" and "--viewer" both work. Only the first match in
// the if chain counts for an argument.
void KeFullApp::OnCreate()
{
    m_viewerFile = "";
    for (size_t i = 0; i < m_args.size(); ++i)
    {
        const KeStringT<char>& arg = m_args[i];
        if (arg.FindFirst("viewer", 0) != 0xFFFFFFFFu)
        {
            // The pack path is the argument after the option. When "viewer" comes last there is
            // none, m_viewerFile stays empty and the game layer starts as usual.
            if (i + 1 < m_args.size())
                m_viewerFile = m_args[i + 1];
        }
        else if (arg.FindFirst("noaa", 0) != 0xFFFFFFFFu)
            m_params.m_uAntiAliasing = 0;
        else if (arg.FindFirst("fullscreen", 0) != 0xFFFFFFFFu)
            m_params.m_uWindowed = 0;
    }
    // In viewer mode the game layer gets no create, open, update, render or close hook, so nothing
    // in those hooks may be relied on by the code shared with the viewer.
    if (m_viewerFile.IsEmpty())
        OnMainCreate();
}

// Opens the managers one after another, announcing each through Step just before it opens. The
// file manager comes first because the path overrides must be in place before the resource manager
// or the game layer asks for a file.
void KeFullApp::OnOpen()
{
    Step("open KeFullApp_Platform");

    Step("open KeFileManager");
    KeFileManager::Open(m_fileManagerParams);
    if (g_pFileManager)
    {
        // An empty override leaves the platform's own directory in force.
        if (!m_documentsPath.IsEmpty())
            g_pFileManager->GetPlatform().SetDocumentsPath(m_documentsPath.GetText());
        if (!m_bundlePath.IsEmpty())
            g_pFileManager->GetPlatform().SetBundlePath(m_bundlePath.GetText());
    }

    Step("open KeResourceManager");
    KeResourceManager::Open(m_resourceManagerParams);

    // The window settings are copied only now, so changes made to m_params in OnCreate (by
    // "fullscreen") or in OnMainCreate still count. The fullscreen flag is the inverse of
    // m_uWindowed: 0 gives 1, and any other value gives 0.
    m_renderDisplayParams.m_width = m_params.m_uWidth;
    m_renderDisplayParams.m_refreshRate = m_params.m_uRefreshRate;
    m_renderDisplayParams.m_height = m_params.m_uHeight;
    m_renderDisplayParams.m_appValue = m_params.m_uDisplayExtra;
    m_renderDisplayParams.m_fullscreen = m_params.m_uWindowed == 0 ? 1u : 0u;
    Step("open KeRenderManager");
    // Linked shader programs are kept beside the saves: a race's entry builds
    // dozens, and from their kept binaries instead of their GLSL.
    const std::string programCache =
        m_documentsPath.IsEmpty() ? std::string() : std::string(m_documentsPath.GetText()) + "/programs";
    // Works on a copy because the cache directory points into the local string programCache.
    // Stored in the member, that pointer would dangle once this method returns. A directory the
    // owner has already set wins over the derived one.
    KeRenderManagerInitParams renderInit = m_renderInitParams;
    if (!renderInit.m_pProgramCacheDirectory && !programCache.empty())
        renderInit.m_pProgramCacheDirectory = programCache.c_str();
    // Without a GL ES device the render manager stays closed and the program runs on
    // without drawing; every render call below checks for it.
    KeRenderManager::Open(renderInit, m_renderDisplayParams);
    // The switches are static variables, so they can be registered whether or not the render
    // manager opened.
    ExposeRenderVariables(0);
    if (g_pRenderManager)
    {
        AddAppListener(&m_renderListener);
        // From here on the hand-shake calls OnSynchronise on this object, so it must be removed
        // again before the object goes away. OnClose does that.
        g_pRenderManager->AddSyncListener(this);
    }

    Step("open KeExposedVarsManager");
    KeExposedVarsManager::GetInstance()->OpenConnection(m_uExposedVarsPort);

    Step("open KeInputManager");
    KeInputManager::Open(m_inputParams);
    Step("open KePhysicsManager");
    KePhysicsManager::Open();
    Step("open KeModelManager");
    KeModelManager::Open();
    Step("open KeUIManager");
    KeUIManager::Open();
    Step("open KeSceneManager");
    KeSceneManager::Open();
    if (g_pKeSceneManager)
        g_pKeSceneManager->SetAntiAliasing(m_params.m_uAntiAliasing);
    Step("open KeAudioManager");
    KeAudioManager::Open();
    Step("open KeParticleManager");
    // The exposer is set before the particle manager opens and cleared after it closes, so it is
    // in place for the manager's whole life.
    KeParticleExposer::ms_pInstance = &ms_particleExposer;
    KeParticleManager::Open();
    Step("open KeAIManager");
    KeAIManager::Open();
    KeAIDebugSwitches::Get();

    if (!m_viewerFile.IsEmpty())
    {
        // LoadFile only starts the load; the viewer finishes it in a later Update. It runs last
        // because it builds scene nodes and a window and needs the resource and scene managers.
        m_pViewer = new KeFullAppViewer();
        m_pViewer->LoadFile(m_viewerFile.GetText());
        // The viewer shows the overlay by default, but a page that was already chosen is kept.
        if (m_iStatsPage == -1)
            m_iStatsPage = 0;
    }
    else
    {
        OnMainOpen();
    }

    // Enlarges the overlay text on dense screens. At 300 pixels per inch the scale stays 1.0, at
    // 301 it jumps to 1.204, and at 500 it is 2.0.
    if (m_params.m_uNativeResolution && m_uPixelsPerInch >= 301)
        m_fStatsScale = (float)m_uPixelsPerInch / 250.0f;
}

// Rebuilds the UI's touch list from the input manager's slots on each frame. It must run after the
// input update and before the game or viewer update, or the UI would work with the previous
// frame's touches.
void KeFullApp::CopyTouchesToUI()
{
    if (!g_pKeUIManager)
        return;
    // Cleared before the device test, so that losing touch input leaves an empty list and not
    // stale touches.
    g_pKeUIManager->m_touches.RemoveAll();
    if (!g_pInputManager || !g_pInputManager->m_uTouchAdded)
        return;
    for (const KeTouch::Event& slot : g_pInputManager->m_touch.m_slots)
    {
        if (slot.m_uState == KeTouch::eState_Free)
            continue;
        KeUITouch touch;
        touch.m_uType = slot.m_uState;
        touch.m_uId = slot.m_uId;
        touch.m_fX = slot.m_fX;
        touch.m_fY = slot.m_fY;
        touch.m_fPrevX = slot.m_fPrevX;
        touch.m_fPrevY = slot.m_fPrevY;
        touch.m_fTime = slot.m_fAge;
        touch.m_fExtra = slot.m_fPressure;
        // The list is rebuilt each frame, so a handled mark set by the UI lasts for one frame
        // only.
        touch.m_uHandled = 0;
        g_pKeUIManager->m_touches.Add(touch);
    }
}

// Only the first keyboard is read. Toggles act on release, so holding a key down does not make the
// overlay flicker.
void KeFullApp::HandleDebugKeys()
{
    if (!m_uDebugKeys || !g_pInputManager || g_pInputManager->m_uNumKeyboards == 0)
        return;
    const KeKeyboard& keyboard = g_pInputManager->m_keyboards[0];
    // Flips between off (-1) and page 0, so a page other than 0 is turned off first and comes back
    // as page 0.
    if (keyboard.m_uJustReleased[k_KEY_GRAVE])
        m_iStatsPage = m_iStatsPage == -1 ? 0 : -1;
    if (keyboard.m_uJustReleased[k_KEY_KEYPAD_102])
        m_iStatsPage = m_iStatsPage == -1 ? 0 : -1;
    unsigned int graveDown = keyboard.m_uKeys[k_KEY_GRAVE];
    // The allocation dump needs the grave key down in this frame and the previous one while D is
    // released, so a plain D has no effect.
    if (graveDown && m_uGraveDownLastFrame && keyboard.m_uJustReleased[k_KEY_D])
        g_KeMem.DumpAllocations(0, 2);
    m_uGraveDownLastFrame = graveDown;
}

// One frame. Tuned variables arrive first, then input, then the game or viewer moves things, and
// physics, particles and the scene follow so that they work on the positions just set. Drawing
// comes last.
void KeFullApp::OnUpdate()
{
    float dt = m_fFrameTime;

    KeExposedVarsManager::GetInstance()->Update();
    if (g_pKeAudioManager)
        g_pKeAudioManager->Update(dt);
    // The replay has to feed its events in before the input manager's update, which turns them
    // into this frame's key states.
    if (m_pInputReplay)
        m_pInputReplay->ApplyFrame(ms_uFrameCounter);
    if (g_pInputManager)
        g_pInputManager->Update(dt);
    CopyTouchesToUI();

    if (m_pViewer)
        m_pViewer->Update(dt);
    else
        OnMainUpdate(dt);

    if (g_pPhysicsManager)
        g_pPhysicsManager->Update(dt);
    if (g_pKeParticleManager)
        g_pKeParticleManager->Update(dt);
    if (g_pKeSceneManager)
        g_pKeSceneManager->Update(dt);

    // Handled before rendering, so an overlay toggle is already seen by this frame's
    // OnSynchronise.
    HandleDebugKeys();

    if (g_pRenderManager)
        g_pRenderManager->StartRender();
    if (g_pKeSceneManager)
        g_pKeSceneManager->Render();
    // The game's own drawing goes between StartRender and EndRender, after the scene. The viewer
    // needs no such call because its view is a window in the scene manager.
    if (!m_pViewer)
        OnMainRender();
    if (g_pRenderManager)
    {
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        // This is the frame's meeting with the render thread, and it leads to OnSynchronise.
        g_pRenderManager->Synchronise();
        KeRenderPassTimings::PrintEvery(k_passTimingsFrames, stdout);
    }
    else
    {
        // No render thread to meet: register loaded resources here instead.
        OnSynchronise();
    }
}

// While inactive only the game hook runs: no manager is updated and nothing is drawn or
// synchronised.
void KeFullApp::OnUpdateInactive()
{
    OnMainUpdateInactive(m_fFrameTime);
}

void KeFullApp::OnSynchronise()
{
    if (g_pKeResourceManager)
        g_pKeResourceManager->Update();
    // The test against -1 also protects the cast, which would turn -1 into 4294967295.
    if (m_iStatsPage != -1 && g_pRenderManager)
        g_pRenderManager->RenderStats(m_fStatsScale, (unsigned int)m_iStatsPage, KeApp::ms_pSba);
}

// Shuts down in roughly the reverse order of OnOpen, with two exceptions: the scene manager closes
// first, before resources are unloaded, and the exposed-variable connection closes ahead of the
// UI. The content goes before any manager, while all of them are still there for it to use.
void KeFullApp::OnClose()
{
    if (m_pViewer)
        m_pViewer->Close();
    else
        OnMainClose();

    // Lets queued render work finish before the loads are waited for.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    if (g_pKeResourceManager)
    {
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        // Bounded: a message that never completes must not keep the program from closing.
        for (unsigned int pass = 0; g_pKeResourceManager->GetMessageCount() != 0 && pass < 1000; ++pass)
        {
            // A load can need both threads to complete, so each pass updates the resource manager
            // and then flushes the renderer. It stops when no messages are left or after 1000
            // passes.
            g_pKeResourceManager->Update();
            if (g_pRenderManager)
                g_pRenderManager->Flush();
        }
    }

    Step("close KeSceneManager");
    // The scene goes before the unload so that its nodes are not left using resources that are
    // being released.
    KeSceneManager::Close();

    Step("unload all resources");
    if (g_pKeResourceManager)
    {
        g_pKeResourceManager->UnloadAllResources();
        // Unloads finish over a few updates; each flush lets the render thread
        // release the GPU halves first.
        for (unsigned int pass = 0; g_pKeResourceManager->GetMessageCount() != 0 && pass < 1000; ++pass)
        {
            // The flush's hand-shakes run OnSynchronise, which updates the resource manager.
            if (g_pRenderManager)
                g_pRenderManager->Flush();
            else
                g_pKeResourceManager->Update();
        }
    }

    if (g_pRenderManager)
    {
        // Removed only after the unload loop, which relies on the hand-shake calling
        // OnSynchronise. Taken out earlier, the messages would never drain and the loop would run
        // to its limit.
        g_pRenderManager->RemoveSyncListener(this);
        g_pRenderManager->Flush();
    }

    Step("close KeAIManager");
    KeAIManager::Close();
    Step("close KeParticleManager");
    KeParticleManager::Close();
    KeParticleExposer::ms_pInstance = nullptr;
    Step("close KeAudioManager");
    KeAudioManager::Close();
    Step("close KeExposedVarsManager");
    // This closes the connection only. The registry itself stays usable, and ExposeRenderVariables
    // still removes entries from it below.
    KeExposedVarsManager::GetInstance()->CloseConnection();
    Step("close KeUIManager");
    KeUIManager::Close();
    Step("close KeModelManager");
    KeModelManager::Close();
    Step("close KePhysicsManager");
    KePhysicsManager::Close();
    Step("close KeInputManager");
    KeInputManager::Close();
    Step("close KeRenderManager");
    RemoveAppListener(&m_renderListener);
    ExposeRenderVariables(1);
    // The renderer closes before the resource and file managers, the same nesting as when they
    // were opened.
    KeRenderManager::Close();
    Step("close KeResourceManager");
    KeResourceManager::Close();
    Step("close KeFileManager");
    KeFileManager::Close();
}

// Registration and removal share one list: the remove flag is passed on with the same paths and
// names. A switch added here is therefore also removed on close.
void KeFullApp::ExposeRenderVariables(unsigned int remove)
{
    // The registry lives above the renderer, so the application registers the
    // renderer's switch for it. The render thread reads the value while the
    // registry writes it as a plain 32-bit integer.
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
                  "the registry writes the override as a plain int");
    // Signed 32-bit, because the range runs down to -1 and up to 255 in steps of 1.
    KeExposedVarsManager::GetInstance()->ExposeVar(
        "KestaEngine/KeRender/", "Override Alpha Ref", reinterpret_cast<void*>(&KeRenderManager::ms_overrideAlphaRef),
        KeExposedVarsVariable::k_S32, -1.0f, 255.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr,
        nullptr);
    static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
                  "the registry writes the model switches as one byte");
    KeExposedVarsManager::GetInstance()->ExposeVar(
        "KestaEngine/KeRender/", "Pass Timings", reinterpret_cast<void*>(&KeRenderPassTimings::ms_enabled),
        KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    KeExposedVarsManager::GetInstance()->ExposeVar(
        "KestaEngine/KeModel/", "Disable Prim Call Only",
        reinterpret_cast<void*>(&KeModelResourceModelSegment::ms_disablePrimCallOnly), KeExposedVarsVariable::k_BOOL,
        0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    KeExposedVarsManager::GetInstance()->ExposeVar(
        "KestaEngine/KeModel/", "Disable All Render",
        reinterpret_cast<void*>(&KeModelResourceModelSegment::ms_disableAllRender), KeExposedVarsVariable::k_BOOL, 0.0f,
        1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    // The tables in this method group switches that share a path and differ only in name and
    // address. Each entry must point to a static variable, since the registry keeps writing
    // through the address after this method returns.
    const struct
    {
        const char* m_name;
        std::atomic<bool>* m_pValue;
    } entitySwitches[] = {{"Show Main AABBs", &KeSceneNodeEntity::ms_showMainAABBs},
                          {"Show Instance AABBs", &KeSceneNodeEntity::ms_showInstanceAABBs},
                          {"Ignore Culling", &KeSceneNodeEntity::ms_ignoreCulling}};
    for (const auto& entry : entitySwitches)
        KeExposedVarsManager::GetInstance()->ExposeVar(
            "KestaEngine/KeScene/Entity/", entry.m_name, reinterpret_cast<void*>(entry.m_pValue),
            KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    const struct
    {
        const char* m_name;
        std::atomic<bool>* m_pValue;
    } shadowSwitches[] = {{"Enable Render Objects", &KeSceneTaskShadowMap::ms_enableRenderObjects},
                          {"Disable Frustum Update", &KeSceneTaskShadowMap::ms_disableFrustumUpdate}};
    for (const auto& entry : shadowSwitches)
        KeExposedVarsManager::GetInstance()->ExposeVar(
            "KestaEngine/KeScene/TaskShadow/", entry.m_name, reinterpret_cast<void*>(entry.m_pValue),
            KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    const struct
    {
        const char* m_name;
        std::atomic<bool>* m_pValue;
    } particleSwitches[] = {{"Enable Debug", &KeParticleManager::ms_enableDebug},
                            {"Show Systems", &KeParticleManager::ms_showSystems},
                            {"Show Sprites", &KeParticleManager::ms_showSprites},
                            {"Show Bounds", &KeParticleManager::ms_showBounds},
                            {"Disable Alpha", &KeParticleManager::ms_disableAlpha}};
    for (const auto& entry : particleSwitches)
        KeExposedVarsManager::GetInstance()->ExposeVar(
            "KestaEngine/KeParticle/", entry.m_name, reinterpret_cast<void*>(entry.m_pValue),
            KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    // Only the size is checked for this switch, as k_BOOL makes the registry write a single byte.
    static_assert(sizeof(KeSceneNodeLight::ms_showSpheres) == 1, "the registry writes the switch as one byte");
    KeExposedVarsManager::GetInstance()->ExposeVar(
        "KestaEngine/KeScene/Light/", "Show Spheres", reinterpret_cast<void*>(&KeSceneNodeLight::ms_showSpheres),
        KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
}
