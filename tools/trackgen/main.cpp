// trackgen: generates a stage from a stage row and writes what it made.
//
//   trackgen STAGE.csv|STAGE.json [--obj FILE] [--png FILE] [--size PIXELS] [--threads] [--legacy]
//            [--debug-png FILE]
//
// Prints the digest of every generated array. --threads runs the same row on
// two generator threads at once and checks that both digests equal the one
// made on this thread. --legacy uses the generator's stored LOD setup instead
// of this game's product setup. --debug-png builds the generator's debug
// renderable on a headless GL device and writes its top view as drawn.

#include "engine/resource/linux/KeFileManager_Platform.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenHash.h"
#include "game/trackgen/TrackGenThread.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tools/trackgen/TrackGenDebugShot.h"
#include "tools/trackgen/TrackGenObjWriter.h"
#include "tools/trackgen/TrackGenPicture.h"
#include "tools/trackgen/TrackGenStageRow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs in a fixed order: the command line is checked in full before the row file is opened, then
// the row is read, parsed, judged and generated on this thread. The digest of that stage is
// printed and becomes the reference for the two-thread check. A failure up to generation ends the
// run, while a later one only marks the exit status. The process returns 2 for a bad command line,
// 1 for any other failure and 0 for success.
const char k_usage[] =
    "usage: trackgen STAGE.csv|STAGE.json [--obj FILE] [--png FILE] [--size PIXELS] [--threads] [--legacy]\n"
    "                [--debug-png FILE]\n"
    "       trackgen --help\n"
    "\n"
    "Generates the stage of one stage row (a two-line CSV of column names and values, or a flat JSON\n"
    "object of the same names) and prints the digest of what it made.\n"
    "  --obj FILE        write the road and terrain mesh as Wavefront OBJ\n"
    "  --png FILE        write a top view of the stage as PNG\n"
    "  --size PIXELS     the top view's size, 16 to 8192 (default 1024)\n"
    "  --threads         also generate on two threads at once and check both digests\n"
    "  --legacy          use the generator's stored LOD setup instead of this game's\n"
    "  --debug-png FILE  write the generator's debug view, drawn on a headless GL device\n"
    "example:\n"
    "  trackgen tools/trackgen/stages/loop2k.json --obj stage.obj --png top.png\n"
    "A row that cannot be built is refused with the field and its allowed range, and nothing is written.\n";

// Returns the exit status as well, so main can leave with a single return statement.
int Usage()
{
    std::fputs(k_usage, stderr);
    return 2;
}

