#pragma once

#include "engine/core/KeStringT.h"
#include "game/flow/StateBase.h"

class StateModeBase;

// Race-flow state 20: ends a race. Stops respotting and pausing, turns the
// camera to a finish view, writes the finish banner text, counts the play
// statistics and the achievements of a finished stage, sends the
// stage-finished event and shows the banner for 3 s before the results
// (state 21); a failed or abandoned race goes to the results at once.
class StateModeInternalFinish : public StateBase
{
public:
    static constexpr float k_BANNER_SECONDS = 3.0f;
    // The finish banner's dynamic string and the three texts it can show.
    static constexpr unsigned int k_BANNER_STRING = 0xFE428715u;
    static constexpr unsigned int k_TEXT_NO_GOAL = 0x011CC3C8u;
    static constexpr unsigned int k_TEXT_GOAL_MET = 0xFE428715u;
    static constexpr unsigned int k_TEXT_GOAL_MISSED = 0x26346094u;

    void OnEnter() override;
    void OnUpdate() override;

    // "StagePassed" or "StageFailed" with user, id type, stage, difficulty,
    // time ("%f"; 0.0 unless finishState is 2) and car.
    static void TrackStageFinishedEvent(unsigned int finishState, unsigned int passed, float time,
                                        const KeStringT<char>& car);

    float m_fTimer = 0.0f;
    StateModeBase* m_pMode = nullptr;
    unsigned int m_uFailRetry = 0;
    unsigned int m_uFailQuit = 0;

private:
    void GotoResults();
};
