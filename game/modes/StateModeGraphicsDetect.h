#pragma once

// The graphics-detection run: drives one stage to tune the quality settings. Which
// rally and stage it drives is a product setting written once at start.
class StateModeGraphicsDetect
{
public:
    static unsigned int ms_RallyIndex;
    static unsigned int ms_StageIndex;
};
