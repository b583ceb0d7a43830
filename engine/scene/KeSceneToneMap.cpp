/*
 * Turns a view's settings into combine passes, motion-blur draws and tone-curve constants, keeping
 * no state beyond constant tables. GetBands lays out the bands, and PlanDraws turns their levels
 * into techniques and, through GetPassIndex, into passes. GetPassShaderName splits a pass index
 * back into technique and variant, so the two must agree on the layout.
 */
#include "engine/scene/KeSceneToneMap.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <cstdio>

namespace KeSceneToneMap
{
namespace
{
const char* const k_TECHNIQUE_NAMES[k_techniqueCount] = {"no_blur", "blur_1", "blur_2", "blur_3",
                                                         "blur_4",  "blur_5", "blur_loop"};
} // namespace

const char* GetTechniqueName(uint32_t technique)
{
    return technique < k_techniqueCount ? k_TECHNIQUE_NAMES[technique] : nullptr;
}

uint32_t ChooseVariant(uint32_t hdr, uint32_t toneMapWord0, uint32_t toneMapWord1, uint32_t colourToning,
                       float tintLerp)
{
    uint32_t variant = hdr ? 1u : 0u;
    if (toneMapWord0 && toneMapWord1)
        variant += 2;
    if (colourToning && tintLerp > 0.0f)
        variant += 4;
    return variant;
}

uint32_t GetPassIndex(uint32_t variant, uint32_t technique)
{
    return variant + k_variantCount * technique;
}

bool GetPassShaderName(uint32_t pass, char* out, uint32_t size)
{
    if (pass >= k_passCount || !out || size == 0)
        return false;
    // Pass 49 splits into 49 / 8 = 6 and 49 % 8 = 1, which names
    // "shadercombine.blur_loop.1.shader".
    const int written = std::snprintf(out, size, "shadercombine.%s.%u.shader", k_TECHNIQUE_NAMES[pass / k_variantCount],
                                      pass % k_variantCount);
    // snprintf returns the length the whole name needs, so a name cut short by a small buffer
    // counts as a failure.
    return written > 0 && uint32_t(written) < size;
}

uint32_t GetBands(uint32_t steps, uint32_t tiled, Band outBands[6])
{
    if (!tiled)
    {
        outBands[0] = {1.0f, steps};
        return 1;
    }
    static const float k_heights[6] = {0.4f, 0.25f, 0.1f, 0.1f, 0.1f, 0.05f};
    for (uint32_t i = 0; i < 6; ++i)
        outBands[i] = {k_heights[i], i};
    return 6;
}

uint32_t PlanDraws(const Band* bands, uint32_t bandCount, uint32_t variant, Draw outDraws[6])
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < bandCount; ++i)
        largest = bands[i].m_uLevel > largest ? bands[i].m_uLevel : largest;
    // One high level moves the whole view to a single loop draw: variant 1 with level 15 gives
    // pass 49 and 10 samples. Below 6 the level itself is the technique index.
    if (largest >= k_loopTechnique)
    {
        outDraws[0] = {GetPassIndex(variant, k_loopTechnique), largest < k_maxLoopSamples ? largest : k_maxLoopSamples};
        return 1;
    }
    for (uint32_t i = 0; i < bandCount && i < 6; ++i)
        outDraws[i] = {GetPassIndex(variant, bands[i].m_uLevel), bands[i].m_uLevel};
    return bandCount < 6 ? bandCount : 6;
}

float Filmic(float x, const float a[4], const float b[4])
{
    const float A = a[0], B = a[1], C = a[2], D = a[3], E = b[0], F = b[1];
    // Subtracting E / F makes f(0) zero, because the fraction is then D E / (D F).
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

void GetFilmicConstants(const KeSceneTaskParams& params, KeVector4 outRegisters[3])
{
    const float* a = params.m_fFilmicA;
    const float* b = params.m_fFilmicB;
    outRegisters[0] = KeVector4(a[0], a[1], a[2], a[3]);
    outRegisters[1] = KeVector4(b[0], b[1], Filmic(b[2], a, b), b[3]);
    // These are the terms of Filmic that do not depend on x.
    outRegisters[2] = KeVector4(a[1] * a[2], a[3] * b[0], a[3] * b[1], b[0] / b[1]);
}
} // namespace KeSceneToneMap
