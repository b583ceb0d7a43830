/*
 * Rebuilds the input from a cleared one every step: a finished car gets full lock towards a
 * remembered side, a car driven elsewhere gets flags only.
 */
#include "game/vehicle/VehicleControllerTypeFinish.h"

#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerInput.h"

void VehicleControllerTypeFinish::Enter()
{
    m_fSide = m_vehicle.GetRatioAcrossTrack() > 0.5f ? 1.0f : -1.0f;
}

void VehicleControllerTypeFinish::Update(VehicleControllerInput& io, float)
{
    io = VehicleControllerInput();
    io.m_bSteeringOffScreen = 1;
    io.m_bRemotePresent = 1;
    const float r = m_vehicle.GetRatioAcrossTrack();
    // Between 0.2 and 0.8 the side stands, so crossing 0.5 does not flip it.
    if (r > 0.8f || r < 0.2f)
        m_fSide = r > 0.5f ? 1.0f : -1.0f;
    io.m_fSteer = m_fSide;
}

void VehicleControllerTypeNetwork::Update(VehicleControllerInput& io, float)
{
    io = VehicleControllerInput();
    io.m_bSteeringOffScreen = 1;
    io.m_bRemotePresent = 1;
    m_vehicle.SetAllowAutoReverse(1);
}
