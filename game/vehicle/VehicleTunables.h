#pragma once

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/app/KeExposedVarsU32Variable.h"

// The vehicle module's tunables, registered under "Game/Vehicle/" when the
// program starts and read where they are used, so an edit acts at once. The
// game thread reads them; the exposed-variables connection writes them between
// frames. Units are in the comments.
namespace VehicleTunables
{
extern KeExposedVarsU32Variable g_debugBoostEffect;      // boost flame level override, 0 = off
extern KeExposedVarsU32Variable g_outlineAlpha;          // 0..255
extern KeExposedVarsU32Variable g_skidmarkSegmentsHigh;  // per car
extern KeExposedVarsF32Variable g_maxClutchThrottle;     // 0..1 of the throttle with the clutch down
extern KeExposedVarsF32Variable g_tcsTurnOnSpeed;        // mph
extern KeExposedVarsF32Variable g_tcsTurnOffSpeed;       // mph
extern KeExposedVarsF32Variable g_tcsTurnOffFromAccelTime;  // s
extern KeExposedVarsF32Variable g_debugDirt;             // 0..1 override when not below 0
extern KeExposedVarsF32Variable g_dirtSpeedForMinMulMph;
extern KeExposedVarsF32Variable g_dirtSpeedForMaxMulMph;
extern KeExposedVarsF32Variable g_dirtTimeForMaxSeconds;  // s of full dirt rate to get filthy
extern KeExposedVarsF32Variable g_dirtMulFromSkidRatio;
extern KeExposedVarsF32Variable g_maxShakeAngle;         // degrees
extern KeExposedVarsF32Variable g_maxShake;              // noise speed
extern KeExposedVarsF32Variable g_speedForMaxShake;      // mph
extern KeExposedVarsF32Variable g_speedForNoShake;       // mph
extern KeExposedVarsF32Variable g_noiseBlendStiffness;   // 1/s^2
extern KeExposedVarsF32Variable g_skidForNoExtraLean;    // degrees of skid
extern KeExposedVarsF32Variable g_skidForMaxExtraLean;   // degrees of skid
extern KeExposedVarsF32Variable g_extraLeanMaxDegrees;   // degrees
extern KeExposedVarsF32Variable g_extraLeanBlendStiffness;  // 1/s^2
extern KeExposedVarsBoolVariable g_forcePops;
extern KeExposedVarsF32Variable g_minTimeBetweenPops;    // s
extern KeExposedVarsF32Variable g_maxTimeBetweenPops;    // s
extern KeExposedVarsF32Variable g_timeOffThrottleForNoPops;  // s
extern KeExposedVarsF32Variable g_wiperSpeed;            // wiper cycles per second
extern KeExposedVarsF32Variable g_maxWiperAngle;         // degrees
extern KeExposedVarsBoolVariable g_renderVehicleAI;
extern KeExposedVarsBoolVariable g_renderVehicleController;
extern KeExposedVarsF32Variable g_headLightInnerDeg;     // degrees, whole cone at full strength
extern KeExposedVarsF32Variable g_headLightOuterDeg;     // degrees, whole cone
extern KeExposedVarsF32Variable g_headLightMinDistance;  // m of full strength
extern KeExposedVarsF32Variable g_headLightMaxDistance;  // m where the light ends
extern KeExposedVarsRGBfVariable g_headLightColour;
extern KeExposedVarsF32Variable g_headLightMul;          // intensity
extern KeExposedVarsF32Variable g_headLightRotation;     // degrees of pitch
extern KeExposedVarsF32Variable g_cubeMapHeight;         // m
}  // namespace VehicleTunables
