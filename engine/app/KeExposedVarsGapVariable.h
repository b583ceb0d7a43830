#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone heading that separates groups in a tool's list; no value.
class KeExposedVarsGapVariable : public KeExposedVarsBaseVariable
{
public:
    explicit KeExposedVarsGapVariable(const char* path)
        : KeExposedVarsBaseVariable(nullptr, k_GAP, path, 0.0f, 1.0f, 0.001f, nullptr, nullptr, nullptr, nullptr, 0)
    {
    }
};
