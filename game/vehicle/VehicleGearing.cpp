#include "game/vehicle/VehicleGearing.h"

#include "engine/core/KeCoreDataCurve.h"

#include <cmath>

namespace
{
const float k_MPH_TO_MS = 0.44707575f;
const float k_RPM_TO_RAD = 0.10471971f;
const float k_REVERSE_MPH = -30.0f;
// Gears 2 and up divide by this instead of the final drive.
const float k_UPPER_GEAR_DIVISOR = 4.0f;
const float k_DIFFICULTY_INPUT_MUL[4] = {0.75f, 0.875f, 1.0f, 1.0f};
const float k_STEP = 1.0f / 30.0f;
}  // namespace

float VehicleGearing::GetGearSpeedMph(unsigned int gear, float topMph, unsigned int gearCount)
{
    if (gear == 0)
        return k_REVERSE_MPH;
    if (gearCount == 0 || !(topMph > 0.0f))
        return 0.0f;
    const float s = float(gear) * topMph / float(gearCount);
    return s + (s - topMph * std::pow(s / topMph, 1.4f));
}

float VehicleGearing::GetGearRatio(unsigned int gear, float speedMph, float maxRpm, float meanWheelRadius,
                                   float finalDrive)
{
    // ratio = w / (v / r) / d: w engine speed (rad/s), v road speed (m/s),
    // r wheel radius (m), d the divisor of the gear.
    const float w = maxRpm * k_RPM_TO_RAD;
    const float wheelSpeed = speedMph * k_MPH_TO_MS / meanWheelRadius;
    const float d = gear <= 1 ? finalDrive : k_UPPER_GEAR_DIVISOR;
    return w / wheelSpeed / d;
}

float VehicleGearing::GetDifficultyInputMul(unsigned int difficulty)
{
    return difficulty < 4 ? k_DIFFICULTY_INPUT_MUL[difficulty] : 1.0f;
}

unsigned int VehicleGearing::SimulateBrakingDistances(float topSpeed, DecelerationFunc deceleration, void* context,
                                                      KeCoreDataCurve& outCurve)
{
    float samples[k_BRAKING_SAMPLES];
    unsigned int count = 0;
    if (!(topSpeed > 0.0f) || !std::isfinite(topSpeed) || !deceleration)
    {
        samples[0] = 0.0f;
        outCurve.Initialise(1, samples);
        outCurve.SetXLimits(0.0f, 0.0f);
        return 1;
    }
    // Explicit Euler at 1/30 s: v -= a(v) dt, x += v dt. A sample of x is taken
    // at the start and each time v has fallen by another V / 19, so the 20
    // samples fall on an even speed grid. A car that cannot slow (a = 0, or a
    // not a number) would never stop: the run ends after a fixed span of
    // simulated time instead and keeps what it has.
    const float band = topSpeed / float(k_BRAKING_SAMPLES - 1);
    float speed = topSpeed;
    float distance = 0.0f;
    float nextSample = topSpeed;
    const unsigned int maxSteps = unsigned(k_BRAKING_MAX_TIME / k_STEP);
    for (unsigned int step = 0; step <= maxSteps && count < k_BRAKING_SAMPLES; ++step)
    {
        if (speed <= nextSample || speed < 0.0f)
        {
            samples[count++] = distance;
            nextSample -= band;
        }
        if (!(speed > 0.0f) || count >= k_BRAKING_SAMPLES)
            break;
        const float a = deceleration(speed, context);
        speed -= (std::isfinite(a) ? a : 0.0f) * k_STEP;
        distance += (speed > 0.0f ? speed : 0.0f) * k_STEP;
    }
    // From "distance travelled at speed sample i" to "distance still needed to
    // stop from it", reversed so the curve runs from speed 0 upwards.
    const float total = distance;
    float curve[k_BRAKING_SAMPLES];
    for (unsigned int i = 0; i < count; ++i)
        curve[i] = total - samples[count - 1 - i];
    outCurve.Initialise(count, curve);
    outCurve.SetXLimits(0.0f, topSpeed);
    return count;
}
