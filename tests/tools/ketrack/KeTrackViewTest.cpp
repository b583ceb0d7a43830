#include "tools/ketrack/KeTrackView.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "game/flow/World.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/vehicle/ServiceStats.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/track/HUDSubject.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/Minimap.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackResourceLookup.h"
#include "game/track/Track.h"
#include "game/track/TrackFenceRenderableNode.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TSOResources.h"
#include "game/track/TrackWaterNode.h"
#include "game/trackgen/TrackGen.h"
#include "tools/ketrack/KeTrackLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

namespace
{
struct PixelCounts
{
    unsigned int m_white = 0, m_red = 0, m_green = 0, m_blue = 0, m_dark = 0;
};

PixelCounts Count(const std::vector<uint8_t>& rgba)
{
    PixelCounts counts;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        // The minimap's ribbon is white at alpha 200 over its clear black.
        if (r > 150 && g > 150 && b > 150)
            ++counts.m_white;
        else if (r > 180 && g < 60 && b < 60)
            ++counts.m_red;
        else if (g > 180 && r < 120 && b < 60)
            ++counts.m_green;
        else if (b > 180 && r < 60 && g < 60)
            ++counts.m_blue;
        else if (r < 16 && g < 16 && b < 16)
            ++counts.m_dark;
    }
    return counts;
}
}  // namespace

// Every sky of the style XML has its pack with its texture; glacier's second
// row (water) draws a stage card with the height colours, water in blue and
// its ribbon, and a minimap with the road ribbon and the player's red icon on
// a clear background.
// A lightning flash at its height lights the storm stages (snow and rain)
// clearly, as the brightest light a stage's own lighting can give at most:
// the stage stays visible in the flash, not a white frame; the sky takes the
// flash's colour.
TEST(KeTrackViewTest, ALightningFlashBrightensTheStormStagesWithoutWhitingThemOut)
{
    const unsigned int w = 160, h = 90;
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, w, h, error)) << error;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    const struct
    {
        const char* m_rally;
        unsigned int m_number;
    } cases[] = {{"glacier", 1}, {"harbour", 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_rally) + " " + std::to_string(c.m_number));
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load(c.m_rally, c.m_number, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        ASSERT_NE(nullptr, track.m_pStage->m_pLighting);
        ASSERT_EQ(1, track.m_pStage->m_pLighting->m_lightning);
        double mean[2] = {};
        unsigned int white[2] = {}, lilacSky = 0;
        for (unsigned int flash = 0; flash < 2; ++flash)
        {
            KeTrackView::Camera camera;
            camera.m_fDistance = 200.0f;
            // The strongest flash of the three curves.
            camera.m_fFlash = flash ? 1.030733f : 0.0f;
            std::vector<uint8_t> rgba;
            ASSERT_EQ(1u, KeTrackView::Render(track, camera, w, h, rgba));
            for (unsigned int i = 0; i < w * h; ++i)
            {
                const uint8_t* p = &rgba[size_t(i) * 4];
                const double luminance = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                mean[flash] += luminance / double(w * h);
                white[flash] += luminance >= 245.0 ? 1u : 0u;
                // The top row is sky: red and blue well above green, as the flash's colour.
                if (flash && i >= (h - 1) * w)
                    lilacSky += p[0] > p[1] + 30 && p[2] > p[1] + 30 ? 1u : 0u;
            }
        }
        EXPECT_LT(mean[0], 80.0) << "a storm stage is dark";
        EXPECT_GT(mean[1], mean[0] + 50.0) << "the flash lights it";
        EXPECT_LT(mean[1], 200.0) << "without whiting it out";
        EXPECT_LT(white[1], w * h / 100);
        EXPECT_GT(lilacSky, w * 9 / 10);
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    TrackGen::ms_lodSetup = TrackGen::LodSetup{0.6f, 1.0f, 10.0f, 0u, 0u};
}

