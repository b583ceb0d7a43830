/*
 * Holds the default brush tyre curves, creates the models that read them and exposes them for
 * tuning. Models keep a pointer back to their setup, so it must outlive them.
 */
#include "engine/vehicle/KeTyreModelBrushSetup.h"

#include <cstdio>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/vehicle/KeTyreModelBrush.h"

namespace
{
const float k_LONGITUDINAL[10] = {0.0f, 1.0f, 0.984988f, 0.825651f, 0.740664f,
                                  0.67317f, 0.640664f, 0.634398f, 0.63688f, 0.643735f};
const float k_LATERAL[10] = {0.0f, 0.95f, 1.0656f, 1.04811f, 0.995626f,
                             0.947515f, 0.903784f, 0.855676f, 0.803198f, 0.733219f};
// With samples spaced evenly up to 45000, loads to 35000 pass unchanged and then the effective
// load falls, 40000 giving 32500.
const float k_LOAD[10] = {0.0f, 5000.0f, 10000.0f, 15000.0f, 20000.0f, 25000.0f, 30000.0f, 35000.0f, 32500.0f, 30000.0f};
}

KeTyreModelBrushSetup::KeTyreModelBrushSetup()
{
    m_longitudinal.Initialise(10, k_LONGITUDINAL);
    m_longitudinal.SetXLimits(0.0f, 0.55f);
    // The scale multiplies the table, so its peak of 1.0 becomes a force factor of 2.296; the
    // lateral peak becomes 1.0656 * 2.233, about 2.38.
    m_longitudinal.SetYScale(2.296f);
    m_lateral.Initialise(10, k_LATERAL);
    m_lateral.SetXLimits(0.0f, 1.0f);
    m_lateral.SetYScale(2.233f);
    m_wheelLoadVsForce.Initialise(10, k_LOAD);
    m_wheelLoadVsForce.SetXLimits(0.0f, 45000.0f);
    m_wheelLoadVsForce.SetYScale(1.0f);
}

KeTyreModelBase* KeTyreModelBrushSetup::Create() const
{
    return KeCoreAllocator::New<KeTyreModelBrush>(this);
}

void KeTyreModelBrushSetup::ExposeSetup(const char* path, const char* name, unsigned int remove,
                                        void (*callback)(void*), void* context)
{
    char group[256];
    std::snprintf(group, sizeof(group), "%s/%s", path ? path : "", name ? name : "");
    KeExposedVarsManager* pVars = KeExposedVarsManager::GetInstance();
    // Models pick up edited curve values directly, but their searched peaks stay old until they
    // are reset.
    pVars->ExposeCurve(group, "Lateral", &m_lateral, remove, callback, context, nullptr);
    pVars->ExposeCurve(group, "Longitudinal", &m_longitudinal, remove, callback, context, nullptr);
    pVars->ExposeCurve(group, "WheelLoadVsForce", &m_wheelLoadVsForce, remove, callback, context, nullptr);
}
