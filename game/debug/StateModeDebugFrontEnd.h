#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "game/debug/DebugFrontEndInput.h"
#include "game/debug/DebugOnlineTests.h"
#include "game/debug/DebugStageMenu.h"
#include "game/flow/StateBase.h"

class KeRenderContext;
class KeRenderMaterial;
class KeSceneNodeCamera;
class KeSceneNodeRuntimePrims;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The developer's front end, game state 2: one screen of debug text and
// coloured touch rectangles in place of the menus. From it a developer picks
// a rally, stage and car and starts the stage's race mode or a free run,
// edits the stage's generator inputs live (the menu's edit mode, kept as
// stage files when it is left), runs the online test benches, and pushes the
// normal front end. No state of the normal flow asks for it; the program's
// developer option starts the game in it.
//
// It is a listener of the social and leaderboard services while it is the
// running state (attached when made and on return, detached when another
// state is pushed and when it is destroyed).
//
// Game thread, except RenderThreadCreate and RenderThreadDestroy (render
// thread tasks; the destructor waits for the second).
class StateModeDebugFrontEnd : public StateBase,
                               public DebugOnlineTests,
                               private DebugStageMenu::Listener,
                               private DebugFrontEndInput::Actions
{
public:
    static constexpr StateID k_STATE_ID = 2;
    static constexpr unsigned int k_WINDOW_ORDER = 0xFFFF;
    static constexpr unsigned int k_PRIMITIVE_CAPACITY = 5000;
    static constexpr uint64_t k_PASS_STATE = 0x0002A054003E66CEull;

    StateModeDebugFrontEnd();
    ~StateModeDebugFrontEnd() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    unsigned int OnGetEscapeWillQuitApp() const override { return 1; }
    virtual void OnRestart() {}

    // The rectangles' actions (0 to 15; others do nothing).
    void ChangeRect(unsigned int rect) override;
    // Pushes the chosen stage's race mode, or a free run.
    void StartGame(unsigned int freeRun, unsigned int unused);
    // Edit mode on reads the stage files; off writes them unless noSave.
    void SetEditMode(unsigned int mode, unsigned int noSave);
    void SaveTracks();
    void LoadTracks();

    // Text size: 1, or from 300 pixels per inch up ceil(ppi / 200) at most 2.
    static float GetTextScaleFor(unsigned int pixelsPerInch);

    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadDestroy(KeRenderContext& context);

    // ---- Inspection (tests) -------------------------------------------------------
    DebugStageMenu& GetMenu() { return m_menu; }
    DebugFrontEndInput& GetInput() { return m_input; }
    unsigned int GetEditMode() const { return m_uEditMode; }
    unsigned int GetView() const { return m_uView; }
    float GetTextScale() const { return m_fTextScale; }
    KeSceneNodeWindow* GetWindow() const { return m_window.Get(); }
    KeSceneNodeRuntimePrims* GetPrims() const { return m_prims.Get(); }
    KeRenderMaterial* GetUntexturedMaterial() const { return m_untextured.Get(); }
    KeRenderMaterial* GetTexturedMaterial() const { return m_textured.Get(); }
    // The messages of the last stage file save or load.
    const KeCoreArray<KeStringT<char> >& GetFileMessages() const { return m_fileMessages; }

private:
    void StepStage(int dir) override;
    void OnStageEdited(const TrackDatabase::Stage& stage, unsigned int cardFlags) override;
    void AddWindow();
    void RemoveWindow();
    void ShowOverlay(unsigned int developer);
    void DrawText();
    void DrawQuads();
    void DrawRects();

    KeCoreRefPtr<KeRenderMaterial> m_untextured;
    KeCoreRefPtr<KeRenderMaterial> m_textured;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_prims;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    DebugStageMenu m_menu;
    DebugFrontEndInput m_input;
    unsigned int m_uEditMode;
    unsigned int m_uView;
    unsigned int m_uWindowAdded;
    KeStringT<char> m_label;
    float m_fTextScale;
    KeCoreArray<KeStringT<char> > m_fileMessages;
};

// The developer's states (2); the program calls it once at start.
void RegisterDebugStates();
