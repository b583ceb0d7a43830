#pragma once

#include <cstdint>

// The renderer's compiled-in shader containers: each a pack of one shader
// definition chunk and one shader chunk, built by "kepack blob" from data/shaders
// into KeRenderCompiledShaders.cpp. The bytes are read-only; whoever registers
// them registers a 16-aligned copy, since registration relocates in place. The
// .gpu blocks are empty (size 0).
#define KE_RENDER_COMPILED_SHADER(name)                 \
    extern const uint8_t __##name##_shader_cpu_ptr[];   \
    extern const uint32_t __##name##_shader_cpu_size;   \
    extern const uint8_t __##name##_shader_gpu_ptr[];   \
    extern const uint32_t __##name##_shader_gpu_size;

KE_RENDER_COMPILED_SHADER(shadermaskzbias)
KE_RENDER_COMPILED_SHADER(shaderposcol)
KE_RENDER_COMPILED_SHADER(shaderposcol2d)
KE_RENDER_COMPILED_SHADER(shaderposcoluv)
KE_RENDER_COMPILED_SHADER(shaderposcoluv2d)
KE_RENDER_COMPILED_SHADER(shaderzprepass)

#undef KE_RENDER_COMPILED_SHADER
