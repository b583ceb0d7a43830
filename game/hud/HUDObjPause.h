#pragma once

#include "game/hud/GlobalUIInfoScreenBase.h"

// The race's pause screen of the standard family, in the HUD's pause slot.
// Each appearance fades the panel in (or shows it at once when the HUD asks)
// and offers the times and options tabs; resume, retry and quit (and Back,
// which resumes) fade the panel out first and act only once it has gone.
// Owned by the HUD; game thread.
class HUDObjPause : public GlobalUIInfoScreenBase
{
public:
    enum eAction : unsigned int
    {
        ACTION_NONE = 0,
        ACTION_RESUME = 1,
        ACTION_QUIT = 2,
        ACTION_RETRY = 3,
    };
    static const unsigned int k_EXCLUDE[5];

    explicit HUDObjPause(const char* name);

    void OnTouch(const KeUITouch& touch, KeUIControlBase* pControl, unsigned int eventHash) override;
    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;

    unsigned int m_pendingAction;
    // The next appearance skips the fade-in (set by the HUD).
    unsigned int m_showInstantly;
};
