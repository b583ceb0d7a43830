#include "game/savedata/GameSaveDataStats.h"

unsigned int GameSaveDataStats::ms_bActive[GameSaveDataStats::k_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
