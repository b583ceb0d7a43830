/*
 * Turns a wheel's slip, camber, load and friction into tyre forces. The wheel load first passes
 * through a load curve, and the effective load then feeds either two independent curve readings or
 * a combined-slip calculation that blends an adhering part with a sliding part. The combined path
 * depends on peak slips found by OnReset, so a reset must follow a curve change before the forces
 * match the new curves.
 */
#include "engine/vehicle/KeTyreModelBrush.h"

#include <algorithm>
#include <cmath>

#include "engine/core/KeCoreDataCurve.h"
#include "engine/vehicle/KeTyreModelBrushSetup.h"

namespace
{
// Zero counts as positive, so the result is never 0 and can be used as a plain multiplier.
float SignOf(float x) { return x < 0.0f ? -1.0f : 1.0f; }
float SafeDiv(float n, float d) { return d != 0.0f ? n / d : 0.0f; }
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// Multiplied by s this equals 1 - (1 - s)^3, which rises from 0 at s = 0 to 1 at s = 1. The weight
// itself is 3 at 0, 1 at 1 and never below 0.75, so it can be divided by.
float CubicSlipWeight(float s) { return s * s - 3.0f * s + 3.0f; }
}

KeTyreModelBrush::KeTyreModelBrush(const KeTyreModelBrushSetup* setup) : m_pSetup(setup) {}

float KeTyreModelBrush::SampleCurve(const KeCoreDataCurve& curve, float x)
{
    const unsigned int count = curve.GetCount();
    if (count == 0) return 0.0f;
    const float* p = curve.GetSamples();
    if (count == 1) return curve.GetYScale() * p[0];
    const float spacing = curve.GetStep();
    float d = std::fabs(x) - curve.GetXMin();
    // The negated test also catches NaN, which would otherwise reach the conversion to an index.
    if (!(d > 0.0f)) d = 0.0f;
    const float fi = spacing > 0.0f ? d / spacing : 0.0f;
    const unsigned int last = count - 2;
    const unsigned int i = !(fi > 0.0f) ? 0u : (fi < float(last) ? (unsigned int)std::floor(fi) : last);
    const float f = spacing > 0.0f ? Clamp(d - float(i) * spacing, 0.0f, spacing) / spacing : 0.0f;
    return curve.GetYScale() * (p[i] * (1.0f - f) + p[i + 1] * f);
}

float KeTyreModelBrush::CalcFxLong(float ratio, float load, float friction) const
{
    return SignOf(ratio) * SampleCurve(m_pSetup->m_longitudinal, std::fabs(ratio)) * load * friction;
}

float KeTyreModelBrush::CalcFyLat(float angle, float load, float friction, float camber) const
{
    // Camber acts as extra slip angle, limited to the thrust angle. With the default gain, a
    // camber of 0.0873 rad gives half of it, about 0.007 rad, and the limit is reached near 0.1745
    // rad.
    const float a = angle + m_camberThrustAngle * Clamp(m_camberThrustGain * camber, -1.0f, 1.0f);
    return SignOf(a) * SampleCurve(m_pSetup->m_lateral, std::fabs(a)) * load * friction;
}

void KeTyreModelBrush::OnCalcForces(KeTyreModelInput& ioInput, KeTyreModelOutput& outOutput) const
{
    // Clearing first means an unloaded wheel, a NaN load or a missing setup yields zero forces
    // rather than stale ones.
    outOutput = KeTyreModelOutput();
    if (!(ioInput.m_load > 0.0f) || !m_pSetup) return;
    const float load = SignOf(ioInput.m_load) * SampleCurve(m_pSetup->m_wheelLoadVsForce, std::fabs(ioInput.m_load));
    if (ioInput.m_pureSlip)
        UpdatePureSlip(ioInput, load, outOutput);
    else
        UpdateCombinedSlip(ioInput, load, outOutput);
    outOutput.m_rollingForce = ioInput.m_friction * ioInput.m_rollingResistance * load;
}

void KeTyreModelBrush::UpdatePureSlip(const KeTyreModelInput& input, float load, KeTyreModelOutput& outOutput) const
{
    outOutput.m_longitudinalForce = CalcFxLong(input.m_slipRatio, load, input.m_friction);
    outOutput.m_lateralForce = -CalcFyLat(input.m_slipAngle, load, input.m_friction, input.m_camber);
    outOutput.m_spare = 0.0f;
}

