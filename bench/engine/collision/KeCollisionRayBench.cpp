/*
 * Times 10,000 vertical rays against a height-field mesh at three depths: a full cast through the
 * collision world, a brute-force test of each triangle, and a walk of the mesh sections alone. Two
 * scenes, differing in section size, are built once and shared by the benchmarks, so set-up stays
 * outside the timed loops. The section walk runs over either of two tree forms, which isolates the
 * cost of the tree from that of the world. Each benchmark sums its hits to keep the work alive and
 * reports time per ray.
 */
#include "engine/collision/KeCollisionRay.h"

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreRandom.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
constexpr uint32_t k_rayCount = 10000;

// A 200 m by 200 m height field of 2 m cells (20,000 triangles), cut into
// broad-phase sections of the given size, and 10,000 vertical rays at fixed
// random places over it, 100 m long from 50 m up.
struct HeightFieldScene
{
    KeCollisionTestScenes::HeightField field;
    std::unique_ptr<KeCollisionResourceMesh> mesh;
    KeCollisionWorld world;
    KeCollisionObject ground;
    KeCollisionRay ray;
    std::vector<KeVector4> starts;
    // The whole segment, not a direction: hit fractions run from 0 at y = 50 to 1 at y = -50.
    const KeVector4 displacement = KeVector4(0, -100, 0, 0);

    explicit HeightFieldScene(float sectionSize)
    {
        field.Build(100, 2.0f);
        mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, sectionSize);
        ground.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        ground.SetShape(KeCollisionShapeMesh::Create(mesh.get()));
        world.Add(&ground);
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
        KeCoreRandom random;
        // The fixed seed gives both scenes the same rays, so results for the two section sizes can
        // be compared.
        random.init_genrand(2024);
        for (uint32_t i = 0; i < k_rayCount; ++i)
            starts.push_back(KeVector4(random.genrand_range(-99.9f, 99.9f), 50.0f, random.genrand_range(-99.9f, 99.9f), 0));
    }
    // Members are destroyed in reverse order, so ray and ground would die before the world that
    // still lists them. Removing them here, while everything is alive, avoids that.
    ~HeightFieldScene()
    {
        world.Remove(&ray);
        world.Remove(&ground);
    }
};

// Sections of 20 m (as the physics test scene's ground) or of 50 m.
HeightFieldScene& Scene(int sectionSize = 50)
{
    // Both statics are built on the first call, whichever size is asked for, and live until the
    // program exits. Any size other than 20 selects the 50 m scene.
    static HeightFieldScene small(20.0f);
    static HeightFieldScene large(50.0f);
    return sectionSize == 20 ? small : large;
}

void SetRayCounters(benchmark::State& state)
{
    state.SetItemsProcessed((int64_t)state.iterations() * k_rayCount);
    // The rate flag multiplies by the iteration count and divides by the elapsed time, and the
    // invert flag turns rays per second into seconds per ray. An iteration of 20 ms thus shows as
    // 2 µs.
    state.counters["time_per_ray"] =
        benchmark::Counter((double)k_rayCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}

static void BM_KeCollisionRay_VerticalRays10k(benchmark::State& state)
{
    HeightFieldScene& scene = Scene((int)state.range(0));
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (const KeVector4& start : scene.starts)
            hits += scene.ray.RayCast(start, scene.displacement, 0xFFFFFFFF, nullptr, 0);
        benchmark::DoNotOptimize(hits);
    }
    SetRayCounters(state);
}
BENCHMARK(BM_KeCollisionRay_VerticalRays10k)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Baseline: every ray against every triangle of the same soup, keeping the nearest.
static void BM_BruteForce_VerticalRays10k(benchmark::State& state)
{
    // The section size has no effect here, since the loop reads the field's raw triangles: 10,000
    // rays by 20,000 triangles, or 200 million tests per iteration.
    HeightFieldScene& scene = Scene();
    const auto& v = scene.field.m_vertices;
    const auto& tris = scene.field.m_triangles;
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (const KeVector4& start : scene.starts)
        {
            // Starts beyond the segment's end at 1, so a final value of at most 1 means that
            // something was hit.
            float best = 2.0f;
            for (const auto& t : tris)
            {
                const KeVector4& a = v[t.m_v[0]];
                float f;
                if (KeCollisionRayCastTriangle::SegmentTriangleIntersection(f, start, scene.displacement,
                                                                          v[t.m_v[1]] - a, v[t.m_v[2]] - a, a) &&
                    f < best)
                    best = f;
            }
            hits += best <= 1.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    SetRayCounters(state);
}
BENCHMARK(BM_BruteForce_VerticalRays10k)->Unit(benchmark::kMillisecond);

namespace
{
// Keeps the nearest hit of one ray. Returning null turns down a hit that is no closer than the
// best so far; otherwise the best fraction is lowered and the same result object is handed out
// again, overwriting the previous hit.
struct NearestHit : KeCollisionRayCastTriangleListener
{
    KeCollisionRayCastResult result;
    float best = 2.0f;
    KeCollisionRayCastResult* GetRayResultFillIn(float& fraction) override
    {
        if (fraction >= best) return nullptr;
        best = fraction;
        return &result;
    }
};

// Each ray against the ground's sections under it, walked either through the
// shape's query copy or through the stored tree, so the two differ only in
// the walk.
template <bool stored>
void WalkSections(benchmark::State& state)
{
    HeightFieldScene& scene = Scene((int)state.range(0));
    // The cast holds because the scene's constructor gave the ground a KeCollisionShapeMesh.
    auto* shape = static_cast<KeCollisionShapeMesh*>(scene.ground.GetShape());
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (const KeVector4& start : scene.starts)
        {
            // A new listener per ray, or the best fraction of one ray would hide the hits of the
            // next.
            NearestHit nearest;
            KeCollisionRayCastTriangle callback;
            callback.SetupForProcess(&scene.ground, shape, start, scene.displacement, 0, 0, &nearest);
            // Encloses the segment exactly: centre at y = 0, half height 50 and no width. The
            // extents are fixed numbers, so they must change together with the scene's
            // displacement.
            const KeAABB_CE box{start + scene.displacement * 0.5f, KeVector4(0, 50, 0, 0)};
            for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
            {
                const KeAABB_CE& section = shape->GetSectionAABB(s);
                // Comparing x and z is enough only because the rays are vertical. A ray on the
                // border of two sections walks both, yet still counts as one hit, since hits are
                // taken from the nearest fraction after the loop.
                if (std::fabs(section.centre.x - start.x) > section.extents.x ||
                    std::fabs(section.centre.z - start.z) > section.extents.z)
                    continue;
                if (stored) shape->ProcessTriMesh(box, callback, *scene.mesh->m_ppSections[s]);
                else shape->ProcessTriangles(box, callback, shape->GetSectionHandle(s));
            }
            hits += nearest.best <= 1.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    SetRayCounters(state);
}
}

static void BM_KeCollisionShapeMesh_RayWalk(benchmark::State& state) { WalkSections<false>(state); }
BENCHMARK(BM_KeCollisionShapeMesh_RayWalk)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Baseline: the same walks over the stored tree.
static void BM_KeCollisionShapeMesh_RayWalkStoredTree(benchmark::State& state) { WalkSections<true>(state); }
BENCHMARK(BM_KeCollisionShapeMesh_RayWalkStoredTree)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