TEST(KeTrackViewTest, SkiesStageCardAndMinimapDrawFromTheBuiltPacks)
{
    const unsigned int size = 256;
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, size, size, error)) << error;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    std::vector<uint8_t> card, map;
    {
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load("glacier", 2, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        ASSERT_NE(nullptr, track.m_pWaterReflection.Get());
        EXPECT_NE(nullptr, track.m_pWaterReflection->GetRenderTexture());

        for (unsigned int i = 0; i < g_pStyleDatabase->GetNumSkies(); ++i)
            track.LoadSkyDome(g_pStyleDatabase->GetSky(i).m_texture);
        while (track.GetIsLoadingFiles())
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
        for (unsigned int i = 0; i < g_pStyleDatabase->GetNumSkies(); ++i)
        {
            const std::string t = g_pStyleDatabase->GetSky(i).m_texture.GetText();
            SCOPED_TRACE(t);
            EXPECT_NE(nullptr, FindTrackResource<KeRenderTexture>((t + ".texture." + t).c_str()));
        }

        KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
        node->GenerateNow(*track.m_pStage, 0x29);
        ASSERT_EQ(1u, KeTrackView::RenderPreview(*node, size, card));

        Minimap minimap;
        minimap.Create(track, size, size);
        KeAITrackSplineTracker tracker;
        tracker.SetResource(track.m_ai.m_spline.Get());
        HUDSubject subject;
        subject.m_transform = track.GetGridPosition(0, 0, -1.0f);
        tracker.SetPosition(subject.m_transform.r[3]);
        subject.m_pSplineTracker = &tracker;
        ASSERT_EQ(1u, KeTrackView::RenderMinimap(minimap, subject, size, map));
        minimap.Destroy();
        track.Destroy();
        g_pRenderManager->Flush();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    TrackGen::ms_lodSetup = TrackGen::LodSetup{0.6f, 1.0f, 10.0f, 0u, 0u};

    const PixelCounts c = Count(card);
    EXPECT_GT(c.m_green, 2000u);
    EXPECT_GT(c.m_blue, 500u);
    EXPECT_GT(c.m_red, 500u);
    const PixelCounts m = Count(map);
    EXPECT_GT(m.m_white, 500u);
    EXPECT_GT(m.m_red, 20u);
    EXPECT_GT(m.m_dark, 20000u);
}

// Glacier's second row at its lowest dip, drawn as it is, without the fences
// and without the water: the fences and the water each cover their share of
// the picture, and the water takes its night stage's bluish light and is
// never black. A debug water level hides the water.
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
            // The stage's night light is bluish.
            blueWater += all[i + 2] >= all[i] ? 1u : 0u;
            // The night's terrain may be near black, but the water reflects the sky;
            // the night sky itself is dark, so a few of its darkest texels may come out
            // near black, while a reflection that was never drawn leaves most of them so.
            clear += all[i] < 8 && all[i + 1] < 8 && all[i + 2] < 8 ? 1u : 0u;
        }
    }
    EXPECT_GT(fence, 200u);
    EXPECT_GT(water, 1500u);
    EXPECT_GT(blueWater, water * 9 / 10);
    EXPECT_LT(clear, water / 100);
}

