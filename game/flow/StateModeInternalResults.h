#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/flow/StateBase.h"

class StateModeBase;

// Race-flow state 21: posts a finished race's time to the stage record (and
// the championship), then shows the results, or after a fail action restarts
// or quits at once. It leaves with the mode; on the way out it moves the
// campaign to the next stage when the goal was met, tests which cars and
// rallies the race unlocked and asks for a save.
class StateModeInternalResults : public StateBase
{
public:
    // Toasts when coins were won, by the last difficulty (0 to 3): icon, title, text.
    static const unsigned int k_COIN_TOASTS[4][3];
    static constexpr unsigned int k_RALLYCROSS_UNLOCK_TITLE = 0x6CD24C64u;
    static constexpr unsigned int k_RALLY_UNLOCK_TITLE = 0x8A4C403Fu;

    void OnEnter() override;
    void OnExit() override;
    // Cars and rallies unlocked since entry: toasts, messages, the new-car bit.
    void TestUnlocks();

    StateModeBase* m_pMode = nullptr;
    unsigned int m_uFailRetry = 0;
    unsigned int m_uFailQuit = 0;
    unsigned int m_uCoinsBefore = 0;
    KeCoreArray<unsigned int> m_carsUnlocked;
    KeCoreArray<unsigned int> m_ralliesUnlocked;
};
