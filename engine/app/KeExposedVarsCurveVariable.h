#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/core/KeCoreDataCurve.h"

// A stand-alone exposed curve: initialised from the given samples (the null
// curve when the count is 0) and spread over [minimumX, maximumX]. The curve
// is destroyed before the record is unregistered.
class KeExposedVarsCurveVariable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsCurveVariable(const char* path, unsigned int count, const float* samples, float minimumX,
                               float maximumX, Callback callback = nullptr, void* context = nullptr);
    ~KeExposedVarsCurveVariable() override;

    KeCoreDataCurve m_value;
};
