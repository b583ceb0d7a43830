#include "game/flow/ProgramOptions.h"

#include "game/vehicle/VehicleCamera.h"

#include <cstring>

const char* ProgramOptions::Usage()
{
    return "usage: kestavuvaz2 [--headless] [--frames N] [--screenshot FILE.png] [--data-dir DIR]\n"
           "                   [--leaderboard-server file:PATH]\n"
           "                   [--car N] [--camera NAME] [viewer FILE] [noaa] [fullscreen]\n"
           "  --car N  race car N of the car table (default 0, the first)\n"
           "  --camera: the race camera to start with: TopDown, TopDownChase, Bonnet, Chase,\n"
           "            ChaseFar, CameraDebug, CameraIntro, Wheel, TrailerCam or Trackside\n";
}

unsigned int ProgramOptions::Parse(int argc, const char* const* argv, std::string& outError)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* pArg = argv[i] ? argv[i] : "";
        auto value = [&](const char* pName) -> const char* {
            // An empty value would quietly turn the option off.
            if (i + 1 >= argc || !argv[i + 1] || !argv[i + 1][0])
            {
                outError = std::string(pName) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (std::strcmp(pArg, "--headless") == 0)
            m_uHeadless = 1;
        else if (std::strcmp(pArg, "--help") == 0 || std::strcmp(pArg, "-h") == 0)
            m_uHelp = 1;
        else if (std::strcmp(pArg, "--frames") == 0)
        {
            const char* pValue = value("--frames");
            if (!pValue)
                return 0;
            unsigned long long frames = 0;
            const char* p = pValue;
            for (; *p >= '0' && *p <= '9' && frames <= 100000000ull; ++p)
                frames = frames * 10 + (unsigned long long)(*p - '0');
            if (p == pValue || *p != '\0' || frames == 0 || frames > 100000000ull)
            {
                outError = std::string("--frames wants a whole number from 1 to 100000000, not '") + pValue + "'";
                return 0;
            }
            m_uFrames = (unsigned int)frames;
        }
        else if (std::strcmp(pArg, "--car") == 0)
        {
            const char* pValue = value("--car");
            if (!pValue)
                return 0;
            unsigned int car = 0;
            const char* p = pValue;
            for (; *p >= '0' && *p <= '9' && car <= 9999u; ++p)
                car = car * 10u + unsigned(*p - '0');
            if (p == pValue || *p != '\0' || car > 9999u)
            {
                outError = std::string("--car wants a car index from 0 to 9999, not '") + pValue + "'";
                return 0;
            }
            m_uCar = car;
        }
        else if (std::strcmp(pArg, "--screenshot") == 0)
        {
            const char* pValue = value("--screenshot");
            if (!pValue)
                return 0;
            m_screenshotPath = pValue;
        }
        else if (std::strcmp(pArg, "--leaderboard-server") == 0)
        {
            const char* pValue = value("--leaderboard-server");
            if (!pValue)
                return 0;
            m_leaderboardServer = pValue;
        }
        else if (std::strcmp(pArg, "--data-dir") == 0)
        {
            const char* pValue = value("--data-dir");
            if (!pValue)
                return 0;
            m_dataDir = pValue;
        }
        else if (std::strcmp(pArg, "--camera") == 0)
        {
            const char* pValue = value("--camera");
            if (!pValue)
                return 0;
            const VehicleCamera::eCameraType type = VehicleCamera::GetTypeFromName(pValue);
            if (type == VehicleCamera::TYPE_NONE)
            {
                outError = std::string("--camera wants a race camera's name, not '") + pValue + "'";
                return 0;
            }
            m_uCameraType = type;
        }
        else if (pArg[0] == '-')
        {
            outError = std::string("unknown option ") + pArg;
            return 0;
        }
        else
        {
            m_appArgs.push_back(pArg);
        }
    }
    return 1;
}
