// keui: the UI framework's developer tool.
//   keui draw --layout NAME --out FILE.png [--lang CODE] [--window WxH] [--align stretch|centre|top|bottom]
//             [--pack PATH]...
//     loads the packs (default: data/database/fonts and data/uidemo/uidemo, beside
//     the program, without their extension), builds the layout with
//     CreateFromLayout, runs one update and render walk and draws the frame
//     headless through the render thread (SDL_VIDEODRIVER=offscreen).
//     --game registers the game's panel types, makes the default packs
//     data/database/fonts and data/paneldemo/paneldemo and fills the panels by name as their screens do; --data-dir D
//     opens the save in D (as "kesave new --sample" writes it) for what they show;
//     --frames N runs N update walks (1/60 s each) before the frame is drawn;
//     --controller makes the panels see a game controller connected.
//   keui --help
// Exit status 0 on success, 1 on an error (reason on stderr), 2 on bad usage.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "tools/keui/KeUIDrawShot.h"
#include "tools/keui/KeUIGamePanels.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so they can be neither attributed nor suppressed by
// module: leak checking is off for this tool (the UI's own allocations are
// checked by engine_ui_tests).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
const char* const k_usage =
    "usage: keui draw --layout NAME --out FILE.png [--lang CODE] [--window WxH]\n"
    "                 [--align stretch|centre|top|bottom] [--pack PATH]...\n"
    "                 [--game] [--data-dir DIR] [--frames N] [--controller]\n"
    "       keui --help\n"
    "  draw   builds a layout from the loaded packs and writes one headless frame as a PNG.\n"
    "         PATH is a pack without its extension (PATH.cpu and PATH.gpu); default packs are\n"
    "         data/database/fonts and data/uidemo/uidemo. --align overrides the canvas's own.\n"
    "         --game: the game's panel types, default packs data/database/fonts and\n"
    "         data/paneldemo/paneldemo, and the panels filled by name as their screens fill them;\n"
    "         --data-dir: the save in\n"
    "         DIR feeds them; --frames: update walks (1/60 s) before the frame (default 1);\n"
    "         --controller: the panels see a game controller connected.\n"
    "example (from the build folder):\n"
    "  SDL_VIDEODRIVER=offscreen keui draw --layout uidemo.layout.demo --out demo.png\n";

// A pack's bytes in 16-aligned buffers that outlive their registration.
struct LoadedPack
{
    uint8_t* m_pCpu = nullptr;
    uint8_t* m_pGpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
};

// Null with a message when the file cannot be read (missing, a folder, a FIFO);
// quietly null when an optional file does not exist.
uint8_t* ReadAligned(const std::string& path, uint32_t& outSize, bool optional)
{
    std::error_code absent;
    if (optional && !std::filesystem::exists(path, absent))
        return nullptr;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KeFileManager_Platform::ReadRegularFile(path.c_str(), bytes, 0x7FFFFFFFu, &error))
    {
        std::fprintf(stderr, "keui: %s\n", error.c_str());
        return nullptr;
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 16) & ~size_t(15)));
    if (buffer && !bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    outSize = uint32_t(bytes.size());
    return buffer;
}

struct Options
{
    std::string m_layout;
    std::string m_out;
    std::string m_lang = "en";
    uint32_t m_width = 1280;
    uint32_t m_height = 720;
    int m_align = -1;
    std::vector<std::string> m_packs;
    bool m_game = false;
    std::string m_dataDir;
    uint32_t m_frames = 1;
    bool m_controller = false;
};

int ParseOptions(int argc, char** argv, Options& out)
{
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--game")
        {
            out.m_game = true;
            continue;
        }
        if (arg == "--controller")
        {
            out.m_controller = true;
            continue;
        }
        if (i + 1 >= argc)
            return 0;
        const std::string value = argv[++i];
        if (arg == "--layout")
            out.m_layout = value;
        else if (arg == "--out")
            out.m_out = value;
        else if (arg == "--lang")
            out.m_lang = value;
        else if (arg == "--pack")
            out.m_packs.push_back(value);
        else if (arg == "--data-dir")
            out.m_dataDir = value;
        else if (arg == "--frames")
        {
            unsigned int n = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%u%c", &n, &tail) != 1 || n < 1 || n > 100000)
                return 0;
            out.m_frames = n;
        }
        else if (arg == "--window")
        {
            unsigned int w = 0;
            unsigned int h = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 ||
                h > 4096)
                return 0;
            out.m_width = w;
            out.m_height = h;
        }
        else if (arg == "--align")
        {
            const char* names[] = {"stretch", "centre", "top", "bottom"};
            out.m_align = -1;
            for (int a = 0; a < 4; ++a)
            {
                if (value == names[a] || (a == 1 && value == "center"))
                    out.m_align = a;
            }
            if (out.m_align < 0)
                return 0;
        }
        else
            return 0;
    }
    // The panel demo replaces the engine demo: both file pictures under the
    // slider hashes, and the first registration of a hash wins.
    if (out.m_packs.empty() && out.m_game)
        out.m_packs = {"data/database/fonts", "data/paneldemo/paneldemo"};
    if (out.m_packs.empty())
        out.m_packs = {"data/database/fonts", "data/uidemo/uidemo"};
    return !out.m_layout.empty() && !out.m_out.empty();
}

