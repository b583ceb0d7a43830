// ketrack: the track databases as the game reads them.
//
// The commands and their options are in k_HELP (ketrack --help).
//
// Exit status 0 on success, 1 when the packs did not load, 2 on a usage error.
#include "tools/ketrack/KeTrackDump.h"
#include "tools/ketrack/KeTrackEditor.h"
#include "tools/ketrack/KeTrackLoad.h"
#include "tools/ketrack/KeTrackModeObjects.h"
#include "game/flow/StateModeBase.h"
#include "tools/ketrack/KeTrackObjects.h"
#include "tools/ketrack/KeTrackStageFiles.h"
#include "tools/ketrack/KeTrackView.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/flow/ScreenshotWriter.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/Minimap.h"
#include "engine/ai/KeAITrackSplineTracker.h"

#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeRenderManager.h"
#include "game/track/Track.h"
#include "game/track/TSOResources.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/trackgen/TrackGen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// See KeTrackView::HasOpenedGl.
extern "C" int __lsan_is_turned_off()
{
    // LeakSanitizer skips its leak check when this hook returns non-zero, so a run that never made
    // a GL device is still checked in full.
    return KeTrackView::HasOpenedGl() ? 1 : 0;
}

namespace
{
// The short form, for stderr. An option is spelled out here, in k_HELP and in the parse loop of
// its command, so a new one needs adding in all three places.
const char k_USAGE[] = "usage: ketrack db [--lang en|es|it|pt|ru|de|fr|eu] [--data DIR]\n"
                       "       ketrack load SHORTNAME N [--data DIR] [--preview FILE.png [--flags BITS]] [--minimap FILE.png]\n"
                       "       ketrack view SHORTNAME N (--at DISTANCE | --top) --out FILE.png [--size W H] [--overlays] [--eye BACK HEIGHT]\n"
                       "                    [--game-type T]\n"
                       "                    [--start-lights 0-4] [--flash F] [--data DIR]\n"
                       "       ketrack objects SHORTNAME N [--seed S] [--threads] [--game-type T] [--picture FILE.png [--radius M] [--at D|X,Z]] [--data DIR]\n"
                       "       ketrack stagefiles save DIR [--per-difficulty] [--data DIR2]\n"
                       "       ketrack stagefiles load DIR [--per-difficulty] [--save-to DIR3] [--data DIR2]\n"
                       "       ketrack editor SHORTNAME N [--step ROW=COUNT]... [--card-before FILE.png] [--card FILE.png]\n"
                       "                      [--flags BITS] [--save DIR] [--per-difficulty] [--data DIR2]\n"
                       "       ketrack --help\n";

// The full help: what each command does, its options and an example.
const char k_HELP[] =
    "usage: ketrack COMMAND SHORTNAME N ... (see below)\n"
    "commands:\n"
    "  ketrack db [--lang CODE] [--data DIR]\n"
    "      opens the built base packs headless (under DIR, default: the folder\n"
    "      holding this program) and prints every style, sky, object set,\n"
    "      texture group, lighting, rally and stage, with the generator\n"
    "      parameters each stage's set-up fills. CODE is one of en es it pt ru\n"
    "      de fr eu: the language of the stage names.\n"
    "  ketrack load SHORTNAME N [--data DIR] [--preview FILE.png [--flags BITS]] [--minimap FILE.png]\n"
    "      loads stage N (from 1) of the rally with that short name on the track\n"
    "      load thread, headless, and prints each load stage as the polling\n"
    "      thread sees it, the start, finish, split and total distances, the\n"
    "      heights and water level, the nine driving surfaces and the grid.\n"
    "      --preview writes the stage card (256 x 256) of the stage, built on\n"
    "      its own thread with the card flags BITS (default 0x29: whole spline,\n"
    "      height map, bounds from the height map). --minimap writes the HUD\n"
    "      map (256 x 256) with the player's car on the start line.\n"
    "  ketrack view SHORTNAME N (--at DISTANCE | --top) --out FILE.png [--size W H] [--overlays] [--eye BACK HEIGHT]\n"
    "               [--start-lights 0-4] [--flash F] [--data DIR]\n"
    "      loads the stage as load does, then draws it headless through the\n"
    "      scene pipeline (road, terrain and the scenery the track puts in the\n"
    "      scene) from 10 m behind and 3 m above the centre line at DISTANCE\n"
    "      metres, or from high above the whole stage, into a PNG of W x H\n"
    "      (default 640 x 360), and prints the section and draw counts.\n"
    "      --overlays adds the racing line from that point on and, on a rain or\n"
    "      snow stage, the falling weather. --flash lights the stage as a\n"
    "      lightning flash of strength F (0 to 2; 1 is a strike's height) does.\n"
    "  ketrack objects SHORTNAME N [--seed S] [--threads] [--game-type T] [--picture FILE.png [--radius M] [--at D|X,Z]] [--data DIR]\n"
    "      loads the stage and prints its side objects: every section with its\n"
    "      entities and their placement matrices, decals, shadows, billboards,\n"
    "      the start lights and a digest. --seed replaces the stage's seed.\n"
    "      Without --threads the objects are placed again on this thread from\n"
    "      the loaded track; with it, those the load thread placed are printed\n"
    "      (the two agree). --picture writes a top-down picture (512 x 512) of\n"
    "      the placements within M metres (default 120) of the start, or of the\n"
    "      point D metres along the road (or the road's point nearest X,Z).\n"
    "      --game-type lays the challenge T's own objects first, as its race\n"
    "      does (stars, turbo, slalom), and prints each with a digest.\n"
    "  ketrack stagefiles save DIR [--per-difficulty] [--data DIR2]\n"
    "  ketrack stagefiles load DIR [--per-difficulty] [--save-to DIR3] [--data DIR2]\n"
    "      the developer front end's stage files of every rally: save writes\n"
    "      them under DIR/kestavuvaz2/tracks32/ (\"<rally name>.txt\", one line per\n"
    "      stage, 74 fields, or 83 with --per-difficulty: one goal time, position\n"
    "      and AI level per difficulty); load reads them from there over the\n"
    "      stages of the built tables, reports every line or field it refused,\n"
    "      and with --save-to writes the result again under DIR3, so that\n"
    "      \"diff -r\" shows a round trip. Exit status 1 when a file was refused.\n"
    "  ketrack editor SHORTNAME N [--step ROW=COUNT]... [--card-before FILE.png] [--card FILE.png]\n"
    "                 [--flags BITS] [--save DIR] [--per-difficulty] [--data DIR2]\n"
    "      the developer front end's stage editor on stage N of the rally:\n"
    "      each --step steps the editor's row ROW (\"Width\", \"Seed\",\n"
    "      \"CP Min Gap\", ...) COUNT times right, or left when COUNT is\n"
    "      negative, writing each step into the stage as the front end does;\n"
    "      then prints the editor's rows with every group expanded. --card-before\n"
    "      and --card write the stage card (256 x 256, headless) before and\n"
    "      after the steps, with the card flags the editor gives its last row\n"
    "      (or BITS); --save writes every rally's stage file under DIR as\n"
    "      stagefiles save does. Exit status 1 when a card or file failed.\n"
    "\n"
    "  ketrack --help, -h\n"
    "      prints this help\n"
    "exit status: 0 done, 1 the packs did not load, 2 a usage error\n"
    "example:\n"
    "  ketrack load gravel 1 --data build/release --minimap /tmp/map.png\n";

// Hands its argument back so that a parser can end with "return Usage(2)". Status 0 selects the
// full help on stdout, where it can be piped; another status prints the short form on stderr and
// keeps stdout free for results.
int Usage(int status)
{
    if (status == 0)
    {
        std::fputs(k_HELP, stdout);
        return 0;
    }
    std::fputs(k_USAGE, stderr);
    return status;
}

// Exact, case-sensitive match: "en" passes, "EN" does not. A refusal makes main's option loop fall
// through to its usage error.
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

// Cuts the text at the last slash: "build/tools/ketrack/ketrack" gives "build/tools/ketrack", and
// a bare "ketrack" gives ".". It works on the text of argv[0] alone and does not look the program
// up on disk.
std::string ProgramFolder(const char* argv0)
{
    const std::string path = argv0;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Opens the databases on the built packs headless; false (reported) when they did not load.
bool OpenDatabasesOrReport(const std::string& dataDir, unsigned int width = 0, unsigned int height = 0)
{
    // The language is fixed to English here; the db command, which can choose one, calls
    // OpenDatabases itself. Width and height stay 0 unless the caller needs the scene, as
    // RunObjects does.
    std::string error;
    if (KeTrackDump::OpenDatabases(dataDir.c_str(), "en", error, width, height))
        return true;
    std::fprintf(stderr, "ketrack: %s\n", error.c_str());
    // Closing after a failed open happens here, so the callers return 1 at once without closing
    // again.
    KeTrackDump::CloseDatabases();
    return false;
}

// The stage card, generated on its own thread as the front end does it.
bool WritePreview(const TrackDatabase::Stage& stage, unsigned int flags, const char* path)
{
    // The reference-counted pointer holds the node through each early return below. Generate
    // reports success as 0, so a non-zero result means that there is no thread to wait for.
    KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
    if (!node || node->Generate(stage, flags) != 0)
    {
        std::fprintf(stderr, "ketrack: the stage card thread did not start\n");
        return false;
    }
    // The wait has to come before IsGenerated and the picture bounds are read, since the node is
    // filled in on its own thread.
    node->WaitForGenerateThread();
    std::vector<unsigned char> rgba;
    if (!node->IsGenerated())
    {
        std::fprintf(stderr, "ketrack: the stage has no card (its spline is degenerate)\n");
        return false;
    }
    // Drawing needs the renderer, so a caller must have opened through KeTrackView::Open. The size
    // 256 is repeated in the PNG call below and the two must stay equal, because rgba carries no
    // dimensions of its own.
    if (!KeTrackView::RenderPreview(*node, 256, rgba))
    {
        std::fprintf(stderr, "ketrack: the stage card did not draw\n");
        return false;
    }
    if (!ScreenshotWriter::WritePngRgbaBottomUp(path, rgba.data(), 256, 256))
    {
        std::fprintf(stderr, "ketrack: cannot write %s\n", path);
        return false;
    }
    // The bounds are printed as x and z, the ground plane, because the card looks straight down.
    // The flags are echoed so that a picture can be matched to the bits that made it.
    std::printf("preview %s flags 0x%02x bounds %.6g %.6g to %.6g %.6g draws %u\n", path, flags,
                double(node->m_vPictureMin.x), double(node->m_vPictureMin.z), double(node->m_vPictureMax.x),
                double(node->m_vPictureMax.z), node->m_prims.GetCount());
    return true;
}

// The HUD map with the player's car on the start line, the map turned to
// the stage's fixed heading.
bool WriteMinimap(const Track& track, const char* path)
{
    // Needs the renderer and a track that loaded: the spline and the grid position below both come
    // from the track.
    Minimap map;
    map.Create(track, 256, 256);
    KeAITrackSplineTracker tracker;
    // The tracker gets its spline before its position, because the position is to be followed
    // along that spline.
    tracker.SetResource(track.m_ai.m_spline.Get());
    HUDSubject subject;
    // The same matrix serves twice: whole as the subject's transform, and its row 3, the
    // translation, as the point the tracker starts from.
    subject.m_transform = track.GetGridPosition(0, 0, -1.0f);
    tracker.SetPosition(subject.m_transform.r[3]);
    // The subject only points at the local tracker, so the tracker has to stay alive until
    // RenderMinimap has returned.
    subject.m_pSplineTracker = &tracker;
    map.Update(0.0f, subject, 0);
    std::vector<unsigned char> rgba;
    // The file is written only when the map was drawn and read back, since || stops at the first
    // failure. Both failures end in the same message.
    if (!KeTrackView::RenderMinimap(map, subject, 256, rgba) ||
        !ScreenshotWriter::WritePngRgbaBottomUp(path, rgba.data(), 256, 256))
    {
        std::fprintf(stderr, "ketrack: cannot write %s\n", path);
        return false;
    }
    std::printf("minimap %s icons %u\n", path, map.GetIcons().GetCount());
    // Destroy comes first and the flush after it, while the local map still exists, so that render
    // work referring to the map has run before it leaves scope.
    map.Destroy();
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    return true;
}

// Parses the whole command line before anything is opened, so a usage error has nothing to close.
// After that there is a single way out: load, describe, draw the pictures asked for, then tear
// down in reverse order of opening.
int RunLoad(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    const char* shortName = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    // The end pointer catches trailing text such as "3x". Text without digits yields 0 and is
    // refused with it, and "-1" wraps round to a huge unsigned value that the upper limit refuses.
    // What remains is 1 to 1000; whether the rally has that many stages is left to the load.
    if (!end || *end != '\0' || number == 0 || number > 1000)
        return Usage(2);
    // Two folders up from the program: for "build/tools/ketrack/ketrack" this is
    // "build/tools/ketrack/../..", which is "build". --data replaces it.
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string preview;
    std::string minimap;
    unsigned long flags = 0x29;
    for (int i = 4; i < argc; ++i)
    {
        // Each option that takes a value first checks that one follows. A missing or empty value
        // fails the condition and falls to the final else, a usage error; this also keeps an empty
        // path free to mean "not asked for" further down.
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && argv[i + 1][0])
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc && argv[i + 1][0])
            preview = argv[++i];
        else if (std::strcmp(argv[i], "--minimap") == 0 && i + 1 < argc && argv[i + 1][0])
            minimap = argv[++i];
        else if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc)
        {
            char* flagsEnd = nullptr;
            // Base 0 takes the number as C writes it: "0x29", "41" and "051" all give the default
            // flags. More than eight bits is refused.
            flags = std::strtoul(argv[++i], &flagsEnd, 0);
            if (!flagsEnd || *flagsEnd != '\0' || flags > 0xFF)
                return Usage(2);
        }
        else
            return Usage(2);
    }
    std::string error;
    // Pictures draw through GL, headless, at the pictures' size.
    const bool pictures = !preview.empty() || !minimap.empty();
    // Text output alone goes without GL. One picture option is enough to open the renderer, at the
    // 256 x 256 that both WritePreview and WriteMinimap draw.
    const bool opened = pictures ? KeTrackView::Open(dataDir.c_str(), 256, 256, error) != 0
                                 : KeTrackDump::OpenDatabases(dataDir.c_str(), "en", error) != 0;
    if (!opened)
    {
        std::fprintf(stderr, "ketrack: %s\n", error.c_str());
        KeTrackDump::CloseDatabases();
        return 1;
    }
    // A static of the generator, so it is set before a track is loaded. RunView and RunObjects set
    // the same value, which keeps their tracks comparable with this one.
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    // The physics manager has to be open for the load and stay open until the track is gone.
    KePhysicsManager::Open();
    int status = 0;
    {
        // The inner block ends the lifetime of the track and the result before the physics manager
        // and the databases are closed below.
        Track track;
        KeTrackLoad::Result result;
        if (KeTrackLoad::Load(shortName, unsigned(number), track, result, error))
        {
            KeTrackLoad::Describe(track, result, stdout);
            // Load can return true and still leave m_failed set. The description is printed in
            // that case too, and the exit status then tells that the load failed.
            status = result.m_failed ? 1 : 0;
            // The card is generated afresh from the stage record, not from the loaded track, so it
            // is tried even after a failed load. The minimap reads the track's spline and grid and
            // is therefore skipped then.
            if (!preview.empty() && !WritePreview(*track.m_pStage, unsigned(flags), preview.c_str()))
                status = 1;
            if (!minimap.empty() && !result.m_failed && !WriteMinimap(track, minimap.c_str()))
                status = 1;
        }
        else
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            status = 1;
        }
        // Reached on success and on failure alike. The flush follows Destroy while the track
        // object still exists, so that queued render work does not outlive it. The manager is
        // tested first because a run without pictures does not ask for a renderer.
        track.Destroy();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
    }
    KePhysicsManager::Close();
    KeTrackDump::CloseDatabases();
    return status;
}
// Accepts a number only when the whole text was used: "12.5" passes, "12.5m" stops at the "m" and
// fails. Infinity and NaN are refused, and so is "1e50", which overflows a float to infinity. On
// failure out keeps its old value, so a default set by the caller survives.
bool ParseFloat(const char* text, float& out)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (!end || *end != '\0' || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Follows the same course as RunLoad, but always opens the renderer, and draws the loaded track
// into one picture before printing what the picture holds.
int RunView(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    const char* shortName = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    if (!end || *end != '\0' || number == 0 || number > 1000)
        return Usage(2);
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string out;
    KeTrackView::Camera camera;
    // Counts how often a viewpoint was given. Exactly one is required after the loop, so both
    // "--at 5 --top" and "--at 5 --at 10" are usage errors.
    unsigned int placed = 0;
    const char* gameType = nullptr;
    unsigned long width = 640, height = 360;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && argv[i + 1][0])
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc && argv[i + 1][0])
            out = argv[++i];
        else if (std::strcmp(argv[i], "--overlays") == 0)
            camera.m_overlays = 1;
        else if (std::strcmp(argv[i], "--top") == 0)
        {
            camera.m_top = 1;
            ++placed;
        }
        else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc && ParseFloat(argv[i + 1], camera.m_fDistance))
        {
            // The condition has already stored the value in the camera; this only steps over it.
            // Text that is not a number fails the condition and ends in the usage error.
            ++i;
            ++placed;
        }
        else if (std::strcmp(argv[i], "--start-lights") == 0 && i + 1 < argc)
        {
            // Reuses the end pointer from the stage number. The limit of 4 keeps typed values
            // apart from the camera's default of 0xFFFFFFFF, which stands for no start lights.
            camera.m_startLights = unsigned(std::strtoul(argv[++i], &end, 10));
            if (!end || *end != '\0' || camera.m_startLights > 4)
                return Usage(2);
        }
        else if (std::strcmp(argv[i], "--flash") == 0 && i + 1 < argc && ParseFloat(argv[i + 1], camera.m_fFlash) &&
                 camera.m_fFlash >= 0.0f && camera.m_fFlash <= 2.0f)
            ++i;
        else if (std::strcmp(argv[i], "--eye") == 0 && i + 2 < argc && ParseFloat(argv[i + 1], camera.m_fBack) &&
                 ParseFloat(argv[i + 2], camera.m_fHeight))
            i += 2;
        else if (std::strcmp(argv[i], "--game-type") == 0 && i + 1 < argc && argv[i + 1][0])
            gameType = argv[++i];
        else if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc)
        {
            // The width's digits are checked before the height is read, because the second call
            // overwrites the end pointer. The range, 16 to 4096 on each side, is then tested for
            // both together.
            width = std::strtoul(argv[++i], &end, 10);
            if (!end || *end != '\0')
                return Usage(2);
            height = std::strtoul(argv[++i], &end, 10);
            if (!end || *end != '\0' || width < 16 || height < 16 || width > 4096 || height > 4096)
                return Usage(2);
        }
        else
            return Usage(2);
    }
    if (placed != 1 || out.empty())
        return Usage(2);
    std::string error;
    // The renderer is opened at the picture's own size; Render and the PNG writer below are given
    // the same width and height.
    if (!KeTrackView::Open(dataDir.c_str(), unsigned(width), unsigned(height), error))
    {
        std::fprintf(stderr, "ketrack: %s\n", error.c_str());
        KeTrackView::Close();
        return 1;
    }
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    KePhysicsManager::Open();
    int status = 0;
    {
        Track track;
        KeTrackLoad::Result result;
        std::vector<unsigned char> rgba;
        // A challenge's objects stand in the picture as its race lays them.
        StateModeBase* mode = nullptr;
        // The stage is looked up ahead of the load because the mode has to exist before the load
        // thread starts. When no stage is found the mode is left null and the load is still
        // called.
        const TrackDatabase::Stage* stage = KeTrackLoad::FindStage(shortName, unsigned(number));
        // The assignment inside the condition runs only when a game type was given and the stage
        // exists. A null result then means the type was refused, with the reason in error.
        if (gameType && stage && !(mode = KeTrackModeObjects::Make(gameType, *stage, error)))
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            status = 1;
        }
        // Each branch of this chain is reached only when those before it passed: load, draw, write
        // the file, and last the counts. Nothing returns from inside it, so the teardown after the
        // chain runs in each case.
        if (status != 0)
        {
            // The game type was refused above.
        }
        else if (!KeTrackLoad::Load(shortName, unsigned(number), track, result, error, mode))
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            status = 1;
        }
        else if (result.m_failed || !KeTrackView::Render(track, camera, unsigned(width), unsigned(height), rgba))
        {
            // A failed load and a failed draw share this message.
            std::fprintf(stderr, "ketrack: the stage did not load\n");
            status = 1;
        }
        else if (!ScreenshotWriter::WritePngRgbaBottomUp(out.c_str(), rgba.data(), unsigned(width), unsigned(height)))
        {
            std::fprintf(stderr, "ketrack: cannot write %s\n", out.c_str());
            status = 1;
        }
        else
        {
            // A stage may lack kerbs, fences or water, so each node is tested for null and a
            // missing one prints as 0.
            const TrackRenderableNode* node = track.m_pRenderable.Get();
            const TrackRumbleStripNode* kerbs = track.m_pRumbleStrips.Get();
            const TrackFenceRenderableNode* fences = track.m_pFences.Get();
            const TrackWaterNode* water = track.m_pWater.Get();
            std::printf("view %s %s %.6g sections %u kerbs %u fences %u of %u sections water %u\n", out.c_str(),
                        camera.m_top ? "top" : "at", double(camera.m_fDistance),
                        node ? node->GetPrimitiveCount() : 0u, kerbs ? kerbs->GetPrimitiveCount() : 0u,
                        fences ? fences->GetPrimitiveCount() : 0u, fences ? fences->GetSectionCount() : 0u,
                        water ? water->GetPrimitiveCount() : 0u);
            // What the side objects put in the picture's stage.
            if (const TrackSideObjectsNode* objects = track.GetSideObjects())
            {
                // An entity is one entry of a section, and a placement is one of its matrices: an
                // entry with 12 matrices adds 1 to entities and 12 to placements.
                unsigned int entities = 0, placements = 0, decals = 0, laid = 0;
                for (unsigned int s = 0; s < objects->GetSectionCount(); ++s)
                {
                    const TrackSideObjectsSection& section = objects->GetSectionAt(s);
                    entities += section.GetEntryCount();
                    for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
                        placements += section.GetEntry(e).m_matrices.GetCount();
                    // Decals and shadow decals are counted together. Each projected copy adds to
                    // decals, but only one that has vertices adds to laid, so the gap between the
                    // two totals is the number of copies that came out with no geometry.
                    for (const auto* list : {&section.GetDecals(), &section.GetShadowDecals()})
                        for (unsigned int d = 0; d < list->GetCount(); ++d)
                            for (unsigned int i = 0; i < (*list)[d].m_projected.GetCount(); ++i)
                            {
                                ++decals;
                                laid += (*list)[d].m_projected[i].m_vertices.GetCount() ? 1u : 0u;
                            }
                }
                std::printf("side objects: sections %u entities %u placements %u decals %u laid %u billboards %u "
                            "start %.6g finish %.6g\n",
                            objects->GetSectionCount(), entities, placements, decals, laid,
                            objects->GetBillboards().GetCount(), double(track.m_fStartDistance),
                            double(track.m_fFinishDistance));
                KeTrackObjects::PrintWhereAlong(track, *objects, stdout);
            }
            // Where the corners are, for pictures of the kerbs, and where the
            // road dips lowest, for the water.
            const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
            // Index of the lowest centre-line point, starting from entry 0. The comparison is
            // strict, so the first of several equally low entries is kept. A null spline ends the
            // loop at once, and the print below checks again that there is an entry to read.
            unsigned int lowest = 0;
            for (unsigned int i = 0; spline && i < spline->m_uNumEntries; ++i)
                if (spline->m_pEntries[i].m_mCentreLine.r[3].y < spline->m_pEntries[lowest].m_mCentreLine.r[3].y)
                    lowest = i;
            if (water && spline && spline->m_uNumEntries)
                std::printf("water level %.2f lowest road at %.1f\n", double(water->GetWaterLevel()),
                            double(spline->m_pEntries[lowest].m_fStartDistance));
            // Counts the printed corners, not the entries visited, so the list stops after the
            // first eight entries along the spline that carry the apex flag.
            unsigned int shown = 0;
            for (unsigned int i = 0; spline && i < spline->m_uNumEntries && shown < 8; ++i)
            {
                if (spline->m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG)
                {
                    std::printf("apex at %.1f angle %.2f\n", double(spline->m_pEntries[i].m_fStartDistance),
                                double(spline->m_pEntries[i].m_fCornerAngle));
                    ++shown;
                }
            }
        }
        track.Destroy();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        // The mode was passed to the load as its callback, so it is destroyed only after the track
        // is destroyed and the flush has run.
        KeTrackModeObjects::Destroy(mode);
    }
    KePhysicsManager::Close();
    KeTrackView::Close();
    return status;
}
// Loads the stage, then prints its side objects either as the load thread placed them or as placed
// a second time on this thread into a separate node. Both ways share the printing and the picture
// code, so their output can be compared directly.
int RunObjects(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    const char* shortName = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    if (!end || *end != '\0' || number == 0 || number > 1000)
        return Usage(2);
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string picture;
    float radius = 120.0f;
    // -1 is what Paint receives when --at is not given; a typed distance cannot be negative, so
    // the two do not clash. With the X,Z form this variable holds Z until the nearest road point
    // turns it into a distance.
    float at = -1.0f;
    float atX = 0.0f;
    bool atIsPoint = false;
    bool threads = false;
    bool hasSeed = false;
    unsigned long seed = 0;
    const char* gameType = nullptr;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && argv[i + 1][0])
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--game-type") == 0 && i + 1 < argc && argv[i + 1][0])
            gameType = argv[++i];
        else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc && argv[i + 1][0])
            picture = argv[++i];
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = true;
        else if (std::strcmp(argv[i], "--radius") == 0 && i + 1 < argc)
        {
            char* radiusEnd = nullptr;
            // Written as !(radius > 0) so that NaN, for which each comparison is false, is refused
            // as well. The upper limit also refuses infinity.
            radius = std::strtof(argv[++i], &radiusEnd);
            if (!radiusEnd || *radiusEnd != '\0' || !(radius > 0.0f) || radius > 100000.0f)
                return Usage(2);
        }
        else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc)
        {
            // D metres along the road, or X,Z: the road's nearest point.
            char* atEnd = nullptr;
            at = std::strtof(argv[++i], &atEnd);
            if (atEnd && *atEnd == ',')
            {
                // For "35.5,-120" the first strtof stops at the comma with 35.5, which moves to
                // atX; the second reads -120 into at and moves atEnd to the end of the text.
                atX = at;
                at = std::strtof(atEnd + 1, &atEnd);
                atIsPoint = true;
            }
            // A negative number is refused as a distance but allowed as the Z of a point. The last
            // character is checked for both forms here, since atEnd follows whichever number was
            // read last.
            if (!atEnd || *atEnd != '\0' || !std::isfinite(at) || (!atIsPoint && !(at >= 0.0f)))
                return Usage(2);
        }
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
        {
            char* seedEnd = nullptr;
            // Base 0 accepts hexadecimal as well as decimal. The limit matters where unsigned long
            // has 64 bits, as the seed is cut to 32 bits when it is stored in the stage.
            seed = std::strtoul(argv[++i], &seedEnd, 0);
            if (!seedEnd || *seedEnd != '\0' || seed > 0xFFFFFFFFul)
                return Usage(2);
            // A separate flag, because 0 is a seed that can be asked for and must differ from "not
            // given".
            hasSeed = true;
        }
        else
            return Usage(2);
    }
    // Entities (trees, rocks, barriers, a challenge's objects) exist only with
    // the scene and its small headless window, as in the game: without them
    // every rule that places an entity would place nothing here.
    if (!OpenDatabasesOrReport(dataDir, 64u, 64u))
        return 1;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    KePhysicsManager::Open();
    int status = 0;
    {
        Track track;
        KeTrackLoad::Result result;
        std::string error;
        // The seed is the stage record's; the tool changes it for this load only.
        TrackDatabase::Stage* stage = const_cast<TrackDatabase::Stage*>(KeTrackLoad::FindStage(shortName, unsigned(number)));
        // Kept so that the record, which belongs to the database and not to this function, can be
        // given its own seed back after the run.
        const unsigned int savedSeed = stage ? stage->m_seed : 0u;
        if (stage && hasSeed)
            stage->m_seed = unsigned(seed);
        // A challenge lays its objects as its race does: from the load
        // thread with --threads, else again here into the tool's own node.
        StateModeBase* mode = nullptr;
        // Without a stage no mode is made; the load below is then still called and reports through
        // the same error string.
        if (gameType && stage)
        {
            mode = KeTrackModeObjects::Make(gameType, *stage, error);
            if (!mode)
            {
                std::fprintf(stderr, "ketrack: %s\n", error.c_str());
                status = 1;
            }
        }
        // With --threads the mode goes along as the load's callback. Without it null is passed and
        // the mode is run by hand further down, so that its objects are laid in only one of the
        // two ways.
        if (status == 0 && !KeTrackLoad::Load(shortName, unsigned(number), track, result, error,
                                    threads ? static_cast<Track::TrackLoadThreadCallback*>(mode) : nullptr))
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            status = 1;
        }
        else if (status != 0)
        {
            // The game type was refused above.
        }
        else if (result.m_failed || !track.GetSideObjects())
        {
            std::fprintf(stderr, "ketrack: the stage did not load\n");
            status = 1;
        }
        else
        {
            // Static, so the resources outlive the local node, which is constructed from them.
            static const TSOResources s_resources;
            TrackSideObjectsNode local(s_resources);
            const TrackSideObjectsNode* node = track.GetSideObjects();
            // Places the objects again from the generated track and the collision data that the
            // load left behind. The track itself is not reloaded, and its own node stays as it
            // was.
            if (!threads)
            {
                TrackSideObjectsNode::Setup setup;
                TrackSideObjectsNode::MakeSetup(track, track.m_collision, setup);
                // The order of these calls counts: the sections come first, then the node's own
                // set-up, then the mode's objects, and only then PopulateTrack and FinishCreate.
                // Moving the mode's part after PopulateTrack would change the order of placing.
                local.CreateAABBSections(track.m_gen);
                local.Create(setup);
                if (mode)
                {
                    // The mode reaches the side objects through its track.
                    TrackSideObjectsNode* loaded = track.m_pSideObjects;
                    // The local node stands in for the track's own just for this one call. The
                    // pointer is put back straight after it, so that track.Destroy() later deals
                    // with the node the track loaded and not with this stack object.
                    track.m_pSideObjects = &local;
                    mode->OnCreateThread(track.m_gen, track, track.m_collision);
                    track.m_pSideObjects = loaded;
                }
                local.PopulateTrack();
                local.FinishCreate();
                node = &local;
            }
            // Prints the seed in use, which is the one from --seed when given; this has to come
            // before the record gets its old seed back.
            std::printf("stage %s %lu seed %u placed on the %s thread\n", shortName, number, stage ? stage->m_seed : 0u,
                        threads ? "load" : "main");
            KeTrackObjects::Print(*node, stdout);
            if (mode)
                KeTrackModeObjects::Print(track, *mode, stdout);
            if (!picture.empty())
            {
                const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
                // Turns X,Z into a distance along the road: the spline entry closest to the point
                // is found and its start distance replaces at. The result is therefore as fine as
                // the spacing of the entries, not an exact projection onto the road.
                if (atIsPoint && spline && spline->m_uNumEntries)
                    at = spline->m_pEntries[spline->GetClosestEntry(KeVector4(atX, 0.0f, at, 1.0f))].m_fStartDistance;
                std::vector<unsigned char> rgba;
                // Paint's size and the PNG's two sides are the same 512 and have to change
                // together. Painting works from the placements in node, whichever way they were
                // made.
                if (!KeTrackObjects::Paint(track, *node, 512, radius, at, rgba) ||
                    !ScreenshotWriter::WritePngRgbaBottomUp(picture.c_str(), rgba.data(), 512, 512))
                {
                    std::fprintf(stderr, "ketrack: cannot write %s\n", picture.c_str());
                    status = 1;
                }
                else
                    std::printf("picture %s radius %.1f\n", picture.c_str(), double(radius));
            }
        }
        // No path returns from within this block, so the seed is put back after a refused game
        // type or a failed load too.
        if (stage)
            stage->m_seed = savedSeed;
        track.Destroy();
        // The track's queued release reads it: run it before the track goes.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeTrackModeObjects::Destroy(mode);
    }
    KePhysicsManager::Close();
    KeTrackDump::CloseDatabases();
    return status;
}
}  // namespace

