/*
 * Defines the vehicle module's tunables as namespace-scope objects whose constructors take a path,
 * a default, a range and a step. They are built before main, in the order written here, so the gap
 * entries have to stay ahead of the values they precede. The order against other source files is
 * not fixed by the language, so another file's static initialiser must not read them. Each
 * object's type has to match its extern line in the header.
 */
#include "game/vehicle/VehicleTunables.h"

#include "engine/app/KeExposedVarsFunctionVariable.h"
#include "engine/app/KeExposedVarsGapVariable.h"

namespace
{
// The head light's values reach the light at its next rebuild.
void NoChange(void*) {}
void Nothing(void*) {}
}  // namespace

namespace VehicleTunables
{
// The top of the range, 5, is the same limit at which VehicleTurbo clamps a level for its colour
// and pitch tables. Since 0 means off, level 0 itself cannot be forced from here.
KeExposedVarsU32Variable g_debugBoostEffect("Game/Vehicle/Debug Boost Effect", 0, 0, 5, 1);
KeExposedVarsU32Variable g_outlineAlpha("Game/Vehicle/Outline Alpha", 45, 0, 255, 1);
KeExposedVarsU32Variable g_skidmarkSegmentsHigh("Game/Vehicle/Skidmark Segments High", 25, 0, 200, 1);
KeExposedVarsF32Variable g_maxClutchThrottle("Game/Vehicle/Max Clutch Throttle", 0.5f, 0.0f, 1.0f, 0.01f);
// The on and off speeds are edited independently and nothing here keeps them apart. The defaults
// leave a 15 mph band between 25 and 10.
KeExposedVarsF32Variable g_tcsTurnOnSpeed("Game/Vehicle/TCS Turn on speed", 25.0f, 0.0f, 100.0f, 1.0f);
KeExposedVarsF32Variable g_tcsTurnOffSpeed("Game/Vehicle/TCS Turn off speed", 10.0f, 0.0f, 100.0f, 1.0f);
// A time whose default is negative, so code reading it must not assume a value of at least zero.
KeExposedVarsF32Variable g_tcsTurnOffFromAccelTime("Game/Vehicle/TCS Turn off From Accel Time", -0.5f, -1.0f, 2.0f,
                                                   0.01f);
// The default of -1 is below 0, which leaves the override off. 0 is already a real override,
// forcing no dirt.
KeExposedVarsF32Variable g_debugDirt("Game/Vehicle/Debug Dirt", -1.0f, -1.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable g_dirtSpeedForMinMulMph("Game/Vehicle/Dirt Speed For Min Mul Mph", 15.0f, 0.0f, 100.0f, 1.0f);
KeExposedVarsF32Variable g_dirtSpeedForMaxMulMph("Game/Vehicle/Dirt Speed For Max Mul Mph", 60.0f, 0.0f, 100.0f, 1.0f);
// The range reaches 0, so code dividing by this time has to allow for that.
KeExposedVarsF32Variable g_dirtTimeForMaxSeconds("Game/Vehicle/Dirt Time for max dirt seconds", 100.0f, 0.0f, 300.0f,
                                                 1.0f);
KeExposedVarsF32Variable g_dirtMulFromSkidRatio("Game/Vehicle/Dirt Mul from skid ratio", 2.5f, 0.0f, 10.0f, 0.01f);
// Carries a path but no value or range, and is defined just before the shake values that share its
// group.
KeExposedVarsGapVariable g_extraShake("Game/Vehicle/ExtraShakeAndLean/Extra Shake");
KeExposedVarsF32Variable g_maxShakeAngle("Game/Vehicle/ExtraShakeAndLean/Max Shake Angle", 0.6f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable g_maxShake("Game/Vehicle/ExtraShakeAndLean/Max Shake", 12.0f, 0.0f, 100.0f, 0.1f);
// The ranges of this speed and the no-shake speed overlap, so an edit can make them equal or swap
// them. Code that divides by their difference (70 mph by default) has to allow for zero or less.
KeExposedVarsF32Variable g_speedForMaxShake("Game/Vehicle/ExtraShakeAndLean/Speed For Max Shake", 90.0f, 0.0f, 150.0f,
                                            1.0f);
KeExposedVarsF32Variable g_speedForNoShake("Game/Vehicle/ExtraShakeAndLean/Speed For No Shake", 20.0f, 0.0f, 100.0f,
                                           1.0f);
KeExposedVarsF32Variable g_noiseBlendStiffness("Game/Vehicle/ExtraShakeAndLean/Noise blend stiffness", 20.0f, 0.0f,
                                               100.0f, 0.1f);
KeExposedVarsGapVariable g_extraLean("Game/Vehicle/ExtraShakeAndLean/Extra Lean");
KeExposedVarsF32Variable g_skidForNoExtraLean("Game/Vehicle/ExtraShakeAndLean/Skid for no extra lean", 0.0f, 0.0f,
                                              90.0f, 1.0f);
// Paired with the no-extra-lean angle above; by default the span between them is 35 degrees of
// skid.
KeExposedVarsF32Variable g_skidForMaxExtraLean("Game/Vehicle/ExtraShakeAndLean/Skid for max extra lean", 35.0f, 0.0f,
                                               90.0f, 1.0f);
KeExposedVarsF32Variable g_extraLeanMaxDegrees("Game/Vehicle/ExtraShakeAndLean/Extra lean max degrees", 3.0f, 0.0f,
                                               90.0f, 1.0f);
KeExposedVarsF32Variable g_extraLeanBlendStiffness("Game/Vehicle/ExtraShakeAndLean/Extra lean blend stiffness", 30.0f,
                                                   0.0f, 100.0f, 1.0f);
KeExposedVarsBoolVariable g_forcePops("Game/Vehicle/Exhaust/Force Pops", false);
// Nothing here holds the minimum below the maximum, as both run from 0 to 10 s.
KeExposedVarsF32Variable g_minTimeBetweenPops("Game/Vehicle/Exhaust/Min time between pops", 0.0f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable g_maxTimeBetweenPops("Game/Vehicle/Exhaust/Max time between pops", 1.5f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable g_timeOffThrottleForNoPops("Game/Vehicle/Exhaust/Time off throttle for no pops", 5.0f, 0.0f,
                                                    100.0f, 0.01f);
KeExposedVarsF32Variable g_wiperSpeed("Game/Vehicle/Wipers/Wiper Speed", 1.0f, 0.0f, 2.0f, 0.01f);
KeExposedVarsF32Variable g_maxWiperAngle("Game/Vehicle/Wipers/Max Wiper Angle", 75.0f, 0.0f, 90.0f, 1.0f);
KeExposedVarsBoolVariable g_renderVehicleAI("Game/Vehicle/AI/Render Vehicle AI", false);
KeExposedVarsBoolVariable g_renderVehicleController("Game/Vehicle/AI/Render Vehicle Controller", false);
// Both spot angles are whole cones, so the defaults of 130 and 160 reach 65 and 80 degrees either
// side of the axis.
KeExposedVarsF32Variable g_headLightInnerDeg("Game/Vehicle/HeadLight/Inner Spot Angle Degs", 130.0f, 0.0f, 180.0f,
                                             1.0f, &NoChange);
KeExposedVarsF32Variable g_headLightOuterDeg("Game/Vehicle/HeadLight/Outer Spot Angle Degs", 160.0f, 0.0f, 180.0f,
                                             1.0f, &NoChange);
KeExposedVarsF32Variable g_headLightMinDistance("Game/Vehicle/HeadLight/Min Distance", 30.0f, 1.0f, 1000.0f, 1.0f,
                                                &NoChange);
KeExposedVarsF32Variable g_headLightMaxDistance("Game/Vehicle/HeadLight/Max Distance", 100.0f, 1.0f, 1000.0f, 1.0f,
                                                &NoChange);
KeExposedVarsRGBfVariable g_headLightColour("Game/Vehicle/HeadLight/Colour", KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f),
                                            &NoChange);
KeExposedVarsF32Variable g_headLightMul("Game/Vehicle/HeadLight/Mul", 2.0f, 0.0f, 10.0f, 0.01f, &NoChange);
// Signed, so the pitch can go either way from 0. Unlike the other head light values it is given no
// change callback.
KeExposedVarsF32Variable g_headLightRotation("Game/Vehicle/HeadLight/Rotation", 0.0f, -90.0f, 90.0f, 1.0f);
KeExposedVarsF32Variable g_cubeMapHeight("Game/Vehicle/Cube map height", 3.0f, 0.0f, 20.0f, 1.0f);
KeExposedVarsFunctionVariable g_hideEntities("Game/Vehicle/Hide Entities", &Nothing, nullptr);
KeExposedVarsFunctionVariable g_showEntities("Game/Vehicle/Show Entities", &Nothing, nullptr);
}  // namespace VehicleTunables
