#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIFocusHandler.h"
#include "game/hud/FrontEndStageCard.h"
#include "game/track/TrackDatabase.h"

#include <atomic>

class GlobalUIFadeScreen;
class KeRenderContext;
class GlobalUILoadingScreen;
class GlobalUILink;
class GlobalUIModalScreen;
class GlobalUIMousePointer;
class GlobalUIToastScreen;
class HUDObjBase;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The application-wide overlay drawn over menus and races alike: a window of its
// own (drawn after every other window, clearing nothing), a scene and camera for
// it, and six screen slots: the pointer, the message boxes, the loading and
// information screen, the toasts, the full-screen fade and an unused build-
// information slot. It also registers the dynamic strings, textures and values
// that menus, HUD objects and screens fill at run time, owns the shared focus
// handler of the menus, and carries the game's time and position formats.
//
// One instance (g_pGlobalUI) from Game::Create (Open, Init, PostCreate) to
// Game::Destroy (Close). Open and Close run under ms_safeMutex, which other
// threads take before touching the instance; everything else runs on the game
// thread (leaderboard news arrives through SetLeaderboardsChanged).
class GlobalUI
{
public:
    enum eSlot : unsigned int
    {
        SLOT_POINTER = 0,
        SLOT_MODAL = 1,
        SLOT_LOADING = 2,
        SLOT_TOAST = 3,
        SLOT_FADE = 4,
        SLOT_BUILD_INFO = 5,
        SLOT_COUNT = 6,
    };

    static void Open();
    static void Close();
    void Init();
    // After the save data loaded: the overlay starts fully covered.
    void PostCreate();
    void Update(float dt);
    void SetShowBuildInfo(unsigned int show, unsigned int instant);
    void UpdateBGTexture(float dt);
    // Any thread: new leaderboard scores arrived; the loading screen hears of it once.
    void SetLeaderboardsChanged();
    // The managed-resource registry's hooks (level 1, registered by Init). A
    // restored graphics context lost the shared card's picture: the restore
    // only raises a flag, and the next Update draws the card again on the
    // game thread. The release has nothing to do.
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);

    GlobalUIMousePointer* GetPointer() const;
    GlobalUIModalScreen* GetModal() const;
    GlobalUIToastScreen* GetToasts() const;
    GlobalUIFadeScreen* GetFade() const;
    // The loading and information screen (slot 2): what the race flow shows
    // while a stage loads and before a race is left.
    GlobalUILoadingScreen* GetInfoScreen() const;
    HUDObjBase* GetScreen(unsigned int slot) const { return slot < SLOT_COUNT ? m_pScreens[slot] : nullptr; }
    KeUIFocusHandler& GetFocusHandler() { return m_focusHandler; }
    KeSceneNodeWindow* GetWindow() const { return m_pWindow.Get(); }
    KeSceneNodeScene* GetScene() const { return m_pScene.Get(); }
    // 1 while the fade or the loading screen's background is fully opaque.
    unsigned int GetCoversScreen() const;
    // 1 while a message box is queued (the application's Back and Pause read nothing).
    unsigned int GetIsModalShowing() const;

    // ---- Texts every screen shares --------------------------------------------------
    // "%i:%02d:%03d" or "%i:%02d"; "-" for a negative time unless noMinus, "+" for a
    // positive one with plusSign. A time that is not finite or too long for the
    // minutes to count gives "- : - - : - - -" (without milliseconds "- : - -").
    static void FormatTime(KeStringT<char>& out, float seconds, unsigned int showMilliseconds, unsigned int noMinus,
                           unsigned int plusSign);
    // "%02d:%02d:%02d", "-" in front of a negative time; "--:--:--" out of range.
    static void FormatTimeHoursMinutesSeconds(KeStringT<char>& out, float seconds, unsigned int noSeconds);
    // The English ordinal: 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th, 21st, 0th.
    static void GetPositionString(KeStringT<unsigned short>& out, unsigned int position);
    // The weather icon's texture id, or 0 for a stage without lighting.
    static unsigned int GetWeatherTextureFrom(const TrackDatabase::Stage& stage);

    // ---- The shown rally and the stage being started ----------------------------------------
    // Records the stage about to be raced (with the game type actually started)
    // and shows it on the stage cards; a stage index outside the rally does nothing.
    void SetRallyUIInfo(const TrackDatabase::Zorav& rally, unsigned int stageIndex, unsigned int gameType);
    void UpdateStageCard(const TrackDatabase::Stage& stage, unsigned int previewFlags);
    // RALLY_NAME, RALLY_DESCRIPTION, RALLY_LENGTH, RALLY_STATUS and RALLY_PICTURE.
    void UpdateCurrentRallyInfo(unsigned int rallyIndex);
    // TARGET_VALUE, TARGET_TEXT and DIFFICULTY_NAME of the progress's stage.
    void UpdateTargetsAndDifficulty();
    // The string-table ids of the difficulties' names, easy to expert.
    static const unsigned int k_DIFF_TEXT[4];

    // Installed by the game; null in tools and tests (presses read 0).
    static GlobalUILink* ms_pLink;
    // Advances the menu background's layer stack toward a texture; installed by the
    // front end (the overlay sits below it), null: no background stack.
    static void (*ms_pfnUpdateBackgroundStack)(float dt, unsigned int textureId);
    static KeCoreMutex ms_safeMutex;

    HUDObjBase* m_pScreens[SLOT_COUNT];
    FrontEndStageCard m_stageCard;
    unsigned int m_uStageCardIdleFrames;
    std::atomic<unsigned int> m_bContextRestored;
    unsigned int m_uManagedResource;
    unsigned int m_bLeaderboardsChanged;
    KeCoreRefPtr<KeSceneNodeCamera> m_pCamera;
    KeCoreRefPtr<KeSceneNodeWindow> m_pWindow;
    KeCoreRefPtr<KeSceneNodeScene> m_pScene;
    unsigned int m_uBackgroundTexture;
    KeUIFocusHandler m_focusHandler;
    TrackDatabase::Stage m_stage;

    // Layers by slot position: k_RENDER_ORDER[i] draws at 1000 - 25 i.
    static const unsigned int k_RENDER_ORDER[SLOT_COUNT];
    // The overlay window's place among the scene manager's windows: last.
    static const unsigned int k_WINDOW_ORDER = 0xFFFFFFFFu;
    static constexpr unsigned int k_STAGE_CARD_NUMBER = 256;
    // Updates a card still draws once its map is done.
    static constexpr unsigned int k_STAGE_CARD_IDLE_FRAMES = 3;
    static constexpr unsigned int k_MANAGED_LEVEL = 1;

private:
    GlobalUI();
    ~GlobalUI();
    GlobalUI(const GlobalUI&) = delete;
    GlobalUI& operator=(const GlobalUI&) = delete;
    void Destroy();
    void TakeSaveDataRequests();

    unsigned int m_uInitialised;
    unsigned int m_uShowMessagesSeen;
};

extern GlobalUI* g_pGlobalUI;
