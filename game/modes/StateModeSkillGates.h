#pragma once

// The skill-gates mode's class-static settings, written once at start by the
// product setup: gate widths (metres) for the four gate kinds, the two time
// penalties (seconds), the gate height (metres) and the layout version.
// Inline, so that the product setup writes them without linking the modes.
class StateModeSkillGates
{
public:
    static const unsigned int k_GATE_KINDS = 4;

    // Index 0 to 3; other indexes are ignored.
    static void SetGateWidth(float width, unsigned int index)
    {
        if (index < k_GATE_KINDS)
            ms_fGateWidth[index] = width;
    }
    static void SetGatePenalty(float penaltyA, float penaltyB)
    {
        ms_fGatePenalty[0] = penaltyA;
        ms_fGatePenalty[1] = penaltyB;
    }
    static void SetGateHeight(float height) { ms_fGateHeight = height; }

    static inline float ms_fGateWidth[k_GATE_KINDS] = {5.0f, 5.0f, 5.0f, 5.0f};
    static inline float ms_fGatePenalty[2] = {1.0f, 2.0f};
    static inline float ms_fGateHeight = 2.5f;
    static inline unsigned int ms_ver = 1;
};
