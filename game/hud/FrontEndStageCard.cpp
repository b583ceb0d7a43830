#include "game/hud/FrontEndStageCard.h"

#include "engine/ui/KeUIManager.h"

FrontEndStageCard::FrontEndStageCard(unsigned int cardNumber)
    : m_enabled(1), m_framesLeft(k_SETTLED_FRAMES),
      m_fullCardTextureId(FrontEndStageCardUI::MakeId("FULL_CARD_%u", cardNumber)), m_cardNumber(cardNumber)
{
    // Cards drawn into a texture show no select control.
    m_cardUI.m_selectShown = 0;
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicTexture(m_fullCardTextureId, 0u);
}

FrontEndStageCard::~FrontEndStageCard()
{
    if (g_pKeUIManager)
        g_pKeUIManager->RemoveDynamicTexture(m_fullCardTextureId);
    m_cardUI.Destroy();
}

void FrontEndStageCard::SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags)
{
    m_cardUI.SetupStage(stage, previewFlags);
    SetEnabled(1);
}

void FrontEndStageCard::SetupLocked()
{
    m_cardUI.SetupLocked();
    SetEnabled(1);
}

void FrontEndStageCard::SetEnabled(unsigned int enabled)
{
    m_enabled = enabled ? 1u : 0u;
    m_framesLeft = enabled ? k_SETTLED_FRAMES : 0u;
}

void FrontEndStageCard::Update(float dt)
{
    if (!m_enabled)
    {
        if (m_cardUI.GetIsGeneratingTrackTexture())
            SetEnabled(1);
        return;
    }
    m_cardUI.Update(dt);
}

void FrontEndStageCard::OnRenderComplete()
{
    if (m_cardUI.GetIsGeneratingTrackTexture())
        return;
    if (m_framesLeft == 0)
        m_enabled = 0;
    else
        --m_framesLeft;
}
