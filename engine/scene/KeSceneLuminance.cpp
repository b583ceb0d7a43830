/*
 * Mirrors the exposure arithmetic in the order it is used: Measure turns a mean log luminance into
 * a limited luminance, Adapt moves the adapted value towards it, and Exposure turns that into the
 * final factor.
 */
#include "engine/scene/KeSceneLuminance.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <cmath>

namespace KeSceneLuminance
{
void GetChainSizes(uint32_t sceneWidth, uint32_t sceneHeight, uint32_t out[5][2])
{
    // The shift rounds down: 1920 by 1080 gives 480 by 270.
    out[0][0] = sceneWidth >> 2;
    out[0][1] = sceneHeight >> 2;
    const uint32_t squares[4] = {64, 16, 4, 1};
    for (uint32_t i = 0; i < 4; ++i)
        out[i + 1][0] = out[i + 1][1] = squares[i];
}

float BlackLog()
{
    return std::log(0.0001f);
}

float Measure(float meanLog, const KeSceneTaskParams& params)
{
    float l = std::exp(meanLog);
    l = l < 100.0f ? l : 100.0f;
    const float key = params.m_fExposureKey;
    float exposure = l > 0.0f ? key / l : params.m_fExposureMax;
    // The maximum is applied last, so it wins if the two limits cross.
    exposure = exposure < params.m_fExposureMin ? params.m_fExposureMin : exposure;
    exposure = exposure > params.m_fExposureMax ? params.m_fExposureMax : exposure;
    return exposure > 0.0f ? key / exposure : 0.0f;
}

float Adapt(float adapted, float measured, float timeStep)
{
    if (!(timeStep > 0.0f))
        return measured;
    // At 1/60 second the power is 0.98^0.5, so about 1% of the gap closes.
    return adapted + (measured - adapted) * (1.0f - std::pow(0.98f, k_speed * timeStep));
}

float Exposure(float adapted, const KeSceneTaskParams& params)
{
    const float a = adapted > 0.001f ? adapted : 0.001f;
    const float exposure = params.m_fExposureKey / a;
    return (exposure > 0.001f ? exposure : 0.001f) * params.m_fFilmicB[3];
}
} // namespace KeSceneLuminance
