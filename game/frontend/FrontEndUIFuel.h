#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// The fuel gauge that layouts name "kestafuel": the control's icon followed by
// one segment per fuel unit, the filled ones coloured from red to green by how
// full the tank is; its text instead when the tank is empty. It reads the two
// fuel values the save data keeps among the UI manager's dynamic values. Game
// thread.
class FrontEndUIFuel : public KeUIControlBase
{
public:
    static constexpr unsigned int k_fuelValue = 0xA2558F66u;
    static constexpr unsigned int k_maxFuelValue = 0xE6D80AA9u;

    FrontEndUIFuel();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    // Red at an empty tank, yellow at half, green when full (f kept in 0..1).
    static Colour GetFillColour(float f);
    // A dynamic value as a segment count: missing, negative or not finite gives 0,
    // and a huge one is held where a float's integer part is still exact.
    static unsigned int ToSegments(const float* value);

    unsigned int m_fuelTextureHash;
    float m_segmentStep;    // canvas units between neighbouring segments' left edges
    float m_segmentGap;     // canvas units from the icon's right edge to the first segment
    float m_segmentWidth;   // pixels of the segment texture, 0 when it does not exist
    float m_segmentHeight;
    float m_iconWidth;      // pixels of the control's texture, 0 when it does not exist
    float m_iconHeight;
    float m_segmentOffsetY;
    unsigned int m_maxFuel;
    unsigned int m_fuel;
    KeUIFontString m_label;
};
