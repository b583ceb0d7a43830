#include "tools/ketrack/KeTrackView.h"

#include "engine/physics/KePhysicsManager.h"
#include "game/track/Track.h"
#include "game/trackgen/TrackGen.h"
#include "tools/ketrack/KeTrackLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// See KeTrackView::HasOpenedGl.
extern "C" int __lsan_is_turned_off()
{
    return KeTrackView::HasOpenedGl() ? 1 : 0;
}

// Harbour's first row from behind its second apex: tarmac road, red-and-white
// kerbs, green terrain; the ground below the horizon is drawn everywhere.
TEST(KeTrackViewTest, ABendShowsRoadKerbsAndTerrainAndNoHoles)
{
    const unsigned int w = 160, h = 90;
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, w, h, error)) << error;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    std::vector<uint8_t> rgba;
    {
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load("harbour", 1, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        KeTrackView::Camera camera;
        camera.m_fDistance = 360.0f;
        ASSERT_EQ(1u, KeTrackView::Render(track, camera, w, h, rgba));
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    TrackGen::ms_lodSetup = TrackGen::LodSetup{0.6f, 1.0f, 10.0f, 0u, 0u};

    unsigned int kerbRed = 0, kerbWhite = 0, road = 0, terrain = 0, clear = 0;
    // Rows from the bottom up to a third of the picture: below the horizon.
    for (unsigned int y = 0; y < h / 3; ++y)
    {
        for (unsigned int x = 0; x < w; ++x)
        {
            const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            const int r = p[0], g = p[1], b = p[2];
            if (r < 8 && g < 8 && b < 8)
                ++clear;
            else if (r > 140 && g < 70 && b < 70)
                ++kerbRed;
            else if (r > 170 && g > 170 && b > 170)
                ++kerbWhite;
            else if (g > r + 10 && g > b + 10)
                ++terrain;
            else if (r < 110 && g < 110 && b < 120 && std::abs(r - g) < 20 && std::abs(g - b) < 25)
                ++road;
        }
    }
    EXPECT_GT(kerbRed, 20u);
    EXPECT_GT(kerbWhite, 20u);
    EXPECT_GT(road, 500u);
    EXPECT_GT(terrain, 100u);
    EXPECT_EQ(0u, clear);
}

// Glacier's second row at its lowest dip, drawn as it is, without the fences
// and without the water: the fences and the water each cover their share of
// the picture, and the water is its blue-grey colour, not the clear colour.
// A debug water level hides the water.
TEST(KeTrackViewTest, TheDipShowsFencesAndWater)
{
    const unsigned int w = 160, h = 90;
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, w, h, error)) << error;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    std::vector<uint8_t> all, noFences, noWater, debugLevel;
    {
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load("glacier", 2, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        ASSERT_NE(nullptr, track.m_pWater.Get());
        ASSERT_NE(nullptr, track.m_pFences.Get());
        KeTrackView::Camera camera;
        camera.m_fDistance = 2150.0f;
        EXPECT_EQ(1u, KeTrackView::Render(track, camera, w, h, all));
        TrackFenceRenderableNode::ms_settings.m_disableDraw = 1;
        EXPECT_EQ(1u, KeTrackView::Render(track, camera, w, h, noFences));
        TrackFenceRenderableNode::ms_settings.m_disableDraw = 0;
        TrackWaterNode::ms_settings.m_disableGather = 1;
        EXPECT_EQ(1u, KeTrackView::Render(track, camera, w, h, noWater));
        TrackWaterNode::ms_settings.m_disableGather = 0;
        TrackWaterNode::ms_settings.m_fDebugWaterLevel = 0.5f;
        EXPECT_EQ(1u, KeTrackView::Render(track, camera, w, h, debugLevel));
        TrackWaterNode::ms_settings.m_fDebugWaterLevel = 0.0f;
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    TrackGen::ms_lodSetup = TrackGen::LodSetup{0.6f, 1.0f, 10.0f, 0u, 0u};
    ASSERT_EQ(all.size(), noFences.size());
    ASSERT_EQ(all.size(), noWater.size());

    // A debug water level hides the water as switching its gathering off does.
    ASSERT_EQ(noWater.size(), debugLevel.size());
    unsigned int unlike = 0;
    for (size_t i = 0; i < noWater.size(); ++i)
        unlike += std::abs(int(noWater[i]) - int(debugLevel[i])) > 2 ? 1u : 0u;
    EXPECT_EQ(0u, unlike);

    unsigned int fence = 0, water = 0, blueWater = 0, clear = 0;
    for (size_t i = 0; i < all.size(); i += 4)
    {
        auto differs = [&](const std::vector<uint8_t>& other) {
            return std::abs(int(all[i]) - other[i]) + std::abs(int(all[i + 1]) - other[i + 1]) +
                       std::abs(int(all[i + 2]) - other[i + 2]) > 24;
        };
        fence += differs(noFences) ? 1u : 0u;
        if (differs(noWater))
        {
            ++water;
            // Blue-grey: more blue than red, not as bright as the snow.
            blueWater += all[i + 2] > all[i] + 15 && all[i + 1] < 235 ? 1u : 0u;
        }
        clear += all[i] < 8 && all[i + 1] < 8 && all[i + 2] < 8 ? 1u : 0u;
    }
    EXPECT_GT(fence, 200u);
    EXPECT_GT(water, 1500u);
    EXPECT_GT(blueWater, water * 9 / 10);
    EXPECT_EQ(0u, clear);
}
