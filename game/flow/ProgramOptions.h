#pragma once

#include "engine/app/KeInputReplay.h"

#include <string>
#include <utility>
#include <vector>

// The program's command line:
//   kestavuvaz2 [--headless] [--frames N] [--screenshot FILE.png] [--data-dir DIR]
//               [--car N] [--camera NAME] [--rally N] [--stage N] [--game-type NAME]
//               [--seed N] [--no-draw] [--keys SCRIPT]... [--player-drives] [--screenshot-at FRAME:FILE]...
//               [--screens standard|alternative] [--gfx D,C,B,M,S,R] [--resolution-scale S]
//               [--device-model ID] [--screen-inches W,H] [--wav FILE.wav] [--pass-timings] [--debug-frontend]
//               [--debug-draw]
//               [viewer FILE] [noaa] [fullscreen]
// Arguments starting with "-" are the program's own options; every other argument is
// passed to the application object as it stands.
class ProgramOptions
{
public:
    // Returns 1, or 0 with a message in outError for an unknown option, a missing or
    // empty value, an input script KeInputReplay refuses, a screenshot frame that is
    // not a whole number from 1 to 100000000 or has no file, a screen family other
    // than standard or alternative, a frame count that is not a whole number from 1 to 100000000, a
    // car, rally or stage index that is not one from 0 to 9999, a seed that is not
    // a whole number below 2^32, a camera name no race camera has, a game type
    // name no game type has (the message lists them), graphics levels that are
    // not six whole numbers from 0 to 3, a resolution scale that is not a
    // number above 0 and at most 1, or screen inches that are not two numbers
    // above 0 and at most 1000. Whether the tables hold the indices is
    // known only once they load: the front end says so then.
    unsigned int Parse(int argc, const char* const* argv, std::string& outError);

    static const char* Usage();

    unsigned int m_uHeadless = 0;
    unsigned int m_uFrames = 0;         // 0: run until quit
    std::string m_screenshotPath;
    std::string m_dataDir;
    std::string m_leaderboardServer;  // where the shared leaderboard table is (empty: the data folder's)
    unsigned int m_uCar = 0;            // index in the car table of the car raced
    // The race camera type the player's chosen camera starts as (a developer
    // choice: any of the ten, by its camera name); 11: the product default.
    unsigned int m_uCameraType = 11;
    unsigned int m_uRally = 0;          // index in the rally table
    unsigned int m_uStage = 0;          // index of the stage in its rally
    // The game type to race the stage as; 0xFFFFFFFF: the stage's own.
    unsigned int m_uGameType = 0xFFFFFFFFu;
    // 1 when --rally, --stage or --game-type named the race: it starts at once,
    // without the menus, and the program ends after it.
    unsigned int m_uRaceNamed = 0;
    // Seed of the race modes' own generators; 0xFFFFFFFF: the clock's
    // (headless runs use 0 unless given one).
    unsigned int m_uSeed = 0xFFFFFFFFu;
    unsigned int m_uNoDraw = 0;         // a developer's quick run: no race view is drawn
    // Headless, the player's car reads the replayed input instead of the AI's.
    unsigned int m_uPlayerDrives = 0;
    // The six graphics levels (detail, car detail, bloom, motion blur,
    // shadows, reflections) for this run instead of the device's.
    unsigned int m_uGfxSet = 0;
    unsigned int m_uGfxLevels[6] = {0, 0, 0, 0, 0, 0};
    // A resolution scale for this run (the scaling switch on with it).
    unsigned int m_uResolutionScaleSet = 0;
    float m_fResolutionScale = 1.0f;
    // Seconds of every headless frame (0: 1/60).
    float m_fFrameTime = 0.0f;
    // The device model identifier the game reports instead of the machine's.
    std::string m_deviceModel;
    // The screen's size in inches the game reports instead of the display's
    // (0: the display's).
    float m_fScreenWidthInches = 0.0f;
    float m_fScreenHeightInches = 0.0f;
    // Where the game's sound mix is written as a WAV file at the end.
    std::string m_wavPath;
    // Print the frame rate and the render passes' timings as the game runs.
    unsigned int m_uPassTimings = 0;
    // Start in the developer's front end (state 2) instead of the front end.
    unsigned int m_uDebugFrontEnd = 0;
    unsigned int m_uDebugDraw = 0;  // collision, AI and particle overlays in the race view
    unsigned int m_uHelp = 0;
    // The --keys scripts, in the order given.
    KeInputReplay m_replay;
    unsigned int m_uKeys = 0;           // 1 when a script was given
    std::vector<std::pair<unsigned int, std::string> > m_shots;   // frame, file
    // The race screen family for this run: -1 the product's, 0 standard, 1 alternative.
    int m_iScreens = -1;
    std::vector<std::string> m_appArgs;
};
