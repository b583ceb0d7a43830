#pragma once

// The player's statistics. A statistic whose ms_bActive flag is 0 is off in this
// product; the product setup clears flags at start.
class GameSaveDataStats
{
public:
    static const unsigned int k_COUNT = 18;

    static unsigned int ms_bActive[k_COUNT];
};
