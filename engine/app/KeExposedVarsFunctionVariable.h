#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone exposed action: a tool may run the function with its context.
// The record's value address is the function itself; there is no value.
class KeExposedVarsFunctionVariable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsFunctionVariable(const char* path, Callback function, void* functionContext)
        : KeExposedVarsBaseVariable(reinterpret_cast<void*>(function), k_FUNCTION, path, 0.0f, 0.0f, 0.0f,
                                    functionContext, nullptr, nullptr, nullptr, 0)
    {
    }
};
