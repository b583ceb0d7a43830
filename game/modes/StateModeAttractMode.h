#pragma once

#include "game/modes/StateModeRace.h"

// The main menu's self-running demonstration (state 14, "attractmode"): a
// race whose player's car the AI drives, started at once without intro or
// countdown and filmed by the trackside camera. It records no achievement
// and no statistic but play time; its finish is a fail-and-quit whose results
// return to the main menu, and the player leaves it with back (after the
// first two seconds, so that the press that woke the menu does not end it)
// or the HUD's attract banner. On a stage that is not a race the car runs
// alone. Game thread.
class StateModeAttractMode : public StateModeRace
{
public:
    // Seconds of demo before back is heard.
    static constexpr float k_BACK_IGNORED_SECONDS = 2.0f;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnGameGo() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnLoadingFinishedFadeOutStart() override;
    unsigned int OnGetIsDemoAttractMode() const override { return 1; }
    unsigned int OnGetAllowCoDriver() const override { return 0; }
    unsigned int OnGetAllowNavIcons() const override { return 0; }
    void OnRestart() override;

    // The running part of the update: back after the first seconds asks to
    // leave for the main menu, once. backPressed: back went down this frame.
    void UpdateDemo(unsigned int backPressed, float dt);

    unsigned int GetQuitRequested() const { return m_uQuitRequested; }
    float GetDemoTime() const { return m_fDemoTime; }

private:
    // Switches the save data's achievement and statistics recording.
    static void SetRecording(unsigned int on);

    unsigned int m_uQuitRequested = 0;
    float m_fDemoTime = 0.0f;
};
