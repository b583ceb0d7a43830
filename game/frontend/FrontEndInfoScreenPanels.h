#pragma once

#include "game/hud/GlobalUIInfoPanels.h"

#include <map>
#include <memory>

// The front end's side of the info screens' panels: the difficulty buttons,
// the times table, the tuning panel and the options rows are front-end
// controls, which the overlay below cannot name. Installed while the front
// end's control types are registered. The tuning panel, the options rows and
// the times table report to a small forwarder per screen, kept until the front end goes
// (a screen's tree, and so its controls, never outlives the game). Game thread.
class FrontEndInfoScreenPanels : public GlobalUIInfoPanels
{
public:
    FrontEndInfoScreenPanels();
    ~FrontEndInfoScreenPanels() override;

    void SetSurface(KeUIControlBase* pSurface, const SurfaceLook& look) override;
    void SetDifficultySelected(KeUIControlBase* pButton, unsigned int selected) override;
    void FillStageLeaderboard(KeUIControlBase* pTable) override;
    void RefreshLeaderboard(KeUIControlBase* pTable) override;
    void SetTuningListener(KeUIControlBase* pTuning, Screen* pScreen) override;
    void LoadTuningFromPlayer(KeUIControlBase* pTuning) override;
    void SetTuningToDefault(KeUIControlBase* pTuning) override;
    unsigned int LoadTuningFromGhost(KeUIControlBase* pTuning) override;
    unsigned int GetHasGhostTime() override;
    void SetOptionsListener(KeUIControlBase* pOptions, Screen* pScreen) override;
    void ReInitOptions(KeUIControlBase* pOptions) override;
    void SetLeaderboardListener(KeUIControlBase* pTable, Screen* pScreen) override;
    float FillLeaderboard(KeUIControlBase* pTable, const TableRequest& request) override;
    float GetLeaderboardHeight(KeUIControlBase* pTable) override;

private:
    class Forwarder;
    Forwarder& GetForwarder(Screen* pScreen);

    std::map<Screen*, std::unique_ptr<Forwarder>> m_forwarders;
};
