#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/core/KeCoreColourF32T.h"

// A stand-alone exposed float colour (red, green and blue are tuned; the whole colour is stored). Registers its path
// with the default value when constructed and unregisters when destroyed; the owner reads m_value directly. The range,
// step and callback are accepted and not kept.
class KeExposedVarsRGBfVariable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsRGBfVariable(const char* path, const KeCoreColourF32T<0, 1, 2, 3>& value, Callback callback = nullptr,
                              void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_RGBF, path, 0.0f, 1.0f, 0.001f, nullptr, callback, context, nullptr, 0),
          m_value(value)
    {
    }

    KeCoreColourF32T<0, 1, 2, 3> m_value;
};
