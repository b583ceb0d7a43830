#pragma once

#include <cstdint>

class KeSceneTaskParams;

// The arithmetic of luminance measurement and eye adaptation, as the luminance
// shaders compute it on the GPU: the target sizes of the measuring chain, the
// measured luminance held to the exposure range, one adaptation step and the
// exposure written for the bright pass and the combine. CPU mirrors for the
// task, tools and tests; pure functions.
namespace KeSceneLuminance
{
// Weights of the initial luminance (those of the sky dome's bloom pass).
constexpr float k_weightR = 0.2126f;
constexpr float k_weightG = 0.7152f;
constexpr float k_weightB = 0.0722f;
// Adaptation speed (the fourth lane of "g_fExposureRange").
constexpr float k_speed = 30.0f;

// Sizes of the chain from a scene target: a quarter of each side, then 64, 16, 4
// and 1 texels square. out holds five (width, height) pairs.
void GetChainSizes(uint32_t sceneWidth, uint32_t sceneHeight, uint32_t out[5][2]);

// Measured luminance from the mean of the log luminances: L = exp(meanLog) held
// to at most 100, then Key / clamp(Key / L, ExposureMin, ExposureMax), so that the
// exposure Key / L stays within the range.
float Measure(float meanLog, const KeSceneTaskParams& params);
// The log luminance a black texel contributes: log(0.0001).
float BlackLog();

// One adaptation step: a' = a + (c - a)(1 - 0.98^(30 t)); a' = c when t is 0
// (the window resets adaptation by passing 0).
float Adapt(float adapted, float measured, float timeStep);
// Exposure of an adapted luminance: max(Key / max(a', 0.001), 0.001) x "FilmicB_4".
float Exposure(float adapted, const KeSceneTaskParams& params);
} // namespace KeSceneLuminance
