#pragma once

#include <cstdint>

// A car's paint and its 25 tuning values. Plain data, copied bitwise: every car
// record carries a default one, the garage keeps one per car, the tuning panel
// edits a copy, the vehicle applies one to its physics car and a stored ghost
// keeps the one it was driven with.
//
// Stored data addresses parameters by a fixed name hash, so saved setups survive
// a change of order; the saved flag says which values a stored setup may
// override (the body values and some geometry always come from the car table).
// Parameters are held as raw 32-bit words so that they are stored and compared
// bit for bit; every one of them is a float.
class VehicleSetup
{
public:
    static const uint32_t k_PARAM_COUNT = 25;
    static const uint32_t k_INVALID_PARAM = 0xFFFFFFFFu;

    enum eParam : uint32_t
    {
        k_MASS = 0,               // kg
        k_INERTIA_X = 1,          // inertia multipliers per axis
        k_INERTIA_Y = 2,
        k_INERTIA_Z = 3,
        k_COM_RATIO = 4,          // centre of mass from the rear axle, 0..1 of the wheelbase
        k_COM_HEIGHT = 5,         // m
        k_FINAL_DRIVE = 6,        // ratio
        k_FRONT_DRIVE_RATIO = 7,  // share of drive torque to the front axle, 0..1
        k_FRONT_WING = 8,         // degrees
        k_REAR_WING = 9,          // degrees
        k_BRAKE_BIAS = 10,        // share of braking on the front axle, 0..1
        k_FRONT_CAMBER = 11,      // degrees
        k_REAR_CAMBER = 12,       // degrees
        k_FRONT_TOE = 13,         // degrees
        k_REAR_TOE = 14,          // degrees
        k_FRONT_SUSP_LENGTH = 15, // m
        k_REAR_SUSP_LENGTH = 16,  // m
        k_FRONT_SPRING = 17,      // N/m
        k_FRONT_ANTI_SWAY = 18,   // N/m
        k_FRONT_BUMP = 19,        // N s/m
        k_FRONT_REBOUND = 20,     // N s/m
        k_REAR_SPRING = 21,       // N/m
        k_REAR_ANTI_SWAY = 22,    // N/m
        k_REAR_BUMP = 23,         // N s/m
        k_REAR_REBOUND = 24,      // N s/m
    };

    // White, second word 0 and the built-in tuning.
    VehicleSetup();
    ~VehicleSetup() {}

    // The name hash under which parameter i is stored (0 for i above 24).
    static uint32_t GetParamHash(uint32_t i);
    // The parameter index of a stored name hash, k_INVALID_PARAM when unknown.
    static uint32_t GetParamIdFromHash(uint32_t hash);
    // Whether a stored value of parameter i is taken back (0 for i above 24).
    static bool GetSavesParam(uint32_t i);
    static bool GetParamIsFloat(uint32_t i) { return i < k_PARAM_COUNT; }

    // Parameter i, 0 for i above 24.
    float GetParamF32(uint32_t i) const;
    // Ignored for i above 24.
    void SetParamF32(uint32_t i, float value);

    bool operator==(const VehicleSetup& other) const;

    uint32_t m_uColour;  // red bits 0-7, green 8-15, blue 16-23, alpha 24-31
    // Carried unchanged with the setup; 0 in every default setup. The garage
    // keeps the distance driven in the car here.
    float m_fDistance;
    uint32_t m_uParams[k_PARAM_COUNT];
};
