#pragma once

#include "game/vehicle/VehicleControllerInput.h"

class Vehicle;
class VehicleControllerTypeAI;
class VehicleControllerTypeBase;
class VehicleControllerTypeFinish;
class VehicleControllerTypeHuman;
class VehicleControllerTypeNetwork;

// Fills a car's driving input before each physics step from the active type
// (human, finish, AI or network), then applies the four flags the race flow
// sets from outside. Owned by its Vehicle; game thread, inside the physics step.
class VehicleController
{
public:
    enum eType : unsigned int
    {
        TYPE_HUMAN = 0,
        TYPE_FINISH = 1,
        TYPE_AI = 2,
        TYPE_NETWORK = 3,
        TYPE_NONE = 4,
    };

    explicit VehicleController(Vehicle& vehicle);
    ~VehicleController();
    VehicleController(const VehicleController&) = delete;
    VehicleController& operator=(const VehicleController&) = delete;

    // Clears the input and resets every type (the car was reset).
    void Reset();
    // Exits the current type and enters type; nothing when it is current.
    void SetType(eType type);
    eType GetType() const { return m_eType; }
    // Fills the input for one step of dt seconds.
    void Update(float dt);

    const VehicleControllerInput& GetInput() const { return m_input; }
    // Replaces the input; under TYPE_NONE it stands until replaced again (a
    // scripted driver), under any other type the next Update overwrites it.
    void SetInput(const VehicleControllerInput& input) { m_input = input; }
    VehicleControllerTypeHuman& GetHuman() { return *m_pHuman; }
    VehicleControllerTypeAI& GetAI() { return *m_pAI; }

    // Written by the race flow; the controller never changes them.
    unsigned int m_bInputOff;    // 1 zeroes the input
    unsigned int m_bHoldBrake;   // 1 brakes the car to a standstill
    unsigned int m_bClutchDown;  // 1 forces the clutch down
    unsigned int m_bBrakeAssist; // 1 lets the AI's braking add to the human's
    unsigned int m_bButtonsOff;  // 1 locks the HUD's race buttons (pause, respot, camera)

private:
    Vehicle& m_vehicle;
    VehicleControllerInput m_input;
    eType m_eType;
    VehicleControllerTypeBase* m_pTypes[4];
    VehicleControllerTypeHuman* m_pHuman;
    VehicleControllerTypeAI* m_pAI;
    VehicleControllerTypeFinish* m_pFinish;
    VehicleControllerTypeNetwork* m_pNetwork;
};
