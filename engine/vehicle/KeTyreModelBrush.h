#pragma once

#include "engine/vehicle/KeTyreModelBase.h"

class KeCoreDataCurve;
class KeTyreModelBrushSetup;

// Brush tyre: pure-slip forces read from the setup's curves, combined by brush theory
// when the wheel slips both ways at once. One per wheel, created by its setup (not
// owned); the peaks that anti-lock and traction control read are searched on reset.
class KeTyreModelBrush : public KeTyreModelBase
{
public:
    explicit KeTyreModelBrush(const KeTyreModelBrushSetup* setup);
    ~KeTyreModelBrush() override = default;

    void OnCalcForces(KeTyreModelInput& ioInput, KeTyreModelOutput& outOutput) const override;
    void OnReset() override;
    void OnUpdateSetup() override { OnReset(); }

    // Curve reading of the tyre: linear, on |x|, times the y scale.
    static float SampleCurve(const KeCoreDataCurve& curve, float x);
    float CalcFxLong(float ratio, float load, float friction) const;
    float CalcFyLat(float angle, float load, float friction, float camber) const;

    const KeTyreModelBrushSetup* m_pSetup;
    float m_searchedPeakSlipRatio = 0.1f;
    float m_searchedPeakSlipAngle = 0.1f;
    float m_camberThrustAngle = 0.0139626f;  // rad (0.8 degrees)
    float m_camberThrustGain = 5.72958f;     // per rad

private:
    void UpdatePureSlip(const KeTyreModelInput& input, float load, KeTyreModelOutput& outOutput) const;
    void UpdateCombinedSlip(const KeTyreModelInput& input, float load, KeTyreModelOutput& outOutput) const;
};
