#include "game/modes/StateModeGraphicsDetect.h"

unsigned int StateModeGraphicsDetect::ms_RallyIndex = 0;
unsigned int StateModeGraphicsDetect::ms_StageIndex = 0;