int Draw(const Options& options)
{
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 1;
    KeRenderDisplayParams display;
    display.m_width = options.m_width;
    display.m_height = options.m_height;
    if (!g_pKeResourceManager || !KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "keui: no render device (run with SDL_VIDEODRIVER=offscreen)\n");
        KeResourceManager::Close();
        return 1;
    }
    KeUIManager::Open();
    if (options.m_game)
        KeUIGamePanels::RegisterTypes(options.m_controller);
    bool saveOpen = false;
    if (!options.m_dataDir.empty())
    {
        std::string error;
        saveOpen = KeUIGamePanels::OpenSave(options.m_dataDir, error);
        if (!saveOpen)
            std::fprintf(stderr, "keui: %s\n", error.c_str());
    }
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    std::vector<LoadedPack> packs;
    int status = 0;
    for (const std::string& path : options.m_packs)
    {
        LoadedPack pack;
        pack.m_pCpu = ReadAligned(path + ".cpu", pack.m_cpuSize, false);
        pack.m_pGpu = ReadAligned(path + ".gpu", pack.m_gpuSize, true);
        char error[KeResourceDatabase::k_ErrorTextSize] = {};
        KeCoreInterlockedS32 done;
        if (!pack.m_pCpu || !database.RegisterData(pack.m_pCpu, pack.m_cpuSize, pack.m_pGpu, pack.m_gpuSize, &done,
                                                   0xFFFFFFFFu, error, sizeof(error)) ||
            done.Get() != KeResourceDatabase::k_DoneLoaded)
        {
            std::fprintf(stderr, "keui: pack %s not loaded%s%s\n", path.c_str(), error[0] ? ": " : "", error);
            // A refused pack may have queued texture tasks that read its bytes
            // before the refusal: they run before the bytes go.
            g_pRenderManager->Flush();
            std::free(pack.m_pCpu);
            std::free(pack.m_pGpu);
            status = 1;
            continue;
        }
        packs.push_back(pack);
    }
    g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(options.m_lang.c_str()));
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout(options.m_layout.c_str(), nullptr);
    KeUIControlCanvas* canvas = dynamic_cast<KeUIControlCanvas*>(tree.Get());
    if (options.m_dataDir.size() && !saveOpen)
        status = 1;
    if (status == 0 && canvas && options.m_game)
        KeUIGamePanels::Fill(*tree);
    if (status == 0 && !canvas)
    {
        std::fprintf(stderr, "keui: no layout \"%s\" with a canvas at its root\n", options.m_layout.c_str());
        status = 1;
    }
    if (status == 0)
    {
        if (options.m_align >= 0)
            canvas->SetAspectAlign(unsigned(options.m_align));
        KeRenderManager& manager = *g_pRenderManager;
        // The creation tasks (textures, materials, the canvas's primitive) run first.
        manager.Flush();
        // The walk fills the primitive's write half; the frame's hand-shake flips it,
        // and the frame's tasks, which the render thread runs after that, draw it.
        KeUIDrawShot shot(canvas->GetRenderer(), options.m_width, options.m_height);
        // Earlier frames only move the panels on (fades, eased scrolling).
        for (uint32_t frame = 1; frame < options.m_frames; ++frame)
        {
            manager.StartRender();
            tree->StartTraverseUpdate(1.0f / 60.0f);
            if (options.m_game)
                FrontEndUIBackground::UpdateBackgroundStack(1.0f / 60.0f, KeNameHash("pd_stage"));
            tree->StartTraverseRender();
            manager.EndRender();
            manager.Present();
            manager.Synchronise();
        }
        manager.StartRender();
        tree->StartTraverseUpdate(1.0f / 60.0f);
        tree->StartTraverseRender();
        manager.AddTask(&shot, &KeUIDrawShot::RenderThreadDraw);
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
        manager.Flush();
        std::string error;
        if (!shot.m_readBack)
        {
            std::fprintf(stderr, "keui: the frame could not be read back\n");
            status = 1;
        }
        else if (!shot.WritePng(options.m_out, error))
        {
            std::fprintf(stderr, "keui: %s\n", error.c_str());
            status = 1;
        }
        else
            std::printf("keui: %s (%s) drawn at %ux%u to %s\n", options.m_layout.c_str(), options.m_lang.c_str(),
                        options.m_width, options.m_height, options.m_out.c_str());
    }
    if (tree)
        tree->RemoveFromParent(1);
    tree = nullptr;
    for (const LoadedPack& pack : packs)
        database.UnregisterData(pack.m_pCpu, pack.m_cpuSize, pack.m_pGpu, pack.m_gpuSize);
    g_pRenderManager->Flush();
    if (saveOpen)
        KeUIGamePanels::CloseSave();
    FrontEndUIBackground::ClearBackgroundStack();
    KeUIManager::Close();
    g_pRenderManager->Flush();
    KeRenderManager::Close();
    KeResourceManager::Close();
    for (const LoadedPack& pack : packs)
    {
        std::free(pack.m_pCpu);
        std::free(pack.m_pGpu);
    }
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(k_usage, stdout);
        return 0;
    }
    Options options;
    if (argc < 2 || std::strcmp(argv[1], "draw") != 0 || !ParseOptions(argc, argv, options))
    {
        std::fputs(k_usage, stderr);
        return 2;
    }
    return Draw(options);
}
