#pragma once

// The player's achievements. An achievement whose ms_bActive flag is 0 is off in
// this product and left out of the counts; the product setup clears flags at start.
class GameSaveDataAchievements
{
public:
    static const unsigned int k_COUNT = 31;

    static unsigned int ms_bActive[k_COUNT];
};
