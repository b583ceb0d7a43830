/*
 * Builds a stand-alone curve in two stages: the base constructor registers the address of m_value,
 * then the body fills the curve.
 */
#include "engine/app/KeExposedVarsCurveVariable.h"

KeExposedVarsCurveVariable::KeExposedVarsCurveVariable(const char* path, unsigned int count, const float* samples,
                                                       float minimumX, float maximumX, Callback callback,
                                                       void* context)
    : KeExposedVarsBaseVariable(&m_value, k_CURVE, path, 0.0f, 1.0f, 0.001f, nullptr, callback, context, nullptr, 0)
{
    // With a count of 0, samples is never read, so it may be null.
    if (count != 0) m_value.Initialise(count, samples);
    m_value.SetXLimits(minimumX, maximumX);
}

KeExposedVarsCurveVariable::~KeExposedVarsCurveVariable() = default;
