#pragma once

#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIFontString.h"

// An image that reacts to touches: pressed and disabled textures, a pressed
// colour, a UI sound on a release that ends a press, and a caption that
// shrinks to fit. Touchable and focusable from construction. Layout type
// "button". Game thread.
class KeUIControlButton : public KeUIControlImage
{
public:
    // The UI click every button plays unless its layout names another sound.
    static constexpr unsigned int k_defaultSound = 0xa9a2d6ebu;

    KeUIControlButton();

    void OnUpdate(float dt) override { KeUIControlImage::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnTouch(const KeUITouch& touch) override;
    void ResetTouch() override;

    // Disabling drops the pressed state and stops touches.
    void SetDisabled(unsigned int disabled);

    KeUIFontString m_caption;
    unsigned int m_uDownTexture;
    unsigned int m_uDisabledTexture;
    unsigned int m_uPressed;
    unsigned int m_uSound;
    float m_fTextOffsetX;
    float m_fTextOffsetY;
    float m_fTextShrinkX;
    float m_fTextShrinkY;
    unsigned int m_uDisabled;
    Colour m_downColour;
    Colour m_savedColour;
    unsigned int m_uHasDownColour;

private:
    void RestoreColour();
};
