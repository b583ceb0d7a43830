#pragma once

#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIFontString.h"

// The car class badge that layouts name "carclass": its texture tinted by the
// class letter of its text, with the text centred on it. Game thread.
class FrontEndUICarClass : public KeUIControlImage
{
public:
    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlImage::OnCreate(setup); }

    // The badge colour of a class letter (A to Z folded): a red, b yellow, c green,
    // d blue, s purple, anything else white.
    static Colour GetColour(char letter);

    KeUIFontString m_classString;
};
