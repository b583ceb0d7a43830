#pragma once

// The road-works mode's class-static settings, written once at start by the product
// setup: the two widths (metres) of a two-lane closure and the layout version.
class StateModeRoadWorks
{
public:
    static void SetTwoLaneClosureWidth(float narrow, float wide);

    static float ms_fTwoLaneClosureWidth[2];
    static unsigned int ms_ver;
};
