#pragma once

#include "engine/core/KeNameHash.h"

// The ids of the overlay's dynamic strings, textures and values: the name hash of
// each key's name, except the three values, which take the ids the save data
// already publishes them under. Layouts name the keys; menus, the HUD and the
// screens fill them.
namespace GlobalUIKeys
{
#define GLOBALUI_KEY(name) constexpr unsigned int name = KeNameHashConst(#name)
// Dynamic strings written by the overlay's own screens and texts.
GLOBALUI_KEY(RALLY_NAME);
GLOBALUI_KEY(RALLY_DESCRIPTION);
GLOBALUI_KEY(RALLY_LENGTH);
GLOBALUI_KEY(RALLY_STATUS);
GLOBALUI_KEY(TARGET_VALUE);
GLOBALUI_KEY(TARGET_TEXT);
GLOBALUI_KEY(DIFFICULTY_NAME);
GLOBALUI_KEY(FUEL_COUNT);
GLOBALUI_KEY(TOAST_TITLE);
GLOBALUI_KEY(TOAST_TEXT);
GLOBALUI_KEY(RESULT_BEST_TIME);
GLOBALUI_KEY(RESULT_TARGET_TIME);
GLOBALUI_KEY(RESULT_TARGET_DELTA);
GLOBALUI_KEY(RESULT_BEST_DELTA);
GLOBALUI_KEY(RESULT_PENALTY_TIME);
GLOBALUI_KEY(RESULT_TOTAL_TIME);
GLOBALUI_KEY(RESULT_POSITION);
GLOBALUI_KEY(RESULT_NEXT_LABEL);
GLOBALUI_KEY(LOADING_TEXT);
GLOBALUI_KEY(MODAL_TITLE);
GLOBALUI_KEY(MODAL_TEXT);
GLOBALUI_KEY(MODAL_ICON);
// The experience box's two lines: the race mode writes the chosen level's
// texts under these ids each time the player steps the level.
constexpr unsigned int EXPERIENCE_NAME = 0x60161C9Du;
constexpr unsigned int EXPERIENCE_DESCRIPTION = 0xE97E68CFu;
GLOBALUI_KEY(DOWNLOAD_STATUS);
GLOBALUI_KEY(DOWNLOAD_AMOUNT);
// Dynamic textures.
GLOBALUI_KEY(BACKGROUND_TEXTURE);
GLOBALUI_KEY(GLOBAL_GAME_TYPE);
GLOBALUI_KEY(RALLY_PICTURE);
GLOBALUI_KEY(STAGE_RALLY_PICTURE);
GLOBALUI_KEY(STAGE_CARD_PICTURE);
// Texture-table entries the keys start with.
GLOBALUI_KEY(ICON_DEFAULT);
GLOBALUI_KEY(RALLY_PICTURE_DEFAULT);
#undef GLOBALUI_KEY

// The names of the 67 strings registered by name (the other 18 are the save
// data's statistics texts), in the groups their users fill them by.
extern const char* const k_STRING_NAMES[];
extern const unsigned int k_STRING_NAME_COUNT;
// All 85 string ids, in registration order.
unsigned int GetStringIds(const unsigned int** outIds);
}
