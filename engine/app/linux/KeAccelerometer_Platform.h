#pragma once

#include "engine/app/linux/KeInputDevice_Platform.h"

#include <mutex>

class KeAccelerometer;

// Linux half of the tilt sensor: the first SDL accelerometer, when the machine has
// one. Reports arrive on the main thread (OnSensorReport, from the event pump) and
// are read by the game thread under m_mutex.
class KeAccelerometer_Platform : public KeInputDevice_Platform
{
public:
    explicit KeAccelerometer_Platform(KeAccelerometer* pAccel);
    ~KeAccelerometer_Platform() override;

    void Open(const KeInputDeviceCreation& creation) override;
    void Close() override;

    // Starts or stops the sensor; the car's tilt control scheme switches it on.
    void SetEnabled(unsigned int enabled);
    // Main thread: acceleration in g (x, y, z) from the sensor.
    void OnSensorReport(int sensorId, float x, float y, float z);
    void GetRaw(float& outX, float& outY, float& outZ);

    // Rotates a controller's motion vector into the screen frame for an orientation code.
    static void AdjustAccelForOrientation(unsigned int code, float x, float y, float z, float& outX, float& outY,
                                          float& outZ);

    void* m_pSensor;            // SDL_Sensor*, null without a sensor
    unsigned int m_uOrientation;
    std::recursive_mutex m_mutex;
    float m_fRawX, m_fRawY, m_fRawZ;
    float m_fUpdateIntervalSec;
    unsigned int m_uActive;
};
