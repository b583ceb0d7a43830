/*
 * Loads stages from the built base packs through KeTrackLoad or Track itself and checks what comes
 * out: stage order, grid slots, water, collision, generated meshes and scenery. The fixture opens
 * the databases, picks the product generator setup and opens the physics world, and each test then
 * makes its own Track and destroys it before the fixture closes these again. Some tests let the
 * load run on its own thread and poll it, while others call the generator directly and compare
 * results bit for bit. The car and ray tests use the loaded track through the shared physics
 * manager.
 */
#include "tools/ketrack/KeTrackLoad.h"

#include "tools/ketrack/KeTrackDump.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarEngine.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Returns the text of the open databases by dumping them to a temporary file and reading it back
// in 4096 byte pieces. Two such texts compared show whether anything the dump covers has changed
// in between.
std::string DumpDatabases()
{
    FILE* out = std::tmpfile();
    KeTrackDump::Dump(out);
    // The dump leaves the position at the end of the file, so without the rewind the first read
    // would return nothing.
    std::rewind(out);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0)
        text.append(buffer, n);
    std::fclose(out);
    return text;
}

// Finds a stage by its rally's short name. The number counts from 1, so 3 gives m_stages[2], and
// it is not range checked: pass 1 up to the rally's stage count. The reference points into the
// open database, so copy the stage before changing it.
const TrackDatabase::Stage& StageOf(const char* shortName, unsigned int number)
{
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        if (std::strcmp(rally.m_shortName.GetText(), shortName) == 0)
            return rally.m_stages[number - 1];
    }
    // An unknown name fails the test but still has to return a reference, so the empty stage is
    // static and outlives the call.
    static TrackDatabase::Stage s_none;
    ADD_FAILURE() << shortName;
    return s_none;
}

// Counts every object in the collision world, whoever added it. The checks for 0 or 1 therefore
// hold only while the test has put nothing of its own there, such as a ray or a car.
unsigned int TrackObjectsInWorld()
{
    return g_pPhysicsManager->GetWorld()->GetCollisionWorld().GetObjectCount();
}

// The built base packs opened as the game opens them, the product's
// generator setup, and the game's physics world.
class KeTrackLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(1u, KeTrackDump::OpenDatabases(KE_TEST_BUILD_DIR, "en", error)) << error;
        // The setup is a static that the generator reads, so it has to be in place before a test
        // generates a track.
        TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
        ASSERT_EQ(1u, KePhysicsManager::Open());
    }
    void TearDown() override
    {
        // Closes in the reverse order of SetUp, physics before the databases.
        KePhysicsManager::Close();
        // The static outlives the fixture, so it is set to these values to keep the product setup
        // from carrying over into later tests in the same process.
        TrackGen::ms_lodSetup = TrackGen::LodSetup{0.6f, 1.0f, 10.0f, 0u, 0u};
        KeTrackDump::CloseDatabases();
    }

    // Loads a stage and checks the stage order against the nodes it has.
    void Load(const char* shortName, unsigned int number, Track& track, KeTrackLoad::Result& result)
    {
        std::string error;
        ASSERT_EQ(1u, KeTrackLoad::Load(shortName, number, track, result, error)) << error;
        ASSERT_EQ(0u, result.m_failed);
        // Stages 1 to 4 run for every track, 5 only with kerbs or fences and 6 only with water.
        // The tail runs as 9, 8, 10, not in number order. A track with fences and water gives 1 2
        // 3 4 5 6 9 8 10, and one with none of these gives 1 2 3 4 9 8 10.
        std::vector<unsigned int> expected = {1, 2, 3, 4};
        if (track.m_hasRumbleStrips || track.m_hasFences)
            expected.push_back(5);
        if (track.m_hasWater)
            expected.push_back(6);
        expected.insert(expected.end(), {9, 8, 10});
        EXPECT_EQ(expected, result.m_stagesSeen);
        EXPECT_EQ((std::vector<unsigned int>{1, 2}), result.m_callbackOrder);
    }
};
}  // namespace

