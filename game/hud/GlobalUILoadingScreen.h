#pragma once

#include "game/hud/FrontEndStageCardUI.h"
#include "game/hud/GlobalUIInfoScreenBase.h"
#include "game/track/TrackDatabase.h"

// The overlay's loading and pre-race screen (slot 2): the info screen while a
// stage loads, then the panel where the player picks the difficulty and
// starts; Back leaves a loaded stage. It adds the stage card drawn in the
// layout's "stage_card" control (card 123321). Lives as long as the overlay;
// the race modes and the front-end host drive it. Game thread.
class GlobalUILoadingScreen : public GlobalUIInfoScreenBase
{
public:
    static constexpr unsigned int k_CARD_NUMBER = 123321;
    static const unsigned int k_EXCLUDE[3];

    GlobalUILoadingScreen();
    ~GlobalUILoadingScreen() override;

    void OnUpdate(float dt) override;
    // The base's rest, and the card's map neither generating nor fading in.
    unsigned int GetTreeAtRest() const override;
    void UpdateStageCard(const TrackDatabase::Stage& stage);

    FrontEndStageCardUI m_stageCard;
};
