#pragma once

#include "game/track/HUDSubject.h"

class GameSaveData;
class GameSaveDataStage;
class Vehicle;
class VehicleGhost;

// The HUD subject of the player's car: each frame it copies the car's speed,
// gear, revs, turbo and transform, the other cars of its race list, the race
// clock of its stats service, the co-driver's corner call (taken, so each call
// is seen once), the wrong-way clock, the controller's locks, the ghost and the
// save data's stage and championship figures into the record. It also turns
// the HUD's split and countdown news into co-driver calls and answers the
// damage object's questions from the car's damage service.
//
// The race world owns one, gives it the car and the ghost once both exist,
// and writes the permission flags itself every frame. Every service, the
// ghost and the save data are optional: what is missing leaves its fields as
// they were. Game thread.
struct VehicleHUDSubject : public HUDSubject
{
    VehicleHUDSubject() : m_pVehicle(nullptr), m_pGhost(nullptr) {}
    ~VehicleHUDSubject();

    // Nothing without a car; dt is not used.
    void Update(float dt) override;
    // Keeps the record: the next Update overwrites what a reset would.
    void Reset() override {}
    // The stage record's best time and coins, the championship's closest opponent.
    void Restart() override;
    void OnSplitTimeShown(float difference, unsigned int split) override;
    void OnCountdownTime(unsigned int value) override;
    float OnGetDamage(unsigned int type) override;
    float OnGetDamageRotationDegs(unsigned int type) override;

    Vehicle* m_pVehicle;
    VehicleGhost* m_pGhost;

private:
    void UpdateStats(GameSaveData* save);
    void UpdateTarget(GameSaveData* save, unsigned int playMode);
    void UpdateGhost();
    // The record of the stage the progress names; looked up again only when the
    // save-data tree was replaced or the progress names another stage.
    // The other cars' frames and colours, in race order, into their lists.
    void UpdateOtherCars(const Vehicle& vehicle);
    GameSaveDataStage* StageRecord(GameSaveData* save);

    GameSaveData* m_pRecordSave = nullptr;
    GameSaveDataStage* m_pStageRecord = nullptr;
    unsigned int m_uRecordGeneration = 0;
    unsigned int m_uRecordRally = 0;
    unsigned int m_uRecordStage = 0;
};
