/*
 * Draws one stage card off screen and publishes the picture under a texture key made from the card
 * number. The constructor builds the layout's control tree, places it in the texture view's
 * private scene and lets the card UI bind to it; the setup calls then change the contents and
 * switch the window on. Each finished drawing comes back through OnRenderComplete, which switches
 * the window off again once the map is ready and the count has run out.
 */
#include "game/hud/FrontEndStageCard.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"

namespace
{
const char* const k_LAYOUT = "database.frontend.ui.layout.stage_card";
}  // namespace

FrontEndStageCard::FrontEndStageCard(unsigned int cardNumber)
    : m_enabled(1), m_framesLeft(k_SETTLED_FRAMES),
      m_fullCardTextureId(FrontEndStageCardUI::MakeId("FULL_CARD_%u", cardNumber)), m_cardNumber(cardNumber)
{
    // Cards drawn into a texture show no select control.
    m_cardUI.m_selectShown = 0;
    CreateView();
    // GetTexture is null when CreateView gave up early; the key is then registered with 0, so the
    // destructor has a key to remove either way.
    if (g_pKeUIManager)
    {
        if (GetTexture())
            g_pKeUIManager->AddDynamicTexture(m_fullCardTextureId, m_view.GetTexture());
        else
            g_pKeUIManager->AddDynamicTexture(m_fullCardTextureId, 0u);
    }
}

void FrontEndStageCard::CreateView()
{
    if (!g_pKeUIManager || !g_pKeSceneManager)
        return;
    KeCoreRefPtr<KeUIControlBase> root = g_pKeUIManager->CreateFromLayout(KeStringT<char>(k_LAYOUT), nullptr);
    if (!root)
        return;
    m_pUINode = KeCoreAllocator::New<KeSceneNodeUI>();
    if (!m_pUINode || !m_view.Create(this, "CardTexture", 1, 1))
    {
        m_pUINode = nullptr;
        return;
    }
    m_view.CreateTexture(k_TEXTURE_SIZE, k_TEXTURE_SIZE, "stage_card");
    m_pUINode->SetUINode(root);
    m_view.AddToScene(m_pUINode.Get());
    m_cardUI.Setup(root, m_cardNumber);
}

FrontEndStageCard::~FrontEndStageCard()
{
    if (g_pKeUIManager)
        g_pKeUIManager->RemoveDynamicTexture(m_fullCardTextureId);
    if (m_pUINode)
    {
        m_pUINode->SetUINode(KeCoreRefPtr<KeUIControlBase>());
        m_pUINode->RemoveFromParent(1);
    }
    m_cardUI.Destroy();
    // Read before m_view.Destroy drops the window, after which GetWindow would give null and the
    // flush would be skipped.
    const unsigned int hadView = GetWindow() ? 1u : 0u;
    m_view.Destroy();
    // A drawing of the window queued before the callback was cleared still
    // calls this card back: it must run while the card is here.
    if (hadView && g_pRenderManager)
        g_pRenderManager->Flush();
    m_pUINode = nullptr;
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
    m_view.SetEnabled(m_enabled);
}

void FrontEndStageCard::Update(float dt)
{
    // A card that is switched off still watches its map: if one is being made or faded in, drawing
    // resumes here and the card UI advances from the next call.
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
    // With a count of 5, five drawings bring it to 0 and the sixth switches the window off. The
    // count stands still while the map is unfinished.
    if (m_framesLeft == 0)
        SetEnabled(0);
    else
        --m_framesLeft;
}
