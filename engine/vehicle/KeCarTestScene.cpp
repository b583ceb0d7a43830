/*
 * Sets up a flat ground mesh with cars on it and drives one of them through a fixed script to
 * measure its performance. Create must succeed before cars are added or the scene is stepped;
 * AddCar then applies a preset, builds the car and places it. RunScript advances the whole scene
 * in 1/60 s steps through acceleration, braking, a steady circle and a grip test, and gathers the
 * figures in one result. Destroy takes everything down and is also run by the destructor.
 */
#include "engine/vehicle/KeCarTestScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarPresets.h"

namespace
{
const float k_STEP = 1.0f / 60.0f;
const float k_GRAVITY = 9.81f;   // m/s², for the cornering figure in g
const float k_MS_TO_MPH = 2.2367573f;
const char* const k_PRESET_NAMES[KeCarTestScene::PRESET_COUNT] = {"default", "rally", "kestavuvaz2"};
}

KeCarTestScene::~KeCarTestScene()
{
    Destroy();
}

// Bodies leave the physics world before they are deleted, and the physics world goes before the
// collision world it was built on. Pointers are cleared and null ones skipped, so it can be called
// repeatedly or after a Create that stopped halfway.
void KeCarTestScene::Destroy()
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        if (m_pWorld) m_pWorld->RemoveBody(m_cars[i]);
        KeCoreAllocator::Delete(m_cars[i]);
    }
    m_cars.RemoveAll();
    if (m_pGround)
    {
        if (m_pWorld) m_pWorld->RemoveBody(m_pGround);
        KeCoreAllocator::Delete(m_pGround);
        m_pGround = nullptr;
    }
    if (m_pMesh) KeCoreAllocator::Delete(m_pMesh);
    m_pMesh = nullptr;
    if (m_pWorld) KeCoreAllocator::Delete(m_pWorld);
    m_pWorld = nullptr;
    if (m_pCollisionWorld) KeCoreAllocator::Delete(m_pCollisionWorld);
    m_pCollisionWorld = nullptr;
}

// Returns 0 if a physics world already exists, if the cell size is not above zero or if the size
// is below one cell. A later failure leaves the parts built so far in place, so call Destroy
// before trying again.
unsigned int KeCarTestScene::Create(float size, float cellSize)
{
    if (m_pWorld || !(cellSize > 0.0f) || !(size >= cellSize)) return 0;
    m_pCollisionWorld = KeCoreAllocator::New<KeCollisionWorld>();
    if (!m_pCollisionWorld) return 0;
    m_pWorld = KeCoreAllocator::New<KePhysicsWorld>(*m_pCollisionWorld);
    if (!m_pWorld) return 0;

    // The cell count is rounded to the nearest whole number. A size of 1000 with cells of 10 gives
    // 100 cells, 101 vertices a side and 20000 triangles.
    const unsigned int cells = (unsigned int)(size / cellSize + 0.5f);
    const unsigned int side = cells + 1;
    KeCoreArray<KeVector4> vertices;
    KeCoreArray<KeCollisionMeshBuilder::Tri> triangles;
    if (!vertices.GrowTo(side * side) || !triangles.GrowTo(cells * cells * 2)) return 0;
    const float origin = -0.5f * size;
    for (unsigned int z = 0; z < side; ++z)
        for (unsigned int x = 0; x < side; ++x)
            vertices.Add(KeVector4(origin + (float)x * cellSize, 0.0f, origin + (float)z * cellSize, 1.0f));
    for (unsigned int z = 0; z < cells; ++z)
        for (unsigned int x = 0; x < cells; ++x)
        {
            // The corners of both triangles are ordered so that the cross product of their edges
            // points up, along +Y.
            const unsigned int i00 = z * side + x, i10 = i00 + 1, i01 = i00 + side, i11 = i01 + 1;
            triangles.Add(KeCollisionMeshBuilder::Tri{{i00, i01, i10}, {0, 0, 0}, 0});
            triangles.Add(KeCollisionMeshBuilder::Tri{{i10, i01, i11}, {0, 0, 0}, 0});
        }
    KeCollisionMeshBuilder::Surface surface;
    surface.m_flags = k_GROUND_FLAGS;
    KeCollisionMeshBuilder builder;
    // Sections span five cells but at least 100: cells of 10 give 100, cells of 50 give 250.
    const float section = std::max(cellSize * 5.0f, 100.0f);
    if (!builder.Create(vertices.GetData(), vertices.GetCount(), nullptr, 0, triangles.GetData(), triangles.GetCount(),
                        &surface, 1, section, 1.0e6f, section))
        return 0;
    m_pMesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    if (!m_pMesh || !m_pMesh->Create(builder)) return 0;
    KeCollisionShapeMesh* shape = KeCollisionShapeMesh::Create(m_pMesh);
    if (!shape) return 0;
    shape->SetAllShapesCollisionType(k_GROUND_TYPE);
    m_pGround = KeCoreAllocator::New<KePhysicsRigidBody>();
    if (!m_pGround)
    {
        // No body holds the shape yet, so it has to be deleted here.
        delete shape;
        return 0;
    }
    m_pGround->SetShape(shape);
    m_pGround->SetMass(0.0f);
    m_pWorld->AddStaticBody(m_pGround);
    return 1;
}

