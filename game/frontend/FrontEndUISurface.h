#pragma once

#include "engine/ui/KeUIControlBase.h"

// A stage's surface picture on the stage card, layout type "kestasurface": the
// middle of the control's picture, the terrain textures faded in from the bottom
// and the sides, weather overlays and a darkening for the lighting. The stage
// card writes the six values directly for each stage. Game thread.
class FrontEndUISurface : public KeUIControlBase
{
public:
    static constexpr unsigned int k_weatherOverlay1Texture = 0xA94484F2u;
    static constexpr unsigned int k_weatherOverlay2Texture = 0x544AA2E1u;
    static constexpr unsigned int k_darknessTexture = 0xE8A5FB23u;

    FrontEndUISurface();

    void OnUpdate(float dt) override { KeUIControlBase::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlBase::OnCreate(setup); }

    unsigned int m_bottomTexture;   // faded in towards the bottom edge; 0 none
    unsigned int m_rightTexture;    // triangle along the right edge; 0 none
    unsigned int m_leftTexture;     // triangle along the left edge; 0 none
    float m_darkness;               // 0..1 opacity of the darkening; 0 none
    unsigned int m_weatherOverlay1;
    unsigned int m_weatherOverlay2;
};