// A row file: never waits on a FIFO, refuses folders and anything over 1 MiB.
bool ReadFile(const char* path, std::string& out)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KeFileManager_Platform::ReadRegularFile(path, bytes, 1u << 20, &error))
    {
        std::fprintf(stderr, "trackgen: %s\n", error.c_str());
        return false;
    }
    // The length travels with the string, so the parser gets its bounds from size() and not from a
    // terminator.
    out.assign(bytes.begin(), bytes.end());
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    // Help is looked for across all arguments first, so it wins over a bad option elsewhere:
    // "row.csv --size 5 --help" prints the text to stdout and returns 0.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
            std::fputs(k_usage, stdout);
            return 0;
        }
    // The first argument is the row file whatever it looks like, so options are read from index 2
    // onwards.
    const char* stagePath = argv[1];
    const char* objPath = nullptr;
    const char* pngPath = nullptr;
    const char* debugPngPath = nullptr;
    unsigned int size = 1024;
    bool threads = false;
    bool legacy = false;
    for (int i = 2; i < argc; ++i)
    {
        // An option that needs a value but comes last fails the i + 1 test, falls through to the
        // final else and ends in the usage text. The ++i consumes the value so the loop does not
        // read it as an option.
        if (!std::strcmp(argv[i], "--obj") && i + 1 < argc)
            objPath = argv[++i];
        else if (!std::strcmp(argv[i], "--png") && i + 1 < argc)
            pngPath = argv[++i];
        else if (!std::strcmp(argv[i], "--debug-png") && i + 1 < argc)
            debugPngPath = argv[++i];
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
        {
            // Text without a leading number gives 0 and is refused by the lower bound. The range
            // is tested while the value is still signed, so -1 cannot wrap to a huge unsigned
            // size.
            const long v = std::strtol(argv[++i], nullptr, 10);
            if (v < 16 || v > 8192)
                return Usage();
            size = (unsigned int)v;
        }
        else if (!std::strcmp(argv[i], "--threads"))
            threads = true;
        else if (!std::strcmp(argv[i], "--legacy"))
            legacy = true;
        else
            return Usage();
    }

    std::string text;
    if (!ReadFile(stagePath, text))
    {
        return 1;
    }
    TrackGenParameters params;
    unsigned int reversed = 0;
    char error[256] = {};
    if (!TrackGenStageRow::Parse(text.data(), text.size(), params, reversed, error, sizeof(error)))
    {
        std::fprintf(stderr, "trackgen: %s: %s\n", stagePath, error);
        return 1;
    }

    // This is static state, so it is set once here, before the row is judged and before any
    // generator thread starts.
    if (!legacy)
        TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    // The same captured values go to Validate and to the generation below, so both work from one
    // set.
    const TrackGenTunables tunables = TrackGenTunables::Capture();
    {
        // Set the ms_lodSetup fields first: the row is judged as it will run.
        TrackGenParameters judged = params;
        // Applied to a copy, so the generator, both threads and the debug view still receive the
        // row as it was parsed.
        TrackGen::ApplyLodSetup(judged);
        TrackGenRefusal refusal;
        const eTrackGenResult verdict = judged.Validate(tunables, &refusal);
        if (verdict != TRACKGEN_OK)
        {
            char message[256];
            TrackGenParameters::FormatResult(verdict, refusal, message, sizeof(message));
            std::fprintf(stderr, "trackgen: %s: refused: %s\n", stagePath, message);
            return 1;
        }
    }
    TrackGen stage;
    const eTrackGenResult result = stage.GenerateTrackFromParameters(params, reversed, tunables);
    if (result != TRACKGEN_OK)
    {
        std::fprintf(stderr, "trackgen: generation failed: %s\n", TrackGenParameters::GetResultText(result));
        return 1;
    }
    const unsigned long long hash = TrackGenHash::Compute(stage);
    // The vertex and index counts printed below cover this first mesh only.
    const TrackGen::MeshLOD& lod = stage.m_meshLods[0];
    std::printf("hash %016llx\n", hash);
    std::printf("vertices %u indices %u points %u control_points %u\n", lod.m_vertices.GetCount(),
                lod.m_indices.GetCount(), stage.m_centreEntries.GetCount(), stage.m_controlPoints.GetCount());
    std::printf("bounds %.3f %.3f %.3f  %.3f %.3f %.3f\n", stage.m_aabb.min.x, stage.m_aabb.min.y,
                stage.m_aabb.min.z, stage.m_aabb.max.x, stage.m_aabb.max.y, stage.m_aabb.max.z);

    // From here on a failure no longer stops the run: if the OBJ cannot be written, the PNG is
    // still attempted and the exit status is 1.
    int status = 0;
    if (threads)
    {
        TrackGen a, b;
        // Declared after the stages they fill, so the thread objects are destroyed first.
        TrackGenThread ta, tb;
        // If the first start fails the second is not tried, and started alone then forces the
        // DIFFERENT result.
        const bool started = ta.Start(params, reversed, a) && tb.Start(params, reversed, b);
        // Both waits come before the digests, because the threads write into a and b until they
        // finish.
        const eTrackGenResult ra = ta.Wait();
        const eTrackGenResult rb = tb.Wait();
        const unsigned long long ha = TrackGenHash::Compute(a);
        const unsigned long long hb = TrackGenHash::Compute(b);
        // Each digest is compared with the one from this thread, not just with the other: two
        // threads that agree on a wrong stage still fail.
        const bool same = started && ra == TRACKGEN_OK && rb == TRACKGEN_OK && ha == hash && hb == hash;
        std::printf("threads %016llx %016llx %s\n", ha, hb, same ? "identical" : "DIFFERENT");
        if (!same)
            status = 1;
    }
    if (objPath && !TrackGenObjWriter::Write(stage, objPath))
    {
        std::fprintf(stderr, "trackgen: cannot write '%s'\n", objPath);
        status = 1;
    }
    if (pngPath && !TrackGenPicture::WritePng(stage, pngPath, size))
    {
        std::fprintf(stderr, "trackgen: cannot write '%s'\n", pngPath);
        status = 1;
    }
    if (debugPngPath)
    {
        char shotError[256] = {};
        // The display is square; the GL device caps its size well below the picture's own maximum.
        const unsigned int shotSize = size < 2048 ? size : 2048;
        if (!TrackGenDebugShot::WritePng(params, debugPngPath, shotSize, shotError, sizeof(shotError)))
        {
            std::fprintf(stderr, "trackgen: debug view: %s\n", shotError);
            status = 1;
        }
    }
    return status;
}
