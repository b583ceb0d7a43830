#pragma once

#include "engine/app/KeAudioStream.h"
#include "game/hud/GlobalUIUniqueInfoBase.h"

// The alternative family's results screen (slot 6 of the HUD). After a second
// the run's penalty counts up into its time with a ticking sound (0.2 s
// without a penalty, up to 2 s for 4 s of penalty and more), then the new-best
// stamp drops and the passed or failed banner shows. In a championship the
// quit button first turns to the totals page; quitting there leaves the race.
class HUDObjUniqueResults : public GlobalUIUniqueInfoBase
{
public:
    static const unsigned int k_EXCLUDE[];
    static constexpr const char* k_TIMER_SOUND = "database.binary.timerloop.wav";
    static constexpr unsigned int k_TIMER_CHANNEL = 5;
    // The stamp's start scale and how fast (per second) it drops to 1.
    static constexpr float k_STAMP_SCALE = 10.0f;
    static constexpr float k_STAMP_SPEED = 33.333f;

    explicit HUDObjUniqueResults(const char* name);
    ~HUDObjUniqueResults() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float dt) override;
    void OnReset() override { m_uPage = 0; }
    void OnEnabledChanged() override;
    unsigned int GetShowingTotalChampionshipResults() const override { return m_uPage == 1 ? 1u : 0u; }
    unsigned int GetIsResultsScreen() const override { return 1; }
    unsigned int GetResultsTitleHash() const override;
    unsigned int GetShowExtraResultsInfo() const override { return m_uPage == 0 ? 1u : 0u; }
    // The leaderboard, or the stage information in the tutorial.
    unsigned int GetDefaultScreen() const override;

    void ResetAnims();
    void UpdateAnims();
    void ShowNewBestTime();
    // The count-up's length for a penalty of seconds.
    static float GetCountDuration(float penalty);

    KeUIControlBase* m_pResultTarget;
    KeUIControlBase* m_pResults;
    KeUIControlBase* m_pResultTime;
    KeUIControlBase* m_pButtonsResultsSocial;
    KeUIControlBase* m_pBestTimeStamp;
    KeAudioStream m_timerLoop;
    unsigned int m_uPage;
    float m_fAnimTime;
    unsigned int m_bCountDone;
    float m_fCountDuration;

private:
    void StopTimerLoop();
    unsigned int m_bHasTimerSound;
};
