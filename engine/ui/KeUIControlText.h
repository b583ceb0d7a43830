#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// Draws a laid-out string with an optional background quad. Layout type
// "text". Game thread.
class KeUIControlText : public KeUIControlBase
{
public:
    KeUIControlText();

    void OnUpdate(float dt) override { KeUIControlBase::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    KeUIFontString m_string;
    Colour m_background;
    float m_fVerticalOffset;
    unsigned int m_uKerning;
    float m_fSize;
    unsigned int m_uReverse;
    unsigned int m_uLayoutFlags;   // shrink, no-wrap and no-shorten from the layout
};
