#pragma once

// The road-works mode's class-static settings, written once at start by the product
// setup: the two widths (metres) of a two-lane closure and the layout version.
// Inline, so that the product setup writes them without linking the modes.
class StateModeRoadWorks
{
public:
    static void SetTwoLaneClosureWidth(float narrow, float wide)
    {
        ms_fTwoLaneClosureWidth[0] = narrow;
        ms_fTwoLaneClosureWidth[1] = wide;
    }

    static inline float ms_fTwoLaneClosureWidth[2] = {4.0f, 7.0f};
    static inline unsigned int ms_ver = 1;
};
