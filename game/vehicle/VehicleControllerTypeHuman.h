#pragma once

#include "game/vehicle/VehicleControllerTypeBase.h"

class KeGamepad;
class KeKeyboard;
class VehicleControlInterface;

// The player's driving: on-screen controls, keyboards, game controllers and
// device tilt summed into one input. The devices are read as the input manager
// left them this frame (a key or button counts when it is down in this and in
// the previous input update, so a one-update tap does nothing). Game thread.
class VehicleControllerTypeHuman : public VehicleControllerTypeBase
{
public:
    enum eScheme : unsigned int
    {
        SCHEME_BUTTONS = 0,
        SCHEME_TILT = 1,
        SCHEME_OTHER = 2,
    };
    enum eDevice : unsigned int
    {
        DEVICE_KEYBOARD = 0,
        DEVICE_TOUCH = 1,
        DEVICE_GAMEPAD = 2,
        DEVICE_REMOTE = 3,
    };

    // Where the human type reads its devices; by default the input manager's.
    struct Devices
    {
        const KeKeyboard* const* m_ppKeyboards = nullptr;
        unsigned int m_uKeyboardCount = 0;
        const KeGamepad* const* m_ppGamepads = nullptr;
        unsigned int m_uGamepadCount = 0;
        unsigned int m_bTouchActive = 0;
        float m_fDeviceRollDeg = 0.0f;  // the device's own tilt, for the tilt scheme
    };

    // Tunables (degrees unless stated), read at each use.
    static float ms_fTiltDeadzoneDeg;
    static float ms_fTiltMaxSteerDeg;
    static float ms_fTiltMinSteerDeg;
    static float ms_fTiltPower;  // exponent, 1..2
    static float ms_fTiltRemoteDeadzoneDeg;
    static float ms_fTiltRemoteMaxSteerDeg;
    static float ms_fTiltRemoteMinSteerDeg;
    static float ms_fTiltRemotePower;

    explicit VehicleControllerTypeHuman(Vehicle& vehicle);

    void Reset() override { m_fTiltAngleDeg = 0.0f; }
    void Update(VehicleControllerInput& ioInput, float dt) override;

    // Reads devices instead of the input manager's (null: back to them).
    void SetDevices(const Devices* devices) { m_pDevices = devices; }
    void SetScheme(eScheme scheme) { m_eScheme = scheme; }
    eScheme GetScheme() const { return m_eScheme; }
    void SetControlInterface(VehicleControlInterface* controls) { m_pControls = controls; }
    void SetTiltSensitivity(float sensitivity) { m_fTiltSensitivity = sensitivity; }

    // The steer a tilt of tiltDeg gives at sensitivity (0..1, capped at 1);
    // writes the tilt left after the dead zone to outTiltDeg.
    static float GetTiltSteer(float tiltDeg, float sensitivity, unsigned int remote, float& outTiltDeg);

    unsigned int GetLastDevice() const { return m_uLastDevice; }
    float GetTiltAngleDeg() const { return m_fTiltAngleDeg; }

private:
    unsigned int ReadKeyboard(const KeKeyboard& keyboard, VehicleControllerInput& ioInput) const;
    unsigned int ReadGamepad(const KeGamepad& pad, VehicleControllerInput& ioInput) const;

    VehicleControlInterface* m_pControls;
    const Devices* m_pDevices;
    eScheme m_eScheme;
    float m_fTiltAngleDeg;
    float m_fTiltSensitivity;
    unsigned int m_uLastDevice;
};
