#include "game/savedata/GameSaveDataAchievements.h"

unsigned int GameSaveDataAchievements::ms_bActive[GameSaveDataAchievements::k_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
