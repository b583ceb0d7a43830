#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/ui/KeUITouchListener.h"
#include "game/hud/GlobalUIFadeHelper.h"

class FrontEndStateBase;
class KeSceneNodeScene;
class KeSceneNodeUI;
class KeUIControlBase;

// The bar over every menu screen ("main_ui"): the current screen's title and
// icon, back and next, the shortcuts to options, profile, messages, credits
// and the garage, rate-us and web-page buttons, the coin count and three
// pulsing badges (new car, new achievement, unread messages). Each screen tells
// it which screen is current; its buttons start that screen's animated exits,
// and only while its controls are fully shown.
//
// A member of the FrontEnd, created with it; game thread only. A missing
// layout leaves every control null: the bar draws nothing and ignores touches.
class FrontEndBGHeader : public KeUITouchListener
{
public:
    // Enable-mask bits: shortcuts shown, back and next shown or greyed.
    enum eMask : unsigned int
    {
        MASK_OPTIONS = 0x1,
        MASK_PROFILE = 0x2,
        MASK_MESSAGES = 0x4,
        MASK_WEB_PAGE = 0x10,
        MASK_GARAGE = 0x20,
        MASK_RATE_US = 0x40,
        MASK_PREV = 0x80,
        MASK_NEXT = 0x100,
        MASK_NEXT_GREYED = 0x200,
        MASK_PREV_GREYED = 0x400,
        MASK_CREDITS = 0x800,
    };
    // The masks the screens set.
    static constexpr unsigned int k_MASK_CREATED = 0xFFFFFFAFu;
    static constexpr unsigned int k_MASK_MAIN_MENU = 0x877u;
    static constexpr unsigned int k_MASK_SELECTION = 0x1F7u;
    static constexpr unsigned int k_MASK_SELECTION_LOCKED = 0x3F7u;
    static constexpr unsigned int k_MASK_SMALL_SCREEN = 0xF7u;
    static constexpr unsigned int k_MASK_NEW_CAR = 0x100u;

    // The progress flag word's bits the bar reads.
    static constexpr unsigned int k_RATED_FLAG = 1u << 1;
    static constexpr unsigned int k_NEW_CAR_FLAG = 1u << 17;

    FrontEndBGHeader();
    ~FrontEndBGHeader() override;
    FrontEndBGHeader(const FrontEndBGHeader&) = delete;
    FrontEndBGHeader& operator=(const FrontEndBGHeader&) = delete;

    void Create(KeSceneNodeScene* scene);
    void Destroy();
    void Update(float dt);
    // Null between two screens: the buttons then do nothing.
    void SetCurrentState(FrontEndStateBase* state);
    void UpdateHeaderText();
    // The coin count into NUM_COINS; the current screen and the globe hear of it.
    void SetUpdateNumCoins();
    // Applies the enable mask to the buttons.
    void UpdateEnabled();
    // Shows rate-us when on and the player has not rated yet.
    void SetRateUsEnabled(unsigned int on);
    // The background panel's enabled flag; 1 without one.
    unsigned int GetBGEnabled() const;
    void SetPrevTextHash(unsigned int id);
    void SetNextTextHash(unsigned int id);
    void OnLeaderboardsChanged();
    void OnSignOut() {}
    void OnSetInactive(unsigned int inactive);
    void SetFocusOnBack();
    void SetFocusOnNext();
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;

    // The badges' scale at a pulse phase (0 to 1): 1.2 to 1.7 and back, twice a second.
    static float GetBadgeScale(float phase);

    FrontEndStateBase* GetCurrentState() const { return m_pCurrentState; }
    KeUIControlBase* GetRoot() const { return m_pRoot.Get(); }
    KeSceneNodeUI* GetUINode() const { return m_pUINode.Get(); }
    KeUIControlBase* GetNamed(const char* name) const;
    float GetPulsePhase() const { return m_fPulsePhase; }

    unsigned int m_uEnableMask;
    GlobalUIFadeHelper m_controlsFade;
    GlobalUIFadeHelper m_blackBarsFade;

private:
    void FindControls();
    void ReleaseControls();

    KeCoreRefPtr<KeUIControlBase> m_pRoot;
    KeCoreRefPtr<KeSceneNodeUI> m_pUINode;
    FrontEndStateBase* m_pCurrentState;
    KeCoreRefPtr<KeUIControlBase> m_pNext;
    KeCoreRefPtr<KeUIControlBase> m_pPrev;
    KeCoreRefPtr<KeUIControlBase> m_pType;
    KeCoreRefPtr<KeUIControlBase> m_pCredits;
    KeCoreRefPtr<KeUIControlBase> m_pControls;
    KeCoreRefPtr<KeUIControlBase> m_pBlackBars;
    KeCoreRefPtr<KeUIControlBase> m_pWebPage;
    KeCoreRefPtr<KeUIControlBase> m_pProfile;
    KeCoreRefPtr<KeUIControlBase> m_pOptions;
    KeCoreRefPtr<KeUIControlBase> m_pGarage;
    KeCoreRefPtr<KeUIControlBase> m_pBG;
    KeCoreRefPtr<KeUIControlBase> m_pRateUs;
    KeCoreRefPtr<KeUIControlBase> m_pNewCar;
    KeCoreRefPtr<KeUIControlBase> m_pNewAch;
    float m_fPulsePhase;
    KeCoreRefPtr<KeUIControlBase> m_pMessages;
    KeCoreRefPtr<KeUIControlBase> m_pMsgIcon;
    KeCoreRefPtr<KeUIControlBase> m_pNewAchMsg;
    unsigned int m_bRateUsShown;
};
