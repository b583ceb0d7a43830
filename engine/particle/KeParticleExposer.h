#pragma once

#include "engine/core/KeCoreColourF32T.h"

// Where particle definitions expose their tunable fields. The exposed-variable
// registry lives above the engine's particle code, so the application installs
// an exposer that forwards to it (and tests install a recorder). Every call
// names the variable by group and name and points at the definition's own
// storage; remove = 1 withdraws the variable instead.
//
// Installed and used on the game thread; null (the default) exposes nothing.
class KeParticleExposer
{
public:
    virtual ~KeParticleExposer() {}
    virtual void ExposeU32(const char* group, const char* name, unsigned int* value, unsigned int minimum,
                           unsigned int maximum, unsigned int step, unsigned int remove) = 0;
    virtual void ExposeF32(const char* group, const char* name, float* value, float minimum, float maximum,
                           float step, unsigned int remove) = 0;
    virtual void ExposeBool(const char* group, const char* name, unsigned int* value, unsigned int remove) = 0;
    virtual void ExposeGap(const char* group, const char* name, unsigned int remove) = 0;
    virtual void ExposeRGBAf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value,
                             unsigned int remove) = 0;

    static KeParticleExposer* ms_pInstance;
};