TEST_F(KeTrackLoadTest, AStageLoadsInOrderAndPlacesTheGrid)
{
    Track track;
    KeTrackLoad::Result result;
    Load("training", 1, track, result);
    // The load alone leaves one object in the collision world, with no call to AddToWorld. The
    // count after Destroy below shows that it is taken out again.
    EXPECT_EQ(1u, TrackObjectsInWorld());
    EXPECT_FALSE(track.m_hasWater);
    // Without water the level falls back to the lowest road height, while the level for side
    // objects becomes a huge negative number that no real height lies below.
    EXPECT_EQ(track.m_fLowestRoadHeight, track.m_fWaterLevel);
    EXPECT_FLOAT_EQ(-3.4028235e37f, track.m_fSideObjectsWaterLevel);
    EXPECT_LE(track.m_fLowestHeight, track.m_fLowestRoadHeight);
    EXPECT_GE(track.m_fHighestHeight, track.m_fHighestRoadHeight);

    const KeAITrackSplineResource& spline = *track.m_ai.m_spline;
    KeMatrix4 start, ahead;
    spline.GetTransformAtDistance(start, track.m_fStartDistance, 0);
    spline.GetTransformAtDistance(ahead, track.m_fStartDistance + 10.0f, 0);
    // With 0 as the second argument the car stands on the start line itself, on the centre line.
    // The staggered slots further down pass 1.
    const KeMatrix4 single = track.GetGridPosition(0, 0, -1.0f);
    // Steps through x, y and z of the position row and leaves w out.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR((&start.r[3].x)[k], (&single.r[3].x)[k], 1e-4f);
    const KeVector4 toAhead = ahead.r[3] - single.r[3];
    const float aheadLength = std::sqrt(toAhead.Dot3(toAhead));
    // The forward axis follows the straight line to the point 10 m further on, which on a bend
    // differs from the spline's own direction at the start. A dot product of 1 with the normalised
    // offset means that the two are parallel.
    EXPECT_NEAR(1.0f, single.r[2].Dot3(toAhead) / aheadLength, 1e-5f) << "faces the point 10 m ahead";
    EXPECT_NEAR(0.0f, single.r[0].Dot3(single.r[2]), 1e-5f);

    // Staggered slots: 15 m behind the line, then 5 m a slot, a quarter of
    // the road's width to alternate sides of the centre line's x axis.
    const struct
    {
        unsigned int slot;
        float behind;
        float side;
    } grid[] = {{0, 15.0f, 0.25f}, {1, 20.0f, -0.25f}, {2, 25.0f, 0.25f}};
    for (const auto& g : grid)
    {
        SCOPED_TRACE(g.slot);
        const float d = track.m_fStartDistance - g.behind;
        KeMatrix4 centre;
        spline.GetTransformAtDistance(centre, d, 0);
        // The width comes from the entry of the segment that holds the distance, measured between
        // its left and right edge points.
        const KeAITrackSplineResourceEntry& entry = spline.m_pEntries[spline.GetSegmentAtDistance(d)];
        const KeVector4 across = entry.m_vLeftEdge - entry.m_vRightEdge;
        const float width = std::sqrt(across.Dot3(across));
        const KeMatrix4 m = track.GetGridPosition(g.slot, 1, -1.0f);
        const KeVector4 offset = m.r[3] - centre.r[3];
        // The offset is measured in the axes of the centre line at the slot's own distance: a
        // quarter width along r[0] and nothing along r[2]. On a road 8 m wide slot 1 stands 20 m
        // behind the line and 2 m to the negative side, and slot 2 stands 25 m behind and 2 m to
        // the positive side.
        EXPECT_NEAR(g.side * width, offset.Dot3(centre.r[0]), 1e-3f);
        EXPECT_NEAR(0.0f, offset.Dot3(centre.r[2]), 1e-3f);
    }

    track.Destroy();
    EXPECT_EQ(0u, TrackObjectsInWorld());
    EXPECT_EQ("training_1", std::string(Track::GetGeneratorName(StageOf("training", 1)).GetText()));
    EXPECT_EQ("pinewood_3", std::string(Track::GetGeneratorName(StageOf("pinewood", 3)).GetText()));
    // A copy, because the stage in the database must stay as it is. With no stage id and a rally
    // id that matches no rally, the name falls back to "empty" instead of joining a short name and
    // a number.
    TrackDatabase::Stage orphan = StageOf("pinewood", 3);
    orphan.m_stageId = 0;
    orphan.m_rallyId = 0x1234u;
    EXPECT_EQ("empty", std::string(Track::GetGeneratorName(orphan).GetText()));
}

TEST_F(KeTrackLoadTest, ALoopFinishesWhereItStartsWithSplitsAtQuarters)
{
    Track track;
    KeTrackLoad::Result result;
    Load("pinewood", 2, track, result);
    ASSERT_TRUE(track.m_ai.m_spline->m_bClosed);
    // On a closed spline the lap ends where it began, so the finish distance equals the start
    // distance exactly and not start plus length.
    EXPECT_EQ(track.m_fStartDistance, track.m_fFinishDistance);
    const float total = track.m_fTotalLength;
    for (unsigned int i = 0; i < 3; ++i)
    {
        // Splits lie a quarter, a half and three quarters of a lap past the start, wrapped into
        // the spline's length. With a start at 300 and a total of 1000 they are 550, 800 and 1050,
        // which wraps to 50. They need not rise in value.
        float expected = track.m_fStartDistance + float(i + 1) * 0.25f * total;
        while (expected > total)
            expected -= total;
        EXPECT_NEAR(expected, track.m_fSplitDistances[i], 1e-3f) << i;
    }
    track.Destroy();
}

TEST_F(KeTrackLoadTest, WaterRaisesTheLevelAndSinksTheGroundIntoRock)
{
    Track track;
    KeTrackLoad::Result result;
    Load("glacier", 2, track, result);
    ASSERT_TRUE(track.m_hasWater);
    // The stage's own water level is an offset above the lowest road point, not a world height.
    // Here side objects use the same level as the water.
    EXPECT_FLOAT_EQ(track.m_fLowestRoadHeight + StageOf("glacier", 2).m_fWaterLevel, track.m_fWaterLevel);
    EXPECT_EQ(track.m_fWaterLevel, track.m_fSideObjectsWaterLevel);
    const TrackGen::MeshLOD& lod = track.m_gen.m_meshLods[0];
    unsigned int below = 0;
    // Goes through the indices, so only vertices that a triangle uses are checked. A shared vertex
    // is visited once for each use, which makes the count one of uses and not of vertices.
    for (unsigned int index : lod.m_indices)
    {
        const TrackVert& v = lod.m_vertices[index];
        if (v.m_afPosition[1] < track.m_fWaterLevel)
        {
            ++below;
            ASSERT_EQ(1.0f, v.m_fTerrainBlend);
            ASSERT_EQ(1.0f, v.m_fAdditionBlend);
        }
    }
    // Without this the test would pass on a mesh with no ground under the water, since the loop
    // would have checked nothing.
    EXPECT_GT(below, 0u);
    track.Destroy();
}

