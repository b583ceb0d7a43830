#pragma once

#include "engine/core/KeVector4.h"

#include <cstdint>

class KeSceneTaskParams;

// The choices of the final combine, apart from drawing: which of the 56
// precompiled combine passes a view uses, the resource name of each, how the
// motion-blur bands are laid out and drawn, and the filmic tone-curve constants.
// Pure functions; the tone-map task calls them on the render thread.
//
// Pass index = variant + 8 x technique. Variant bits: 1 HDR tone mapping, 2 gamma
// correction, 4 colour grading. Techniques: no_blur, blur_1 .. blur_5, blur_loop.
namespace KeSceneToneMap
{
constexpr uint32_t k_variantCount = 8;
constexpr uint32_t k_techniqueCount = 7;
constexpr uint32_t k_passCount = k_variantCount * k_techniqueCount;
constexpr uint32_t k_loopTechnique = 6;
// The blur_loop shaders take at most this many samples.
constexpr uint32_t k_maxLoopSamples = 10;

// Technique names in pass order.
const char* GetTechniqueName(uint32_t technique);
// The variant of a view: 1 with HDR; + 2 when both tone-map words of the
// renderer are non-zero (the first is 0 on this platform, so no gamma variant is
// chosen); + 4 with colour toning and a positive "Tint Lerp".
uint32_t ChooseVariant(uint32_t hdr, uint32_t toneMapWord0, uint32_t toneMapWord1, uint32_t colourToning,
                       float tintLerp);
uint32_t GetPassIndex(uint32_t variant, uint32_t technique);
// "shadercombine.<technique>.<variant>.shader" of a pass; false past the last pass.
bool GetPassShaderName(uint32_t pass, char* out, uint32_t size);

struct Band
{
    float m_fHeight; // fraction of the viewport height
    uint32_t m_uLevel;
};
// Motion-blur bands: untiled one band at level steps; tiled six bands of height
// 0.4, 0.25, 0.1, 0.1, 0.1, 0.05 at levels 0 to 5. Returns the band count.
uint32_t GetBands(uint32_t steps, uint32_t tiled, Band outBands[6]);

struct Draw
{
    uint32_t m_uPass;
    uint32_t m_uSamples; // blur samples the pass takes
};
// The draws of the bands: one blur_loop draw (pass variant + 48, samples
// min(level, 10)) when the largest level is 6 or more, else one draw per band
// with pass variant + 8 x level. Returns the draw count.
uint32_t PlanDraws(const Band* bands, uint32_t bandCount, uint32_t variant, Draw outDraws[6]);

// f(x) = (x (A x + C B) + D E) / (x (A x + B) + D F) - E / F.
float Filmic(float x, const float a[4], const float b[4]);
// Registers 0, 1 and 2: (A, B, C, D), (E, F, f(W), "FilmicB_4"), (B C, D E, D F, E / F).
void GetFilmicConstants(const KeSceneTaskParams& params, KeVector4 outRegisters[3]);
} // namespace KeSceneToneMap
