/*
 * Passes each particle exposure straight to the exposed-variable manager and keeps no state of its
 * own. The manager is fetched anew on every call, so it must exist whenever one of these runs. The
 * manager's trailing pointer arguments have no counterpart in the particle interface and go in as
 * null.
 */
#include "engine/app/KeAppParticleExposer.h"

#include "engine/app/KeExposedVarsManager.h"

void KeAppParticleExposer::ExposeU32(const char* group, const char* name, unsigned int* value, unsigned int minimum,
                                     unsigned int maximum, unsigned int step, unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeU32(group, name, value, minimum, maximum, step, remove, nullptr,
                                                   nullptr, nullptr);
}

void KeAppParticleExposer::ExposeF32(const char* group, const char* name, float* value, float minimum, float maximum,
                                     float step, unsigned int remove)
{
    // The range and step are passed on as given; nothing is clamped or checked here.
    KeExposedVarsManager::GetInstance()->ExposeF32(group, name, value, minimum, maximum, step, remove, nullptr,
                                                   nullptr, nullptr);
}

void KeAppParticleExposer::ExposeBool(const char* group, const char* name, unsigned int* value, unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeBool(group, name, value, remove, nullptr, nullptr, nullptr);
}

void KeAppParticleExposer::ExposeGap(const char* group, const char* name, unsigned int remove)
{
    // A gap has no value, so one pointer fewer is passed than for the other kinds.
    KeExposedVarsManager::GetInstance()->ExposeGap(group, name, remove, nullptr, nullptr);
}

void KeAppParticleExposer::ExposeRGBAf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value,
                                       unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeRGBAf(group, name, value, remove, nullptr, nullptr, nullptr);
}
