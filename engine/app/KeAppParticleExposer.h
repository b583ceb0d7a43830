#pragma once

#include "engine/particle/KeParticleExposer.h"

// Forwards the particle definitions' exposures to the exposed-variable registry.
// The application installs one instance while it is open; game thread.
class KeAppParticleExposer : public KeParticleExposer
{
public:
    void ExposeU32(const char* group, const char* name, unsigned int* value, unsigned int minimum,
                   unsigned int maximum, unsigned int step, unsigned int remove) override;
    void ExposeF32(const char* group, const char* name, float* value, float minimum, float maximum, float step,
                   unsigned int remove) override;
    void ExposeBool(const char* group, const char* name, unsigned int* value, unsigned int remove) override;
    void ExposeGap(const char* group, const char* name, unsigned int remove) override;
    void ExposeRGBAf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value,
                     unsigned int remove) override;
};