namespace
{
// Holds the load thread at one stage until the track asks it to stop.
struct HoldAt
{
    unsigned int m_stage = 0;
    const Track* m_pTrack = nullptr;
    // Written on the load thread and polled by the test's thread, hence atomic.
    std::atomic<unsigned int> m_reached{0};

    static void Hook(void* user, unsigned int stage)
    {
        HoldAt* self = static_cast<HoldAt*>(user);
        // Other stages pass straight through, so the load runs normally up to the held one.
        if (stage != self->m_stage)
            return;
        self->m_reached.store(1, std::memory_order_release);
        // Keeps the load thread inside the stage until a stop is requested, which in the test
        // comes with Destroy. m_pTrack must be set before loading starts, as it is read here
        // without a check.
        while (!self->m_pTrack->IsStopRequested())
            KeCoreThread_Platform::SleepSlot(1);
    }
};
}  // namespace

TEST_F(KeTrackLoadTest, DestroyingDuringEachStageStopsTheLoadAndLeavesNothing)
{
    // Taken before any load, to show at the end that stopped loads left the databases' dumped
    // content as it was.
    const std::string before = DumpDatabases();
    const TrackDatabase::Stage& stage = StageOf("training", 1);
    // The stages a load passes through, in running order. Stage 6 is left out because this stage
    // has no water and would never reach it.
    for (unsigned int held : {1u, 2u, 3u, 4u, 5u, 9u, 8u})
    {
        SCOPED_TRACE(held);
        Track track;
        ASSERT_EQ(1u, track.Create(&stage, 1));
        // Stage 5 does not run without kerbs or fences. The hook would then never hold the load,
        // and the wait for m_reached would not end.
        if (held == 5 && !track.m_hasRumbleStrips && !track.m_hasFences)
            continue;
        HoldAt hold;
        hold.m_stage = held;
        hold.m_pTrack = &track;
        // Set before StartLoading, so that the load thread cannot get past the held stage before
        // the hook is there.
        track.SetLoadStageHook(&HoldAt::Hook, &hold);
        ASSERT_EQ(0, track.StartLoading(nullptr));
        // Waits until the load thread is really inside the stage, so that Destroy meets a load in
        // progress. The acquire pairs with the release store in the hook.
        while (!hold.m_reached.load(std::memory_order_acquire))
            KeCoreThread_Platform::SleepSlot(1);
        EXPECT_EQ(held, track.GetLoadStage());
        track.Destroy();
        // A load that was stopped still ends as done, and counts as failed. A caller that polls
        // for LOAD_DONE must therefore look at GetLoadFailed as well.
        EXPECT_EQ(unsigned(Track::LOAD_DONE), track.GetLoadStage());
        EXPECT_EQ(1u, track.GetLoadFailed());
        EXPECT_EQ(0u, TrackObjectsInWorld());
    }
    EXPECT_EQ(before, DumpDatabases());
}

TEST_F(KeTrackLoadTest, ARefusedStageEndsTheLoadAsFailed)
{
    TrackDatabase::Stage refused = StageOf("training", 1);
    refused.m_stageId = 0;
    // Create and StartLoading both accept a length that is not a number. The refusal comes during
    // the load, so it shows only in the load's final state.
    refused.m_fLength = std::nanf("");
    Track track;
    ASSERT_EQ(1u, track.Create(&refused, 0));
    ASSERT_EQ(0, track.StartLoading(nullptr));
    while (track.GetLoadStage() != Track::LOAD_DONE)
        KeCoreThread_Platform::SleepSlot(1);
    EXPECT_EQ(1u, track.GetLoadFailed());
    EXPECT_EQ(0u, TrackObjectsInWorld());
    EXPECT_EQ(nullptr, track.m_ai.m_spline.Get());
    // The scene pointer is merely a non-null address and not a scene. The call works only as long
    // as AddToWorld leaves the scene alone after a failed load.
    track.AddToWorld(g_pPhysicsManager->GetWorld(), reinterpret_cast<KeSceneNodeScene*>(&track));
    EXPECT_EQ(0u, TrackObjectsInWorld());
    track.Destroy();

    // A track given no stage ends its load at once, failed.
    Track empty;
    // Create was never called, so StartLoading returns an error code. The track still reports a
    // finished, failed load, so a caller polling for the end does not wait for ever.
    EXPECT_NE(0, empty.StartLoading(nullptr));
    EXPECT_EQ(unsigned(Track::LOAD_DONE), empty.GetLoadStage());
    EXPECT_EQ(1u, empty.GetLoadFailed());
}

