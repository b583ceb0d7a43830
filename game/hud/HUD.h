#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/hud/HUDMessageStack.h"
#include "game/hud/HUDObjInfo.h"

struct HUDSubject;
class HUDObjBase;
class KeSceneNodeBase;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;
class HUDObjCameraSelect;
class HUDObjCountdown;
class HUDObjFinish;

// The race overlay of the race world: a window of its own drawn over the race
// view (after every window of a smaller order key, before the global
// overlay), its scene and camera, and fourteen object slots. Display modes
// choose which objects fade in; a pause overlays the pause object on any
// mode; the subject is handed to every object, the race modes' messages go
// to the race information object, and application and leaderboard news to
// all objects.
//
// The race world owns one from its creation (Create after the player's car
// and camera exist) to its destruction (Destroy); the race-flow states switch
// its modes. Game thread; the window's setup goes to the render thread as
// queued tasks.
class HUD
{
public:
    enum eMode : unsigned int
    {
        MODE_INTRO = 0,
        MODE_CAMERA_SELECT = 1,
        MODE_RACING_COUNTDOWN = 2,
        MODE_NOTHING = 3,
        MODE_RACING = 4,
        MODE_FINISH = 5,
        MODE_RESULTS = 6,
        MODE_GRAPHICS_DETECT = 7,
        MODE_ATTRACT = 8,
        MODE_PREVIOUS = 9,
        MODE_NONE = 10,
    };
    enum eSlot : unsigned int
    {
        SLOT_INTRO = 0,
        SLOT_INFO = 1,
        SLOT_MINIMAP = 2,
        SLOT_CONTROLS = 3,
        SLOT_CAMERA_SELECT = 4,
        SLOT_COUNTDOWN = 5,
        SLOT_RESULTS = 6,
        SLOT_FINISH = 7,
        SLOT_DAMAGE = 8,
        SLOT_GRAPHICS_DETECT = 9,
        SLOT_ATTRACT_BOTTOM = 10,
        SLOT_ATTRACT_TOP = 11,
        SLOT_PAUSE = 12,
        SLOT_COUNT = 14,
    };
    // The HUD window's place among the scene manager's windows.
    static constexpr unsigned int k_WINDOW_ORDER = 0xFFFFFFu;
    // The product setup's choices, written by the game at start: the
    // alternative screen family (intro, pause and results of one layout) and
    // car damage (the damage outline). Both are on in this product.
    static unsigned int ms_bAlternativeFamily;
    static unsigned int ms_bDamage;

    HUD();
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    void Create();
    void Destroy();
    void SetSubject(HUDSubject* subject);
    void Update(float dt);
    void SetMode(eMode mode);
    void SetPaused(unsigned int paused, unsigned int animate);
    // Slots 0 to 11, and the pause slot when includePause is set; at once
    // unless animate is set.
    void HideAllObjects(unsigned int includePause, unsigned int animate);
    void Reset();
    void Restart();
    void OnLeaderboardsChanged();
    void OnSetInactive(unsigned int inactive);
    void StackMessage(HUDObjInfo::ePos pos, const HUDMessageStack::MessageDef& message);
    void UpdateAmendMessage();

    HUDObjBase* GetObject(unsigned int slot) const { return slot < SLOT_COUNT ? m_pObjects[slot] : nullptr; }
    eMode GetMode() const { return m_eMode; }
    unsigned int GetPaused() const { return m_bPaused; }
    KeSceneNodeWindow* GetWindow() const { return m_pWindow.Get(); }
    KeSceneNodeBase* GetRoot() const { return m_pRoot.Get(); }
    HUDSubject* GetSubject() const { return m_pSubject; }
    // The objects the race-flow states drive; null before Create.
    HUDObjCountdown* GetCountdown() const;
    HUDObjCameraSelect* GetCameraSelect() const;
    HUDObjFinish* GetFinish() const;
    // Whether the finish banner is still on its way in or out; a banner
    // without its layout has nothing on screen to wait for.
    unsigned int GetFinishShown() const;

    KeCoreRefPtr<KeSceneNodeCamera> m_pCamera;
    KeCoreRefPtr<KeSceneNodeWindow> m_pWindow;
    KeCoreRefPtr<KeSceneNodeScene> m_pScene;
    eMode m_ePreviousMode;
    eMode m_eMode;
    unsigned int m_bPaused;
    HUDObjBase* m_pObjects[SLOT_COUNT];
    KeCoreRefPtr<KeSceneNodeBase> m_pRoot;
    HUDSubject* m_pSubject;
    unsigned int m_uPauseSlot;

private:
    void Show(unsigned int slot, unsigned int instant);
    void ApplyMode();
};
