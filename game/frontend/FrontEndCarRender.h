#pragma once

#include "game/frontend/FrontEndViewRecord.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleSetup.h"

// The front end's car view: the large preview the garage and the main menu
// show, and (with the snapshot flag) the small picture of the current car.
// This is the recording stand-in the menus drive until the view draws: it
// keeps the car and setup it was given and whether it is enabled, and logs
// each call. It draws no car, so its display alpha is 0: a layout's car image
// stays clear instead of showing an empty picture. Owned by the FrontEnd;
// game thread.
class FrontEndCarRender : public FrontEndViewRecord
{
public:
    void Reset() { Log("Reset"); }
    void SetEnabled(unsigned int enabled)
    {
        m_bEnabled = enabled ? 1u : 0u;
        Log(m_bEnabled ? "SetEnabled 1" : "SetEnabled 0");
    }
    void LoadCar(const VehicleDatabase::Car& car)
    {
        m_pCar = &car;
        Log("LoadCar " + std::string(car.m_displayName.GetText() ? car.m_displayName.GetText() : ""));
    }
    void SetSetup(const VehicleSetup& setup)
    {
        m_setup = setup;
        Log("SetSetup");
    }
    unsigned int GetIsLoadingCar() const { return 0; }
    void StartTouch() { Log("StartTouch"); }
    void StopTouch() { Log("StopTouch"); }

    const VehicleDatabase::Car* GetCar() const { return m_pCar; }
    unsigned int GetIsEnabled() const { return m_bEnabled; }
    float GetDisplayAlpha() const { return 0.0f; }

    // Draws once, then stops (the current car's small picture).
    unsigned int m_bSnapshot = 0;

private:
    const VehicleDatabase::Car* m_pCar = nullptr;
    VehicleSetup m_setup;
    unsigned int m_bEnabled = 0;
};
