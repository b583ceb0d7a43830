#pragma once

#include <cstdint>

// A car's paint and tuning as the player keeps it: the colour, the distance
// driven in the car and 25 tuning parameters. Plain data, copied freely; the
// garage keeps one per car and a stored ghost keeps the one it was recorded with.
//
// Parameters are held as raw 32-bit words so that float and integer parameters
// are stored and compared bit for bit; GetParamIsFloat says how to read one.
class VehicleSetup
{
public:
    static const uint32_t k_PARAM_COUNT = 25;
    static const uint32_t k_INVALID_PARAM = 0xFFFFFFFFu;

    VehicleSetup();

    // The name hash under which parameter i is stored (0 for i out of range).
    static uint32_t GetParamHash(uint32_t i);
    // The parameter index of a stored name hash, k_INVALID_PARAM when unknown.
    static uint32_t GetParamIdFromHash(uint32_t hash);
    // Whether parameter i is taken back from a save file; the rest always
    // start from the car's default (they are derived from the car table).
    static bool GetSavesParam(uint32_t i);
    static bool GetParamIsFloat(uint32_t i);

    float GetParamF32(uint32_t i) const;
    void SetParamF32(uint32_t i, float value);

    bool operator==(const VehicleSetup& other) const;

    uint32_t m_uColour;
    float m_fDistance;  // metres driven in the car; -1 marks a car new to the player
    uint32_t m_uParams[k_PARAM_COUNT];
};
