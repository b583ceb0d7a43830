#pragma once

// The skill-gates mode's class-static settings, written once at start by the
// product setup: gate widths (metres) for the four gate kinds, the two time
// penalties (seconds), the gate height (metres) and the layout version.
class StateModeSkillGates
{
public:
    static const unsigned int k_GATE_KINDS = 4;

    // Index 0 to 3; other indexes are ignored.
    static void SetGateWidth(float width, unsigned int index);
    static void SetGatePenalty(float penaltyA, float penaltyB);
    static void SetGateHeight(float height);

    static float ms_fGateWidth[k_GATE_KINDS];
    static float ms_fGatePenalty[2];
    static float ms_fGateHeight;
    static unsigned int ms_ver;
};