// Needs only the tables, so the databases are opened without a picture size and no track is
// loaded.
int RunStageFiles(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    // The argument count checked above covers both the verb and the folder. Whatever is not "save"
    // must be "load", so from here on one flag is enough.
    const bool save = std::strcmp(argv[2], "save") == 0;
    if (!save && std::strcmp(argv[2], "load") != 0)
        return Usage(2);
    const char* folder = argv[3];
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string saveTo;
    unsigned int perDifficulty = 0;
    for (int i = 4; i < argc; ++i)
    {
        // --save-to is accepted with load only; after save it falls through to the usage error.
        if (std::strcmp(argv[i], "--per-difficulty") == 0)
            perDifficulty = 1;
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && argv[i + 1][0])
            dataDir = argv[++i];
        else if (!save && std::strcmp(argv[i], "--save-to") == 0 && i + 1 < argc && argv[i + 1][0])
            saveTo = argv[++i];
        else
            return Usage(2);
    }
    if (!folder[0])
        return Usage(2);
    if (!OpenDatabasesOrReport(dataDir))
        return 1;
    // Both calls return non-zero for success, which is turned into exit status 0 below. Load gets
    // null instead of an empty path when the result is not to be written again.
    const unsigned int done = save ? KeTrackStageFiles::Save(folder, perDifficulty, stdout, stderr)
                                   : KeTrackStageFiles::Load(folder, perDifficulty, saveTo.empty() ? nullptr : saveTo.c_str(),
                                                             stdout, stderr);
    KeTrackDump::CloseDatabases();
    return done ? 0 : 1;
}

