// kesim vehicle: one car of the built car table as the game's Vehicle, driven
// by the AI over a generated stage from a standing start to the finish; one
// trace line per simulated second (time, speed, gear, distance, splits) and a
// summary with the finish time and the three splits. Exit code 1 when the car
// table cannot be read, the stage cannot be built or the car does not finish.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleDebugText.h"
#include "game/vehicle/VehicleRace.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
// The stage options listed here are parsed by KesimCarTable::ParseStageOption, so the defaults and
// ranges quoted have to agree with that function and with StageOptions.
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim vehicle [--car N] [--seed N] [--length M] [--data DIR] [--debug]\n"
                 "  --car N     car index in the car table (default 0)\n"
                 "  --seed N    stage seed (default 1)\n"
                 "  --length M  metres from start to finish, 200..20000 (default 1500)\n"
                 "  --data DIR  folder holding data/database/database.res (default: the build\n"
                 "              folder that holds kesim)\n"
                 "  --debug     switch on every service's debug drawing and print what the\n"
                 "              car draws at the end of the run\n");
}

// Prints the car's debug text and counts its shapes: kesim has no screen.
class DebugPrinter : public VehicleDebugText, public KeCollisionDebugRenderer
{
public:
    // Puts itself into both static hooks, so debug text and debug shapes arrive here for as long
    // as the object lives. The hooks hold one pointer each: a second printer would replace the
    // first, and destroying either one would clear them.
    DebugPrinter()
    {
        VehicleDebugText::ms_pCapture = this;
        KeCollisionDebugRenderer::ms_renderer = this;
    }
    // Clears the hooks so that neither is left pointing at a destroyed object.
    ~DebugPrinter() override
    {
        VehicleDebugText::ms_pCapture = nullptr;
        KeCollisionDebugRenderer::ms_renderer = nullptr;
    }
    void OnLine(const char* text) override { std::printf("debug | %s\n", text); }
    void OnText3D(const char* text, const KeVector4& p, const VehicleDebugText::Colour&) override
    {
        std::printf("debug | %s at (%.1f, %.1f, %.1f)\n", text, double(p.x), double(p.y), double(p.z));
    }
    // Shapes are counted and not drawn, so material changes have no effect on the result.
    void KeCollisionDebugPushMaterial(unsigned int) override {}
    void KeCollisionDebugPopMaterial() override {}
    void KeCollisionDebugAxis(const KeMatrix4&, const KeCollisionDebugRenderer::Colour&, float) override { ++m_uShapes; }
    void KeCollisionDebugBox(const KeMatrix4&, const KeVector4&, const KeCollisionDebugRenderer::Colour&) override
    {
        ++m_uShapes;
    }
    void KeCollisionDebugQuad(const KeVector4*, const KeCollisionDebugRenderer::Colour&) override { ++m_uShapes; }
    void KeCollisionDebugSphere(const KeMatrix4&, float, const KeCollisionDebugRenderer::Colour&) override
    {
        ++m_uShapes;
    }
    // One for each axis, box, quad or sphere call over the whole run, not per frame.
    unsigned int m_uShapes = 0;
};

// Paths of exposed variables, matched by their text. A path that no longer names a variable is
// skipped without a message, so renaming a switch in the game means changing it here too.
const char* const k_DEBUG_SWITCHES[] = {
    "Game/Services/Stats/Render Debug",     "Game/Services/Collision/Render Debug",
    "Game/Services/CoDriver/Render Debug",  "Game/Services/CoDriver/Render Gradients",
    "Game/Services/Damage/Render Debug",    "Game/Services/Ghost/Show Debug",
};

// Turns on each listed switch that exists and is a boolean. The type test is what makes the cast
// of m_pValue to bool valid. Nothing turns the switches off again; they stay on until the process
// ends.
void SwitchDebugOn()
{
    for (const char* path : k_DEBUG_SWITCHES)
    {
        KeExposedVarsVariable* v = KeExposedVarsManager::GetInstance()->FindVariable(path);
        if (v && v->m_type == KeExposedVarsVariable::k_BOOL)
            *static_cast<bool*>(v->m_pValue) = true;
    }
}

}  // namespace

// Returns 0 when the car finishes, 1 when loading, building or the drive fails, and 2 for a usage
// error.
int KesimVehicleRun(int argc, char** argv)
{
    KesimCarTable::StageOptions options;
    unsigned int debug = 0;
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        // This option takes no value, so it is handled before the check for a following argument;
        // otherwise --debug in last place would be refused.
        if (std::strcmp(a, "--debug") == 0)
        {
            debug = 1;
            continue;
        }
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        // A false return means a usage error whatever ok holds, while a true return still leaves
        // ok to say whether the value was good.
        if (!KesimCarTable::ParseStageOption(argc, argv, i, options, ok))
        {
            ok = false;
        }
        if (!ok)
        {
            std::fprintf(stderr, "kesim vehicle: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    const unsigned long carIndex = options.m_car, seed = options.m_seed, length = options.m_length;
    if (!KesimCarTable::LoadCar(options, "kesim vehicle"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const VehicleDatabase::Car& car = db.m_cars[unsigned(carIndex)];
    std::printf("car %lu \"%s\" (class %s), stage seed %lu, %lu m\n", carIndex, car.m_displayName.GetText(),
                db.GetClassFromIndex(unsigned(carIndex)), seed, length);
    VehicleRaceResult result;
    // The printer exists with or without --debug, and has to be alive while Run draws; what the
    // option changes is the switches and the flag passed to Run.
    DebugPrinter printer;
    if (debug)
        SwitchDebugOn();
    // The per-second trace goes to stdout during the call and the figures come back in result.
    // Those figures are printed only after built has been tested.
    const unsigned int built = VehicleRace::Run(car, unsigned(seed), float(length), 600.0f, result, stdout, debug);
    if (debug)
        std::printf("debug | %u shapes\n", printer.m_uShapes);
    // db and car refer into the table, so they must not be used past this point. What follows
    // reads result, which is a local.
    KesimCarTable::Unload();
    if (!built)
    {
        std::fprintf(stderr, "kesim vehicle: the stage or the car could not be built\n");
        return 1;
    }
    // Printed before the verdict, so a failed drive also shows how far it got.
    std::printf("splits %.2f %.2f %.2f  finish %.2f s  top speed %.1f mph  distance %.1f m  respots %u\n",
                result.m_fSplitTimes[0], result.m_fSplitTimes[1], result.m_fSplitTimes[2], result.m_fFinishTime,
                result.m_fTopSpeedMph, result.m_fDistance, result.m_uRespots);
    // Tested before the finish, so that a car whose state broke down is reported as that and not
    // merely as one that did not finish.
    if (!result.m_bFinite)
    {
        std::printf("FAILED: the car's state went non-finite\n");
        return 1;
    }
    if (!result.m_bFinished)
    {
        std::printf("FAILED: did not finish\n");
        return 1;
    }
    std::printf("OK\n");
    return 0;
}
