#pragma once

#include "game/flow/RaceCameraButton.h"
#include "game/online/GameServiceListeners.h"
#include "game/vehicle/VehicleAudio.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstddef>
#include <cstdio>

class KeAudioLoopbackCapture;
class KeRenderContext;
class RaceView;
class Vehicle;
class World;

// The game: global screens, save data, services and the state machine of menus and
// races. Made by the racing application's constructor, created once in the frame in
// which the game database finishes loading, updated and rendered every frame after
// that, destroyed at close. Game thread, except the RenderThread... hooks.
//
// This build has no state machine yet: Create makes the global screens and the
// race stand-in, which loads the first stage of the track table (on the track's
// load thread; headless runs wait for it in Create) with the first car of the car
// table (or the one ms_uCarIndex names) into a World and plays the race mode's part (restart, a 3 s countdown,
// "go", the finish). The application steps the race's physics after each Update,
// 1/60 s steps from the frame's time, so a headless run of fixed 1/60 s frames
// drives the same race every time. The race view
// (RaceView) shows it from the chase camera; without one, Render clears the screen to
// the front end's colour through the render thread, and the escape key never quits
// from here.
class Game
{
public:
    Game();
    ~Game();

    void Create();
    // One frame. Ends by rewriting the application's escape-quits flag.
    void Update(float dt);
    void Render();
    // The frame while the application is inactive (notifications only).
    void UpdateInactive(float dt);
    void OnSetInactive(unsigned int inactive);
    void RenderThreadBeginFrame(KeRenderContext&) {}
    void RenderThreadEndFrame(KeRenderContext&) {}
    void Destroy();

    unsigned int GetIsCreated() const { return m_uCreated; }
    World* GetWorld() const { return m_pWorld; }
    RaceView* GetRaceView() const { return m_pRaceView; }
    // 1 once the player's car has crossed the finish line.
    unsigned int GetRaceFinished() const { return m_uRaceState == RACE_FINISHED; }

    // Where the race stand-in reports (stage, car, progress, finish); null: silent.
    static FILE* ms_pRaceOutput;
    // 1: the player's car is driven by the AI and the program quits a moment
    // after the finish (headless runs).
    static unsigned int ms_uAIDriver;
    // Index in the car table of the player's car; one past the table races
    // the first car (with a message).
    static unsigned int ms_uCarIndex;
    // The camera type the player's chosen camera starts as in every race (a
    // developer choice: any type 0 to 9, also one the player may not choose);
    // 11: the product's default.
    static unsigned int ms_uStartCamera;
    // Records the game's sound mix from the first frame (the --wav option;
    // made before the audio manager opens); null: none.
    static KeAudioLoopbackCapture* ms_pAudioCapture;
    unsigned int GetFramesUpdated() const { return m_uFramesUpdated; }

    // The front end's clear colour (red, green, blue, 0..1).
    static const float k_CLEAR_COLOUR[3];

private:
    enum eRaceState : unsigned int
    {
        RACE_NONE = 0,
        RACE_LOADING,
        RACE_COUNTDOWN,
        RACE_RUNNING,
        RACE_FINISHED,
    };

    // Builds the World for the first stage and car; nothing without a stage.
    void CreateRace();
    void UpdateRace(float dt);
    // The stage has loaded: report it, choose the driver, line up for the countdown.
    void StartRace();
    // Prints what the player's car and co-driver will be heard with.
    void ReportSound();
    // Counts the player car's sample banks as they start, for the finish report.
    void CountSounds(Vehicle& player);
    // Prints the co-driver's calls since the last frame to the race output.
    void ReportCoDriver(Vehicle& player);
    // The camera button moves the view on to the next camera the player may choose.
    void UpdateCameraButton();

    World* m_pWorld;
    RaceView* m_pRaceView;
    const VehicleDatabase::Car* m_pRaceCar;
    eRaceState m_uRaceState;
    unsigned int m_uRaceSteps;  // physics steps in the current race state
    unsigned int m_uCreated;
    unsigned int m_uFramesUpdated;
    size_t m_uCallsReported;   // co-driver calls already printed
    RaceCameraButton m_cameraButton;
    unsigned int m_uSoundStarts[VehicleAudio::BANK_COUNT];
    unsigned int m_uSoundPlaying[VehicleAudio::BANK_COUNT];
    // The online services' listeners and the save data's way to the services.
    GameSocialListener m_socialListener;
    GooglePlayListener m_googlePlayListener;
    GameCenterListener m_gameCenterListener;
    ChartBoostListener m_chartBoostListener;
    GameOnlineLink m_onlineLink;
    // Starts the sign-ins the main menu would (the race starts without menus).
    void ConnectOnlineServices();
    void OpenOnline();
    void CloseOnline();
    // After the finish: the time goes into the stage record and online.
    void PostRaceResult();
};
