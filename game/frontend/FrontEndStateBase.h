#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/ui/KeUITouchListener.h"
#include "game/flow/StateBase.h"

class KeSceneNodeUI;
class KeUIControlBase;

// The base of every menu screen (menu states 26 to 37 on the front end's menu
// machine): it builds the screen's one layout into the menu scene, slides
// panels in and out with AnimState, leaves by an animated exit that carries an
// eStateEvent, tells the header bar which screen is current, and handles the
// buttons several layouts share (rate us, credits, the car preview, the two
// web pages). A pushed-over screen is disabled, never rebuilt.
//
// Created by the state factory, owned by the front end's menu machine; game
// thread only. Every control is optional: a missing layout leaves a screen
// that shows nothing, whose slides only count time, and which Back still
// leaves.
class FrontEndStateBase : public StateBase, public KeUITouchListener
{
public:
    enum eAnimStateType : unsigned int
    {
        ANIM_X = 0,
        ANIM_Y = 1,
        ANIM_ALPHA = 2,
    };

    enum eStateEvent : unsigned int
    {
        EVENT_NONE = 0,
        EVENT_BACK = 1,
        EVENT_NEXT = 2,
        EVENT_OPTIONS = 3,
        EVENT_PROFILE = 4,
        EVENT_MESSAGES = 5,
        EVENT_CREDITS = 6,
        EVENT_GARAGE = 7,
    };

    // One sliding or fading control. A new one rests in place (t = 1).
    class AnimState
    {
    public:
        enum ePhase : unsigned int
        {
            PHASE_IN = 0,
            PHASE_OUT = 1,
            PHASE_REST = 2,
        };

        // The on value is the control's current x, y or alpha (the off value
        // without a control).
        void SetControl(KeUIControlBase* control, float off, eAnimStateType type);
        // Moves t toward the phase's end over one slide time and applies the
        // eased value: x and y by (1 - cos(pi t)) / 2, alpha linearly.
        void Update(float dt);
        // Phase and t at once (t = 0 is off screen).
        void Start(unsigned int phase, float t)
        {
            m_uPhase = phase;
            m_fT = t;
        }
        // The value the control takes at t.
        float GetValue() const;

        unsigned int m_uPhase = PHASE_REST;
        float m_fT = 1.0f;
        float m_fOff = 0.0f;
        float m_fOn = 0.0f;
        KeUIControlBase* m_pControl = nullptr;
        unsigned int m_eType = ANIM_X;
    };

    // The menu layouts' resource prefix.
    static constexpr const char* k_LAYOUT_PREFIX = "database.frontend.ui.layout.";

    FrontEndStateBase();
    ~FrontEndStateBase() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;

    virtual void OnLeaderboardsChanged() {}
    // Starts the animated exit toward the event; states override it to start
    // their slides and ignore the event that names themselves.
    virtual void AnimateOut(eStateEvent event);
    virtual void OnUpdateCoins() {}
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;
    // The header's icon beside the title; 0: the global game type's icon.
    virtual unsigned int GetTitleIconHash() const { return 0; }

    // Seconds one slide takes ("Game/FrontEnd/Global/AnimateTime").
    static float GetAnimateTime();
    // Builds the layout (the full resource name) into the menu scene and the
    // overlay's focus handler; the state hears every touch of its controls.
    void CreateUI(const char* layout);
    // For the stored event 3 to 7: pushes (push non-zero) or goes to the
    // event's screen; nothing for the others.
    void StartDefaultAnimatedOutState(unsigned int push);
    // The first control of the layout with the name; null without one.
    KeUIControlBase* Find(const char* name) const;

    // Shared actions of the header and the screens' own buttons. Rate-us also
    // leaves ms_uRateUsPending set: when the game is active again the player
    // is recorded as having rated (FrontEnd::OnSetInactive).
    static void OpenRateUs();
    static void OpenWebPage();
    static void OpenVideoPage();

    static unsigned int ms_uRateUsPending;

    unsigned int GetTitle() const { return m_uTitle; }
    unsigned int GetIsAnimatingOut() const { return m_bAnimatingOut; }
    unsigned int GetExitEvent() const { return m_eExitEvent; }
    KeUIControlBase* GetRoot() const { return m_pRoot.Get(); }
    KeSceneNodeUI* GetUINode() const { return m_pUINode.Get(); }

protected:
    // Stops the exit once its event was acted on.
    void ClearAnimateOut()
    {
        m_bAnimatingOut = 0;
        m_eExitEvent = EVENT_NONE;
    }

    KeCoreRefPtr<KeUIControlBase> m_pRoot;
    KeCoreRefPtr<KeUIControlBase> m_pSavedFocus;
    KeCoreRefPtr<KeSceneNodeUI> m_pUINode;
    unsigned int m_uTitle;
    unsigned int m_bAnimatingOut;
    unsigned int m_eExitEvent;
};
