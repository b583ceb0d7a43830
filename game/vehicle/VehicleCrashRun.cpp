/*
 * Builds a flat test scene, lets a car settle, sets it moving at a fence under full throttle and
 * records what the impact did to it. Each pass of the loop steps the physics, then the services'
 * post-integrate, then their frame update, and the listener, damage and co-driver are read in
 * between. The front wing coefficient is read before the run and again with the damage applied, so
 * the two can be compared.
 */
#include "game/vehicle/VehicleCrashRun.h"

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

#include <algorithm>

namespace
{
// A static fence 20 m wide and 3 m high across +z, owned by the caller.
KePhysicsRigidBody* CreateFence(KePhysicsWorld& world, float z)
{
    // Half extents, so the fence is also 1 m thick; its centre at height 1.5 puts its foot on the
    // ground at 0.
    KeCollisionShapeBox* box = KeCollisionShapeBox::Create(KeVector4(10.0f, 1.5f, 0.5f, 0.0f));
    if (!box)
        return nullptr;
    KeCollisionMaterial material;
    material.m_flags = ServiceCollisionListener::k_FLAG_FENCE;
    material.m_surfaceId = VehicleCrashRun::k_FENCE_SURFACE_ID;
    box->SetMaterial(material);
    box->SetAllShapesCollisionType(KeCarTestScene::k_GROUND_TYPE);
    KePhysicsRigidBody* wall = KeCoreAllocator::New<KePhysicsRigidBody>();
    if (!wall)
    {
        // The body that would have carried the box does not exist, so it is freed here.
        delete box;
        return nullptr;
    }
    wall->SetShape(box);
    wall->SetMass(0.0f);
    wall->SetWorldTransform(KeMatrix4::Translation(KeVector4(0.0f, 1.5f, z, 1.0f)));
    world.AddStaticBody(wall);
    return wall;
}
}  // namespace

unsigned int VehicleCrashRun::Run(const VehicleDatabase::Car& record, float speedMph, float distance, Result& out,
                                  FILE* trace)
{
    // Cleared first, so a failed run leaves no results from an earlier one.
    out = Result();
    KeCarTestScene scene;
    if (!scene.Create(2000.0f, 20.0f))
        return 0;
    // Declared after the scene and therefore destroyed before it, while the physics world it was
    // created in still exists.
    Vehicle vehicle;
    if (!vehicle.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))))
        return 0;
    KeCar& car = *vehicle.GetCar();
    // The player's own services, as the race gives them.
    if (!vehicle.CreateServices(1))
        return 0;
    VehicleServiceSet& services = *vehicle.GetServices();
    ServiceDamage& damage = *services.GetDamage();
    ServiceCollisionListener& listener = *services.GetCollisionListener();
    ServiceCoDriver& coDriver = *services.GetCoDriver();
    // The car is created 1 m up; these steps let it drop and settle. The damage is reset
    // afterwards so that the landing does not count.
    scene.Step(30);
    damage.Reset();
    damage.Restart();
    // Measured from where the car settled to the middle of the fence; its near face is half a
    // metre closer.
    KePhysicsRigidBody* wall = CreateFence(scene.GetWorld(), car.GetWorldTransform().r[3].z + distance);
    if (!wall)
        return 0;
    out.m_fFrontDownforce = car.m_setup.m_aerodynamics.m_frontWing.m_liftCoeff;
    car.SetSpeedMph(speedMph);
    VehicleControllerInput flatOut;
    flatOut.m_fAccelerate = 1.0f;
    vehicle.GetController().SetType(VehicleController::TYPE_NONE);
    vehicle.GetController().SetInput(flatOut);
    unsigned int sinceContact = 0;
    // Gives up after 1200 steps, 20 s at 60 a second, if nothing is hit; Run still returns 1 then,
    // with an impact speed of 0.
    for (unsigned int step = 0; step < 1200 && sinceContact < 60; ++step)
    {
        // Taken before the step, because the step that makes the contact already changes the
        // speed.
        const float mph = car.m_velocity.m_linear.Length3() * 2.2367573f;
        scene.Step(1);
        services.OnPostIntegrate(1.0f / 60.0f);
        const bool firstContact = listener.m_fLastCollisionTimer == 0.0f && sinceContact == 0;
        if (firstContact)
        {
            out.m_fImpactSpeedMph = mph;
            if (trace)
                std::fprintf(trace, "contact at %.1f mph, impact ratio %.3f\n", mph, listener.m_fCollisionRatio);
        }
        // Once started, the count runs on whether or not the car still touches.
        if (listener.m_fLastCollisionTimer == 0.0f || sinceContact > 0)
            ++sinceContact;
        out.m_fCollisionRatio = std::max(out.m_fCollisionRatio, listener.m_fCollisionRatio);
        // The car's frame: the co-driver hears of a heavy impact in it.
        const uint32_t queued = coDriver.GetQueueCount();
        vehicle.UpdateServices(1.0f / 60.0f);
        if (firstContact && coDriver.GetQueueCount() > queued &&
            coDriver.GetQueue().front() == ServiceCoDriver::SLOW_US_DOWN)
        {
            out.m_bSlowUsDownInImpactFrame = 1;
            if (trace)
                std::fprintf(trace, "co-driver: %s\n", ServiceCoDriver::GetMessageName(ServiceCoDriver::SLOW_US_DOWN));
        }
    }
    out.m_uMaterialType = listener.m_uLastCollisionMaterialType;
    for (unsigned int i = 0; i < ServiceDamage::k_TYPE_COUNT; ++i)
        out.m_fDamage[i] = damage.GetDamage(i);
    // The effects hold inside a step only: look at the car from within one.
    damage.PreApplyAllExternalForces(KePhysicsTimeStep(1.0f / 60.0f, 60.0f));
    out.m_fDamagedFrontDownforce = car.m_setup.m_aerodynamics.m_frontWing.m_liftCoeff;
    // Ends the step opened above, so it must follow the reading of the coefficient.
    damage.OnPostWheelApplyForces(KePhysicsTimeStep(1.0f / 60.0f, 60.0f));
    scene.GetWorld().RemoveBody(wall);
    KeCoreAllocator::Delete(wall);
    return 1;
}
