/*
 * Checks how World::GetVolumeAtDistance turns a distance into a volume, first with the default
 * tuning values and then with the two limits swapped. The limits are reached through references to
 * the exposed variables' own storage, so a write here changes what the next call computes.
 */
#include "game/flow/World.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float& Variable(const char* path)
{
    KeExposedVarsVariable* variable = KeExposedVarsManager::GetInstance()->FindVariable(path);
    EXPECT_NE(nullptr, variable) << path;
    return *static_cast<float*>(variable->m_pValue);
}
}  // namespace

TEST(WorldVolumeTest, CarsFadeWithDistanceFromTheListener)
{
    float& nearest = Variable("Game/Vehicle/Audio/Distance max volume");
    float& farthest = Variable("Game/Vehicle/Audio/Distance no volume");
    EXPECT_FLOAT_EQ(25.0f, nearest);
    EXPECT_FLOAT_EQ(140.0f, farthest);
    EXPECT_FLOAT_EQ(-2.2f, Variable("Game/Vehicle/Audio/Attenuation factor"));
    EXPECT_FLOAT_EQ(1.2f, Variable("Game/Vehicle/Audio/In Car Volume"));
    // 82.5 lies half way down the slope: (140 - 82.5) / (140 - 25) = 0.5, which is then raised to
    // 2.2.
    const struct
    {
        float dist;
        float volume;
    } defaults[] = {
        {0.0f, 1.0f}, {25.0f, 1.0f}, {82.5f, std::pow(0.5f, 2.2f)}, {140.0f, 0.0f}, {500.0f, 0.0f},
    };
    for (const auto& c : defaults)
    {
        SCOPED_TRACE(c.dist);
        EXPECT_NEAR(c.volume, World::GetVolumeAtDistance(c.dist), 1e-5f);
    }
    // The wrong way round: full up to the farther distance, silent beyond.
    nearest = 100.0f;
    farthest = 60.0f;
    const struct
    {
        float dist;
        float volume;
    } swapped[] = {{30.0f, 1.0f}, {60.0f, 1.0f}, {60.5f, 0.0f}, {200.0f, 0.0f}};
    for (const auto& c : swapped)
    {
        SCOPED_TRACE(c.dist);
        EXPECT_NEAR(c.volume, World::GetVolumeAtDistance(c.dist), 1e-6f);
    }
    // The variables belong to a shared manager, so the defaults go back in for later tests of the
    // same run.
    nearest = 25.0f;
    farthest = 140.0f;
}
