// ketrack: the track databases as the game reads them.
//
//   ketrack db [--lang CODE] [--data DIR]
//       opens the built base packs headless (under DIR, default: the folder
//       holding this program) and prints every style, sky, object set,
//       texture group, lighting, rally and stage, with the generator
//       parameters each stage's set-up fills. CODE is one of en es it pt ru
//       de fr eu: the language of the stage names.
//   ketrack load SHORTNAME N [--data DIR] [--preview FILE.png [--flags BITS]]
//       loads stage N (from 1) of the rally with that short name on the track
//       load thread, headless, and prints each load stage as the polling
//       thread sees it, the start, finish, split and total distances, the
//       heights and water level, the nine driving surfaces and the grid.
//       --preview writes the stage card (256 x 256) of the stage, built on
//       its own thread with the card flags BITS (default 0x29: whole spline,
//       height map, bounds from the height map).
//   ketrack --help
//
// Exit status 0 on success, 1 when the packs did not load, 2 on a usage error.
#include "tools/ketrack/KeTrackDump.h"
#include "tools/ketrack/KeTrackLoad.h"
#include "tools/ketrack/KeTrackPicture.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/flow/ScreenshotWriter.h"
#include "game/track/InternalTrackGenNode.h"

#include "engine/physics/KePhysicsManager.h"
#include "game/track/Track.h"
#include "game/trackgen/TrackGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char k_USAGE[] = "usage: ketrack db [--lang en|es|it|pt|ru|de|fr|eu] [--data DIR]\n"
                       "       ketrack load SHORTNAME N [--data DIR] [--preview FILE.png [--flags BITS]]\n"
                       "       ketrack --help\n";

int Usage(int status)
{
    std::fputs(k_USAGE, status ? stderr : stdout);
    return status;
}

bool IsLanguage(const char* code)
{
    static const char* const k_CODES[] = {"en", "es", "it", "pt", "ru", "de", "fr", "eu"};
    for (const char* known : k_CODES)
    {
        if (std::strcmp(known, code) == 0)
            return true;
    }
    return false;
}

std::string ProgramFolder(const char* argv0)
{
    const std::string path = argv0;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The stage card, generated on its own thread as the front end does it.
bool WritePreview(const TrackDatabase::Stage& stage, unsigned int flags, const char* path)
{
    KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
    if (!node || node->Generate(stage, flags) != 0)
    {
        std::fprintf(stderr, "ketrack: the stage card thread did not start\n");
        return false;
    }
    node->WaitForGenerateThread();
    std::vector<unsigned char> rgba;
    if (!KeTrackPicture::PaintPreview(*node, 256, rgba))
    {
        std::fprintf(stderr, "ketrack: the stage has no card (its spline is degenerate)\n");
        return false;
    }
    if (!ScreenshotWriter::WritePngRgbaBottomUp(path, rgba.data(), 256, 256))
    {
        std::fprintf(stderr, "ketrack: cannot write %s\n", path);
        return false;
    }
    std::printf("preview %s flags 0x%02x bounds %.6g %.6g to %.6g %.6g draws %u\n", path, flags,
                double(node->m_vPictureMin.x), double(node->m_vPictureMin.z), double(node->m_vPictureMax.x),
                double(node->m_vPictureMax.z), node->m_prims.GetCount());
    return true;
}

int RunLoad(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    const char* shortName = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    if (!end || *end != '\0' || number == 0 || number > 1000)
        return Usage(2);
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string preview;
    unsigned long flags = 0x29;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && argv[i + 1][0])
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc && argv[i + 1][0])
            preview = argv[++i];
        else if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc)
        {
            char* flagsEnd = nullptr;
            flags = std::strtoul(argv[++i], &flagsEnd, 0);
            if (!flagsEnd || *flagsEnd != '\0' || flags > 0xFF)
                return Usage(2);
        }
        else
            return Usage(2);
    }
    std::string error;
    if (!KeTrackDump::OpenDatabases(dataDir.c_str(), "en", error))
    {
        std::fprintf(stderr, "ketrack: %s\n", error.c_str());
        KeTrackDump::CloseDatabases();
        return 1;
    }
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    KePhysicsManager::Open();
    int status = 0;
    {
        Track track;
        KeTrackLoad::Result result;
        if (KeTrackLoad::Load(shortName, unsigned(number), track, result, error))
        {
            KeTrackLoad::Describe(track, result, stdout);
            status = result.m_failed ? 1 : 0;
            if (!preview.empty() && !WritePreview(*track.m_pStage, unsigned(flags), preview.c_str()))
                status = 1;
        }
        else
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            status = 1;
        }
        track.Destroy();
    }
    KePhysicsManager::Close();
    KeTrackDump::CloseDatabases();
    return status;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(0);
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0)
        return RunLoad(argc, argv);
    if (argc < 2 || std::strcmp(argv[1], "db") != 0)
        return Usage(2);
    // The tool sits in tools/ketrack/ of the build; the packs in data/ at its root.
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string language = "en";
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc && IsLanguage(argv[i + 1]))
            language = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else
            return Usage(2);
    }
    std::string error;
    if (!KeTrackDump::OpenDatabases(dataDir.c_str(), language.c_str(), error))
    {
        std::fprintf(stderr, "ketrack: %s\n", error.c_str());
        KeTrackDump::CloseDatabases();
        return 1;
    }
    std::printf("language %s\n", language.c_str());
    KeTrackDump::Dump(stdout);
    KeTrackDump::CloseDatabases();
    return 0;
}
