#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// The framed window that layouts name "kestaform", placed behind groups of
// controls: the form background stretched or tiled, an optional title bar with
// the window's title and a fading icon, and a bevelled border. Game thread.
class FrontEndUIForm : public KeUIControlBase
{
public:
    static constexpr unsigned int k_backgroundTexture = 0x383E11ABu;
    static constexpr unsigned int k_defaultFont = 0x368A3D3Bu;

    FrontEndUIForm();

    void OnUpdate(float dt) override { KeUIControlBase::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    // The background's UV rectangle for a tile count: u repeats per texture width
    // across the control, v keeps the texture's whole-number aspect.
    static KeUIRect TiledUV(const KeUIRect& rect, float tile, unsigned int textureWidth, unsigned int textureHeight);
    // The colour whose alpha the title text and the border take: the parent's
    // world colour, or the form's own at the root of a tree.
    const Colour& GetFrameColour() const;

    float m_borderSize;         // canvas units, each border strip
    float m_titleSize;          // canvas units, title bar height
    unsigned int m_forceTitle;  // non-zero: the bar shows without a title text
    unsigned int m_titleIconHash;
    float m_tile;               // repeats per texture width; 0 or less stretches
    float m_backgroundAlpha;    // 0..1
    unsigned int m_expandBorder;
    KeUIFontString m_titleString;
};
