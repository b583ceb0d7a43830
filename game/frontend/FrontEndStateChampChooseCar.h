#pragma once

#include "game/frontend/FrontEndStateGarage.h"

// The championship's car choice (menu state 35): the garage, whose next
// starts a new championship on the last chosen rally with the shown car and
// opens the standings. The chosen car is written to the championship on every
// exit and cover and restored as the current car on every entry and return.
//
// Created by the state factory, owned by the menu machine; game thread.
class FrontEndStateChampChooseCar : public FrontEndStateGarage
{
public:
    void AnimateOut(eStateEvent event) override;
    unsigned int GetTitleIconHash() const override { return 0; }
    void CommonInit() override;
    void CommonExit() override;
    unsigned int GetIsFlowState() const override { return 1; }
    StateID GetNextState() override;
    unsigned int GetTitleHash() const override;
    unsigned int GetCanSelectVehicle() const override { return 1; }
};
