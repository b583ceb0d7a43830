#pragma once

#include <cstdint>

// The scene's compiled-in shader containers, built by "kepack blob" from
// data/shaders into KeSceneCompiledShaders.cpp: each a pack of one shader
// definition chunk and one shader chunk. The bytes are read-only; whoever
// registers them registers a 16-aligned copy, since registration relocates in
// place. The .gpu blocks are empty (size 0).
#define KE_SCENE_COMPILED_SHADER(name)                  \
    extern const uint8_t __##name##_shader_cpu_ptr[];   \
    extern const uint32_t __##name##_shader_cpu_size;   \
    extern const uint8_t __##name##_shader_gpu_ptr[];   \
    extern const uint32_t __##name##_shader_gpu_size;

KE_SCENE_COMPILED_SHADER(shaderadaptluminance)
KE_SCENE_COMPILED_SHADER(shaderblit)
KE_SCENE_COMPILED_SHADER(shaderbloom)
KE_SCENE_COMPILED_SHADER(shaderbrightpass)
KE_SCENE_COMPILED_SHADER(shaderbrightpasscombine)
KE_SCENE_COMPILED_SHADER(shadercombine)
KE_SCENE_COMPILED_SHADER(shaderdownsample4x4)
KE_SCENE_COMPILED_SHADER(shaderfinalluminance)
KE_SCENE_COMPILED_SHADER(shaderfxaa)
KE_SCENE_COMPILED_SHADER(shadergaussblur)
KE_SCENE_COMPILED_SHADER(shaderinitialluminance)
KE_SCENE_COMPILED_SHADER(shaderlineardepth)
KE_SCENE_COMPILED_SHADER(shaderskydome)
KE_SCENE_COMPILED_SHADER(shaderskydomebloom)
KE_SCENE_COMPILED_SHADER(shadervelocity)

#undef KE_SCENE_COMPILED_SHADER
