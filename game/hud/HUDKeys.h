#pragma once

#include "engine/core/KeNameHash.h"

// The ids the race HUD's objects write and draw by: dynamic strings and
// string-table entries, UI texture ids, message ids and touch events, each the
// name hash of its name. The hud pack's layouts, texture table and string
// tables carry entries of these names.
namespace HUDKeys
{
#define HUD_KEY(name) constexpr unsigned int name = KeNameHashConst(#name)
// Dynamic strings (the first nine and COUNTDOWN_TEXT and FINISH_TEXT are the
// overlay's; the last three the information object registers itself).
HUD_KEY(INFO_SPEED);
HUD_KEY(INFO_GEAR);
HUD_KEY(INFO_DISTANCE);
HUD_KEY(INFO_TIME);
HUD_KEY(INFO_TARGET);
HUD_KEY(INFO_SPLIT);
HUD_KEY(INFO_LEAD);
HUD_KEY(INFO_AMEND);
HUD_KEY(INFO_DRIFT);
HUD_KEY(COUNTDOWN_TEXT);
// The finish banner: the race flow's finish state writes it under the id of
// the string-table text it shows when a goal is met, so it is that id.
constexpr unsigned int FINISH_TEXT = 0xFE428715u;
HUD_KEY(INFO_POSITION);
HUD_KEY(INFO_RACE_TIME);
HUD_KEY(INFO_CHAMP_GAP);
// String-table entries (INFO_SPEED and INFO_DISTANCE are also formats there).
HUD_KEY(UNIT_KMH);
HUD_KEY(UNIT_MPH);
HUD_KEY(UNIT_KM);
HUD_KEY(UNIT_MILES);
HUD_KEY(GEAR_REVERSE);
HUD_KEY(GEAR_NEUTRAL);
HUD_KEY(OUT_OF_FORMAT);
HUD_KEY(DRIFT_FORMAT);
HUD_KEY(WRONG_WAY_TEXT);
HUD_KEY(FINAL_LAP_TEXT);
HUD_KEY(GO_TEXT);
// Icons.
HUD_KEY(ICON_TIME);
HUD_KEY(ICON_RACE_TIME);
HUD_KEY(ICON_POSITION);
HUD_KEY(ICON_CHAMP_TOTAL);
HUD_KEY(ICON_CHAMP_GAP);
HUD_KEY(ICON_SPLIT_AHEAD);
HUD_KEY(ICON_SPLIT_BEHIND);
HUD_KEY(ICON_GAP_AHEAD);
HUD_KEY(ICON_LEAD);
HUD_KEY(ICON_PENALTY);
HUD_KEY(ICON_BONUS);
HUD_KEY(ICON_WRONG_WAY);
HUD_KEY(ICON_DRIFT);
HUD_KEY(ICON_TURBO);
// Message ids of the rows that update in place.
HUD_KEY(WRONG_WAY_ID);
HUD_KEY(DRIFT_ID);
// Touch events.
HUD_KEY(RESPOT_EVENT);
// The minimap's picture, a dynamic texture.
HUD_KEY(MINIMAP_TEXTURE);
// The UI sound of a button press.
HUD_KEY(UI_BUTTON);
#undef HUD_KEY

// The corner icons of co-driver calls 0 to 9 (ICON_CORNER_0 ...).
unsigned int GetCornerIcon(unsigned int call);
}