// Salt flat's first row sets cones on the outside of its bends: the cone is a
// loose object, a body with the blob under it as a live shadow laid on the
// ground, never a baked one.
TEST(KeTrackViewTest, ConesAreBodiesWithLiveShadows)
{
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, 64, 36, error)) << error;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    unsigned int cones = 0, laid = 0, live = 0, baked = 0;
    {
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load("saltflat", 1, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        ASSERT_NE(nullptr, track.GetSideObjects());
        const KeSceneNodeDefEntity* cone = TSOResources().FindEntity("decals.entity.cone");
        ASSERT_NE(nullptr, cone);
        const TrackSideObjectsNode& objects = *track.GetSideObjects();
        for (unsigned int s = 0; s < objects.GetSectionCount(); ++s)
        {
            const TrackSideObjectsSection& section = objects.GetSectionAt(s);
            for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
            {
                const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
                if (entry.m_pDefinition != cone)
                    continue;
                EXPECT_EQ(1u, entry.m_hasBody);
                cones += entry.m_matrices.GetCount();
            }
            for (unsigned int l = 0; l < section.GetLiveShadows().GetCount(); ++l)
            {
                ++live;
                laid += section.GetLiveShadows()[l].m_projected.m_vertices.GetCount() ? 1u : 0u;
            }
            baked += section.GetShadowDecals().GetCount();
        }
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    EXPECT_GT(cones, 10u);
    EXPECT_EQ(cones, live);
    EXPECT_EQ(live, laid);
    EXPECT_EQ(0u, baked) << "the stage's only shadowed objects are its cones";
}

// Loose bodies beside bends (the cones of the corner sets) stand beyond the
// stage's run-off on the outside of the bend they mark. On the inside they
// stand where a car cutting the apex runs, within the run-off where one runs
// wide, and the first one it meets stops it dead.
TEST(KeTrackViewTest, LooseBodiesStandBeyondTheRunoffOnTheOutsideOfTheirBends)
{
    const struct
    {
        const char* rally;
        unsigned int number;
    } cases[] = {{"training", 1}, {"saltflat", 1}};
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, 64, 36, error)) << error;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.rally) + " " + std::to_string(c.number));
        Track track;
        KeTrackLoad::Result result;
        ASSERT_EQ(1u, KeTrackLoad::Load(c.rally, c.number, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        ASSERT_NE(nullptr, track.GetSideObjects());
        const KeAITrackSplineResource& centre = *track.m_ai.m_spline;
        unsigned int bodies = 0;
        const TrackSideObjectsNode& objects = *track.GetSideObjects();
        for (unsigned int s = 0; s < objects.GetSectionCount(); ++s)
        {
            const TrackSideObjectsSection& section = objects.GetSectionAt(s);
            for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
            {
                const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
                if (!entry.m_hasBody)
                    continue;
                for (unsigned int m = 0; m < entry.m_matrices.GetCount(); ++m)
                {
                    ++bodies;
                    const KeVector4 p = entry.m_matrices[m].r[3];
                    const KeAITrackSplineResourceEntry& near = centre.m_pEntries[centre.GetClosestEntry(p)];
                    const float lateral = (p - near.m_mCentreLine.r[3]).Dot3(near.m_mCentreLine.r[0]);
                    // The bend this object marks: the apex nearest along the road.
                    const KeAITrackSplineResourceEntry* apex = nullptr;
                    for (unsigned int a = 0; a < centre.m_uNumEntries; ++a)
                    {
                        const KeAITrackSplineResourceEntry& candidate = centre.m_pEntries[a];
                        if (!(candidate.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
                            continue;
                        if (!apex || std::fabs(candidate.m_fStartDistance - near.m_fStartDistance) <
                                         std::fabs(apex->m_fStartDistance - near.m_fStartDistance))
                            apex = &candidate;
                    }
                    ASSERT_NE(nullptr, apex);
                    SCOPED_TRACE("body at " + std::to_string(near.m_fStartDistance) + " m, " +
                                 std::to_string(lateral) + " m across; bend at " +
                                 std::to_string(apex->m_fStartDistance) + " m turning " +
                                 std::to_string(apex->m_fCornerAngle) + " rad");
                    // A quarter of a metre for the bend between the edge line and the centre's entry.
                    EXPECT_GT(std::fabs(lateral), 0.5f * near.m_fWidth + track.m_pStage->m_fRunoff - 0.25f);
                    // The corner angle is positive towards +x, where lateral is positive.
                    EXPECT_LT(lateral * apex->m_fCornerAngle, 0.0f);
                }
            }
        }
        EXPECT_GT(bodies, 0u);
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
}

// The game's own race: its first stage and first car under the AI, with the
// stage's side objects loaded. The cones' bodies stand in the race's physics
// world, where the car would meet them, and the car finishes without
// touching one.
TEST(KeTrackViewTest, TheFirstStagesRaceRunsPastItsConesUntouched)
{
    std::string error;
    ASSERT_EQ(1u, KeTrackView::Open(KE_TEST_BUILD_DIR, 64, 36, error)) << error;
    ASSERT_EQ(1u, KePhysicsManager::Open());
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_NE(nullptr, g_pVehicleDatabase);
    ASSERT_LT(0u, g_pVehicleDatabase->m_cars.GetCount());
    const TrackDatabase::Stage& stage = g_pTrackDatabase->GetRally(0).m_stages[0];
    const VehicleDatabase::Car* car = &g_pVehicleDatabase->m_cars[0];
    {
        World world;
        ASSERT_EQ(1u, world.Create(&stage, &car, 1, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        ASSERT_EQ(0u, world.GetLoadFailed());
        ASSERT_NE(nullptr, world.GetTrack()->GetSideObjects());
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        world.AddToScene(scene.Get());
        const TrackSideObjectsNode& objects = *world.GetTrack()->GetSideObjects();
        std::vector<const KePhysicsBody*> bodies;
        std::vector<KeVector4> placed;
        for (unsigned int s = 0; s < objects.GetSectionCount(); ++s)
        {
            const TrackSideObjectsSection& section = objects.GetSectionAt(s);
            for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
            {
                KeSceneNodeEntity* entity = section.GetEntry(e).m_entity.Get();
                if (!section.GetEntry(e).m_hasBody || !entity)
                    continue;
                for (unsigned int n = 0; n < entity->GetNodeCount(); ++n)
                {
                    const KePhysicsBody* body = static_cast<const KePhysicsBody*>(entity->GetNode(n).m_pCollision);
                    if (!body)
                        continue;
                    EXPECT_EQ(world.GetPhysicsWorld(), body->m_pPhysicsWorld);
                    bodies.push_back(body);
                    placed.push_back(body->GetWorldTransform().r[3]);
                }
            }
        }
        EXPECT_GT(bodies.size(), 4u);

        // As the game runs it: three seconds held on the grid, then go.
        world.GetPlayer()->GetController().SetType(VehicleController::TYPE_AI);
        world.Restart();
        for (unsigned int countdown = 0; countdown < 180; ++countdown)
        {
            world.Update(1.0f / 60.0f);
            g_pPhysicsManager->Update(1.0f / 60.0f);
        }
        world.OnGameGo();
        const ServiceStats& stats = world.GetPlayer()->GetStats();
        unsigned int steps = 0;
        while (steps < 60 * 60 && stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack >= 0.0f)
        {
            world.Update(1.0f / 60.0f);
            g_pPhysicsManager->Update(1.0f / 60.0f);
            ++steps;
        }
        EXPECT_LT(steps, 60u * 45u) << "the run took " << steps / 60.0f << " s";
        for (size_t b = 0; b < bodies.size(); ++b)
            EXPECT_LT((bodies[b]->GetWorldTransform().r[3] - placed[b]).Length3(), 0.01f) << "body " << b;

        // Out of the scene and gone, the race's world is named by no entity:
        // a cone entity kept alive (as queued render tasks keep them) would
        // otherwise put its bodies back into a freed world.
        KeCoreRefPtr<KeSceneNodeEntity> kept;
        for (unsigned int s = 0; s < objects.GetSectionCount() && !kept; ++s)
            for (unsigned int e = 0; e < objects.GetSectionAt(s).GetEntryCount() && !kept; ++e)
                if (objects.GetSectionAt(s).GetEntry(e).m_hasBody)
                    kept = objects.GetSectionAt(s).GetEntry(e).m_entity;
        ASSERT_TRUE(kept);
        EXPECT_EQ(world.GetPhysicsWorld(), kept->GetPhysicsWorld());
        // Out of the scene the cones stay solid, so a race that draws nothing
        // collides as a drawn one.
        world.AddToScene(nullptr);
        for (const KePhysicsBody* body : bodies)
            EXPECT_EQ(world.GetPhysicsWorld(), body->m_pPhysicsWorld);
        EXPECT_EQ(g_pPhysicsManager->GetWorld(), kept->GetPhysicsWorld());
        world.AddToScene(scene.Get());
        EXPECT_EQ(world.GetPhysicsWorld(), kept->GetPhysicsWorld());
        const KePhysicsWorld* raceWorld = world.GetPhysicsWorld();
        world.Destroy();
        EXPECT_EQ(g_pPhysicsManager->GetWorld(), kept->GetPhysicsWorld());
        for (unsigned int n = 0; n < kept->GetNodeCount(); ++n)
        {
            if (const KePhysicsBody* body = static_cast<const KePhysicsBody*>(kept->GetNode(n).m_pCollision))
            {
                EXPECT_NE(raceWorld, body->m_pPhysicsWorld) << "a kept cone's body is still in the freed world";
            }
        }
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
}
