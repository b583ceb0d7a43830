// kescene: headless scene demos. One sub-command per demo; the scene features
// that need a picture to be judged add theirs here.
#include "tools/kescene/KesceneEntities.h"
#include "tools/kescene/KesceneCubemap.h"
#include "tools/kescene/KesceneEffects.h"
#include "tools/kescene/KesceneFxaa.h"
#include "tools/kescene/KesceneLights.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so they can be neither attributed nor suppressed by
// module: leak checking is off for this tool (the scene's own allocations are
// checked by the scene tests).
extern "C" int __lsan_is_turned_off()
{
    // LeakSanitizer's runtime looks this hook up by its C name, and a nonzero result turns the
    // leak check off. In a build without the sanitizer nothing calls it.
    return 1;
}

namespace
{
// The caller picks the stream: stdout for help that was asked for, stderr after a wrong call. The
// defaults quoted in the text are separate from the code, so a change to the 120 frames in main
// has to be made here as well.
void Usage(FILE* out)
{
    // The text is itself the format string, so a percent sign added to it must be doubled.
    std::fprintf(out,
                 "usage: kescene COMMAND ...\n"
                 "  cubemap OUT.png [DIR] a cube-map node capturing six coloured markers, one on each\n"
                 "                        side (+X red), its six faces written as a cross PNG (packs\n"
                 "                        read from DIR/data, default the current folder)\n"
                 "  effects OUT.png [DIR [FRAMES [check]]]  the effects demo (sky dome, roadside\n"
                 "                        billboards, a car laying skid marks) after FRAMES frames\n"
                 "                        (default 120), written as a PNG; check tests its pixels\n"
                 "  fxaa OUT.png [noaa]   the FXAA pass (or the plain blit with noaa) over a 1280 x 720\n"
                 "                        demo picture of sloped coloured edges, written as a PNG\n"
                 "  lights OUT.png [DIR]  the models pack's yard models under a sun, a sky, a lamp and a\n"
                 "                        spot light through a scene window (packs read from DIR/data,\n"
                 "                        default the current folder), written as a PNG\n"
                 "  --scene entities [--frames N] [--screenshot OUT.png] [--effects off|shadows|hdrbloom|all]\n"
                 "           [--camera still|moving] [--data DIR]\n"
                 "                        the entity demonstration (entities pack) from a raised three-quarter\n"
                 "                        view under a low sun, N frames (30), the last written as a PNG;\n"
                 "                        effects: shadows, + HDR and bloom, all (+ grading, motion blur);\n"
                 "                        a moving camera drives in towards the yard (motion blur shows with it)\n"
                 "  --help                this text\n"
                 "Runs headless with SDL_VIDEODRIVER=offscreen.\n"
                 "example:\n"
                 "  SDL_VIDEODRIVER=offscreen kescene lights out.png\n");
}
} // namespace

// Picks the demo by the first argument, checks the rest of the command line and passes the demo's
// result on as the exit code. A command line that is refused gives 1 before a demo starts.
int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is not read when it is absent. A call without
    // arguments is an error and returns 1, while requested help returns 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    if (command == "--scene")
    {
        if (argc < 3 || std::strcmp(argv[2], "entities") != 0)
        {
            std::fprintf(stderr, "kescene: --scene takes a demo scene name (entities)\n");
            Usage(stderr);
            return 1;
        }
        KesceneEntitiesOptions options;
        std::string error;
        // Index 3 is the first argument after "--scene entities".
        if (!KesceneParseEntitiesOptions(argc, argv, 3, options, error))
        {
            std::fprintf(stderr, "kescene: %s\n", error.c_str());
            Usage(stderr);
            return 1;
        }
        return KesceneEntities(options);
    }
    if (command == "cubemap")
    {
        if (argc < 3 || argc > 4)
        {
            Usage(stderr);
            return 1;
        }
        // The count includes the program name, so 4 means that the optional folder was given.
        return KesceneCubemap(argv[2], argc == 4 ? argv[3] : ".");
    }
    if (command == "fxaa")
    {
        // The only word accepted as a third argument is noaa, so further down a count of 4 is
        // enough to mean the plain blit.
        if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "noaa") != 0))
        {
            Usage(stderr);
            return 1;
        }
        return KesceneFxaa(argv[2], argc == 4);
    }
    if (command == "effects")
    {
        // The optional arguments go by position: FRAMES needs DIR before it, and check needs both.
        // "kescene effects out.png . 60 check" has a count of 6.
        if (argc < 3 || argc > 6 || (argc == 6 && std::strcmp(argv[5], "check") != 0))
        {
            Usage(stderr);
            return 1;
        }
        // end stays null when no frame count is given, so the test below looks at argc before it
        // reads *end. "12x" fails because end stops at the x, and an empty string has its own test
        // because end is at the terminator there too. "-5" wraps to a huge value, which the upper
        // limit refuses.
        char* end = nullptr;
        const unsigned long frames = argc >= 5 ? std::strtoul(argv[4], &end, 10) : 120ul;
        if (argc >= 5 && (!*argv[4] || *end || frames == 0 || frames > 100000ul))
        {
            std::fprintf(stderr, "kescene: FRAMES takes 1 to 100000\n");
            return 1;
        }
        // The limit of 100000 makes the narrowing to unsigned lossless.
        return KesceneEffects(argv[2], argc >= 4 ? argv[3] : ".", unsigned(frames), argc == 6 ? 1u : 0u);
    }
    if (command == "lights")
    {
        if (argc < 3 || argc > 4)
        {
            Usage(stderr);
            return 1;
        }
        // The current folder is only the first place tried: when it has no data folder, the
        // session looks in the build folder above the program.
        return KesceneLights(argv[2], argc == 4 ? argv[3] : ".");
    }
    // Reached only when no command matched, since each branch above returns.
    std::fprintf(stderr, "kescene: unknown command \"%s\"\n", command.c_str());
    Usage(stderr);
    return 1;
}
