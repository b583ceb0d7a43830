#pragma once

#include <cstdint>

// The UI's compiled-in shader containers, built by "kepack blob" from
// data/shaders into KeUICompiledShaders.cpp: each a pack of one shader
// definition chunk and one shader chunk. The bytes are read-only; whoever
// registers them registers a 16-aligned copy, since registration relocates in
// place. The .gpu blocks are empty (size 0).
#define KE_UI_COMPILED_SHADER(name)                     \
    extern const uint8_t __##name##_shader_cpu_ptr[];   \
    extern const uint32_t __##name##_shader_cpu_size;   \
    extern const uint8_t __##name##_shader_gpu_ptr[];   \
    extern const uint32_t __##name##_shader_gpu_size;

KE_UI_COMPILED_SHADER(default2dshader)
KE_UI_COMPILED_SHADER(default2dshadersepalpha)
KE_UI_COMPILED_SHADER(default2dcolourshader)

#undef KE_UI_COMPILED_SHADER
