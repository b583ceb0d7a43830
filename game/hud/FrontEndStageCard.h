#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/FrontEndStageCardUI.h"
#include "game/hud/FrontEndTextureView.h"

class KeSceneNodeUI;

// A stage card drawn into a 512 by 512 texture of its own (second name
// "stage_card"), published as "FULL_CARD_%i" with the card number: the
// layout "stage_card" filled by the card UI, in a private scene whose window
// draws before the menus. The overlay owns card 256 for the stage being
// started; the carousel owns cards 0 to 5 and puts their textures on its
// faces. The card draws while its contents change and for five settled
// frames after, then stops and keeps its picture.
//
// Without the scene manager, the UI manager or the layout (tools, a broken
// pack) the card keeps its drawing switch and frame count but draws nothing.
// Game thread; the texture is created by a render task and the window's
// drawing calls the card back, neither holding a reference to it, so the card
// flushes the renderer as it goes.
class FrontEndStageCard : public KeSceneNodeWindow::RenderCallback
{
public:
    static constexpr unsigned int k_SETTLED_FRAMES = 5;
    static constexpr unsigned int k_TEXTURE_SIZE = 512;

    explicit FrontEndStageCard(unsigned int cardNumber);
    virtual ~FrontEndStageCard();
    FrontEndStageCard(const FrontEndStageCard&) = delete;
    FrontEndStageCard& operator=(const FrontEndStageCard&) = delete;

    void SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags);
    void SetupLocked();
    void SetEnabled(unsigned int enabled);
    void Update(float dt);
    // What a finished drawing of the card does: counts the settled frames down.
    void OnRenderComplete();
    void OnRenderComplete(KeSceneNodeWindow&) override { OnRenderComplete(); }

    unsigned int GetEnabled() const { return m_enabled; }
    unsigned int GetFramesLeft() const { return m_framesLeft; }
    FrontEndStageCardUI& GetCardUI() { return m_cardUI; }
    unsigned int GetCardNumber() const { return m_cardNumber; }
    // The card's picture; null when the card cannot draw.
    KeRenderTexture* GetTexture() const { return m_view.GetTexture().Get(); }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }

private:
    void CreateView();

    FrontEndStageCardUI m_cardUI;
    FrontEndTextureView m_view;
    KeCoreRefPtr<KeSceneNodeUI> m_pUINode;
    unsigned int m_enabled;
    unsigned int m_framesLeft;
    unsigned int m_fullCardTextureId;
    unsigned int m_cardNumber;
};