TEST_F(KeTrackLoadTest, GenerationIsBitIdenticalAcrossRunsAndThreads)
{
    Track track;
    ASSERT_EQ(1u, track.Create(&StageOf("training", 1), 0));
    const KeStringT<char> name("training_1");
    TrackGen first, second, threaded;
    ASSERT_EQ(TRACKGEN_OK, first.GenerateTrack(name, track));
    ASSERT_EQ(TRACKGEN_OK, second.GenerateTrack(name, track));
    eTrackGenResult threadedResult = TRACKGEN_OK;
    std::thread worker([&] { threadedResult = threaded.GenerateTrack(name, track); });
    // The join comes before threadedResult and the threaded meshes are read, so the worker has
    // finished writing them.
    worker.join();
    ASSERT_EQ(TRACKGEN_OK, threadedResult);
    ASSERT_EQ(1u, first.m_meshLods.GetCount());
    const TrackGen::MeshLOD& a = first.m_meshLods[0];
    KeAABB_MinMax box;
    // Starts inside out, with min huge and max hugely negative, so that the first vertex sets
    // both. The w of 0 matters because the comparison with the generator's box below covers the
    // whole struct.
    box.min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    box.max = KeVector4(-3.4028235e37f, -3.4028235e37f, -3.4028235e37f, 0.0f);
    for (const TrackVert& v : a.m_vertices)
    {
        const KeVector4 p(v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2], 0.0f);
        box.min = KeMin4(box.min, p);
        box.max = KeMax4(box.max, p);
    }
    EXPECT_EQ(0, std::memcmp(&box, &first.m_aabb, sizeof(box)));
    for (const TrackGen* other : {&second, &threaded})
    {
        ASSERT_EQ(1u, other->m_meshLods.GetCount());
        const TrackGen::MeshLOD& b = other->m_meshLods[0];
        // The counts are asserted first because each memcmp takes its size from the first run and
        // would read past the end of a shorter array.
        ASSERT_EQ(a.m_vertices.GetCount(), b.m_vertices.GetCount());
        ASSERT_EQ(a.m_indices.GetCount(), b.m_indices.GetCount());
        // Compares bytes and not float values, so even 0 and -0 count as different. A change that
        // only reorders float arithmetic can make this fail.
        EXPECT_EQ(0, std::memcmp(a.m_vertices.GetData(), b.m_vertices.GetData(), a.m_vertices.GetCount() * sizeof(TrackVert)));
        EXPECT_EQ(0, std::memcmp(a.m_indices.GetData(), b.m_indices.GetData(), a.m_indices.GetCount() * 4u));
        ASSERT_EQ(first.m_centreEntries.GetCount(), other->m_centreEntries.GetCount());
        EXPECT_EQ(0, std::memcmp(first.m_centreEntries.GetData(), other->m_centreEntries.GetData(),
                                 first.m_centreEntries.GetCount() * sizeof(KeAITrackSplineResource::CreateEntry)));
    }
}

TEST_F(KeTrackLoadTest, TheCardHeightMapIsTheGenerationsOwnAtItsResolution)
{
    Track track;
    ASSERT_EQ(1u, track.Create(&StageOf("pinewood", 1), 0));
    TrackGenParameters params;
    // The parameters take the styles that Create chose for the track, and the lod setup is then
    // applied on top of them.
    track.m_pStage->SetupTrackGenParams(params, track.m_roadStyle1, track.m_roadStyle2, &track.m_cornerRunoffStyle);
    TrackGen::ApplyLodSetup(params);
    // Captured once, so the one-call map and the step-by-step chain below work from the same
    // tunables.
    const TrackGenTunables tunables = TrackGenTunables::Capture();
    const TrackGenerator generator(tunables);
    KeCoreRefPtr<Spline> spline = generator.GenerateSpline(params, nullptr);
    ASSERT_TRUE(spline);
    for (unsigned int samples : {64u, 100u})
    {
        SCOPED_TRACE(samples);
        float lo = 0.0f, hi = 0.0f, lowest = 0.0f;
        KeAABB_MinMax bounds;
        KeCoreRefPtr<GenericMap<float> > map =
            generator.GenerateTerrainHeightMap(spline, params, lo, hi, lowest, bounds, samples);
        ASSERT_TRUE(map);
        // The sample count applies to the shorter side. On ground that is not square the longer
        // side gets more samples, so the two sizes differ.
        EXPECT_EQ(samples, std::min(map->m_uWidth, map->m_uHeight));

        // The same chain step by step.
        TrackGenAABB box;
        // The bounds come from the spline's control points, and everything after depends on them:
        // the shorter side sets the sample density, and the box places the maps in the world.
        generator.CreateWorldBounds(spline->m_pDescription->m_controlPoints, box, params);
        const float shorter = std::min(box.m_vMax.x - box.m_vMin.x, box.m_vMax.z - box.m_vMin.z);
        KeCoreRefPtr<GenericMap<float> > trackMap, terrainMap;
        float lo2 = 0.0f, hi2 = 0.0f, lowest2 = 0.0f;
        // The density is given per metre, so the wanted count is converted by the shorter side's
        // length. For 100 samples over 500 m that is about one sample every 5 m.
        generator.CreateHeightMap(box, params, trackMap, terrainMap, lo2, hi2,
                                  TrackGenerator::SamplesPerMetreForShorterSide(shorter, samples), *spline);
        KeCoreRefPtr<TrackSpline> trackSpline =
            generator.CreateTrackSplineWithHeight(*spline, box, *trackMap, params, lowest2);
        KeCoreArray<float> blend;
        generator.GenerateRoadChangeBlend(params, trackSpline->GetInterpolatedPoints(),
                                          trackSpline->GetInterpolatedLength(), blend);
        TrackGenerator::RunOffBorderData right, left;
        generator.GenerateRandomTrackWidthsFromSpline(params, *trackSpline, blend, right, left);
        // Last in the chain: it takes the AI spline made from the track spline together with both
        // maps. The terrain map and its height range are compared only after it.
        generator.AdjustTerrainHeightFromSpline(params, generator.CreateAISplineFromTrackSpine(trackSpline, 1, 0),
                                                *trackSpline, *trackMap, *terrainMap, box, lo2, hi2);
        ASSERT_EQ(terrainMap->m_uWidth, map->m_uWidth);
        ASSERT_EQ(terrainMap->m_uHeight, map->m_uHeight);
        EXPECT_EQ(0, std::memcmp(terrainMap->m_values.GetData(), map->m_values.GetData(),
                                 map->m_values.GetCount() * sizeof(float)));
        // Exact equality is meant, with no tolerance: both ways must do the same arithmetic in the
        // same order.
        EXPECT_EQ(lo2, lo);
        EXPECT_EQ(hi2, hi);
        EXPECT_EQ(lowest2, lowest);
    }
}

