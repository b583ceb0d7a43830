#pragma once

#include "game/frontend/FrontEndViewRecord.h"

// The carousel of stage cards that stage selection turns. This is the
// recording stand-in the front end owns until the carousel draws: its texture
// and a log of the calls. Owned by the FrontEnd; game thread.
class FrontEndCarosel : public FrontEndViewRecord
{
};
