#pragma once

#include <string>
#include <vector>

// The program's command line:
//   kestavuvaz2 [--headless] [--frames N] [--screenshot FILE.png] [--data-dir DIR]
//               [--car N] [--camera NAME] [viewer FILE] [noaa] [fullscreen]
// Arguments starting with "-" are the program's own options; every other argument is
// passed to the application object as it stands.
class ProgramOptions
{
public:
    // Returns 1, or 0 with a message in outError for an unknown option, a missing or
    // empty value, a frame count that is not a whole number from 1 to 100000000, a
    // car index that is not one from 0 to 9999 or a camera name no race camera has.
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
    unsigned int m_uHelp = 0;
    std::vector<std::string> m_appArgs;
};
