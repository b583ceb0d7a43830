/*
 * Checks that a track creates its rain stream whatever the weather, but plays it only on a rain
 * stage, from AddToWorld until Destroy.
 */
#include "game/track/Track.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/app/KeAudioTestWav.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

TEST(TrackWeatherAudioTest, ARainStageLoopsTheRainWhileInTheWorld)
{
    TrackTest::ResourceScope resources;
    KeAudioManager::Open();
    ASSERT_EQ(1u, KePhysicsManager::Open());
    {
        // The inner block makes the pack, the scene and the tracks go away before the physics and
        // audio managers are closed below it.
        KeAudioTestWav wav;
        wav.Fmt(1, 22050, 16).Data16(4000, 500);
        TrackTest::Pack pack;
        // The sound is registered before any track is created, so it can be found when the stream
        // is made.
        ASSERT_EQ(1u, KeResourceBinary::WriteChunk(pack.Writer(), "database.binary.rain.wav", wav.Data(), wav.Size()));
        ASSERT_EQ(1u, pack.Register());
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        for (unsigned int weather : {unsigned(StyleDatabase::WEATHER_RAIN), unsigned(StyleDatabase::WEATHER_SUN)})
        {
            SCOPED_TRACE(weather);
            TrackDatabase::Stage stage;
            stage.m_weather = weather;
            Track track;
            ASSERT_EQ(1u, track.Create(&stage, 1));
            KeAudioStream* rain = track.m_pRainStream;
            // Expected on the sunny stage too; there the difference shows only in whether it
            // plays.
            ASSERT_NE(nullptr, rain);
            EXPECT_EQ(3u, rain->m_uChannel);
            EXPECT_EQ(1u, rain->m_params.m_uLoop);
            EXPECT_FLOAT_EQ(0.42f, rain->m_fVolume);
            track.AddToWorld(g_pPhysicsManager->GetWorld(), scene.Get());
            EXPECT_EQ(weather == StyleDatabase::WEATHER_RAIN ? 1u : 0u, rain->GetIsPlaying());
            track.Destroy();
            EXPECT_EQ(0u, rain->GetIsPlaying());
        }
    }
    KePhysicsManager::Close();
    KeAudioManager::Close();
}
