#pragma once

#include "engine/app/KeExposedVarsBaseVariable.h"
#include "engine/core/KeVector4.h"

// A stand-alone exposed vector (x, y and z are tuned; the whole vector is stored). Registers its path with the default
// value when constructed and unregisters when destroyed; the owner reads
// m_value directly. The range, step and callback are accepted and not kept.
class KeExposedVarsVector3Variable : public KeExposedVarsBaseVariable
{
public:
    KeExposedVarsVector3Variable(const char* path, const KeVector4& value, float minimum, float maximum, float step,
                                 Callback callback = nullptr, void* context = nullptr)
        : KeExposedVarsBaseVariable(&m_value, k_VECTOR3, path, minimum, maximum, step, nullptr, callback, context,
                                    nullptr, 0),
          m_value(value)
    {
    }

    KeVector4 m_value;
};
