/*
 * Defines the shared link pointer, null until a link is installed.
 */
#include "game/hud/HUDLink.h"

HUDLink* HUDLink::ms_pLink = nullptr;
