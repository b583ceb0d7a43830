#include "game/modes/StateModeSkillGates.h"

float StateModeSkillGates::ms_fGateWidth[StateModeSkillGates::k_GATE_KINDS] = {5.0f, 5.0f, 5.0f, 5.0f};
float StateModeSkillGates::ms_fGatePenalty[2] = {1.0f, 2.0f};
float StateModeSkillGates::ms_fGateHeight = 2.5f;
unsigned int StateModeSkillGates::ms_ver = 1;

void StateModeSkillGates::SetGateWidth(float width, unsigned int index)
{
    if (index < k_GATE_KINDS)
        ms_fGateWidth[index] = width;
}

void StateModeSkillGates::SetGatePenalty(float penaltyA, float penaltyB)
{
    ms_fGatePenalty[0] = penaltyA;
    ms_fGatePenalty[1] = penaltyB;
}

void StateModeSkillGates::SetGateHeight(float height)
{
    ms_fGateHeight = height;
}
