#pragma once

struct GameGlobalDataGFX;

// The graphics-detection run: drives one stage to tune the quality settings. Which
// rally and stage it drives is a product setting written once at start.
//
// It also knows the devices whose performance is known: the main menu asks
// for their defaults before it offers the run.
class StateModeGraphicsDetect
{
public:
    // Inline, so that the product setup, in the game flow below the modes,
    // writes them without linking this library.
    static inline unsigned int ms_RallyIndex = 0;
    static inline unsigned int ms_StageIndex = 0;

    // Writes the starting settings into the device settings (scale from the
    // back buffer's width, detail 3, car detail 3, bloom 0, motion blur 0,
    // shadows 1, reflections 2), then, when the device's model is in the
    // table of known devices, that row's detail, car detail, bloom and motion
    // blur. newestOnly non-zero looks only among the newest three tiers.
    // Returns 1 when the device was found, 0 when not (the starting settings
    // stand) or without the save data. Sets no flag and requests no save.
    // Game thread.
    static unsigned int SetDefaultGraphicsForPlatform(unsigned int newestOnly);
    // The same for a given model identifier (compared whole, ignoring ASCII
    // case) and back-buffer width in pixels.
    static unsigned int SetDefaultGraphics(GameGlobalDataGFX& ioGfx, const char* model, unsigned int backBufferWidth,
                                           unsigned int newestOnly);
    // The scale a race starts at on a back buffer this wide: 1280 pixels'
    // worth, but never below half (a width of 0 counts as 1280).
    static float GetStartResolutionScale(unsigned int backBufferWidth);
    // The starting levels and scale, as a detection run begins with.
    static void SetStartSettings(GameGlobalDataGFX& ioGfx, unsigned int backBufferWidth);
    // The number of distinct identifiers the table holds (newestOnly as above).
    static unsigned int GetKnownDeviceCount(unsigned int newestOnly);
};