TEST_F(KeTrackLoadTest, CardSectionsTakeTheRallyColoursUpToEachSplit)
{
    const TrackDatabase::Zorav* rally = g_pTrackDatabase->GetRallyFromHash(StageOf("pinewood", 1).m_rallyId);
    ASSERT_NE(nullptr, rally);
    for (unsigned int splitCount : {0u, 2u, 3u})
    {
        SCOPED_TRACE(splitCount);
        // A copy, so that the split count can be changed without touching the database that later
        // tests and passes read.
        TrackDatabase::Stage stage = StageOf("pinewood", 1);
        stage.m_stageId = 0;
        stage.m_numSplits = splitCount;
        KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
        node->GenerateNow(stage, 0);
        ASSERT_EQ(1u, node->IsGenerated());
        // Ribbon then start, finish and one mark per split.
        EXPECT_EQ(3u + splitCount, node->m_prims.GetCount());
        const InternalTrackGenNode::InternalPrim& ribbon = node->m_prims[0];
        // Counts the ribbon's vertices for each of the rally's four map colours.
        unsigned int used[4] = {};
        for (unsigned int i = 0; i < ribbon.m_vertexCount; ++i)
        {
            const InternalTrackGenNode::VertexData& v = node->m_vertices[ribbon.m_firstVertex + i];
            for (unsigned int k = 0; k < 4; ++k)
            {
                const KeCoreColourU8T<0, 1, 2, 3>& c = rally->m_mapColours[k];
                if (v.m_colour[0] == c.Red() && v.m_colour[1] == c.Green() && v.m_colour[2] == c.Blue())
                {
                    ++used[k];
                    // The first matching colour takes the vertex, so the four counts never count
                    // one twice. If a rally had two equal map colours, the later one would stay at
                    // 0.
                    break;
                }
            }
        }
        // The sum equals the vertex count only if every ribbon vertex carries one of the four
        // colours, so a blended or default colour would show up here.
        EXPECT_EQ(ribbon.m_vertexCount, used[0] + used[1] + used[2] + used[3]);
        EXPECT_GT(used[3], 0u);
        // The stretch after the last split takes colour 3, however many splits there are. With two
        // splits colours 0, 1 and 3 appear and 2 does not; with none the whole ribbon is colour 3.
        for (unsigned int k = 0; k < 3; ++k)
            EXPECT_EQ(k < splitCount, used[k] > 0) << k;
    }
}

namespace
{
// Drops a rally car onto the stage at a transform and lets it roll for a
// while under a little throttle; the wheels' last surfaces are read after.
KeCar* DropCar(const KeMatrix4& at)
{
    // The caller owns the returned car and must hand it to RemoveCar. Null means that the car
    // could not be created, and it has been freed already.
    KeCar* car = KeCoreAllocator::New<KeCar>();
    KeCarTestScene::ApplyPreset(KeCarTestScene::PRESET_RALLY, car->m_setup);
    // Set on every wheel before OnCreate, so that the wheels report the track's surfaces and grip,
    // which the test reads afterwards.
    for (KeCarWheelSetup& wheel : car->m_setup.m_wheels)
        wheel.m_surfaceFunction = &KeRacingGameCarSurfaceFunction;
    if (!car->OnCreate())
    {
        KeCoreAllocator::Delete(car);
        return nullptr;
    }
    KePhysicsWorld* world = g_pPhysicsManager->GetWorld();
    world->AddDynamicBody(car);
    KeMatrix4 raised = at;
    // Starts 1 m above the given place so that the wheels do not begin inside the ground.
    raised.r[3].y += 1.0f;
    car->SetWorldTransform(raised);
    car->ValidatePositionAndReset(TrackCollision::k_SHAPE_COLLISION_TYPE, 5.0f);
    car->GetEngine().StartEngine(1.0f / 60.0f);
    car->m_throttleInput = 0.3f;
    // 180 steps of a sixtieth are 3 s of simulated time, for the car to land and roll under 0.3
    // throttle.
    for (int i = 0; i < 180; ++i)
        world->OnUpdate(1.0f / 60.0f);
    return car;
}

void RemoveCar(KeCar* car)
{
    // Taken out of the world before it is deleted, since the world would otherwise keep a pointer
    // to a freed car.
    g_pPhysicsManager->GetWorld()->RemoveBody(car);
    KeCoreAllocator::Delete(car);
}
}  // namespace

