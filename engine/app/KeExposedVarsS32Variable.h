#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone exposed signed integer. Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsS32Variable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsS32Variable(const char* path, int value, int minimum, int maximum, int step,
                             Callback callback = nullptr, void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_S32, path, float(minimum), float(maximum), float(step), nullptr,
                                    callback, context, nullptr, 0),
          m_value(value)
    {
    }

    int m_value;
};
