/*
 * Produces a car's driving input for each step: the active type writes it, then the race flow's
 * flags override it in a fixed order. All four types live as long as the controller, and changing
 * type only exits one and enters another.
 */
#include "game/vehicle/VehicleController.h"

#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "game/vehicle/VehicleControllerTypeFinish.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"

VehicleController::VehicleController(Vehicle& vehicle)
    : m_bInputOff(0), m_bHoldBrake(0), m_bClutchDown(0), m_bBrakeAssist(0), m_bButtonsOff(0), m_vehicle(vehicle), m_eType(TYPE_NONE),
      m_pHuman(new VehicleControllerTypeHuman(vehicle)), m_pAI(new VehicleControllerTypeAI(vehicle)),
      m_pFinish(new VehicleControllerTypeFinish(vehicle)), m_pNetwork(new VehicleControllerTypeNetwork(vehicle))
{
    m_pTypes[TYPE_HUMAN] = m_pHuman;
    m_pTypes[TYPE_FINISH] = m_pFinish;
    m_pTypes[TYPE_AI] = m_pAI;
    m_pTypes[TYPE_NETWORK] = m_pNetwork;
    for (VehicleControllerTypeBase* type : m_pTypes)
        type->Reset();
    // The type is still TYPE_NONE here, so this enters the human type without exiting another.
    SetType(TYPE_HUMAN);
}

VehicleController::~VehicleController()
{
    delete m_pHuman;
    delete m_pAI;
    delete m_pFinish;
    delete m_pNetwork;
}

void VehicleController::Reset()
{
    m_input = VehicleControllerInput();
    for (VehicleControllerTypeBase* type : m_pTypes)
        type->Reset();
}

void VehicleController::SetType(eType type)
{
    // Values above TYPE_NONE are refused, as they would index past the table.
    if (type == m_eType || type > TYPE_NONE)
        return;
    if (m_eType != TYPE_NONE)
        m_pTypes[m_eType]->Exit();
    m_eType = type;
    if (m_eType != TYPE_NONE)
        m_pTypes[m_eType]->Enter();
}

void VehicleController::Update(float dt)
{
    if (m_eType != TYPE_NONE)
        m_pTypes[m_eType]->Update(m_input, dt);
    // Comes before the brake and clutch flags, so a car with its input off can still be held.
    if (m_bInputOff)
        m_input = VehicleControllerInput();
    if (m_bHoldBrake || m_eType == TYPE_FINISH)
    {
        m_vehicle.SetAllowAutoReverse(0);
        // The brake is forced only until the car is practically still.
        if (!m_vehicle.GetIsPracticallyStill())
            m_input.m_fBrake = 1.0f;
    }
    else
    {
        m_vehicle.SetAllowAutoReverse(1);
    }
    if (m_bClutchDown)
        m_input.m_fClutch = 1.0f;
    if (m_bBrakeAssist)
        m_pAI->ApplyBrakeAssist(m_input, dt);
}
