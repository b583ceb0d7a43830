/*
 * Builds one flat table of string ids from two sources: the names listed here, turned into ids by
 * hashing, and the statistics ids that the save data publishes. GetStringIds fills the table on
 * its first call and afterwards hands out the same array. The name order fixes each id's index, so
 * inserting a name shifts every id after it.
 */
#include "game/hud/GlobalUIKeys.h"

#include "game/hud/HUDKeys.h"
#include "game/savedata/GameSaveDataStats.h"

#include <cstring>

namespace GlobalUIKeys
{
const char* const k_STRING_NAMES[] = {
    // current rally, targets, fuel, toasts
    "RALLY_NAME", "RALLY_DESCRIPTION", "RALLY_LENGTH", "RALLY_STATUS", "TARGET_VALUE", "TARGET_TEXT",
    "DIFFICULTY_NAME", "FUEL_COUNT", "TOAST_TITLE", "TOAST_TEXT",
    // race information, countdown
    "INFO_SPEED", "INFO_GEAR", "INFO_DISTANCE", "INFO_TIME", "INFO_TARGET", "INFO_SPLIT", "INFO_LEAD", "INFO_AMEND",
    "INFO_DRIFT", "COUNTDOWN_TEXT",
    // results and loading
    "RESULT_BEST_TIME", "RESULT_TARGET_TIME", "RESULT_TARGET_DELTA", "RESULT_BEST_DELTA", "RESULT_PENALTY_TIME",
    "RESULT_TOTAL_TIME", "RESULT_POSITION", "RESULT_NEXT_LABEL", "LOADING_TEXT",
    // alternative info screens
    "UNIQUE_RESULTS_TITLE", "UNIQUE_TYPE_DESCRIPTION", "UNIQUE_RESULTS_RESULT", "UNIQUE_STAGE_TEXT",
    "UNIQUE_BEST_TIME", "UNIQUE_PENALTY", "UNIQUE_RESULT_VALUE", "UNIQUE_RESULT_LABEL",
    // stage card and game type
    "STAGE_TITLE", "GAME_TYPE_NAME", "GAME_TYPE_DESCRIPTION",
    // garage and car texts
    "GARAGE_CAR_NAME", "GARAGE_TOP_SPEED", "GARAGE_COM_HEIGHT", "GARAGE_FRONT_HEIGHT", "GARAGE_REAR_HEIGHT",
    "GARAGE_UNLOCK_TEXT", "GARAGE_CAR_CLASS", "CAR_STATS", "CAR_DISTANCE", "CAR_POWER", "CAR_WEIGHT",
    "NEW_CAR_NAME", "NEW_CAR_STATS",
    // front-end header and menus, championship, car preview, finish
    "HEADER_TITLE", "NUM_COINS", "MAINMENU_TEXT", "SELECTED_STAGE_NAME", "CHAMPIONSHIP_TEXT", "CAR_CLASS_TEXT",
    "FINISH_TEXT",
    // reserved
    "RESERVED_TEXT_1", "RESERVED_TEXT_2", "RESERVED_TEXT_3", "RESERVED_TEXT_4", "RESERVED_TEXT_5",
    "RESERVED_TEXT_6", "RESERVED_TEXT_7",
};
// Counted from the array itself, so it follows any added name and can size the static table below.
// The header declares the array without a bound, so other files need this count to walk it.
const unsigned int k_STRING_NAME_COUNT = sizeof(k_STRING_NAMES) / sizeof(k_STRING_NAMES[0]);

unsigned int GetStringIds(const unsigned int** outIds)
{
    // Static storage keeps the returned pointer valid after the call; callers borrow it and don't
    // free it.
    static unsigned int s_ids[k_STRING_NAME_COUNT + GameSaveDataStats::k_SHOWN_COUNT];
    static unsigned int s_count = 0;
    // A count of 0 means not built yet.
    if (s_count == 0)
    {
        unsigned int n = 0;
        // FINISH_TEXT takes its id from HUDKeys, so the table and the HUD use one id for it.
        for (unsigned int i = 0; i < k_STRING_NAME_COUNT; ++i)
            s_ids[n++] = std::strcmp(k_STRING_NAMES[i], "FINISH_TEXT") == 0 ? HUDKeys::FINISH_TEXT
                                                                            : KeNameHash(k_STRING_NAMES[i]);
        // The statistics sit after the toasts, in the save data's order.
        for (unsigned int i = 0; i < GameSaveDataStats::k_SHOWN_COUNT; ++i)
            s_ids[n++] = GameSaveDataStats::GetValueHash(i);
        s_count = n;
    }
    *outIds = s_ids;
    return s_count;
}
}
