#pragma once

#include "game/vehicle/VehicleAudio.h"

#include <cstddef>
#include <cstdio>

class Vehicle;
class World;

// Where the race flow tells what happens (load phases, intro, countdown, go,
// progress, co-driver calls, finish, results, quit), each line prefixed with
// the game frame it happened in. Null output: silent (the default; the
// program prints to standard output). A race mode owns one to follow its
// player's car. Game thread.
class RaceReport
{
public:
    // Seconds of racing between two progress lines.
    static constexpr float k_PROGRESS_SECONDS = 5.0f;

    // printf-style line "frame N: ..." to the output; nothing without one.
    static void Print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // The race is built: stage, length and car; what the player's car and
    // co-driver will be heard with; the ghost it races, if any.
    void OnRaceBuilt(const World& world);
    // Every running frame: new co-driver calls, a progress line every
    // k_PROGRESS_SECONDS of race time, sample banks started; the camera the
    // race shows, the pause and the pause screen's focus as they change; and,
    // while a player drives, the driving input the car gets as it changes.
    void OnFrame(const World& world);
    // At the finish: the sounds the car made and the ghost it recorded.
    void OnFinish(const World& world);
    // A restart starts the counts again.
    void Reset();

    static FILE* ms_pOutput;
    // The game frame being run, counted by Game::Update.
    static unsigned int ms_uFrame;

private:
    void ReportControls(const World& world, Vehicle& player);

    size_t m_uCallsReported = 0;
    unsigned int m_uProgressLines = 0;
    unsigned int m_uSoundStarts[VehicleAudio::BANK_COUNT] = {};
    unsigned int m_uSoundBase[VehicleAudio::BANK_COUNT] = {};  // the banks' counts at the restart
    unsigned int m_uReportStarted = 0;
    // What the last lines said; a change prints a line.
    unsigned int m_uCameraReported = ~0u;
    unsigned int m_uPausedReported = 0;
    const void* m_pFocusReported = nullptr;
    int m_iInputReported[5] = {-1, -1, -1, -1, -1};  // hundredths, and the device
};