// Works on the size of the slip ratio and restores its sign at the end through sR. L is the
// effective load, already read from the load curve.
void KeTyreModelBrush::UpdateCombinedSlip(const KeTyreModelInput& input, float L, KeTyreModelOutput& outOutput) const
{
    const float k = std::fabs(input.m_slipRatio);
    const float a = input.m_slipAngle;
    const float t = std::tan(a);
    const float sA = a < 0.0f ? -1.0f : 1.0f;
    const float sR = input.m_slipRatio < 0.0f ? -1.0f : 1.0f;
    const float sK = k > 0.0f ? -1.0f : 1.0f;
    // The cap keeps 1 - sr above zero, which the slip and direction formulas rely on.
    const float sr = std::min(m_searchedPeakSlipRatio, 0.999f);
    const float aStar = m_searchedPeakSlipAngle;
    const float T = std::tan(aStar);
    const float kx = std::max(input.m_longitudinalStiffness, 1e-5f);
    const float ky = std::max(input.m_lateralStiffness, 1e-5f);
    const float mu = input.m_friction;
    const float g = input.m_camber;

    // 1. Theoretical slips and the equivalent pure slip angle.
    const float sx = SafeDiv((1.0f - sr) * -k, (1.0f + k) * sr);
    // With no slip ratio, a slip angle at the searched peak gives sy = 1, so s = 1 and adhesion
    // has just run out.
    const float sy = SafeDiv(t, (1.0f + k) * T);
    const float s = std::sqrt(sx * sx + sy * sy);
    const float ae = std::atan(t / (1.0f + k));

    // 2. Adhesion weights.
    float wx = 0.0f, wy = 0.0f;
    if (s < 1.0f)
    {
        // Both weights are 1 at s = 0 and fade to 0 as s nears 1. For sx = 0 and sy = 0.5, c is
        // 0.75, so wx = 0.75 / 3 = 0.25 and wy = 0.75 / 1.75 = 0.43.
        const float c = 3.0f * (1.0f - s) * (1.0f - s);
        wx = SafeDiv(c, CubicSlipWeight(std::fabs(sx)));
        wy = SafeDiv(c, CubicSlipWeight(std::fabs(sy)));
    }

    // 3. Combined slips.
    const float sinA = std::sin(a), cosA = std::cos(a);
    const float m = std::sqrt(sinA * sinA + k * k * cosA * cosA) * kx / ky;
    const float kc = sK * m;
    // The stiffness ratio can push m above 1, so the clamp keeps asin within its domain.
    const float ac = std::asin(Clamp(sA * m, -1.0f, 1.0f));
    const float sxc = SafeDiv((1.0f - sr) * kc, sr * (1.0f - kc));
    const float syc = SafeDiv(std::tan(ac), T);
    const float Dx = CubicSlipWeight(std::fabs(sxc));
    const float Dy = CubicSlipWeight(std::fabs(syc));

    // 4. Directions.
    const float th = std::atan2(sinA, -k * cosA);
    const float ph = std::atan2(std::fabs(sr * sinA * std::cos(aStar)), (1.0f - sr) * std::fabs(k * cosA * std::sin(aStar)));
    const float r = (1.0f - sr) != 0.0f ? sr / (1.0f - sr) : 1.0f;
    // Q equals T when the slip is purely longitudinal and r when it is purely lateral, with a mix
    // in between.
    const float Q = T * std::fabs(std::cos(th)) * std::cos(ph) + r * std::fabs(std::sin(th)) * std::sin(ph);

    // 5. Sliding gains.
    float Gx, Gy;
    if (s >= 1.0f)
    {
        // In full sliding the gain cancels the cubic rise: at sxc = 0.5, px is 0.875 and Gx is
        // 1.14. From 1 upwards the gain stays at 1.
        const float px = std::fabs(sxc) * Dx;
        Gx = (std::fabs(sxc) < 1.0f && px != 0.0f) ? 1.0f / px : 1.0f;
        const float py = std::fabs(syc) * Dy;
        Gy = (std::fabs(syc) < 1.0f && py != 0.0f) ? 1.0f / py : 1.0f;
    }
    else
    {
        // Rises smoothly from 0 at s = 0 through 0.5 at s = 0.5 to 1 at s = 1, where it meets the
        // gain of 1 used in full sliding.
        const float full = s * s * (3.0f - 2.0f * s);
        if (std::fabs(sxc) >= 1.0f)
            Gx = full;
        else
        {
            const float b = ky * std::sqrt(1.0f + t * t) - sK * kx * std::sqrt(k * k + t * t);
            const float num = (3.0f - 2.0f * s) * std::fabs(sxc) * Q * Q * b * b;
            const float den = T * T * Dx * (1.0f + k) * (1.0f + k) * kx * kx;
            Gx = den != 0.0f ? num / den : num;
        }
        if (std::fabs(syc) >= 1.0f)
            Gy = full;
        else
        {
            const float num = (3.0f - 2.0f * s) * std::fabs(syc) * (1.0f - sr) * (1.0f - sr) * Q * Q *
                              (ky * ky * (1.0f + t * t) - kx * kx * (k * k + t * t));
            const float q = sr * (1.0f + k) * kx;
            const float den = q * q * Dy;
            Gy = den != 0.0f ? num / den : num;
        }
    }

    // 6-8. Forces.
    const float Fxc = CalcFxLong(kc, L, mu);
    const float Fyc = CalcFyLat(ac, L, mu, g);
    // Both arguments are non-negative, so ps lies between 0 and a quarter turn; its cosine scales
    // the longitudinal sliding force and its sine the lateral one.
    const float ps = std::atan2(std::fabs(t * Gx * Fxc), std::fabs(k * Gy * Fyc));
    const float Fxp = CalcFxLong(-k, L, mu);
    const float Fyp = CalcFyLat(ae, L, mu, g);
    outOutput.m_longitudinalForce = sR * (std::fabs(wx * Fxp) + std::fabs(Fxc * Gx * std::cos(ps)));
    // The lateral force takes the side of the slip angle shifted by the
    // camber thrust, as the pure-slip force does. Signed by the slip angle
    // alone, a cambered wheel rolling straight would push a full camber
    // thrust to whichever side the least slip fell on: a car with the same
    // camber on both sides would have one front wheel's force flip from
    // step to step while the other held, and turn off line under power.
    // Without camber the two signs are the same.
    const float shifted = ae + m_camberThrustAngle * Clamp(m_camberThrustGain * g, -1.0f, 1.0f);
    const float sY = SignOf(shifted);
    // With ae = -0.005 and a camber of 0.1, the default shift is 0.008, so shifted is 0.003 and
    // the force is negative although the slip angle is too.
    outOutput.m_lateralForce = -sY * (std::fabs(Fyc * Gy * std::sin(ps)) + std::fabs(wy * Fyp));
}

