#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeStringT.h"
#include "game/modes/StateModeTimeTrial.h"
#include "game/vehicle/VehicleDatabase.h"

class KeAITrackSplineResource;

// The overtake challenge (state 16, "overtake"): a time trial along which AI
// cars stand at random places ahead of the player. A standing car gets no
// throttle until the player comes within a set gap, then drives off, the
// slower the closer the player gets; the player overtakes it by getting ahead
// of it along the stage. Cars well behind the player are taken off and put
// down again at the next free place ahead, so a handful of cars serve the
// whole stage. A HUD row counts the cars overtaken of the places. Only the
// player's car starts on the grid. Game thread, except OnCreateThread (the
// track's load thread), which only builds the sounds.
//
// Distances are the cars' distances along the stage as their ServiceStats
// keep them; a car's gap is its distance less the player's.
class StateModeOvertake : public StateModeTimeTrial
{
public:
    // One place along the stage a car may be put down at.
    struct AiCarPlacement
    {
        float m_fDistance = 0.0f;   // m
        unsigned int m_bUsed = 0;
    };

    // The exposed variables, "Game/Gamemode/Overtake/...", in registration
    // order. The car count is the second variable registered under "Min
    // number of cars to overtake"; the first and the maximum are not read.
    struct Tuning
    {
        KeExposedVarsF32Variable m_throttleDistance{
            "Game/Gamemode/Overtake/Distance Between player and AI car before throttle", 200.0f, 0.0f, 1000.0f, 0.1f};
        KeExposedVarsU32Variable m_minCars{"Game/Gamemode/Overtake/Min number of cars to overtake", 5, 0, 20, 1};
        KeExposedVarsU32Variable m_maxCars{"Game/Gamemode/Overtake/Max number of cars to overtake", 20, 0, 40, 1};
        KeExposedVarsU32Variable m_carCount{"Game/Gamemode/Overtake/Min number of cars to overtake", 5, 0, 20, 1};
        KeExposedVarsF32Variable m_minSpacing{"Game/Gamemode/Overtake/Min Distance Between AI cars", 50.0f, 0.0f,
                                              1000.0f, 0.1f};
        KeExposedVarsF32Variable m_maxSpacing{"Game/Gamemode/Overtake/Max Distance Between AI cars", 300.0f, 0.0f,
                                              1000.0f, 0.1f};
        KeExposedVarsF32Variable m_addInFront{"Game/Gamemode/Overtake/Min distance to add cars infront", 50.0f, 0.0f,
                                              1000.0f, 0.1f};
        KeExposedVarsF32Variable m_removeBehind{"Game/Gamemode/Overtake/Distance to remove behind cars", 50.0f, 0.0f,
                                                1000.0f, 0.1f};
        KeExposedVarsF32Variable m_finishKeep{
            "Game/Gamemode/Overtake/Distance to which AI cars can be placed from the finish line", 200.0f, 0.0f,
            1000.0f, 0.1f};
    };
    static Tuning& GetTuning();

    static constexpr unsigned int k_COUNTER_STRING = 0x37BD343Cu;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0xA6C51411u;
    static constexpr unsigned int k_COUNTER_ICON = 0xF2FE1C83u;
    static constexpr unsigned int k_CHOICES = 3;
    // The race's opponent colours (VehicleSetup colour words).
    static const unsigned int k_COLS[4];
    static const char* const k_PASS_SOUND;
    static const char* const k_FAIL_SOUND;

    StateModeOvertake();
    ~StateModeOvertake() override;

    void OnUpdate() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) override;
    void OnRestart() override;
    void OnPostWorldCreate() override;
    KeCoreArray<Vehicle*>& GetStartingLineVehicles() override;

    // The pass and fail sounds; 1 when the pass sound was found.
    unsigned int InitialiseSounds();
    // One of k_COLS, by the next draw of the stage generator.
    unsigned int GetRandomColour();
    // The car definitions the AI cars are made from (tests give their own).
    void SetCarChoices(const KeCoreArray<const VehicleDatabase::Car*>& choices) { m_choices = choices; }
    // The car the AI cars are made from for the next draw; null with no choice.
    const VehicleDatabase::Car* DrawCarChoice();
    // An AI car of the mode (OnPostWorldCreate makes them in a race).
    void AddAiCar(Vehicle* car) { m_aiCars.Add(car); }
    // The slots between start and finish distances (m), in random steps.
    void SetInitialOvertakeVehiclePositions(float start, float finish);
    // The spline cars are put down on (null: they are not moved).
    void SetSpline(const KeAITrackSplineResource* spline) { m_pSpline = spline; }
    // The car fed to the rules outside a race (tools, tests).
    void SetPlayer(Vehicle* player) { m_pPlayer = player; }

    // One running frame's rules for player, in order.
    void UpdateCars(const Vehicle& player);
    void RemoveCarsFromBehind(float playerDistance);
    void AddAvailableCarsInFront(float playerDistance);
    void UpdateAiCars(float playerDistance);
    void CheckForOvertakes(float playerDistance);
    void SetVehiclePosition(Vehicle& car, float distance);
    void OnCarOvertaken(Vehicle* car);
    void UpdateOvertakenCarsHUD();
    // Every AI car waiting, every slot free (the world's own restart is the caller's).
    void ResetAiCars();

    const KeCoreArray<AiCarPlacement>& GetSlots() const { return m_slots; }
    unsigned int GetPlacesToOvertake() const { return m_uPlaces; }
    unsigned int GetOvertakenCount() const { return m_uOvertaken; }
    const KeCoreArray<Vehicle*>& GetAiCars() const { return m_aiCars; }
    const KeCoreArray<Vehicle*>& GetWaitingCars() const { return m_waiting; }
    const KeCoreArray<Vehicle*>& GetCarsAhead() const { return m_ahead; }
    const KeCoreArray<Vehicle*>& GetOvertakenCars() const { return m_overtaken; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_counterText; }
    const KeCoreArray<const VehicleDatabase::Car*>& GetCarChoices() const { return m_choices; }
    KeAudioGroup& GetSounds() { return m_sounds; }

private:
    // The car's index among the AI cars (for the report).
    unsigned int IndexOf(const Vehicle* car) const;

    KeCoreArray<const VehicleDatabase::Car*> m_choices;
    unsigned int m_uPlaces;
    KeCoreArray<Vehicle*> m_startingLine;
    KeCoreArray<Vehicle*> m_aiCars;
    KeCoreArray<AiCarPlacement> m_slots;
    KeCoreArray<Vehicle*> m_waiting;
    KeCoreArray<Vehicle*> m_ahead;
    KeCoreArray<Vehicle*> m_overtaken;
    unsigned int m_uOvertaken;
    KeStringT<unsigned short> m_counterText;
    KeAudioGroup m_sounds;
    const KeAITrackSplineResource* m_pSpline;
    Vehicle* m_pPlayer;
};