TEST_F(KeTrackLoadTest, CarsFeelTheRoadAndTheTerrainBesideIt)
{
    Track track;
    KeTrackLoad::Result result;
    Load("training", 1, track, result);
    const StyleDatabase::SurfaceDef& road = track.m_roadStyle1.m_surface;
    KeCar* onRoad = DropCar(track.GetGridPosition(0, 0, -1.0f));
    ASSERT_NE(nullptr, onRoad);
    for (const KeCarWheel& wheel : onRoad->m_wheels)
    {
        EXPECT_EQ(TrackCollision::k_MATERIAL_ROAD1, wheel.m_surfaceId);
        // Grip must lie between the road's two friction values, whichever is larger. With 1.0 and
        // 0.8 it may be anything from 0.8 to 1.0, give or take rounding.
        EXPECT_GE(wheel.m_grip, std::fmin(road.m_fFriction, road.m_fFrictionSlide) - 1e-5f);
        EXPECT_LE(wheel.m_grip, std::fmax(road.m_fFriction, road.m_fFrictionSlide) + 1e-5f);
    }
    RemoveCar(onRoad);

    // Well off to the side of the start line: terrain.
    KeMatrix4 beside = track.GetGridPosition(0, 0, -1.0f);
    // Moves 40 m along the start transform's sideways axis. The height stays that of the road, so
    // the car may drop further than its usual 1 m.
    beside.r[3] = beside.r[3] + beside.r[0] * 40.0f;
    KeCar* offRoad = DropCar(beside);
    ASSERT_NE(nullptr, offRoad);
    unsigned int onTerrain = 0;
    for (const KeCarWheel& wheel : offRoad->m_wheels)
        onTerrain += wheel.m_surfaceId == TrackCollision::k_MATERIAL_TERRAIN ? 1u : 0u;
    // One wheel may report something else, as it can be off the ground at the moment of reading.
    EXPECT_GE(onTerrain, 3u);
    RemoveCar(offRoad);
    track.Destroy();
}

