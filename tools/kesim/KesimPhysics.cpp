// kesim physics: the "pile" scene (boxes dropped in a 10 by 10 grid of
// columns onto a 200 m triangle-mesh ground), stepped at fixed 1/60 s, with
// one line per simulated second: dynamic bodies, awake bodies, contacts solved
// in the second's last step and the mean and worst wall-clock time of the
// second's steps.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsWorld.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim physics [--boxes N] [--seconds S] [--iterations I]\n"
                 "  --boxes N       boxes in the pile, 1 to 100000 (default 500)\n"
                 "  --seconds S     simulated seconds, 1 to 3600 (default 10)\n"
                 "  --iterations I  solver passes per step, 1 to 1000 (default 5)\n");
}

// Parses a whole decimal number within [low, high]; 0 on anything else.
int ParseCount(const char* text, long low, long high, long& outValue)
{
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) return 0;
    outValue = value;
    return 1;
}
}

int KesimPhysicsRun(int argc, char** argv)
{
    long boxes = 500;
    long seconds = 10;
    long iterations = 5;
    // Options come in pairs: a name and its value.
    for (int i = 0; i < argc; i += 2)
    {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        int ok = 0;
        if (std::strcmp(option, "--help") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        if (std::strcmp(option, "--boxes") == 0) ok = ParseCount(value, 1, 100000, boxes);
        else if (std::strcmp(option, "--seconds") == 0) ok = ParseCount(value, 1, 3600, seconds);
        else if (std::strcmp(option, "--iterations") == 0) ok = ParseCount(value, 1, 1000, iterations);
        if (!ok)
        {
            std::fprintf(stderr, "kesim physics: bad option '%s'%s%s\n", option, value ? " " : "", value ? value : "");
            PrintHelp(stderr);
            return 2;
        }
    }

    KePhysicsTestScene scene;
    if (!scene.Create() || !scene.CreatePile((unsigned int)boxes))
    {
        std::fprintf(stderr, "kesim physics: could not build the scene\n");
        return 1;
    }
    KePhysicsWorld& world = scene.GetWorld();
    world.m_uSolverIterations = (unsigned int)iterations;
    std::printf("pile: %ld boxes, ground %.0f m of %.0f m cells, 1/60 s steps, %ld solver passes\n", boxes,
                KePhysicsTestScene::k_pileGroundSize, KePhysicsTestScene::k_pileGroundCell, iterations);
    std::printf("%6s %8s %8s %9s %14s %14s\n", "time", "bodies", "awake", "contacts", "step mean us", "step max us");

    using Clock = std::chrono::steady_clock;
    for (long second = 1; second <= seconds; ++second)
    {
        double total = 0.0;
        double worst = 0.0;
        for (int step = 0; step < 60; ++step)
        {
            const Clock::time_point start = Clock::now();
            world.OnUpdate(1.0f / 60.0f);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            total += us;
            if (us > worst) worst = us;
        }
        std::printf("%5lds %8u %8u %9u %14.1f %14.1f\n", second, world.GetDynamicBodies().GetCount(),
                    world.CountAwakeBodies(), world.m_uLastStepContacts, total / 60.0, worst);
    }
    return 0;
}
