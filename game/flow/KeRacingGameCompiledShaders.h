#pragma once

#include <cstdint>

// The game's compiled-in shader containers, built by "kepack blob" from
// data/shaders into KeRacingGameCompiledShaders.cpp: each a pack of one shader
// definition chunk and one shader chunk. The bytes are read-only; registration
// copies them (KeRacingGameCompiledResources). The .gpu blocks are empty.
#define KE_RACINGGAME_COMPILED_SHADER(name)             \
    extern const uint8_t __##name##_shader_cpu_ptr[];   \
    extern const uint32_t __##name##_shader_cpu_size;   \
    extern const uint8_t __##name##_shader_gpu_ptr[];   \
    extern const uint32_t __##name##_shader_gpu_size;

KE_RACINGGAME_COMPILED_SHADER(globaluitracktextureshader)
KE_RACINGGAME_COMPILED_SHADER(racinglineshader)
KE_RACINGGAME_COMPILED_SHADER(minimapshader)
KE_RACINGGAME_COMPILED_SHADER(weathercone1)
KE_RACINGGAME_COMPILED_SHADER(weathercone2)
KE_RACINGGAME_COMPILED_SHADER(weathercone3)
KE_RACINGGAME_COMPILED_SHADER(weathercone4)
KE_RACINGGAME_COMPILED_SHADER(worldoverlayshader)

#undef KE_RACINGGAME_COMPILED_SHADER
