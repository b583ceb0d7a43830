/*
 * Turns the command line into the fields of ProgramOptions and holds the help text. Parse goes
 * through the arguments from left to right; an option that needs a value takes the next argument
 * through one shared helper and checks it before the option counts as given. The first bad
 * argument ends the parse with a message, while fields filled by earlier arguments keep their
 * values, so the object should be used only after a return of 1. Most options given twice keep the
 * last value, but screenshots at frames and plain arguments pile up. Nothing is opened or started
 * here.
 */
#include "game/flow/ProgramOptions.h"

#include "game/flow/StateModeTypes.h"
#include "game/vehicle/VehicleCamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// One string literal, so the caller must not free it. Its limits and defaults are typed by hand: a
// range changed in Parse has to be changed here and in that option's error message as well.
const char* ProgramOptions::Usage()
{
    return "usage: kestavuvaz2 [--headless] [--frames N] [--screenshot FILE.png] [--data-dir DIR]\n"
           "                   [--leaderboard-server file:PATH|URL]\n"
           "                   [--car N] [--camera NAME] [--rally N] [--stage N] [--game-type NAME]\n"
           "                   [--seed N] [--no-draw] [--keys SCRIPT]... [--player-drives] [--screenshot-at FRAME:FILE]...\n"
           "                   [--screens standard|alternative] [--gfx D,C,B,M,S,R] [--resolution-scale S]\n"
           "                   [--frame-time S]\n"
           "                   [--device-model ID] [--screen-inches W,H] [--wav FILE.wav] [--pass-timings] [--debug-frontend]\n"
           "                   [--debug-draw] [viewer FILE] [noaa] [fullscreen]\n"
           "  --keys: input played in at given frames (counted from 1 like --frames):\n"
           "          FRAME:INPUT,... INPUT: a key (Return, Escape, Up ...), pad.a b x y back start\n"
           "          up down left right lb rb, with + to hold or - to release, stick=X/Y (-1..1),\n"
           "          tap=X/Y touch=X/Y drag=X/Y (1280x720 canvas) or lift\n"
           "  --player-drives: headless, the player's car is driven by the --keys input (keys, pad,\n"
           "          on-screen buttons), not by the AI; the race report prints its inputs as they change\n"
           "  --screenshot-at FRAME:FILE  writes frame FRAME as a PNG when it is shown\n"
           "  --screens: the race screen family of this run (the product's is alternative)\n"
           "  --car N  race car N of the car table (default 0, the first)\n"
           "  --rally N, --stage N: race stage N (0 the first) of rally N of the track table at once,\n"
           "    without the menus; the program ends after the race (without them the menus open)\n"
           "  --game-type: race the stage as timetrial, race, drift, ... (default: the stage's own)\n"
           "  --seed N: seed the race's random choices (opponents); headless runs use 0\n"
           "  --no-draw: run the race without drawing it or smoothing the window's edges (quick developer runs)\n"
           "  --gfx D,C,B,M,S,R: graphics levels 0-3 for this run (detail, car detail, bloom,\n"
           "            motion blur, shadows, reflections) instead of the device's\n"
           "  --resolution-scale S: draw races at S (above 0, at most 1) of the window's size\n"
           "  --device-model ID: report ID as the device's model (its default graphics)\n"
           "  --frame-time S: headless frames of S seconds (above 0, at most 1/12) instead of 1/60;\n"
           "            a slower clock for the graphics detection run's lowering path\n"
           "  --screen-inches W,H: report the screen as W by H inches (the driving buttons' size)\n"
           "  --wav FILE.wav: record the game's sound mix (48 kHz stereo) into FILE.wav\n"
           "  --pass-timings: print the frame rate and what each render pass costs, every 120 frames\n"
           "  --debug-frontend: start in the developer's front end (stage editor, test screens)\n"
           "  --debug-draw: draw the collision, AI and particle debug overlays and the race's debug text\n"
           "  --camera: the race camera to start with: TopDown, TopDownChase, Bonnet, Chase,\n"
           "            ChaseFar, CameraDebug, CameraIntro, Wheel, TrailerCam or Trackside\n";
}

