#pragma once

// The graphics-detection run: drives one stage to tune the quality settings. Which
// rally and stage it drives is a product setting written once at start.
//
// The settings are inline so that the product setup, in the game flow below
// the modes, writes them without linking this library.
class StateModeGraphicsDetect
{
public:
    static inline unsigned int ms_RallyIndex = 0;
    static inline unsigned int ms_StageIndex = 0;
};
