#pragma once

#include "engine/app/KeApp.h"
#include "engine/app/KeAppRenderListener.h"
#include "engine/app/KeInputManager.h"
#include "engine/render/KeRenderDisplayParams.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManagerParams.h"
#include "engine/resource/KeResourceManagerParams.h"

class KeFullAppViewer;
class KeInputReplay;

// The application with every engine manager: opens them in a fixed order, runs one
// frame of each in a fixed order, meets the render thread once per frame and closes
// them in a fixed order. The game layer plugs in through the OnMain... hooks; the
// "viewer" argument puts the engine's viewer in its place.
//
// Game thread only (the render-thread hooks of the sync-listener base excepted).
class KeFullApp : public KeApp, public KeRenderManager::SyncListener
{
public:
    // Hears every step of opening, the frame and closing, by name ("open KeFileManager",
    // "close KeSceneManager", ...); tools and tests use it to check the order.
    class StepListener
    {
    public:
        virtual ~StepListener() {}
        virtual void OnStep(const char* pStep) = 0;
    };

    KeFullApp();
    ~KeFullApp() override;

    void OnCreate() override;
    void OnOpen() override;
    void OnUpdate() override;
    void OnUpdateInactive() override;
    void OnClose() override;

    virtual void OnMainUpdate(float dt) = 0;
    virtual void OnMainUpdateInactive(float) {}
    virtual void OnMainRender() = 0;
    virtual void OnMainCreate() = 0;
    virtual void OnMainOpen() = 0;
    virtual void OnMainClose() = 0;

    // Game thread, inside the hand-shake: registers newly loaded resources.
    void OnSynchronise() override;

    static StepListener* ms_pStepListener;
    static void Step(const char* pStep);

    // Problems the viewer reported (a pack that did not load, no scene in it);
    // 0 without a viewer. The program's exit status follows it.
    unsigned int GetViewerFailures() const;

    KeFileManagerParams m_fileManagerParams;
    KeResourceManagerParams m_resourceManagerParams;
    KeInputManagerCreationParams m_inputParams;
    KeRenderManagerInitParams m_renderInitParams;
    KeRenderDisplayParams m_renderDisplayParams;
    KeFullAppViewer* m_pViewer;
    int m_iStatsPage;              // -1: statistics overlay off
    unsigned int m_uDebugKeys;     // keyboard toggles of the overlay
    float m_fStatsScale;
    KeStringT<char> m_viewerFile;
    unsigned short m_uExposedVarsPort;
    // Documents directory to use instead of the platform's (the --data-dir option);
    // empty keeps the default.
    KeStringT<char> m_documentsPath;
    // Bundle directory (where the packs are) instead of the executable's folder.
    KeStringT<char> m_bundlePath;
    // Scripted input played in before each frame reads its input (the --keys option);
    // null: none. Not owned.
    KeInputReplay* m_pInputReplay;

private:
    // Registers (remove 0) or removes (remove 1) the renderer's tunable switches.
    static void ExposeRenderVariables(unsigned int remove);
    void CopyTouchesToUI();
    void HandleDebugKeys();

    KeAppRenderListener m_renderListener;
    unsigned int m_uGraveDownLastFrame;
};
