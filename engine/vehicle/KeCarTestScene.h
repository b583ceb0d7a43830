#pragma once

#include <cstdio>

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeVector4.h"

class KeCar;
class KeCollisionResourceMesh;
class KeCollisionWorld;
class KePhysicsRigidBody;
class KePhysicsWorld;
struct KeCarSetup;

// What a scripted drive found: the figures its trace prints, for tests to check.
struct KeCarScriptResult
{
    float m_topSpeedMph = 0.0f;
    float m_timeToTopSpeed = 0.0f;       // s from rest
    float m_timeTo60Mph = 0.0f;          // s from rest; 0 when never reached
    int m_highestGear = 0;
    float m_maxRpm = 0.0f;
    float m_brakingTime = 0.0f;          // s from top speed to rest
    float m_brakingDistance = 0.0f;      // m
    float m_circleSpeedMph = 0.0f;       // mean speed over the last second of the circle
    float m_circleYawRate = 0.0f;        // rad/s, mean over the last second
    float m_circleRadius = 0.0f;         // m, speed / yaw rate
    float m_corneringG = 0.0f;           // highest one-second mean sideways acceleration of the path, in g
    float m_minWheelLoad = 0.0f;         // N, over the whole run
    float m_maxWheelLoad = 0.0f;         // N
    unsigned int m_finite = 1;           // 0 when the car's state ever went non-finite
};

// A flat triangle-mesh ground with cars on it, shared by the vehicle tests, the
// vehicle benchmarks and 'kesim car' so that they all drive the same scene. Owns
// its collision and physics worlds, the ground and every car it adds. The ground's
// triangles carry collision type 2 and surface flags 1, so the cars' wheel rays
// (which leave out the cars' own group 1) see it. Fixed 1/60 s physics steps.
// Single-threaded: whoever created it steps it.
class KeCarTestScene
{
public:
    enum ePreset
    {
        PRESET_DEFAULT = 0,   // KeCarSetup's constructor values
        PRESET_RALLY,         // KeCarPresets::SetBaseAsRallyCar
        PRESET_KESTAVUVAZ2,   // the rally base with the product's overrides
        PRESET_COUNT
    };

    KeCarTestScene() = default;
    ~KeCarTestScene();
    KeCarTestScene(const KeCarTestScene&) = delete;
    KeCarTestScene& operator=(const KeCarTestScene&) = delete;

    // Builds the worlds and a square ground of size metres per side in cells of
    // cellSize metres. Returns 0 on failure.
    unsigned int Create(float size = 4000.0f, float cellSize = 20.0f);
    // A car of the preset, created, added and dropped onto the ground at (x, z)
    // heading +Z, engine running. Null on failure.
    KeCar* AddCar(ePreset preset, float x, float z);
    // Steps the world by whole 1/60 s updates.
    void Step(unsigned int updates);

    // Accelerates from rest through the gears to top speed, brakes to rest and
    // drives a left-hand circle, then widens it on a slowly opened throttle until
    // the tyres give (the cornering grip), printing a trace line per second (time, phase,
    // speed, gear, rpm, four wheel loads) to trace when it is not null.
    static unsigned int RunScript(KeCarTestScene& scene, KeCar& car, KeCarScriptResult& outResult, FILE* trace);

    static void ApplyPreset(ePreset preset, KeCarSetup& ioSetup);
    static const char* GetPresetName(ePreset preset);
    // PRESET_COUNT when the name is unknown.
    static ePreset FindPreset(const char* name);

    KePhysicsWorld& GetWorld() const { return *m_pWorld; }
    KeCollisionWorld& GetCollisionWorld() const { return *m_pCollisionWorld; }
    KePhysicsRigidBody* GetGround() const { return m_pGround; }
    unsigned int GetCarCount() const { return m_cars.GetCount(); }
    KeCar* GetCar(unsigned int index) const { return m_cars[index]; }

    static constexpr unsigned int k_GROUND_TYPE = 2;
    static constexpr unsigned int k_GROUND_FLAGS = 1;

private:
    void Destroy();

    KeCollisionWorld* m_pCollisionWorld = nullptr;
    KePhysicsWorld* m_pWorld = nullptr;
    KeCollisionResourceMesh* m_pMesh = nullptr;
    KePhysicsRigidBody* m_pGround = nullptr;
    KeCorePtrArray<KeCar> m_cars;
};
