// A frame of the garage with its car built and settled, against the same car
// stepped by Vehicle alone on a flat plane:
// - the garage frame is the front end's car preview step (its private world,
//   the vehicle, the camera round the car and the lights' values handed to
//   the renderer) and the car's figures written as the garage shows them
//   (top speed, heights, power, weight, class, what unlocks it);
// - the baseline is the physics world with a ground plane and the vehicle
//   held still by its handbrake, stepped the way the preview steps it.
// So the difference is what showing a car in the menus costs on top of
// simulating it. Goal: at most 1.5 times the baseline.
// Drawing is left out of both: the preview's picture is drawn with the
// scene, like every other view's. Each frame is timed by hand so the render
// hand-shake after it stays outside. Headless GL, unthreaded, with the
// game's shaders, the fonts and front end packs and the hatch's pack.
#include "bench/game/frontend/FrontEndBenchScope.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionShapePlane.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndCarRender.h"
#include "game/frontend/FrontEndStateGarage.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerInput.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
constexpr float k_DT = 1.0f / 60.0f;
constexpr int k_FRAMES = 120;

// The hatch as the car table would give it, its model from the generated pack.
VehicleDatabase::Car Hatch()
{
    VehicleDatabase::Car car = VehicleTest::MakeCar();
    car.m_fileName = "kesta_hatch";
    car.m_displayName = "Hatch";
    car.m_entityName = "kesta_hatch.entity";
    car.m_outlineEntityName = "kesta_hatch_outline.entity";
    car.m_uId = KeNameHash("kesta_hatch");
    return car;
}


void BM_FrontEndGarage_CarFrame(benchmark::State& state)
{
    FrontEndBenchScope scope({"data/shaders/gameshaders.res", "data/database/fonts.res", "data/database/frontend.res"});
    if (!scope.m_ok)
    {
        state.SkipWithError("no headless GL");
        return;
    }
    static const VehicleDatabase::Car k_CAR = Hatch();
    FrontEnd::Open();
    FrontEndCarRender& preview = g_pFrontEnd->GetCarRender();
    preview.SetEnabled(1);
    preview.LoadCar(k_CAR);
    for (int i = 0; i < 60 && !preview.GetVehicle(); ++i)
    {
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        preview.Update(k_DT);
        g_pRenderManager->Flush();
    }
    if (!preview.GetVehicle())
    {
        FrontEnd::Close();
        g_pRenderManager->Flush();
        state.SkipWithError("the hatch was not built");
        return;
    }
    // Faded in and settled on its wheels.
    for (int i = 0; i < 60; ++i)
    {
        preview.Update(k_DT);
        g_pRenderManager->Flush();
    }
    for (auto _ : state)
    {
        double seconds = 0.0;
        for (int i = 0; i < k_FRAMES; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            preview.Update(k_DT);
            FrontEndStateGarage::UpdateCarInfo();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            g_pRenderManager->Flush();
        }
        state.SetIterationTime(seconds / k_FRAMES);
    }
    FrontEnd::Close();
    g_pRenderManager->Flush();
}

void BM_Vehicle_HeldOnFlatPlane(benchmark::State& state)
{
    FrontEndBenchScope scope({"data/shaders/gameshaders.res", "data/database/fonts.res", "data/database/frontend.res"});
    if (!scope.m_ok)
    {
        state.SkipWithError("no headless GL");
        return;
    }
    static const VehicleDatabase::Car k_CAR = Hatch();
    KeCollisionWorld collision;
    KePhysicsWorld world(collision);
    // The ground as the preview makes it.
    KeCollisionShapePlane* plane = KeCollisionShapePlane::Create();
    KePhysicsRigidBody* ground = plane ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!ground)
    {
        delete plane;
        state.SkipWithError("no ground");
        return;
    }
    plane->SetAllShapesCollisionFlags(0xFFFFFFFFu);
    plane->SetAllShapesCollisionType(2);
    KeCollisionMaterial material;
    material.m_friction = 0.85f;
    material.m_restitution = 0.25f;
    plane->SetMaterial(material);
    ground->SetShape(plane);
    ground->SetMass(0.0f);
    world.AddStaticBody(ground);
    {
        Vehicle vehicle;
        const KeMatrix4 identity;
        if (!vehicle.Create(k_CAR, world, identity))
        {
            state.SkipWithError("could not build the vehicle");
            return;
        }
        vehicle.ResetAtTransform(identity, 0.0f, 0.0f, 1);
        VehicleControllerInput hold;
        hold.m_fHandbrake = 1.0f;
        vehicle.GetController().SetType(VehicleController::TYPE_NONE);
        vehicle.GetController().SetInput(hold);
        auto step = [&]() {
            world.OnUpdate(k_DT);
            vehicle.OnPreIntegrate(k_DT);
            vehicle.OnPostIntegrate(k_DT);
        };
        for (int i = 0; i < 60; ++i)
            step();
        for (auto _ : state)
        {
            double seconds = 0.0;
            for (int i = 0; i < k_FRAMES; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                step();
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                g_pRenderManager->Flush();
            }
            state.SetIterationTime(seconds / k_FRAMES);
        }
        vehicle.Destroy();
        g_pRenderManager->Flush();
    }
    world.RemoveBody(ground);
    KeCoreAllocator::Delete(ground);
}
BENCHMARK(BM_FrontEndGarage_CarFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vehicle_HeldOnFlatPlane)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
