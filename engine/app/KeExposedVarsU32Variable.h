#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"

// A stand-alone exposed unsigned integer. Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsU32Variable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsU32Variable(const char* path, unsigned int value, unsigned int minimum, unsigned int maximum,
                             unsigned int step, Callback callback = nullptr, void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_U32, path, float(minimum), float(maximum), float(step), nullptr,
                                    callback, context, nullptr, 0),
          m_value(value)
    {
    }

    unsigned int m_value;
};
