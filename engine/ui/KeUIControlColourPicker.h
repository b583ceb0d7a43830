#pragma once

#include "engine/ui/KeUIControlBase.h"

// Hue, saturation and lightness bars with knobs; dragging a bar reports the
// chosen colour to a listener. Layout type "colourpicker". Game thread.
class KeUIControlColourPicker : public KeUIControlBase
{
public:
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnColourChanged(KeUIControlColourPicker* picker, const Colour& colour) = 0;
    };
    static constexpr unsigned int k_none = 0xFFFFFFFFu;

    KeUIControlColourPicker();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnTouch(const KeUITouch& touch) override;

    // Takes hue, saturation and lightness from an RGB colour; tells the listener.
    void SetColour(const Colour& rgb);
    static Colour HslToRgb(float hue, float saturation, float lightness);
    // Hue 0.0001..0.9999 (0 for greys and black), saturation and lightness 0..1.
    static void RgbToHsl(const Colour& rgb, float& outHue, float& outSaturation, float& outLightness);
    void DrawRect(const Colour* corners, unsigned int segments, const KeUIRect& bar);
    void DrawKnob(const Colour& colour, float value, const KeUIRect& bar);
    void SetListener(Listener* listener) { m_pListener = listener; }

    Listener* m_pListener;
    float m_fHue;
    float m_fSaturation;
    float m_fLightness;
    KeUIRect m_hueBar;
    KeUIRect m_saturationBar;
    KeUIRect m_lightnessBar;
    float m_fBarHeight;
    float m_fBarStep;
    float m_fKnobScale;
    unsigned int m_uDragged;
    unsigned int m_uLeft;
    unsigned int m_uRight;
    unsigned int m_uCentre;
    unsigned int m_uFill;
    unsigned int m_uLeftFill;
    unsigned int m_uRightFill;
    float m_fCapWidth;
};