// PRESET_DEFAULT leaves the constructor's values alone. The overrides need the rally base beneath
// them, so the order matters.
void KeCarTestScene::ApplyPreset(ePreset preset, KeCarSetup& ioSetup)
{
    if (preset == PRESET_RALLY || preset == PRESET_KESTAVUVAZ2) KeCarPresets::SetBaseAsRallyCar(ioSetup);
    if (preset == PRESET_KESTAVUVAZ2)
    {
        // The game's car, with the tyre curves the game gives it at start.
        KeCarPresets::SetKestaVuvaz2Overrides(ioSetup);
        KeCarPresets::ShapeKestaVuvaz2TyreCurves();
    }
}

const char* KeCarTestScene::GetPresetName(ePreset preset)
{
    return preset < PRESET_COUNT ? k_PRESET_NAMES[preset] : "";
}

// Matching is exact, including case. A null or unknown name gives PRESET_COUNT, which AddCar
// refuses.
KeCarTestScene::ePreset KeCarTestScene::FindPreset(const char* name)
{
    for (unsigned int i = 0; i < PRESET_COUNT; ++i)
        if (name && std::strcmp(name, k_PRESET_NAMES[i]) == 0) return (ePreset)i;
    return PRESET_COUNT;
}

// Returns null if there is no world, the preset is out of range or the car cannot be built or
// stored. The scene keeps ownership of the car and deletes it in Destroy.
KeCar* KeCarTestScene::AddCar(ePreset preset, float x, float z)
{
    if (!m_pWorld || preset >= PRESET_COUNT) return nullptr;
    KeCar* car = KeCoreAllocator::New<KeCar>();
    if (!car) return nullptr;
    // The setup has to be filled before OnCreate, which builds the car from it.
    ApplyPreset(preset, car->m_setup);
    // At this point the car has not joined the physics world, so a failure can simply delete it.
    if (!car->OnCreate() || m_cars.Add(car) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(car);
        return nullptr;
    }
    m_pWorld->AddDynamicBody(car);
    car->SetWorldTransform(KeMatrix4::Translation(KeVector4(x, 1.0f, z, 1.0f)));
    car->ValidatePositionAndReset(k_GROUND_TYPE, 5.0f);
    car->GetEngine().StartEngine(k_STEP);
    return car;
}

// Needs the world from a successful Create, as the pointer is used without a test.
void KeCarTestScene::Step(unsigned int updates)
{
    for (unsigned int i = 0; i < updates; ++i) m_pWorld->OnUpdate(k_STEP);
}

