/*
 * Adds a stage card to the shared info screen. The constructor binds the card to a layout control
 * when there is one, UpdateStageCard gives it a stage, and OnUpdate advances the base first and
 * the card last, with the Back check in between.
 */
#include "game/hud/GlobalUILoadingScreen.h"

#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"

const unsigned int GlobalUILoadingScreen::k_EXCLUDE[3] = {GlobalUIInfoScreenBase::k_NODE_PAUSE_ONLY,
                                                         GlobalUIInfoScreenBase::k_NODE_RESULTS_ONLY, 0};

GlobalUILoadingScreen::GlobalUILoadingScreen()
    : GlobalUIInfoScreenBase("info_screen", GlobalUIScreenNames::k_LAYOUT_PREFIX, k_EXCLUDE)
{
    SetupButtonType(BUTTONS_INTRO);
    if (m_pControl)
    {
        if (KeUIControlBase* pCard = Find("stage_card"))
            m_stageCard.Setup(KeCoreRefPtr<KeUIControlBase>(pCard), k_CARD_NUMBER);
    }
}

GlobalUILoadingScreen::~GlobalUILoadingScreen()
{
    // The destructor body runs ahead of the base's, so the card goes first.
    m_stageCard.Destroy();
}

void GlobalUILoadingScreen::UpdateStageCard(const TrackDatabase::Stage& stage)
{
    m_stageCard.SetupStage(stage, 0);
    // A zero step updates the card for the new stage without advancing its time.
    m_stageCard.Update(0.0f);
}

unsigned int GlobalUILoadingScreen::GetTreeAtRest() const
{
    return GlobalUIInfoScreenBase::GetTreeAtRest() && !m_stageCard.GetIsGeneratingTrackTexture() ? 1u : 0u;
}

void GlobalUILoadingScreen::OnUpdate(float dt)
{
    GlobalUIInfoScreenBase::OnUpdate(dt);
    // Testing the fade's target as well refuses Back once a fade-out has been ordered.
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    // Back leaves a loaded stage, only while the pre-race panel is fully shown.
    if (m_frontFade.m_fCurrent == 1.0f && m_frontFade.m_fTarget == 1.0f && m_loaded && pLink &&
        pLink->GetWorldExists() && pLink->GetHasJustPressedBack())
    {
        PlayBackSound();
        pLink->WorldQuit();
    }
    m_stageCard.Update(dt);
}
