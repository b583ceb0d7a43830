#pragma once

#include <cstdint>

// The outline hull and the ghost car re-light a car's table colour: they keep
// its hue and saturation and only lift its lightness, so the car still reads
// as the same colour.
struct VehicleColourHsl
{
    float m_hue;  // 0 to 1
    float m_saturation;
    float m_lightness;
};

// Hue, saturation and lightness of the red, green and blue bytes of colour
// (red the lowest byte).
VehicleColourHsl VehicleColourToHsl(uint32_t colour);
// Red, green and blue (0 to 1) of hue and saturation at lightness.
void VehicleColourFromHsl(float hue, float saturation, float lightness, float outRgb[3]);
