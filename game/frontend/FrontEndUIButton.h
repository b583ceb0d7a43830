#pragma once

#include "engine/ui/KeUIControlButton.h"

// The menu button that layouts name "kestabutton": an engine button whose caption
// sits a little higher and smaller, and whose two arrow-shaped textures push the
// caption away from their point. Game thread.
class FrontEndUIButton : public KeUIControlButton
{
public:
    // The left- and right-pointing button textures that move the caption.
    static constexpr unsigned int k_leftArrowTexture = 0xE6C0E16Du;
    static constexpr unsigned int k_rightArrowTexture = 0xE04254B5u;

    FrontEndUIButton();

    void OnCreate(const KeUIResourceControlSetup& setup) override;
};
