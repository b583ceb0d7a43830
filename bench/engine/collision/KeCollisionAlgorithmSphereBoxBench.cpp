#include "engine/collision/KeCollisionAlgorithmSphereBox.h"

#include <memory>

#include <benchmark/benchmark.h>

#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"

namespace
{
// Counts reports and keeps the last depth, so neither test is optimised away.
struct Sink : KeCollisionResultInterface
{
    uint32_t m_reports = 0;
    float m_depth = 0.0f;
    void AddOverlap(const KeCollisionResultInfo&) override { ++m_reports; }
    void AddPenetration(const KeCollisionResultInfo&, const KeVector4& n, const KeVector4& a,
                        const KeVector4& b) override
    {
        ++m_reports;
        m_depth = (b - a).Dot3(n);
    }
};

// A 0.15 m ball against a turned plate of a trailer (0.7 by 0.05 by 1 m half
// extents): argument 0 sinks the ball 5 mm into the plate's top, argument 1
// holds it 2 cm clear, the two cases of a ball bouncing on a floor.
struct BallOnPlate
{
    KeCollisionAlgorithmTable table;
    std::unique_ptr<KeCollisionShapeBox> plate{KeCollisionShapeBox::Create(KeVector4(0.7f, 0.05f, 1.0f, 0.0f))};
    std::unique_ptr<KeCollisionShapeSphere> ball{KeCollisionShapeSphere::Create(0.15f)};
    Sink sink;
    KeCollisionAlgorithmData data;

    explicit BallOnPlate(bool apart)
    {
        const KeMatrix4 at = KeMatrix4::RotationY(0.4f) * KeMatrix4::Translation(KeVector4(10.0f, 1.0f, -4.0f, 1.0f));
        plate->UpdateWorldTransform(at);
        const float height = 0.05f + 0.15f + (apart ? 0.02f : -0.005f);
        ball->UpdateWorldTransform(KeMatrix4::Translation(at.TransformPoint(KeVector4(0.3f, height, -0.2f, 1.0f))));
        data.m_pShapeA = ball.get();
        data.m_pShapeB = plate.get();
        data.m_pTable = &table;
        data.m_pResults = &sink;
    }
};

void BM_SphereBox_ClosedForm(benchmark::State& state)
{
    BallOnPlate scene(state.range(0) != 0);
    const KeCollisionAlgorithm* algorithm = scene.table.Get(KeCollisionShape::TYPE_SPHERE, KeCollisionShape::TYPE_BOX);
    for (auto _ : state) algorithm->ProcessCollision(scene.data);
    benchmark::DoNotOptimize(scene.sink.m_depth);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SphereBox_ClosedForm)->Arg(0)->Arg(1);

// The baseline: the same pair through GJK and EPA, as every convex pair
// without a closed form goes.
void BM_SphereBox_GeneralConvex(benchmark::State& state)
{
    BallOnPlate scene(state.range(0) != 0);
    const KeCollisionAlgorithm* algorithm = scene.table.GetConvexConvex();
    for (auto _ : state) algorithm->ProcessCollision(scene.data);
    benchmark::DoNotOptimize(scene.sink.m_depth);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SphereBox_GeneralConvex)->Arg(0)->Arg(1);
}  // namespace
