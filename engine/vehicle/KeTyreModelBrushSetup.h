#pragma once

#include "engine/core/KeCoreDataCurve.h"
#include "engine/vehicle/KeTyreModelBase.h"

// The brush tyre's three curves: force factor against slip ratio (Longitudinal),
// against slip angle in radians (Lateral), and effective load against wheel load
// (WheelLoadVsForce). Shared by the wheels whose models it created; tuning writes the
// curves directly and takes effect at the car's next UpdateSetup.
class KeTyreModelBrushSetup : public KeTyreModelBaseSetup
{
public:
    KeTyreModelBrushSetup();
    ~KeTyreModelBrushSetup() override = default;

    KeTyreModelBase* Create() const override;
    // The three curves as "Lateral", "Longitudinal", "WheelLoadVsForce" under path/name.
    void ExposeSetup(const char* path, const char* name, unsigned int remove, void (*callback)(void*),
                     void* context) override;

    KeCoreDataCurve m_longitudinal;
    KeCoreDataCurve m_lateral;
    KeCoreDataCurve m_wheelLoadVsForce;
};