TEST_F(KeTrackLoadTest, WheelsFeelTheKerbsAndFencesStopTheCar)
{
    Track track;
    KeTrackLoad::Result result;
    Load("harbour", 1, track, result);
    ASSERT_NE(nullptr, track.m_pRumbleStrips.Get());
    ASSERT_NE(nullptr, track.m_pFences.Get());
    // These references point to nodes the track holds, so they must not be used after Destroy.
    const TrackRumbleStripNode& kerbs = *track.m_pRumbleStrips;
    const TrackFenceRenderableNode& fences = *track.m_pFences;
    ASSERT_GT(kerbs.GetStripCount(), 0u);
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    track.AddToWorld(g_pPhysicsManager->GetWorld(), scene.Get());
    ASSERT_NE(nullptr, kerbs.GetCollisionObject()->GetWorld()) << "in the physics world with the scene";
    ASSERT_NE(nullptr, fences.GetCollisionObject()->GetWorld());

    // Drawing switches leave the collision alone.
    const TrackRumbleStripNode::Settings kerbSettings = TrackRumbleStripNode::ms_settings;
    // The settings are statics shared by all nodes of the type. Both are saved here and put back
    // at the end, so that later tests draw as before.
    const TrackFenceRenderableNode::Settings fenceSettings = TrackFenceRenderableNode::ms_settings;
    TrackRumbleStripNode::ms_settings.m_disableGather = TrackRumbleStripNode::ms_settings.m_disableDraw = 1;
    TrackFenceRenderableNode::ms_settings.m_disableGather = TrackFenceRenderableNode::ms_settings.m_disableDraw = 1;

    KeCollisionRay ray;
    ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    KeCollisionWorld& world = g_pPhysicsManager->GetWorld()->GetCollisionWorld();
    // The ray is a local object that the world now refers to, so it has to be removed again before
    // the test returns.
    world.Add(&ray);
    // The vector holds direction and length together: a cast from 5 m above a probe reaches 15 m
    // below it.
    const KeVector4 down(0.0f, -20.0f, 0.0f, 0.0f);
    unsigned int probed = 0;
    KeVector4 kerbTop, fenceStart, fenceAcross;
    for (unsigned int s = 0; s < kerbs.GetStripCount(); ++s)
    {
        const KeCoreArray<KeVector4>& points = kerbs.GetStrip(s).m_points;
        // Points come four to a cross section, and a band lies between two neighbouring sections.
        // 12 points give bands at c = 0 and c = 4. The test is written as c + 7 because
        // subtracting 7 from an unsigned count would wrap on a strip with fewer points.
        for (unsigned int c = 0; c + 7 < points.GetCount(); c += 4)
        {
            // Down through the middle of each band, the diagonals its
            // triangles share, the next cross section's line and both long
            // edges of the strip: a ray exactly on an edge must not fall
            // through to the ground.
            const KeVector4 probes[7] = {(points[c + 1] + points[c + 2] + points[c + 5] + points[c + 6]) * 0.25f,
                                         (points[c + 1] + points[c + 4]) * 0.5f,
                                         (points[c + 2] + points[c + 5]) * 0.5f,
                                         (points[c + 3] + points[c + 6]) * 0.5f,
                                         (points[c + 5] + points[c + 6]) * 0.5f,
                                         (points[c] + points[c + 4]) * 0.5f,
                                         (points[c + 3] + points[c + 7]) * 0.5f};
            for (unsigned int p = 0; p < 7; ++p)
            {
                SCOPED_TRACE(::testing::Message() << "strip " << s << " section " << c / 4 << " probe " << p);
                KeVector4 top = probes[p];
                top.y += 5.0f;
                const unsigned int any = ray.RayCast(top, down, 0xFFFFFFFFu, nullptr, 0);
                EXPECT_TRUE(any);
                const KeCollisionRayCastResult& hit = ray.GetResult(0);
                if (!any || hit.m_pObject != kerbs.GetCollisionObject())
                {
                    ADD_FAILURE() << "ground at " << hit.m_position.y;
                    continue;
                }
                EXPECT_EQ(TrackRumbleStripNode::k_OBJECT_TYPE, hit.m_pObject->m_userWord32);
                EXPECT_EQ(TrackCollision::k_MATERIAL_RUMBLE, hit.m_material.m_surfaceId);
                EXPECT_EQ(0x41001u, hit.m_material.m_flags);
                // The last probe that hit a kerb is kept for the switching checks further down.
                kerbTop = top;
                // Copied out before the next cast, which writes new results into the same ray.
                const float kerbY = hit.m_position.y;
                // Casts again with the kerbs' object passed as the one to leave out, to find the
                // ground beneath. The kerb may stand at most 4 cm above it.
                if (ray.RayCast(top, down, 0xFFFFFFFFu, kerbs.GetCollisionObject(), 0))
                {
                    EXPECT_LE(kerbY - ray.GetResult(0).m_position.y, 0.04f);
                }
                ++probed;
            }
        }
    }
    // Makes sure the loops really tested kerbs and did not pass by finding nothing to probe.
    EXPECT_GT(probed, 100u);

    // Across each side's terrain border, level with the middle of a
    // section's strips: a fence stops the ray, a gap lets it pass.
    unsigned int walls = 0, gaps = 0;
    for (unsigned int i = 0; i < fences.GetSectionCount(); ++i)
    {
        const TrackFenceRenderableNode::Section& section = fences.GetSection(i);
        // The middle entry has to lie strictly between the section's ends. Entries 10 to 12 give
        // 11, but 10 to 11 would give 10, which is the end itself, so such short sections are
        // skipped.
        if (section.m_lastEntry <= section.m_firstEntry + 1)
            continue;
        const KeAITrackSplineResource* border =
            section.m_side == 1 ? track.m_ai.m_roadSplineEdge0.Get() : track.m_ai.m_roadSplineEdge1.Get();
        const KeAITrackSplineResourceEntry& e = border->m_pEntries[(section.m_firstEntry + section.m_lastEntry) / 2];
        const StyleDatabase::FenceBorderStyle::Def& def = track.m_fenceStyle.m_defs[section.m_def];
        float height = 0.0f;
        // Only layers with a positive height add to the fence.
        for (unsigned int l = 0; l < def.m_layers.GetCount(); ++l)
            height += def.m_layers[l].m_fHeight > 0.0f ? def.m_layers[l].m_fHeight : 0.0f;
        SCOPED_TRACE(::testing::Message() << "fence section " << i);
        const KeVector4 across = e.m_mCentreLine.r[0] * 6.0f;
        // Starts 3 m to one side of the border and 0.3 m up. The 6 m cast then ends 3 m past the
        // border on the other side.
        const KeVector4 start = e.m_mCentreLine.r[3] - across * 0.5f + KeVector4(0.0f, 0.3f, 0.0f, 0.0f);
        // Only the fences' collision type: the ground may rise across the border.
        const bool hits = ray.RayCast(start, across, TrackFenceRenderableNode::k_OBJECT_TYPE, nullptr, 1) &&
                          ray.GetResult(0).m_pObject == fences.GetCollisionObject();
        // The ray runs 0.3 m above the border, so a fence no taller than that counts as a gap,
        // like a section with no strips.
        if (section.m_stripCount == 0 || !(height > 0.3f))
        {
            EXPECT_FALSE(hits) << "a gap";
            ++gaps;
            continue;
        }
        EXPECT_TRUE(hits);
        if (!hits)
            continue;
        EXPECT_EQ(TrackFenceRenderableNode::k_OBJECT_TYPE, ray.GetResult(0).m_pObject->m_userWord32);
        EXPECT_EQ(0x800u, ray.GetResult(0).m_material.m_flags);
        fenceStart = start;
        fenceAcross = across;
        ++walls;
    }
    EXPECT_GT(walls, 3u);

    // A node disabled by its own flag, or with its scene, is not felt; once
    // enabled again it is.
    auto feltKerb = [&] {
        // A hit alone is not enough: with the kerbs off the same ray finds the ground, so the
        // object has to be the kerbs' own.
        return ray.RayCast(kerbTop, down, 0xFFFFFFFFu, nullptr, 0) &&
               ray.GetResult(0).m_pObject == kerbs.GetCollisionObject();
    };
    auto feltFence = [&] {
        return ray.RayCast(fenceStart, fenceAcross, TrackFenceRenderableNode::k_OBJECT_TYPE, nullptr, 1) &&
               ray.GetResult(0).m_pObject == fences.GetCollisionObject();
    };
    // Both must be felt before anything is switched, or the checks for not being felt would prove
    // nothing.
    ASSERT_TRUE(feltKerb());
    ASSERT_TRUE(feltFence());
    // Switching off the scene silences both, while switching off one node must leave the other as
    // it was.
    const struct
    {
        KeSceneNodeBase* m_switched;
        bool m_kerbFelt;
        bool m_fenceFelt;
    } switches[] = {{scene.Get(), false, false},
                    {track.m_pRumbleStrips.Get(), false, true},
                    {track.m_pFences.Get(), true, false}};
    for (const auto& c : switches)
    {
        SCOPED_TRACE(c.m_switched->GetNodeName().GetText());
        // The first argument holds the flags to set and the second those to clear, so this
        // disables the node and the swapped call below enables it again.
        c.m_switched->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
        EXPECT_EQ(c.m_kerbFelt, feltKerb());
        EXPECT_EQ(c.m_fenceFelt, feltFence());
        c.m_switched->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
        EXPECT_TRUE(feltKerb());
        EXPECT_TRUE(feltFence());
    }
    world.Remove(&ray);
    TrackRumbleStripNode::ms_settings = kerbSettings;
    TrackFenceRenderableNode::ms_settings = fenceSettings;
    // Null for world and scene takes the kerbs and fences out again. It is checked before Destroy,
    // while their collision objects can still be asked.
    track.AddToWorld(nullptr, nullptr);
    EXPECT_EQ(nullptr, kerbs.GetCollisionObject()->GetWorld());
    EXPECT_EQ(nullptr, fences.GetCollisionObject()->GetWorld());
    track.Destroy();
}

