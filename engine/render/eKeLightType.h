#pragma once

#include <cstdint>

// What a model light's registers mean to the lit shaders. Stored as a u32 in
// light chunks.
enum eKeLightType : uint32_t
{
    eKeLightType_Point = 0,       // reach from p0 (full strength) and p1 (falloff rate)
    eKeLightType_Directional = 1, // along the light's z axis, no falloff
    eKeLightType_Ambient = 2,     // only adds to the ambient colour
    eKeLightType_Spot = 3,        // a point light limited to a cone around +z
    eKeLightType_Count = 4,
};