// outError is written only on failure. Options are not checked against each other: --frame-time
// without --headless, for instance, is accepted.
unsigned int ProgramOptions::Parse(int argc, const char* const* argv, std::string& outError)
{
    // Starts at 1 because argv[0] is the program's name. With no arguments the loop does not run
    // and the defaults stand.
    for (int i = 1; i < argc; ++i)
    {
        // A null entry is read as an empty argument, which matches no option and ends up in
        // m_appArgs.
        const char* pArg = argv[i] ? argv[i] : "";
        // Captures i by reference and moves it onto the value, so the loop's own ++i then steps
        // past it: in "--frames 60 --headless" i goes from 1 to 2 here and to 3 in the loop. The
        // next argument is taken as it stands, even when it begins with "-".
        auto value = [&](const char* pName) -> const char* {
            // An empty value would quietly turn the option off.
            if (i + 1 >= argc || !argv[i + 1] || !argv[i + 1][0])
            {
                outError = std::string(pName) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // Names are compared whole and with case, so "--frames=60" is not split into name and
        // value; it falls through to the unknown option error.
        if (std::strcmp(pArg, "--headless") == 0)
            m_uHeadless = 1;
        else if (std::strcmp(pArg, "--pass-timings") == 0)
            m_uPassTimings = 1;
        else if (std::strcmp(pArg, "--debug-frontend") == 0)
            m_uDebugFrontEnd = 1;
        else if (std::strcmp(pArg, "--debug-draw") == 0)
            m_uDebugDraw = 1;
        else if (std::strcmp(pArg, "--player-drives") == 0)
            m_uPlayerDrives = 1;
        else if (std::strcmp(pArg, "--help") == 0 || std::strcmp(pArg, "-h") == 0)
            m_uHelp = 1;
        else if (std::strcmp(pArg, "--frames") == 0)
        {
            const char* pValue = value("--frames");
            if (!pValue)
                return 0;
            unsigned long long frames = 0;
            const char* p = pValue;
            // Stopping once the limit is passed keeps the number small however many digits follow:
            // the largest value reached is 100000000 * 10 + 9, far inside 64 bits.
            for (; *p >= '0' && *p <= '9' && frames <= 100000000ull; ++p)
                frames = frames * 10 + (unsigned long long)(*p - '0');
            // The three ways to fail are no digit at all ("+5"), something after the digits
            // ("12a") and a number out of range. Zero is refused because m_uFrames uses it for
            // running until quit.
            if (p == pValue || *p != '\0' || frames == 0 || frames > 100000000ull)
            {
                outError = std::string("--frames wants a whole number from 1 to 100000000, not '") + pValue + "'";
                return 0;
            }
            m_uFrames = (unsigned int)frames;
        }
        else if (std::strcmp(pArg, "--car") == 0 || std::strcmp(pArg, "--rally") == 0 ||
                 std::strcmp(pArg, "--stage") == 0)
        {
            const char* pValue = value(pArg);
            if (!pValue)
                return 0;
            unsigned int index = 0;
            const char* p = pValue;
            // The same early stop as for --frames: at most 9999 * 10 + 9 = 99999 is reached, so an
            // unsigned int is enough. Index 0 is valid here.
            for (; *p >= '0' && *p <= '9' && index <= 9999u; ++p)
                index = index * 10u + unsigned(*p - '0');
            if (p == pValue || *p != '\0' || index > 9999u)
            {
                outError = std::string(pArg) + " wants an index from 0 to 9999, not '" + pValue + "'";
                return 0;
            }
            (pArg[2] == 'c' ? m_uCar : pArg[2] == 'r' ? m_uRally : m_uStage) = index;
            // The third character tells the options apart: c for --car, r for --rally, s for
            // --stage. A car alone does not name a race. With --rally 2 alone the stage keeps its
            // default 0, so the first stage of that rally is raced.
            if (pArg[2] != 'c')
                m_uRaceNamed = 1;
        }
        else if (std::strcmp(pArg, "--seed") == 0)
        {
            const char* pValue = value("--seed");
            if (!pValue)
                return 0;
            unsigned long long seed = 0;
            const char* p = pValue;
            // Needs 64 bits: a value just below the limit times ten would not fit in 32.
            for (; *p >= '0' && *p <= '9' && seed < 0xFFFFFFFFull; ++p)
                seed = seed * 10ull + (unsigned long long)(*p - '0');
            // 4294967295 is refused although it fits the field, because m_uSeed keeps that value
            // for "no seed given".
            if (p == pValue || *p != '\0' || seed >= 0xFFFFFFFFull)
            {
                outError = std::string("--seed wants a whole number from 0 to 4294967294, not '") + pValue + "'";
                return 0;
            }
            m_uSeed = (unsigned int)seed;
        }
        else if (std::strcmp(pArg, "--no-draw") == 0)
            m_uNoDraw = 1;
        else if (std::strcmp(pArg, "--game-type") == 0)
        {
            const char* pValue = value("--game-type");
            if (!pValue)
                return 0;
            const StateModeTypes::eGameType type = StateModeTypes::GetGameTypeFromName(pValue);
            // A TIMETRIAL answer does not settle the matter by itself; the text is compared as
            // well before the name is refused.
            if (type == StateModeTypes::TIMETRIAL && KeStringT<char>(pValue).CompareCaseInsensitive("timetrial") == 0)
            {
                outError = std::string("--game-type wants one of");
                // The names come from the game type table, so the message follows the table when a
                // type is added.
                for (unsigned int t = 0; t < StateModeTypes::GAME_TYPE_COUNT; ++t)
                    outError += std::string(" ") + StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(t));
                outError += std::string(", not '") + pValue + "'";
                return 0;
            }
            m_uGameType = type;
            // A game type is enough to start a race: without --rally and --stage both indices are
            // 0.
            m_uRaceNamed = 1;
        }
        else if (std::strcmp(pArg, "--screenshot") == 0)
        {
            const char* pValue = value("--screenshot");
            if (!pValue)
                return 0;
            // Paths are stored unchecked, here and in the options like it; a bad one shows only
            // when it is used.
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
            // TYPE_NONE is the lookup's answer for a name it does not know, so it must not be
            // stored as a camera.
            if (type == VehicleCamera::TYPE_NONE)
            {
                outError = std::string("--camera wants a race camera's name, not '") + pValue + "'";
                return 0;
            }
            m_uCameraType = type;
        }
        else if (std::strcmp(pArg, "--device-model") == 0)
        {
            const char* pValue = value("--device-model");
            if (!pValue)
                return 0;
            m_deviceModel = pValue;
        }
        else if (std::strcmp(pArg, "--wav") == 0)
        {
            const char* pValue = value("--wav");
            if (!pValue)
                return 0;
            m_wavPath = pValue;
        }
        else if (std::strcmp(pArg, "--gfx") == 0)
        {
            const char* pValue = value("--gfx");
            if (!pValue)
                return 0;
            const char* p = pValue;
            unsigned int count = 0;
            for (; count < 6; ++count)
            {
                // p[1] may be read because *p is already known to be a digit and not the
                // terminator. The test also refuses levels of two digits, such as "12".
                if (*p < '0' || *p > '3' || (p[1] != ',' && p[1] != '\0'))
                    break;
                m_uGfxLevels[count] = unsigned(*p - '0');
                // Steps over the digit and its comma, but over the digit alone for the sixth
                // level. A comma after the sixth is then left at *p and refused below. "1,2" stops
                // at the terminator with count 2 and is refused too.
                p += p[1] == ',' && count < 5 ? 2 : 1;
            }
            if (count != 6 || *p != '\0')
            {
                outError = std::string("--gfx wants six levels from 0 to 3 as D,C,B,M,S,R, not '") + pValue + "'";
                return 0;
            }
            // Set only once all six levels are in, so a broken list does not count as given.
            m_uGfxSet = 1;
        }
        else if (std::strcmp(pArg, "--resolution-scale") == 0)
        {
            const char* pValue = value("--resolution-scale");
            if (!pValue)
                return 0;
            char* end = nullptr;
            const double scale = std::strtod(pValue, &end);
            // strtod also accepts "nan" and "inf". A NaN makes both range comparisons false and
            // would pass them, so isfinite is needed. end == pValue means no number was found, and
            // *end catches text after it, as in "0.5x".
            if (end == pValue || *end != '\0' || !std::isfinite(scale) || scale <= 0.0 || scale > 1.0)
            {
                outError = std::string("--resolution-scale wants a number above 0 and at most 1, not '") + pValue + "'";
                return 0;
            }
            m_fResolutionScale = float(scale);
            m_uResolutionScaleSet = 1;
        }
        else if (std::strcmp(pArg, "--frame-time") == 0)
        {
            const char* pValue = value("--frame-time");
            if (!pValue)
                return 0;
            char* end = nullptr;
            // The margin of 1e-9 in the check lets a rounded 1/12 through: 0.0833333334 is
            // slightly above it and passes, 0.083334 does not.
            const double seconds = std::strtod(pValue, &end);
            // Beyond the application's clamp of 1/12 s a frame would not take the time asked for.
            if (end == pValue || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 1.0 / 12.0 + 1e-9)
            {
                outError = std::string("--frame-time wants seconds above 0 and at most 1/12, not '") + pValue + "'";
                return 0;
            }
            m_fFrameTime = float(seconds);
        }
        else if (std::strcmp(pArg, "--screen-inches") == 0)
        {
            const char* pValue = value("--screen-inches");
            if (!pValue)
                return 0;
            char* comma = nullptr;
            char* end = nullptr;
            const double width = std::strtod(pValue, &comma);
            // The height is read only when a number was found and a comma follows it directly;
            // otherwise end stays null. For "10.5,6" the width is 10.5, comma points at "," and
            // the height is 6.
            const double height = comma != pValue && *comma == ',' ? std::strtod(comma + 1, &end) : 0.0;
            // Past 1000 inches a button would be smaller than a pixel.
            const auto sound = [](double v) { return std::isfinite(v) && v > 0.0 && v <= 1000.0; };
            // The null test has to come first, since *end is read further on. "10" fails by the
            // null end, "10," by end == comma + 1, where no second number was found.
            if (!end || end == comma + 1 || *end != '\0' || !sound(width) || !sound(height))
            {
                outError = std::string("--screen-inches wants two sizes in inches above 0 and at most 1000 as W,H, not '") +
                           pValue + "'";
                return 0;
            }
            m_fScreenWidthInches = float(width);
            m_fScreenHeightInches = float(height);
        }
        else if (std::strcmp(pArg, "--keys") == 0)
        {
            const char* pValue = value("--keys");
            if (!pValue)
                return 0;
            std::string why;
            // Each --keys goes into the same m_replay. The replay gives its own reason for a
            // refusal, and only the option's name is put before it.
            if (!m_replay.Parse(pValue, why))
            {
                outError = "--keys: " + why;
                return 0;
            }
            m_uKeys = 1;
        }
        else if (std::strcmp(pArg, "--screenshot-at") == 0)
        {
            const char* pValue = value("--screenshot-at");
            if (!pValue)
                return 0;
            // The first colon ends the frame number, so later ones belong to the file name:
            // "5:C:/x.png" means frame 5 and the file "C:/x.png".
            const char* pColon = std::strchr(pValue, ':');
            unsigned long long frame = 0;
            const char* p = pValue;
            for (; *p >= '0' && *p <= '9' && frame <= 100000000ull; ++p)
                frame = frame * 10 + (unsigned long long)(*p - '0');
            // p is never null, so a missing colon fails at p != pColon, before pColon[1] is read.
            // That last test refuses an empty file name.
            if (p == pValue || p != pColon || frame == 0 || frame > 100000000ull || !pColon[1])
            {
                outError = std::string("--screenshot-at wants FRAME:FILE with a frame from 1 to 100000000, not '") +
                           pValue + "'";
                return 0;
            }
            // Kept in the order given, neither sorted by frame nor cleared of duplicates.
            m_shots.emplace_back((unsigned int)frame, std::string(pColon + 1));
        }
        else if (std::strcmp(pArg, "--screens") == 0)
        {
            const char* pValue = value("--screens");
            if (!pValue)
                return 0;
            // Only these two exact spellings count. Without the option m_iScreens stays -1, which
            // differs from both choices.
            if (std::strcmp(pValue, "standard") == 0)
                m_iScreens = 0;
            else if (std::strcmp(pValue, "alternative") == 0)
                m_iScreens = 1;
            else
            {
                outError = std::string("--screens wants standard or alternative, not '") + pValue + "'";
                return 0;
            }
        }
        else if (pArg[0] == '-')
        {
            // Has to come after all known options, as it catches everything that begins with "-",
            // a lone "-" included.
            outError = std::string("unknown option ") + pArg;
            return 0;
        }
        else
        {
            // Copied in order with the program's own options left out, so "viewer FILE" arrives as
            // two neighbouring entries even if options stood around them.
            m_appArgs.push_back(pArg);
        }
    }
    return 1;
}
