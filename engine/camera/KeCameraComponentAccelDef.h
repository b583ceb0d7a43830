#pragma once

// Tuning of the acceleration spring, the jump height lag and the speed pull-in.
// Lives in a camera's parameter set; game thread.
struct KeCameraComponentAccelDef
{
    unsigned int m_bSpringEnabled = 0;
    unsigned int m_bSpringButtons = 0;
    float m_fDistStrength = 10.0f;
    float m_fDistMaxDist = 0.55f;
    float m_fDistMinDist = -0.25f;
    float m_fWantedDistMulAccel = 0.2f;
    float m_fWantedDistMulDecel = 0.075f;
    float m_fWantedDistMaxMulSpeedAccel = 0.0f;
    float m_fHeightAdjust = 0.15f;
    float m_fPitchAdjust = -0.15f;
    unsigned int m_bJumpEnabled = 0;
    float m_fOnGroundHeightBlendSpeed = 20.0f;
    float m_fOffGroundRisingBlendSpeed = 5.0f;
    float m_fOffGroundFallingBlendSpeed = 3.5f;
    float m_fInterpolateBlendSpeedPsTakeOff = 16.0f;
    float m_fInterpolateBlendSpeedPsLanding = 80.0f;
    unsigned int m_bDistanceEnabled = 1;
    unsigned int m_bDistanceCosBlend = 1;
    float m_fDistanceMinSpeed = 10.0f;
    float m_fDistanceMaxSpeed = 50.0f;
    float m_fDistanceAtMaxSpeed = 1.0f;
    float m_fDistancePowerBlend = 1.0f;

    void ExposeSetup(const char* path, unsigned int remove);
};
