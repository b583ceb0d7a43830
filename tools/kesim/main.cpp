// kesim: runs the engine's simulations headless and prints what they do, for
// developers checking behaviour and speed outside the game.
//
//   kesim <command> [options]      kesim help

#include <cstdio>
#include <cstring>

#include "game/flow/KeRacingGameSetup.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
const KesimCommand k_commands[] = {
    {"physics", "boxes falling on a triangle-mesh ground; per-second body, awake and step-time figures",
     &KesimPhysicsRun},
    {"car", "one car of a preset driven through the gears, braked and circled; a trace line per second", &KesimCarRun},
    {"ai", "one AI car driving laps of a closed test spline; a trace line per second, fails when it leaves the road",
     &KesimAIRun},
    {"vehicle", "a car of the car table driven by the AI over a generated stage to the finish, with splits",
     &KesimVehicleRun},
    {"ghost", "an AI drive recorded as a ghost, written to a file, read back and replayed; the largest gap",
     &KesimGhostRun},
    {"crash", "a car driven into a fence; impact ratio, damage after the crash and the damaged downforce",
     &KesimCrashRun},
    {"codriver", "the co-driver's events on a stage and the calls spoken during an AI drive of it",
     &KesimCoDriverRun},
    {"airstrike", "missiles fired ahead of AI cars on a stage: firings, explosions and the cars they kicked",
     &KesimAirStrikeRun},
    {"audio", "a car's sounds during an AI drive, mixed through the loopback device; --wav writes the mix",
     &KesimAudioRun},
    {"trailer", "a car towing the trailer along a stage under the AI: hitch angle, trailer speed and skid",
     &KesimTrailerRun},
};

int PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: kesim <command> [options]\ncommands:\n");
    for (const KesimCommand& command : k_commands) std::fprintf(out, "  %-10s %s\n", command.m_name, command.m_summary);
    std::fprintf(out, "  %-10s %s\n", "help", "this text; 'kesim <command> --help' for a command's options");
    std::fprintf(out, "example:\n  kesim crash\n");
    return out == stdout ? 0 : 2;
}
}

int main(int argc, char** argv)
{
    if (argc < 2) return PrintUsage(stderr);
    if (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) return PrintUsage(stdout);
    // The product's setup first, as the program applies it before any car or
    // stage exists: what kesim drives is what the game drives.
    KeRacingGameSetup setup;
    setup.SetAsKestaVuvaz2();
    for (const KesimCommand& command : k_commands)
        if (std::strcmp(argv[1], command.m_name) == 0) return command.m_run(argc - 2, argv + 2);
    std::fprintf(stderr, "kesim: unknown command '%s'\n", argv[1]);
    return PrintUsage(stderr);
}
