#pragma once

#include "engine/app/KeAccelerometer.h"
#include "engine/app/KeGamepad.h"
#include "engine/app/KeKeyboard.h"
#include "engine/app/KeLightSensor.h"
#include "engine/app/KeMouse.h"
#include "engine/app/KeTouch.h"
#include "engine/app/KeWheel.h"
#include "engine/app/linux/KeInputManager_Platform.h"

#include <mutex>

// Parameters of KeInputManager::Open; nothing is set by the application.
struct KeInputManagerCreationParams
{
    unsigned int m_uReserved = 0;
};

// Owns every input device and brings them up to date once per frame on the game
// thread. Game code reads the device records through g_pInputManager directly.
// The manager is its own platform half: the platform shell's input listener, which
// takes touches, keys and controller connections on the main thread.
// Open and Close run on the game thread under ms_safeMutex.
class KeInputManager : public KeInputManager_Platform
{
public:
    static const unsigned int k_MAX_GAMEPADS = 8;
    static const unsigned int k_MAX_KEYBOARDS = 4;
    static const unsigned int k_MAX_MICE = 4;
    static const unsigned int k_MAX_WHEELS = 4;

    // Creates the manager once (a second call does nothing) and opens the platform half,
    // which adds the touch device, one keyboard, the accelerometer and the light sensor.
    static void Open(const KeInputManagerCreationParams& params);
    static void Close();

    void Update(float dt);

    // Each returns the next free device or null when none is left.
    KeGamepad* AddGamepad();
    KeKeyboard* AddKeyboard();
    KeTouch* AddTouch();
    KeAccelerometer* AddAccel();
    KeLightSensor* AddLight();

    static std::recursive_mutex ms_safeMutex;

    float m_fFrameTime;
    KeGamepad m_gamepads[k_MAX_GAMEPADS];
    unsigned int m_uNumGamepads;
    KeKeyboard m_keyboards[k_MAX_KEYBOARDS];
    unsigned int m_uNumKeyboards;
    KeMouse m_mice[k_MAX_MICE];
    unsigned int m_uNumMice;
    KeWheel m_wheels[k_MAX_WHEELS];
    unsigned int m_uNumWheels;
    KeTouch m_touch;
    unsigned int m_uTouchAdded;
    KeAccelerometer m_accel;
    unsigned int m_uAccelAdded;
    KeLightSensor m_light;
    unsigned int m_uLightAdded;

private:
    KeInputManager();
    ~KeInputManager() override;
};

extern KeInputManager* g_pInputManager;
