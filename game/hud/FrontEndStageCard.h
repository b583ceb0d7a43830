#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"
#include "game/hud/FrontEndStageCardUI.h"

// A stage card drawn into a texture of its own, published as "FULL_CARD_%i"
// with the card number; the overlay owns card 256 for the stage being
// started. The card draws while its contents change and for five settled
// frames after, then stops and keeps its picture.
//
// This card keeps the drawing switch and the frame count and fills its card
// UI; it has no layout, window or texture of its own yet, so its texture key
// holds no picture. Game thread.
class FrontEndStageCard
{
public:
    static constexpr unsigned int k_SETTLED_FRAMES = 5;

    explicit FrontEndStageCard(unsigned int cardNumber);
    ~FrontEndStageCard();
    FrontEndStageCard(const FrontEndStageCard&) = delete;
    FrontEndStageCard& operator=(const FrontEndStageCard&) = delete;

    void SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags);
    void SetupLocked();
    void SetEnabled(unsigned int enabled);
    void Update(float dt);
    // What a finished drawing of the card does: counts the settled frames down.
    void OnRenderComplete();

    unsigned int GetEnabled() const { return m_enabled; }
    unsigned int GetFramesLeft() const { return m_framesLeft; }
    FrontEndStageCardUI& GetCardUI() { return m_cardUI; }
    // The card's picture; none until the card draws into a texture of its own.
    KeRenderTexture* GetTexture() const { return m_pTexture.Get(); }
    unsigned int GetCardNumber() const { return m_cardNumber; }

private:
    FrontEndStageCardUI m_cardUI;
    KeCoreRefPtr<KeRenderTexture> m_pTexture;
    unsigned int m_enabled;
    unsigned int m_framesLeft;
    unsigned int m_fullCardTextureId;
    unsigned int m_cardNumber;
};
