#pragma once

#include "game/hud/GlobalUIUniqueInfoBase.h"

// The alternative family's pause screen (slot 12 of the HUD). Resume, retry
// and quit (the last two after a confirmation box) first fade the screen out
// and act only once it is fully gone; Back closes an open panel, else resumes.
class HUDObjUniquePause : public GlobalUIUniqueInfoBase
{
public:
    enum eAction : unsigned int
    {
        ACTION_NONE = 0,
        ACTION_RESUME = 1,
        ACTION_QUIT = 2,
        ACTION_RETRY = 3,
    };
    static const unsigned int k_EXCLUDE[];
    static constexpr const char* k_RESUME_EVENT = "resume";
    // Seconds the race stays frozen after the pause screen has gone.
    static constexpr float k_RESUME_DELAY = 0.5f;

    explicit HUDObjUniquePause(const char* name);

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;
    // The confirmation boxes' answers (button 0: yes); context is the screen.
    static void OnModalRetry(void* context, int button);
    static void OnModalQuit(void* context, int button);

    unsigned int m_uPendingAction;

private:
    void Leave(eAction action);
};
