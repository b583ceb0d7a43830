#pragma once

#include "engine/core/KeVector4.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstdio>
#include <vector>

// A ghost's whole life on one stage without the race world: an AI drive
// recorded from "go" to the finish, kept as the race keeps it, and played back
// against the positions the car really had at every physics step. Behind
// 'kesim ghost' and the tests that hold its bound. Game thread.
class VehicleGhostRun
{
public:
    struct Recording
    {
        GameSaveDataGhost m_ghost;             // what the finish handed over
        std::vector<KeVector4> m_positions;    // the car at every recorded physics step
        unsigned int m_bFinished = 0;
        float m_fLargestCoordinate = 0.0f;     // m, the farthest the car got from the origin on any axis
    };

    // Generates the fixed stage of seed and length (m), drives car over it
    // under the AI for at most maxSeconds and records it. 0 when the stage or
    // the car cannot be built.
    static unsigned int Record(const VehicleDatabase::Car& car, unsigned int seed, float length, float maxSeconds,
                               Recording& outRecording, FILE* trace);
    // Plays ghost back step by step beside positions (the car at each physics
    // step from the first frame); the largest distance (m) between the two,
    // or -1 when the ghost has fewer than two frames.
    static float LargestGap(const GameSaveDataGhost& ghost, const std::vector<KeVector4>& positions);
};
