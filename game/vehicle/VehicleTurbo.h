#pragma once

// The car's turbo boost service. Every new turbo copies ms_defaultSetup; the
// product setup writes m_fTopSpeedCapMul once at start.
class VehicleTurbo
{
public:
    struct Setup
    {
        float m_fTimeToLast;          // s of boost
        float m_fExtraTimePerLevel;   // s added per upgrade level
        float m_fTopSpeedCapMul;      // top-speed cap while boosting, times the car's top speed; 0: no cap
        float m_fTopSpeedCapAccel;
        unsigned int m_bAutoTrigger;
    };

    static Setup ms_defaultSetup;
};
