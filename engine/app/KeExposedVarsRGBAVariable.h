#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/core/KeCoreColourU8T.h"

// A stand-alone exposed 8-bit colour with alpha. Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsRGBAVariable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsRGBAVariable(const char* path, const KeCoreColourU8T<0, 1, 2, 3>& value, Callback callback = nullptr,
                              void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_RGBA, path, 0.0f, 255.0f, 1.0f, nullptr, callback, context, nullptr, 0),
          m_value(value)
    {
    }

    KeCoreColourU8T<0, 1, 2, 3> m_value;
};
