#pragma once

#include "engine/core/KeVector4.h"

// Thin forwarding to the exposed-variable registry so the camera tuning records
// register their fields with one line each. Game thread.
namespace KeCameraExpose
{
void Gap(const char* path, const char* name, unsigned int remove);
void F32(const char* path, const char* name, float* value, float minimum, float maximum, float step, unsigned int remove);
void Bool(const char* path, const char* name, unsigned int* value, unsigned int remove);
void Vector(const char* path, const char* name, KeVector4* value, float minimum, float maximum, float step,
            unsigned int remove);
} // namespace KeCameraExpose
