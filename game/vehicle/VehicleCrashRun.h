#pragma once

#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstdio>

// A car driven straight into a fence: the run behind 'kesim crash' and the
// test that holds what a hard impact does (impact ratio, front damage, the
// downforce the damaged car keeps). Flat ground, no race world. Game thread.
class VehicleCrashRun
{
public:
    struct Result
    {
        float m_fImpactSpeedMph = 0.0f;    // speed of the last step before the first contact
        float m_fCollisionRatio = 0.0f;    // strongest impact ratio of the run
        unsigned int m_uMaterialType = 0;  // surface id of the fence as the listener saw it
        float m_fDamage[ServiceDamage::k_TYPE_COUNT] = {};
        float m_fFrontDownforce = 0.0f;    // front wing lift coefficient before the crash
        float m_fDamagedFrontDownforce = 0.0f;   // the same inside a step after it
        unsigned int m_bSlowUsDownInImpactFrame = 0;   // the co-driver called "SlowUsDown" in the frame of the impact
    };

    static constexpr unsigned int k_FENCE_SURFACE_ID = 7;

    // Puts car at rest, then moving at speedMph towards a fence distance m
    // ahead; steps until a second after the first contact. 0 when the scene
    // or the car cannot be built.
    static unsigned int Run(const VehicleDatabase::Car& car, float speedMph, float distance, Result& outResult,
                            FILE* trace);
};
