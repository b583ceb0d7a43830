#pragma once

#include "game/hud/GlobalUIInfoScreenBase.h"

// The race's results screen of the standard family, in the HUD's results
// slot: each time it becomes visible it picks its buttons from the outcome
// (passed, passed with no next stage, failed), fades in and counts the
// result; Back fades it and quits to the menus. Owned by the HUD; game thread.
class HUDObjResults : public GlobalUIInfoScreenBase
{
public:
    static const unsigned int k_EXCLUDE[6];
    static constexpr unsigned int k_NEXT_STAGE_TEXT = KeNameHashConst("NEXT_STAGE");
    static constexpr unsigned int k_NEXT_RALLY_TEXT = KeNameHashConst("NEXT_RALLY");

    explicit HUDObjResults(const char* name);

    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;
    // The button group for the outcome (and the next button's label).
    eButtonType ChooseButtonType();
};
