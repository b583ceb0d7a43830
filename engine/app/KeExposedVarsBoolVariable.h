#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone exposed flag (one byte, 0 or 1). Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsBoolVariable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsBoolVariable(const char* path, bool value, Callback callback = nullptr, void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_BOOL, path, 0.0f, 1.0f, 1.0f, nullptr, callback, context, nullptr, 0),
          m_value(value)
    {
    }

    bool m_value;
};
