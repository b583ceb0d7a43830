/*
 * Forwards each call to the KeExposedVarsManager singleton and fills its trailing pointer
 * arguments with null. The registry receives the address of the caller's own field, not a copy of
 * its value.
 */
#include "engine/camera/KeCameraExpose.h"

#include "engine/app/KeExposedVarsManager.h"

namespace KeCameraExpose
{
void Gap(const char* path, const char* name, unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeGap(path, name, remove, nullptr, nullptr);
}
void F32(const char* path, const char* name, float* value, float minimum, float maximum, float step, unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeF32(path, name, value, minimum, maximum, step, remove, nullptr, nullptr,
                                                   nullptr);
}
// The flag is an unsigned int, so a field declared as bool cannot be passed here.
void Bool(const char* path, const char* name, unsigned int* value, unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeBool(path, name, value, remove, nullptr, nullptr, nullptr);
}
// One minimum, maximum and step are given for the whole vector.
void Vector(const char* path, const char* name, KeVector4* value, float minimum, float maximum, float step,
            unsigned int remove)
{
    KeExposedVarsManager::GetInstance()->ExposeVector3(path, name, value, minimum, maximum, step, remove, nullptr,
                                                       nullptr, nullptr);
}
} // namespace KeCameraExpose
