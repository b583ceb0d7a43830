/*
 * Copies one car's state into the fields the in-race cameras read, and answers their questions
 * about the car's body and fixed points. Update refills the pose, motion, bounds and the two lists
 * of race cars. The getters ask the vehicle afresh on each call, so they don't depend on an
 * earlier Update. Those that read the physics car give zero while there is none.
 */
#include "game/vehicle/VehicleCameraSubject.h"

#include "engine/collision/KeCollisionPhantom.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

VehicleCameraSubject::VehicleCameraSubject(const Vehicle& vehicle) : m_vehicle(vehicle)
{
}

void VehicleCameraSubject::Update(float)
{
    m_uResetRequested = 0;
    // Comes before the test for a car, so the lists are refreshed even when the subject has no
    // body; the pose and the fields after it then keep their last values.
    FillCarLists();
    const KeCar* car = m_vehicle.GetCar();
    if (!car)
        return;
    m_transform = car->GetWorldTransform();
    m_velocity = car->m_velocity.m_linear;
    m_comOffset = car->m_setup.m_centreOfMass;
    m_halfExtents = (car->m_setup.m_collisionBoxMax - car->m_setup.m_collisionBoxMin) * 0.5f;
    const float maxRpm = car->m_setup.m_driveline.m_engine.m_torqueCurve.GetXMax();
    // rad/s to rpm: 60 / 2 pi.
    const float rpm = car->m_driveline.m_engine.m_rotationVelocity * 9.5492966f;
    // With a torque curve ending at 8000 rpm, 628 rad/s is about 6000 rpm and gives 0.75. A curve
    // with no positive end gives 0 instead of a division by zero. The ratio is not capped at 1.
    m_fEngineSpeedRatio = maxRpm > 0.0f ? rpm / maxRpm : 0.0f;
    m_fSteering = car->m_steerInput;
}

void VehicleCameraSubject::FillCarLists()
{
    m_carTransforms.clear();
    m_carSpeedsMph.clear();
    const KeCoreArray<Vehicle*>* order = m_vehicle.GetRaceOrder();
    if (!order)
        return;
    if (m_carTransforms.capacity() < k_FIRST_CAPACITY)
    {
        m_carTransforms.reserve(k_FIRST_CAPACITY);
        m_carSpeedsMph.reserve(k_FIRST_CAPACITY);
    }
    for (unsigned int i = 0; i < order->GetCount(); ++i)
    {
        const Vehicle* vehicle = (*order)[i];
        const KeCar* car = vehicle ? vehicle->GetCar() : nullptr;
        // A car without a body has no place to keep clear of; the two lists
        // stay index for index.
        if (!car)
            continue;
        m_carTransforms.push_back(car->GetWorldTransform());
        // A car at 20 m/s is listed at about 44.7 mph.
        m_carSpeedsMph.push_back(vehicle->GetSpeed() * k_MPH_PER_MS);
    }
}

KeVector4 VehicleCameraSubject::GetHardpoint(unsigned int index) const
{
    const KeCar* car = m_vehicle.GetCar();
    if (!car)
        return KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    const KeCarSuspensionSetup& s = car->m_setup.m_suspensions[index < 4 ? index : 0u];
    return KeVector4(s.m_attachX, s.m_attachY, s.m_attachZ, 0.0f);
}

KeVector4 VehicleCameraSubject::GetBonnetCameraPosition() const
{
    return m_vehicle.GetBonnetCameraPoint();
}

KeVector4 VehicleCameraSubject::GetRearBumperCameraPosition() const
{
    return m_vehicle.GetRearPoint();
}

float VehicleCameraSubject::GetRearZDist() const
{
    const KeCar* car = m_vehicle.GetCar();
    // Both values are in car space: a centre of mass at z 0.1 and a box starting at z -2.1 give
    // 2.2 m.
    return car ? car->m_setup.m_centreOfMass.z - car->m_setup.m_collisionBoxMin.z : 0.0f;
}

float VehicleCameraSubject::GetFrontZWheelPos() const
{
    return GetHardpoint(0).z;
}

float VehicleCameraSubject::GetRearZWheelPos() const
{
    // Index 2 stands for the rear axle, as index 0 does for the front.
    return GetHardpoint(2).z;
}

unsigned int VehicleCameraSubject::GetIsThisBody(const KeCollisionObject* object) const
{
    const KeCar* car = m_vehicle.GetCar();
    if (!car || !object)
        return 0;
    if (object == static_cast<const KeCollisionObject*>(car))
        return 1;
    // The tyres' phantoms ride with the body under the default collision
    // type: counted as another car, they would block every view of the car
    // from outside it and push the wide cameras off their own subject.
    for (const KeCarWheel& wheel : car->m_wheels)
    {
        if (wheel.m_pPhantom && object == static_cast<const KeCollisionObject*>(wheel.m_pPhantom))
            return 1;
    }
    return 0;
}