// The editor's stage card: the card as the editor tells it, once for the first
// step's row and once for the last.
struct EditedCard : DebugStageMenu::Listener
{
    // Each notice overwrites the last, so after a run of steps m_flags holds what the final one
    // asked for. The stage argument is ignored because RunEditor takes the stage from the menu.
    void OnStageEdited(const TrackDatabase::Stage&, unsigned int flags) override { m_flags = flags; }
    // The value used for the card when no step has sent a notice.
    unsigned int m_flags = DebugStageMenu::k_CARD_ALWAYS;
};

// Applies the steps to the stage record in the open database, with a card before and after if
// asked, then prints the rows and optionally saves. No track is loaded, so the physics manager
// stays closed.
int RunEditor(int argc, char** argv)
{
    if (argc < 4)
        return Usage(2);
    const char* shortName = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    if (!end || *end != '\0' || number == 0 || number > 1000)
        return Usage(2);
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string cardBefore, cardAfter, saveDir;
    // Signed so that -1 can mean "not given"; in that case the menu or the listener supplies the
    // card flags.
    long flags = -1;
    unsigned int perDifficulty = 0;
    std::vector<KeTrackEditor::Step> steps;
    std::string error;
    for (int i = 4; i < argc; ++i)
    {
        // Worked out once for each argument and shared by the options that need a non-empty value.
        const bool hasValue = i + 1 < argc && argv[i + 1][0];
        if (std::strcmp(argv[i], "--step") == 0 && hasValue)
        {
            KeTrackEditor::Step step;
            // A malformed step has its own message from ParseStep, so the general usage text is
            // not printed. The status is 2 all the same, and nothing has been opened yet.
            if (!KeTrackEditor::ParseStep(argv[++i], step, error))
            {
                std::fprintf(stderr, "ketrack: %s\n", error.c_str());
                return 2;
            }
            // Kept in command-line order: the first step chooses the row for the card before, and
            // the steps are handed on in this sequence.
            steps.push_back(step);
        }
        else if (std::strcmp(argv[i], "--card-before") == 0 && hasValue)
            cardBefore = argv[++i];
        else if (std::strcmp(argv[i], "--card") == 0 && hasValue)
            cardAfter = argv[++i];
        else if (std::strcmp(argv[i], "--save") == 0 && hasValue)
            saveDir = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--per-difficulty") == 0)
            perDifficulty = 1;
        else if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc)
        {
            char* flagsEnd = nullptr;
            flags = long(std::strtoul(argv[++i], &flagsEnd, 0));
            if (!flagsEnd || *flagsEnd != '\0' || flags > 0xFF)
                return Usage(2);
        }
        else
            return Usage(2);
    }
    const bool pictures = !cardBefore.empty() || !cardAfter.empty();
    const bool opened = pictures ? KeTrackView::Open(dataDir.c_str(), 256, 256, error) != 0
                                 : KeTrackDump::OpenDatabases(dataDir.c_str(), "en", error) != 0;
    if (!opened)
    {
        std::fprintf(stderr, "ketrack: %s\n", error.c_str());
        KeTrackDump::CloseDatabases();
        return 1;
    }
    unsigned int rally = 0;
    const TrackDatabase::Zorav* found = nullptr;
    // The loop condition ends the search at the first match. The index is kept beside the pointer
    // because the menu is built from the index, while the stage count is read through the pointer.
    // A short name without text is skipped before strcmp sees it.
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies() && !found; ++r)
    {
        const char* name = g_pTrackDatabase->GetRally(r).m_shortName.GetText();
        if (name && std::strcmp(name, shortName) == 0)
        {
            found = &g_pTrackDatabase->GetRally(r);
            rally = r;
        }
    }
    // The stage number counts from 1 and Build takes an index from 0: in a rally of 12 stages 1 to
    // 12 pass here and become 0 to 11. The null test comes first, so the count is read only from a
    // rally that was found.
    if (!found || number > found->m_stages.GetCount())
    {
        std::fprintf(stderr, "ketrack: no stage %lu in rally \"%s\"\n", number, shortName);
        KeTrackDump::CloseDatabases();
        return 1;
    }
    int status = 0;
    {
        // The block ends the menu's life before the databases it refers to are closed.
        DebugStageMenu menu(*g_pTrackDatabase, g_pStyleDatabase, g_pLightingDatabase, nullptr, perDifficulty);
        EditedCard card;
        menu.SetListener(&card);
        menu.Build(rally, unsigned(number - 1), 0);
        if (!cardBefore.empty())
        {
            // Selecting the first step's row makes GetCardFlags answer for that row, so the card
            // before is drawn in the style of the row about to change.
            if (!steps.empty())
                menu.SetSelected(menu.FindItem(steps.front().m_row.c_str()));
            const unsigned int bits = flags >= 0 ? unsigned(flags) : menu.GetCardFlags();
            // Has to come before ApplySteps, which changes the very stage record this card is
            // generated from.
            if (!WritePreview(*menu.GetStage(), bits, cardBefore.c_str()))
                status = 1;
        }
        if (!KeTrackEditor::ApplySteps(menu, steps, error))
        {
            std::fprintf(stderr, "ketrack: %s\n", error.c_str());
            KeTrackDump::CloseDatabases();
            return 2;
        }
        // After the steps the flags come from the listener, that is, from the last edit, unless
        // --flags overrides both cards.
        const unsigned int bits = flags >= 0 ? unsigned(flags) : card.m_flags;
        // Skipped when the card before has failed, so one drawing problem is reported once.
        if (!cardAfter.empty() && status == 0 && !WritePreview(*menu.GetStage(), bits, cardAfter.c_str()))
            status = 1;
        KeTrackEditor::Print(menu, stdout);
    }
    // Runs while the databases are still open and after the steps, so the files carry the edited
    // stage. A failed card does not stop the save; it only keeps the exit status at 1.
    if (!saveDir.empty() && !KeTrackStageFiles::Save(saveDir.c_str(), perDifficulty, stdout, stderr))
        status = 1;
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    KeTrackDump::CloseDatabases();
    return status;
}

// Picks the command from the first argument. The help is recognised only when it is the sole
// argument, and "db" is handled here in place after the others have been ruled out.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(0);
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0)
        return RunLoad(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "view") == 0)
        return RunView(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "objects") == 0)
        return RunObjects(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "stagefiles") == 0)
        return RunStageFiles(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "editor") == 0)
        return RunEditor(argc, argv);
    // No command and an unknown command both end here.
    if (argc < 2 || std::strcmp(argv[1], "db") != 0)
        return Usage(2);
    // The tool sits in tools/ketrack/ of the build; the packs in data/ at its root.
    std::string dataDir = ProgramFolder(argv[0]) + "/../..";
    std::string language = "en";
    for (int i = 2; i < argc; ++i)
    {
        // The language is checked inside the condition, so an unknown code is refused like an
        // unknown option, before a pack is opened.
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
    // Printed ahead of the dump, so that a saved listing tells in which language its stage names
    // are.
    std::printf("language %s\n", language.c_str());
    KeTrackDump::Dump(stdout);
    KeTrackDump::CloseDatabases();
    return 0;
}
