#include "game/modes/StateModeRoadWorks.h"

float StateModeRoadWorks::ms_fTwoLaneClosureWidth[2] = {4.0f, 7.0f};
unsigned int StateModeRoadWorks::ms_ver = 1;

void StateModeRoadWorks::SetTwoLaneClosureWidth(float narrow, float wide)
{
    ms_fTwoLaneClosureWidth[0] = narrow;
    ms_fTwoLaneClosureWidth[1] = wide;
}
