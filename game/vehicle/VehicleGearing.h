#pragma once

class KeCoreDataCurve;

// The sums that turn a car record and its tuning into gear ratios, difficulty
// factors and the braking-distance curve the AI plans its braking with. Pure
// functions; any thread.
class VehicleGearing
{
public:
    static const unsigned int k_BRAKING_SAMPLES = 20;
    // Simulated seconds after which a stop that never comes (no deceleration, or
    // a force that is not a number) ends; the samples taken so far are kept.
    static constexpr float k_BRAKING_MAX_TIME = 120.0f;

    // Road speed in mph of gear (0 reverse, 1..gearCount forward) when the top
    // gear reaches topMph: s + (s - top (s / top)^1.4) with s = gear x top / count,
    // which packs the low gears closer than an even spacing. Reverse is -30 mph.
    static float GetGearSpeedMph(unsigned int gear, float topMph, unsigned int gearCount);
    // Ratio that puts the engine at maxRpm at speedMph on wheels of the given mean
    // radius (m): engine rad/s over wheel rad/s, divided by the final drive for
    // reverse and first gear and by 4.0 for the others (the tuned gearbox has
    // always been spaced that way).
    static float GetGearRatio(unsigned int gear, float speedMph, float maxRpm, float meanWheelRadius, float finalDrive);
    // The input layer's pace factor of difficulty 0..3 (1.0 beyond).
    static float GetDifficultyInputMul(unsigned int difficulty);

    // Deceleration callback of the braking simulation: the braking force's
    // acceleration in m/s^2 (positive slows the car) at speed m/s.
    typedef float (*DecelerationFunc)(float speed, void* context);
    // Simulates a straight stop from topSpeed (m/s) in 1/30 s steps and fills
    // outCurve with the distance (m) to stop from each of up to 20 evenly
    // spaced speeds between 0 and topSpeed. A top speed of 0 (or less, or not a
    // number) gives the single sample 0. Returns the number of samples.
    static unsigned int SimulateBrakingDistances(float topSpeed, DecelerationFunc deceleration, void* context,
                                                 KeCoreDataCurve& outCurve);
};