void KeTyreModelBrush::OnReset()
{
    if (!m_pSetup) return;
    float lo = 0.0f, hi = 0.0f;
    m_pSetup->m_longitudinal.GetYLimits(lo, hi);
    m_maxLongitudinal = hi;
    lo = hi = 0.0f;
    m_pSetup->m_lateral.GetYLimits(lo, hi);
    m_maxLateral = hi;

    // These values remain if a curve never gives a positive force.
    m_peakSlipRatio = 0.1f;
    m_peakSlipAngle = 0.1f;
    float bestFx = 0.0f, bestFy = 0.0f;
    float ratio = 0.0f, angle = 0.0f;
    const float angleStep = 3.14159265f / 320.0f;
    // Covers slip ratios up to 0.195 and slip angles up to about 0.383 rad; a peak beyond that is
    // not found. The fixed load and friction scale the readings equally, so they do not move the
    // peak. The strict comparison keeps the first of equal maxima.
    for (unsigned int i = 0; i < 40; ++i)
    {
        const float fx = CalcFxLong(ratio, 1000.0f, 1.0f);
        const float fy = CalcFyLat(angle, 1000.0f, 1.0f, 0.0f);
        if (fx > bestFx)
        {
            bestFx = fx;
            m_peakSlipRatio = ratio;
        }
        if (fy > bestFy)
        {
            bestFy = fy;
            m_peakSlipAngle = angle;
        }
        ratio += 0.005f;
        angle += angleStep;
    }
    m_searchedPeakSlipRatio = m_peakSlipRatio;
    m_searchedPeakSlipAngle = m_peakSlipAngle;
}