// The car should belong to the given scene, since that is what gets stepped; other cars in it move
// on too. The trace may be null. Returns the result's finite flag, which is cleared once a sample
// finds a non-finite state.
unsigned int KeCarTestScene::RunScript(KeCarTestScene& scene, KeCar& car, KeCarScriptResult& out, FILE* trace)
{
    out = KeCarScriptResult();
    car.m_automaticGears = 1;
    car.m_autoReverse = 0;   // braking to rest must not engage reverse and back away
    float t = 0.0f;
    float nextPrint = 0.0f;
    // Starts huge so that the first sampled load replaces it.
    out.m_minWheelLoad = 3.4e38f;
    const char* phase = "accelerate";
    // Captures by reference, so each call sees the current time and phase. It updates the running
    // extremes and returns the speed in mph.
    auto Sample = [&]() {
        const float speed = car.m_velocity.m_linear.Length3() * k_MS_TO_MPH;
        // The factor is 60 / (2 pi), from rad/s to rpm: 100 rad/s is about 955 rpm.
        const float rpm = car.GetEngine().m_rotationVelocity * 9.549296f;
        out.m_maxRpm = std::max(out.m_maxRpm, rpm);
        out.m_highestGear = std::max(out.m_highestGear, car.GetGearbox().GetGear());
        for (const KeCarWheel& w : car.m_wheels)
        {
            out.m_minWheelLoad = std::min(out.m_minWheelLoad, w.m_load);
            out.m_maxWheelLoad = std::max(out.m_maxWheelLoad, w.m_load);
        }
        if (!car.HasFiniteState()) out.m_finite = 0;
        // The small tolerance stops rounding in the summed steps from delaying a line by one step.
        if (trace && t + 1e-4f >= nextPrint)
        {
            std::fprintf(trace, "%6.1f  %-10s %6.1f mph  gear %2d  %5.0f rpm  loads %5.0f %5.0f %5.0f %5.0f N\n", t, phase,
                         speed, car.GetGearbox().GetGear(), rpm, car.m_wheels[0].m_load, car.m_wheels[1].m_load,
                         car.m_wheels[2].m_load, car.m_wheels[3].m_load);
            nextPrint += 1.0f;
        }
        return speed;
    };

    // Settle on the springs with the engine starting.
    for (unsigned int i = 0; i < 30; ++i)
    {
        scene.Step(1);
        t += k_STEP;
    }
    // The half second of settling is not sampled, so loads from the drop stay out of the extremes,
    // and times count from here.
    t = 0.0f;
    nextPrint = 0.0f;

    // 1. Full throttle until the speed stops rising (under 0.1 mph gained in 2 s).
    car.m_throttleInput = 1.0f;
    float window = 0.0f, windowStart = 0.0f;
    const float limit = 90.0f;
    while (t < limit)
    {
        scene.Step(1);
        t += k_STEP;
        const float speed = Sample();
        // Zero marks the speed as not yet reached, so only the first crossing is stored.
        if (out.m_timeTo60Mph == 0.0f && speed >= 60.0f) out.m_timeTo60Mph = t;
        if (speed > out.m_topSpeedMph)
        {
            out.m_topSpeedMph = speed;
            out.m_timeToTopSpeed = t;
        }
        window += k_STEP;
        if (window >= 2.0f)
        {
            // Windows close at about 2, 4 and 6 s, so the five-second condition makes the third
            // the earliest exit, even for a car that never moves.
            if (speed - windowStart < 0.1f && t > 5.0f) break;
            windowStart = speed;
            window = 0.0f;
        }
    }

    // 2. Full brake to rest.
    phase = "brake";
    car.m_throttleInput = 0.0f;
    car.m_brakeInput = 1.0f;
    const float brakeStart = t;
    const KeVector4 from = car.GetWorldTransform().r[3];
    while (t < brakeStart + 30.0f)
    {
        scene.Step(1);
        t += k_STEP;
        // Below 0.5 mph counts as rest; otherwise the phase ends after 30 s and that becomes the
        // braking time.
        if (Sample() < 0.5f) break;
    }
    out.m_brakingTime = t - brakeStart;
    // This is the straight line between start and end, not the length of the path driven.
    out.m_brakingDistance = (car.GetWorldTransform().r[3] - from).Length3();

    // 3. A steady left-hand circle on part throttle.
    phase = "circle";
    car.m_brakeInput = 0.0f;
    car.m_throttleInput = 0.35f;
    car.m_steerInput = 0.5f;
    const float circleStart = t;
    float speedSum = 0.0f, yawSum = 0.0f;
    unsigned int samples = 0;
    while (t < circleStart + 12.0f)
    {
        scene.Step(1);
        t += k_STEP;
        const float speed = Sample();
        // Just the last of the twelve seconds is averaged, which keeps the turn-in out of the
        // figures.
        if (t > circleStart + 11.0f)
        {
            speedSum += speed;
            yawSum += car.m_velocity.m_angular.Dot3(car.m_frame.r[1]);
            ++samples;
        }
    }
    if (samples)
    {
        out.m_circleSpeedMph = speedSum / (float)samples;
        out.m_circleYawRate = yawSum / (float)samples;
        // Radius is speed over yaw rate: 22.37 mph is 10 m/s, and at 0.5 rad/s that gives 20 m. A
        // zero yaw rate yields 0 instead of a division.
        out.m_circleRadius = out.m_circleYawRate != 0.0f ? out.m_circleSpeedMph / k_MS_TO_MPH / std::fabs(out.m_circleYawRate) : 0.0f;
    }
    // 4. Cornering grip: the steer held, the throttle opened slowly, so the
    // circle widens until the tyres give; the highest one-second mean of the
    // path's sideways acceleration in the ground plane is the car's
    // cornering grip.
    phase = "limit";
    car.m_steerInput = 0.25f;
    const float limitStart = t;
    KeVector4 previousVelocity = car.m_velocity.m_linear;
    float lateralSum = 0.0f;
    unsigned int lateralSamples = 0;
    while (t < limitStart + 20.0f)
    {
        // The throttle rises from 0.35 to full over 15 s, passing 0.675 at 7.5 s, and stays full
        // for the last five.
        car.m_throttleInput = std::min(1.0f, 0.35f + 0.65f * (t - limitStart) / 15.0f);
        scene.Step(1);
        t += k_STEP;
        Sample();
        const KeVector4 v = car.m_velocity.m_linear;
        const float speed = v.Length3();
        // The vertical part of velocity cross acceleration, divided by speed, leaves the sideways
        // acceleration: at 20 m/s a product of 160 gives 8 m/s², or 0.82 g. Slower samples add
        // nothing but still count towards the mean.
        if (speed > 1.0f)
            lateralSum += std::fabs(v.Cross3((v - previousVelocity) * (1.0f / k_STEP)).y) / speed;
        previousVelocity = v;
        // Sixty steps make one second; an unfinished group at the end is dropped.
        if (++lateralSamples == 60)
        {
            out.m_corneringG = std::max(out.m_corneringG, lateralSum / 60.0f / k_GRAVITY);
            lateralSum = 0.0f;
            lateralSamples = 0;
        }
    }
    if (trace)
        std::fprintf(trace,
                     "top speed %.1f mph after %.1f s (0-60 mph %.1f s), highest gear %d, max %.0f rpm; braked to rest in "
                     "%.1f s over %.0f m; circle %.1f mph at %.2f rad/s (radius %.1f m); cornering %.2f g; wheel loads "
                     "%.0f..%.0f N\n",
                     out.m_topSpeedMph, out.m_timeToTopSpeed, out.m_timeTo60Mph, out.m_highestGear, out.m_maxRpm,
                     out.m_brakingTime, out.m_brakingDistance, out.m_circleSpeedMph, out.m_circleYawRate,
                     out.m_circleRadius, out.m_corneringG, out.m_minWheelLoad, out.m_maxWheelLoad);
    return out.m_finite;
}