namespace
{
// FNV-1a over the built sections (class, shadow flag, sphere, vertices,
// indices) and the kerb strips' points.
uint64_t SceneryDigest(const TrackRenderableNode& node, const TrackRumbleStripNode* kerbs,
                       const TrackFenceRenderableNode* fences, const TrackWaterNode* water)
{
    // One running value goes through all the calls to mix, so the order of the parts matters as
    // much as their bytes: the same sections in another order give another digest.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
    {
        const TrackRenderableNode::Section& section = node.GetSection(s);
        mix(&section.m_materialType, sizeof(unsigned int));
        mix(&section.m_receivesShadow, sizeof(unsigned int));
        mix(&section.m_sphere, sizeof(KeVector4));
        // Vertices are hashed as raw memory. A change to the layout of TrackVert alters the digest
        // even when the geometry is the same.
        mix(section.m_vertices.GetData(), sizeof(TrackVert) * section.m_vertices.GetCount());
        mix(section.m_indices.GetData(), sizeof(unsigned int) * section.m_indices.GetCount());
    }
    // A null node adds nothing, here and in the two loops below, so the digest also works for
    // tracks without kerbs, fences or water.
    for (unsigned int s = 0; kerbs && s < kerbs->GetStripCount(); ++s)
        mix(kerbs->GetStrip(s).m_points.GetData(), sizeof(KeVector4) * kerbs->GetStrip(s).m_points.GetCount());
    for (unsigned int s = 0; fences && s < fences->GetStripCount(); ++s)
    {
        const TrackFenceRenderableNode::CreationStrip& strip = fences->GetStrip(s);
        mix(strip.m_points.GetData(), sizeof(KeVector4) * strip.m_points.GetCount());
        mix(strip.m_v.GetData(), sizeof(float) * strip.m_v.GetCount());
        mix(&strip.m_texture, sizeof(unsigned int));
        mix(&strip.m_textureRepeats, sizeof(unsigned int));
    }
    // Hashes the whole struct of each quad, so every byte of it must have a settled value.
    for (unsigned int q = 0; water && q < water->GetQuadCount(); ++q)
        mix(&water->GetQuad(q), sizeof(TrackWaterNode::WaterQuad));
    return h;
}
}  // namespace

TEST_F(KeTrackLoadTest, SceneryIsTheSameOnTheLoadThreadAndTheCallersAndRunToRun)
{
    // A loop with kerbs and fences, and a point-to-point stage with water and
    // fences; each stage's scenery pinned bit for bit.
    struct Case
    {
        const char* m_shortName;
        unsigned int m_number;
        uint64_t m_digest;
    };
    // The digests pin the scenery of the built packs. A deliberate change to the generator, the
    // stage data or a hashed struct needs new values here; a failure prints the new one in hex.
    const Case stages[] = {{"harbour", 1, 0x95a2086bf4b50db8ull}, {"glacier", 2, 0xd56e4fffb5ef917aull}};
    for (const Case& stage : stages)
    {
        uint64_t first = 0;
        for (unsigned int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE(::testing::Message() << stage.m_shortName << " " << stage.m_number << " run " << run);
            Track track;
            KeTrackLoad::Result result;
            Load(stage.m_shortName, stage.m_number, track, result);
            ASSERT_NE(nullptr, track.m_pRenderable.Get());
            ASSERT_GT(track.m_pRenderable->GetSectionCount(), 0u);
            ASSERT_NE(nullptr, track.m_pFences.Get());
            ASSERT_GT(track.m_pFences->GetStripCount(), 0u);
            // A water flag must come with a node that has quads, and without the flag there must
            // be no quads.
            EXPECT_EQ(track.m_hasWater != 0, track.m_pWater && track.m_pWater->GetQuadCount() > 0);
            const uint64_t loaded = SceneryDigest(*track.m_pRenderable, track.m_pRumbleStrips.Get(),
                                                  track.m_pFences.Get(), track.m_pWater.Get());
            // The first run sets the value to compare with, so the check below it proves something
            // only from the second run on.
            if (run == 0)
                first = loaded;
            EXPECT_EQ(first, loaded);
            EXPECT_EQ(stage.m_digest, loaded) << std::hex << loaded;

            // The same build on this thread.
            KeCoreRefPtr<TrackRenderableNode> node(KeCoreAllocator::New<TrackRenderableNode>());
            // Built from the mesh that the load generated and not from a new generation, so a
            // difference from the loaded digest comes from the building of the scenery nodes.
            node->Create(&track.m_gen, &track, track.m_hasWater ? track.m_fWaterLevel : 0.0f);
            // Made only when the load made one, since the digest of a track without kerbs has no
            // strips in it. Water below follows the same rule, while fences were asserted above.
            KeCoreRefPtr<TrackRumbleStripNode> kerbs(
                track.m_pRumbleStrips ? KeCoreAllocator::New<TrackRumbleStripNode>() : nullptr);
            if (kerbs)
                kerbs->Create(track);
            KeCoreRefPtr<TrackFenceRenderableNode> fences(KeCoreAllocator::New<TrackFenceRenderableNode>());
            fences->Create(track);
            KeCoreRefPtr<TrackWaterNode> water(track.m_pWater ? KeCoreAllocator::New<TrackWaterNode>() : nullptr);
            if (water)
                water->Create(&track.m_gen, track, track.m_fWaterLevel);
            EXPECT_EQ(loaded, SceneryDigest(*node, kerbs.Get(), fences.Get(), water.Get()));
            track.Destroy();
        }
    }
}
