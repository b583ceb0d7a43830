#include "game/hud/FrontEndStageCard.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRect.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"

namespace
{
const char* const k_LAYOUT = "database.frontend.ui.layout.stage_card";
// One level, a render target, four 8-bit channels.
constexpr unsigned int k_TARGET_FORMAT_WORD = 0x221u;
}  // namespace

FrontEndStageCard::FrontEndStageCard(unsigned int cardNumber)
    : m_enabled(1), m_framesLeft(k_SETTLED_FRAMES),
      m_fullCardTextureId(FrontEndStageCardUI::MakeId("FULL_CARD_%u", cardNumber)), m_cardNumber(cardNumber)
{
    // Cards drawn into a texture show no select control.
    m_cardUI.m_selectShown = 0;
    CreateView();
    if (g_pKeUIManager)
    {
        if (m_pTexture)
            g_pKeUIManager->AddDynamicTexture(m_fullCardTextureId, m_pTexture);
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
    m_pScene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_pCamera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_pWindow = KeCoreAllocator::New<KeSceneNodeWindow>();
    m_pTexture = KeCoreAllocator::New<KeRenderTexture>();
    m_pUINode = KeCoreAllocator::New<KeSceneNodeUI>();
    if (!m_pScene || !m_pCamera || !m_pWindow || !m_pTexture || !m_pUINode)
    {
        m_pScene = nullptr;
        m_pCamera = nullptr;
        m_pWindow = nullptr;
        m_pTexture = nullptr;
        m_pUINode = nullptr;
        return;
    }
    KeSceneNodeWindow& window = *m_pWindow;
    window.m_pCallback = this;
    window.QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&window.m_pRtCallback, this);
    if (!(window.GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
        window.SetNodeName("CardTexture");
    window.QueueRenderField(&window.m_uClearColourEnabled, 1u);
    window.QueueRenderField(&window.m_uClearDepthEnabled, 1u);
    window.QueueRenderField(&window.m_uClearStencilEnabled, 1u);
    window.OnCreate(KeSceneNodeWindowCreationParams());
    window.QueueRenderField(&window.m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window.SetCamera(m_pCamera);
    window.SetScene(m_pScene);
    window.SetTargetDepth(KeCoreRefPtr<KeRenderTexture>());
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    window.ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
    m_pScene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pCamera.Get()));
    if (g_pRenderManager && g_pRenderManager->m_renderTextureOrientation)
        m_pCamera->GetData().m_uInvertY = 1;
    m_pTexture->m_secondName = "stage_card";
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &FrontEndStageCard::RenderThreadCreateTexture);
    window.SetTargetColour(m_pTexture);
    m_pCamera->GetData().m_fAspect = 1.0f;
    m_pCamera->SetWorldDirty(1);
    m_pUINode->SetUINode(root);
    m_pScene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pUINode.Get()));
    m_cardUI.Setup(root, m_cardNumber);
    g_pKeSceneManager->AddWindow(1, m_pWindow);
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
    m_pTexture = nullptr;
    if (m_pCamera)
        m_pCamera->RemoveFromParent(1);
    if (m_pScene)
        m_pScene->RemoveFromParent(1);
    if (m_pWindow)
    {
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        m_pWindow->m_pCallback = nullptr;
        m_pWindow->QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&m_pWindow->m_pRtCallback, nullptr);
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_pWindow.Get());
        // A drawing of the window queued before the callback was cleared
        // still calls this card back: it must run while the card is here.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
    }
    m_pUINode = nullptr;
    m_pWindow = nullptr;
    m_pCamera = nullptr;
    m_pScene = nullptr;
}

void FrontEndStageCard::RenderThreadCreateTexture(KeRenderContext& context)
{
    if (!m_pTexture)
        return;
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(k_TEXTURE_SIZE);
    params.m_height = uint16_t(k_TEXTURE_SIZE);
    params.m_format = k_TARGET_FORMAT_WORD;
    m_pTexture->RenderThreadCreate(context, &params);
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
    if (m_pWindow)
        m_pWindow->ModifyNodeBaseFlags(m_enabled ? KeSceneNodeBase::k_flagEnabled : 0u,
                                       m_enabled ? 0u : KeSceneNodeBase::k_flagEnabled);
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
        SetEnabled(0);
    else
        --m_framesLeft;
}
