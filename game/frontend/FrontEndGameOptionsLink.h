#pragma once

#include "game/frontend/FrontEndUIOptionsData.h"

// What the options lists reach in the running game: the product setup's
// switches and the race world with its camera set. Installed by the front end's
// registration for as long as the game lives. Game thread.
class FrontEndGameOptionsLink : public FrontEndUIOptionsData::GameLink
{
public:
    unsigned int GetSetupSwitch(FrontEndUIOptionsData::eSwitch which) const override;
    unsigned int GetHasWorld() const override;
    void SetWorldCamera(unsigned int type) override;
    void UpdateWorldSettings() override;
};
