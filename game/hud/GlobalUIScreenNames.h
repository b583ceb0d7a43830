#pragma once

// Names the overlay's screens share with their layouts and string tables.
namespace GlobalUIScreenNames
{
// Every overlay layout is this prefix followed by the screen's name.
constexpr const char* k_LAYOUT_PREFIX = "database.frontend.ui.layout.";
}

namespace GlobalUIScreenNames
{
// Seconds the toasts and message boxes take to fade in or out: the front end's
// slide time, "Game/FrontEnd/Global/AnimateTime" (0.2 s).
float GetAnimateTime();
}
