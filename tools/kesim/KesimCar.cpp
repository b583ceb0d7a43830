// kesim car: one car of a preset on KeCarTestScene's flat ground, driven by the
// scripted run (full throttle through the gears to top speed, full brake to
// rest, a steady left-hand circle), with one trace line per simulated second
// (time, phase, speed, gear, engine rpm, the four wheel loads) and a summary.

#include <cstdio>
#include <cstring>

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out, "usage: kesim car [preset]\n  preset  one of:");
    for (unsigned int i = 0; i < KeCarTestScene::PRESET_COUNT; ++i)
        std::fprintf(out, " %s", KeCarTestScene::GetPresetName((KeCarTestScene::ePreset)i));
    std::fprintf(out, " (default rally)\n");
}
}

int KesimCarRun(int argc, char** argv)
{
    if (argc > 1)
    {
        PrintHelp(stderr);
        return 2;
    }
    if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0))
    {
        PrintHelp(stdout);
        return 0;
    }
    const char* name = argc == 1 ? argv[0] : "rally";
    const KeCarTestScene::ePreset preset = KeCarTestScene::FindPreset(name);
    if (preset == KeCarTestScene::PRESET_COUNT)
    {
        std::fprintf(stderr, "kesim car: unknown preset '%s'\n", name);
        PrintHelp(stderr);
        return 2;
    }
    KeCarTestScene scene;
    if (!scene.Create())
    {
        std::fprintf(stderr, "kesim car: could not build the scene\n");
        return 1;
    }
    KeCar* car = scene.AddCar(preset, 0.0f, -1900.0f);
    if (!car)
    {
        std::fprintf(stderr, "kesim car: could not build the car\n");
        return 1;
    }
    std::printf("preset %s: %.0f kg, %u sub-steps, %u gears\n", name, car->m_setup.m_mass,
                car->m_setup.m_integrationSubSteps, car->GetGearbox().GetNumGears());
    KeCarScriptResult result;
    if (!KeCarTestScene::RunScript(scene, *car, result, stdout))
    {
        std::fprintf(stderr, "kesim car: the car's state went non-finite\n");
        return 1;
    }
    return 0;
}
