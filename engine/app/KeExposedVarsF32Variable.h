#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone exposed float. Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsF32Variable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsF32Variable(const char* path, float value, float minimum, float maximum, float step,
                             Callback callback = nullptr, void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_F32, path, minimum, maximum, step, nullptr, callback, context, nullptr,
                                    0),
          m_value(value)
    {
    }

    float m_value;
};
