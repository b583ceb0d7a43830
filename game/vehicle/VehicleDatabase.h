#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/vehicle/VehicleSetup.h"

#include <mutex>

class KeCoreDataCurve;
class KeCoreRandom;

// Every car the game offers, read once at start from the vehicles and engines
// tables. A car's index in m_cars is its car index everywhere (save data,
// menus, opponents); its id is the name hash of its file name as written.
//
// Singleton g_pVehicleDatabase: Open and Close take ms_safeMutex; parsing and
// every lookup run on the game thread after loading, without a lock.
class VehicleDatabase
{
public:
    static const unsigned int k_DIFFICULTY_COUNT = 4;
    static const unsigned int k_CURVE_POINTS = 10;

    // One car row: its files, gearing, per-difficulty engine and drag, the
    // normalised torque curve and its default setup. A copyable value.
    class Car
    {
    public:
        Car();
        ~Car();
        Car(const Car& other) = default;
        Car& operator=(const Car& other);

        // Fills curve with the ten normalised points times torque spread
        // from 0 to maxRpm, and writes the peak power (torque x rpm / 5252,
        // sampled every 100 rpm) to outPeakPower; 0 when maxRpm is below 0.
        void SetupTorqueCurve(KeCoreDataCurve& curve, float torque, float maxRpm, float& outPeakPower) const;
        // Expert peak power over the setup's mass, times 1000.
        float GetPowerToWeight(const VehicleSetup& setup) const;
        // "D", "C", "B", "A" or "S" by power to weight; not-a-number is "D".
        const char* GetClass(const VehicleSetup& setup) const;
        // 1 when the player may choose the car: no unlock list, or a rally
        // of the lists completed in the current save data.
        unsigned int GetIsUnlocked() const;

        KeStringT<char> m_fileName;
        KeStringT<char> m_audioSetupName;
        KeStringT<char> m_lowAudioSetupName;
        KeStringT<char> m_displayName;
        KeStringT<char> m_entityName;
        KeStringT<char> m_outlineEntityName;
        KeCoreArray<unsigned int> m_rallyUnlocks;         // rally short-name hashes
        KeCoreArray<unsigned int> m_championshipUnlocks;  // rally short-name hashes
        unsigned int m_uId;
        unsigned int m_uTopSpeedMph;  // geared top speed
        unsigned int m_uGearCount;
        float m_fHardPointOffset;  // m, added to every wheel hard point height
        float m_fTorque[k_DIFFICULTY_COUNT];
        float m_fMaxRpm[k_DIFFICULTY_COUNT];
        float m_fDrag[k_DIFFICULTY_COUNT];
        float m_fDragXYZ[3];
        float m_fHandbrake;
        float m_fDifficultyMul;
        float m_fSteerSpeed;
        unsigned int m_uDragIsUniform;
        KeCoreArray<float> m_torqueCurve;  // ten points, the largest 1
        VehicleSetup m_defaultSetup;
        unsigned int m_uTutorial;
    };

    static void Open();
    static void Close();

    // Appends one car per row of the vehicles table's first worksheet, its
    // torque curve from the engines table. A missing vehicles table adds
    // nothing (one message names it); a missing column gives its default.
    void ParseFile(const char* vehiclesName, const char* enginesName);

    // Index of the first car with that id; 0 when none has it.
    unsigned int GetCarIndexFromHash(unsigned int id) const;
    // Class letter of car index under its default setup; null out of range.
    const char* GetClassFromIndex(unsigned int index) const;
    // First car marked tutorial; 0 when none is.
    unsigned int GetTutorialCarIndex() const;
    // id when that car is available, else the first available car's id, else id.
    unsigned int GetUnlockedVehicleHash(unsigned int id) const;
    // Appends up to count distinct cars other than exclude (null for none) to
    // ioCars: the first candidates in table order, in a random order drawn
    // from random (exactly as many draws as cars appended when two or more).
    void GetRandomCars(unsigned int count, KeCoreArray<const Car*>& ioCars, KeCoreRandom& random,
                       const Car* exclude) const;

    KeCoreArray<Car> m_cars;

    static std::recursive_mutex ms_safeMutex;

private:
    VehicleDatabase() = default;
};

extern VehicleDatabase* g_pVehicleDatabase;
