#pragma once

#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cmath>

// The parameters of one started stage, filled by the front end and copied by the
// race mode; and the packing of a stage time with its coins into one float,
// which leaderboards, save data, online scores and the HUD all share.
//
// The packing functions are inline so that the save data (a library below this
// one) can use them without linking the game flow.
class GameParams
{
public:
    GameParams();

    // time + coins x 5000, clamped into the coins' band of 5000 s, single precision.
    static float TimeAddCoins(float time, unsigned int coins)
    {
        const float low = float(coins) * 5000.0f;
        const float high = float(coins + 1) * 5000.0f + (-0.0001f);
        float value = low + time;
        if (value > high)
            value = high;
        if (value < low)
            value = low;
        return value;
    }

    // Coins of a packed value. A value that is not finite, negative or beyond
    // the five bands (25000 and up) is no packed time at all: it reads as no
    // coins (and no time), and no loop can run away on it.
    static unsigned int TimeGetCoins(float packed)
    {
        if (!GetIsPackedTimeReadable(packed))
            return 0;
        unsigned int count = 0;
        while (packed >= 5000.0f)
        {
            packed -= 5000.0f;
            ++count;
        }
        return count;
    }

    static float TimeGetActualTime(float packed)
    {
        if (!GetIsPackedTimeReadable(packed))
            return 0.0f;
        while (packed >= 5000.0f)
            packed -= 5000.0f;
        return packed;
    }

    static bool GetIsPackedTimeReadable(float packed)
    {
        return std::isfinite(packed) && packed >= 0.0f && packed < 25000.0f;
    }

    const TrackDatabase::Zorav* m_pRally;
    const TrackDatabase::Stage* m_pStage;
    const VehicleDatabase::Car* m_pCar;
    unsigned int m_eGameType;  // StateModeTypes::eGameType
    unsigned int m_uLaps;
};
