#pragma once

#include "engine/core/KeVector4.h"
#include "game/vehicle/VehicleAudio.h"

class KeCar;
class KeResourceBinary;
class KeSceneNodeDefEntity;
class ServiceCoDriver;
class ServiceCollisionListener;
class ServiceDamage;
class ServiceRecordGhost;
class Vehicle;
class VehicleTrailer;

// The race services of one car beyond its timing and respot (which the
// vehicle holds itself): the collision listener of every car, and for the
// player's car the damage, the co-driver and the ghost recorder; the car's
// sounds; a towed trailer when one is asked for. The vehicle makes it after
// its physics car (CreateServices) and frees it before the car; the vehicle's
// step and frame hooks are passed on here in the services' fixed order
// (ghost recording, collision listener, co-driver, damage). Game thread only.
class VehicleServiceSet
{
public:
    // player not 0: the full set and the full audio; else the listener only.
    VehicleServiceSet(Vehicle& vehicle, KeCar& car, unsigned int player);
    ~VehicleServiceSet();
    VehicleServiceSet(const VehicleServiceSet&) = delete;
    VehicleServiceSet& operator=(const VehicleServiceSet&) = delete;

    // The car's sounds from its audio pack ("<file>.binary.audiosetup.xml",
    // the reduced set for an opponent) and the four surfaces' skid and rolling
    // loops (null allowed). Without an audio manager the streams stay silent.
    void CreateAudio(const char* audioName, const KeResourceBinary* const* skid, const KeResourceBinary* const* rolling);
    // A trailer hitched behind the car, built from the trailer entity def, or
    // from the generated trailer's layout without one. 0 (no trailer) when it
    // could not be made or hitched (an entity without a hitch node).
    unsigned int CreateTrailer(const KeSceneNodeDefEntity* def);

    void OnPostIntegrate(float dt);
    // Once per frame after the physics steps: the audio, the co-driver's
    // slow-down call after a heavy impact, the services' frame update, the
    // finish line, the trailer.
    void Update(float dt);
    // The car was put back (respot, reset): the services forget the moment.
    void Reset();
    // The car was set moving at mph: its trailer goes with it.
    void SetSpeedMPH(float mph);
    // A new race: damage, counts and recording start again.
    void Restart();
    // The present services' debug drawing, in their fixed order.
    void RenderDebug() const;

    // The audio's surface set (0..3, 4 none) of the ground materials under the four wheels.
    static uint32_t GetAudioSurface(const unsigned int materials[4]);
    // Fills what the car's audio hears this frame.
    void FillAudioParams(VehicleAudioUpdateParams& outParams) const;
    // 0..1: how much the car's wheels slide (all four: wheel -1).
    float GetSkidRatio(int wheel) const;

    ServiceDamage* GetDamage() const { return m_pDamage; }
    ServiceCollisionListener* GetCollisionListener() const { return m_pListener; }
    ServiceCoDriver* GetCoDriver() const { return m_pCoDriver; }
    ServiceRecordGhost* GetRecordGhost() const { return m_pRecordGhost; }
    VehicleAudio* GetAudio() { return m_bAudioCreated ? &m_audio : nullptr; }
    VehicleTrailer* GetTrailer() const { return m_pTrailer; }
    const VehicleAudioUpdateParams& GetAudioParams() const { return m_audioParams; }

    // The surface set the audio hears on ground without the game's surface
    // ids (the test stage); 0xFFFFFFFF: the wheels' own.
    uint32_t m_uAudioSurfaceOverride;

private:
    // The hitch point in the car body's frame, from its centre of mass.
    KeVector4 HitchPivot() const;
    // The trailer lined up behind the car at its hitch, moving with it.
    void PlaceTrailer();

    Vehicle& m_vehicle;
    KeCar& m_car;
    ServiceDamage* m_pDamage;
    ServiceCollisionListener* m_pListener;
    ServiceCoDriver* m_pCoDriver;
    ServiceRecordGhost* m_pRecordGhost;
    VehicleTrailer* m_pTrailer;
    VehicleAudio m_audio;
    VehicleAudioUpdateParams m_audioParams;
    unsigned int m_bAudioCreated;
    unsigned int m_bPlayer;
    float m_fTimeOnGround;   // s with a wheel on the ground
    float m_fTimeInAir;      // s with no wheel on the ground
};
