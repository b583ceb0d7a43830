// ke-render-smoke: opens the render device (headless with SDL_VIDEODRIVER=offscreen),
// loads the shaders and models packs through the model manager's handlers and
// draws, through queued render tasks only, the generated cube lit by a directional
// light and an ambient colour beside four cones placed by one instanced draw; once
// with a render thread and once without. It reads both frames back, checks that
// they are the same, that the face turned to the light is brighter than the face
// turned away, that the cones and the clear colour are where they belong, and
// writes the frame as a PNG.
//
//   ke-render-smoke [--data DIR] [OUTPUT.png] [WIDTH HEIGHT]
// Exit status 0 on success, 1 on any failure (reason on stderr).

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "tools/ke-render-smoke/KeRenderSmokeScene.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so they can be neither attributed nor suppressed by module:
// leak checking is off for this tool (the renderer's own allocations are checked
// by engine_render_tests through the allocator hooks).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
// A pack registered for the length of one frame: its bytes in 16-aligned
// buffers, relocated in place by the database. Unregister, let the render
// thread run the unregister tasks, then let it go.
class LoadedPack
{
public:
    LoadedPack(KeResourceDatabase& database, const std::string& dataDir, const char* pack) : m_database(database)
    {
        const std::string base = dataDir + "/" + pack + "/" + pack;
        if (!Read(base + ".cpu", m_cpu, m_cpuSize) || !Read(base + ".gpu", m_gpu, m_gpuSize) || m_cpuSize == 0)
        {
            std::fprintf(stderr, "ke-render-smoke: cannot read %s.cpu and .gpu\n", base.c_str());
            return;
        }
        char error[KeResourceDatabase::k_ErrorTextSize] = {};
        m_registered =
            database.RegisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize, nullptr, 0xFFFFFFFFu, error, sizeof(error)) != 0;
        if (!m_registered)
            std::fprintf(stderr, "ke-render-smoke: %s.cpu refused: %s\n", base.c_str(), error);
    }
    ~LoadedPack()
    {
        Unregister();
        // Tasks queued while registering (or unregistering) read the bytes: a
        // refused pack's too, so they run before the bytes go.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeCoreAllocator::ms_pFreeFunc(m_cpu);
        KeCoreAllocator::ms_pFreeFunc(m_gpu);
    }
    void Unregister()
    {
        if (m_registered)
            m_database.UnregisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize);
        m_registered = false;
    }
    bool Ok() const { return m_registered; }

private:
    static bool Read(const std::string& path, uint8_t*& outBytes, uint32_t& outSize)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!KeFileManager_Platform::ReadRegularFile(path.c_str(), bytes, 0x7FFFFFFFu, &error))
        {
            std::fprintf(stderr, "ke-render-smoke: %s\n", error.c_str());
            return false;
        }
        outSize = uint32_t(bytes.size());
        outBytes = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(outSize ? outSize : 16, 16));
        if (outBytes && outSize)
            std::memcpy(outBytes, bytes.data(), outSize);
        return outBytes != nullptr;
    }

    KeResourceDatabase& m_database;
    uint8_t* m_cpu = nullptr;
    uint8_t* m_gpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
    bool m_registered = false;
};

// Frames drawn; the last is read back.
constexpr uint32_t k_frames = 3;

struct Frame
{
    std::vector<uint8_t> m_pixels;
    float m_litFace[2];
    float m_darkFace[2];
    float m_cones[4][2];
};

unsigned int RenderFrame(uint32_t threaded, const std::string& dataDir, uint32_t width, uint32_t height, Frame& outFrame)
{
    KeRenderManagerInitParams init;
    init.m_threaded = threaded;
    KeRenderDisplayParams display;
    display.m_width = width;
    display.m_height = height;
    if (!KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "ke-render-smoke: no render device (threaded %u)\n", threaded);
        return 0;
    }
    KeRenderManager& manager = *g_pRenderManager;
    // Reserves the light registers the model shaders read, as the game does.
    KeModelManager::Open();
    unsigned int ok = 0;
    {
        KeResourceDatabase database;
        KeRenderResourceRegistration::InstallHandlers(database);
        KeModelManager::InstallHandlers(database);
        LoadedPack shaders(database, dataDir, "shaders");
        LoadedPack models(database, dataDir, "models");
        manager.Synchronise();
        KeModelResourceModel* cube = database.FindResourceByName<KeModelResourceModel>("models.model.cube").Get();
        KeModelResourceModel* cones = database.FindResourceByName<KeModelResourceModel>("models.model.cones").Get();
        if (shaders.Ok() && models.Ok() && cube && cones)
        {
            KeRenderSmokeScene scene(width, height, cube, cones);
            // The debug text draws from the shaders pack's textured 2-D shader.
            KeRenderDebugText* text = KeCoreAllocator::New<KeRenderDebugText>();
            if (text)
            {
                text->UseShader(database.FindResourceByName<KeRenderShader>("shaderposcoluv2d.shader").Get());
                unsigned int capacity = 4000;
                manager.AddTaskCopy(text, &KeRenderDebugText::RenderThreadCreate, &capacity, sizeof(capacity));
                manager.Synchronise();
                scene.m_pText = text;
            }
            // Screen text shows in the frame it is written for, world text a frame
            // later (projected while that frame is drawn): the last frame has both.
            // One more round of text than frames: a threaded render thread draws a
            // frame after the next hand-shake, which flips in the text written
            // meanwhile, as it would in a game that keeps writing its text.
            for (uint32_t frame = 0; frame <= k_frames; ++frame)
            {
                if (text)
                {
                    const KeRenderDebugText::Colour white(255, 255, 255, 255);
                    const KeRenderDebugText::Colour yellow(255, 230, 80, 255);
                    text->RenderTextRatio("KestaEngine\nlit models", -0.95f, -0.62f, white, 1.0f);
                    text->RenderText3D("cube", scene.m_labelAnchor, yellow, 1.0f);
                }
                if (frame == k_frames)
                    break;
                manager.Synchronise();
                manager.StartRender();
                manager.AddTask(&scene, &KeRenderSmokeScene::RenderThreadDraw);
                manager.EndRender();
                manager.Present();
            }
            // The scene and the text live on this stack: every task naming them must have run.
            manager.Flush();
            scene.m_pText = nullptr;
            KeCoreAllocator::Delete(text);
            manager.Flush();

            if (scene.m_readBack)
            {
                outFrame.m_pixels = scene.m_pixels;
                std::memcpy(outFrame.m_litFace, scene.m_litFace, sizeof(scene.m_litFace));
                std::memcpy(outFrame.m_darkFace, scene.m_darkFace, sizeof(scene.m_darkFace));
                std::memcpy(outFrame.m_cones, scene.m_conePoints, sizeof(scene.m_conePoints));
                ok = 1;
            }
            else
                std::fprintf(stderr, "ke-render-smoke: the frame could not be read back (threaded %u)\n", threaded);
        }
        else if (shaders.Ok() && models.Ok())
            std::fprintf(stderr, "ke-render-smoke: the models pack has no cube or cones\n");
        // Models first (they hold the materials' depth passes), then the shaders;
        // their unregister tasks run before the bytes go.
        models.Unregister();
        shaders.Unregister();
        manager.Flush();
        KeModelManager::RemoveHandlers(database);
        KeRenderResourceRegistration::RemoveHandlers(database);
    }
    KeModelManager::Close();
    KeRenderManager::Close();
    return ok;
}

unsigned int WritePng(const char* path, uint32_t width, uint32_t height, const std::vector<uint8_t>& bottomUp)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
    {
        std::fprintf(stderr, "ke-render-smoke: cannot write %s\n", path);
        return 0;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "ke-render-smoke: PNG encoding failed\n");
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL rows start at the bottom, PNG rows at the top.
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(&bottomUp[size_t(height - 1 - row) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 ? 1u : 0u;
}

const uint8_t* Pixel(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    return &pixels[(size_t(y) * width + x) * 4];
}
} // namespace

namespace
{
const char k_usage[] = "usage: ke-render-smoke [--data DIR] [OUTPUT.png] [WIDTH HEIGHT]\n"
                       "  Draws the models pack's lit cube, instanced cones and 2-D and 3-D debug text headless\n"
                       "  (SDL_VIDEODRIVER=offscreen), threaded and unthreaded, checks both frames agree\n"
                       "  and writes the frame as a PNG (default ke-render-smoke.png, 160 x 120; sizes 16\n"
                       "  to 4096).\n"
                       "  --data DIR  the built packs (DIR/shaders/shaders.cpu, DIR/models/models.cpu)\n"
                       "  --help      this text\n"
                       "  Example, from the build folder: ke-render-smoke --data data smoke.png 320 240\n";

bool ParseSize(const char* text, uint32_t& out)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    out = uint32_t(value);
    return *text && !*end && text[0] != '-' && value >= 16 && value <= 4096;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> positional;
    std::string dataDir = KE_SMOKE_DATA_DIR;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(k_usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
        {
            dataDir = argv[++i];
            continue;
        }
        // An option we do not know is an error, never a file name.
        if (argv[i][0] == '-')
        {
            std::fprintf(stderr, "ke-render-smoke: unknown option \"%s\"\n%s", argv[i], k_usage);
            return 1;
        }
        positional.push_back(argv[i]);
    }
    if (positional.size() != 0 && positional.size() != 1 && positional.size() != 3)
    {
        std::fprintf(stderr, "ke-render-smoke: expected an output file and optionally a width and a height\n%s",
                     k_usage);
        return 1;
    }
    const char* output = positional.empty() ? "ke-render-smoke.png" : positional[0];
    uint32_t width = 160;
    uint32_t height = 120;
    if (positional.size() == 3 && (!ParseSize(positional[1], width) || !ParseSize(positional[2], height)))
    {
        std::fprintf(stderr, "ke-render-smoke: size must be 16 to 4096 pixels a side\n");
        return 1;
    }

    Frame threaded;
    Frame inline_;
    if (!RenderFrame(1, dataDir, width, height, threaded) || !RenderFrame(0, dataDir, width, height, inline_))
        return 1;
    if (threaded.m_pixels != inline_.m_pixels)
    {
        // Both kept for a look at what differs.
        const std::string base(output);
        WritePng((base + ".threaded.png").c_str(), width, height, threaded.m_pixels);
        WritePng((base + ".unthreaded.png").c_str(), width, height, inline_.m_pixels);
        std::fprintf(stderr, "ke-render-smoke: threaded and unthreaded frames differ (both written beside %s)\n",
                     output);
        return 1;
    }
    auto at = [&](const float* clip) {
        const uint32_t x = uint32_t((clip[0] + 1.0f) * 0.5f * float(width));
        const uint32_t y = uint32_t((clip[1] + 1.0f) * 0.5f * float(height));
        return Pixel(threaded.m_pixels, width, x < width ? x : width - 1, y < height ? y : height - 1);
    };
    auto brightness = [](const uint8_t* p) { return uint32_t(p[0]) + p[1] + p[2]; };
    const uint8_t* corner = Pixel(threaded.m_pixels, width, 1, height - 2);
    const uint8_t* lit = at(threaded.m_litFace);
    const uint8_t* dark = at(threaded.m_darkFace);
    const bool cornerIsClear = corner[0] == 26 && corner[1] == 51 && corner[2] == 102 && corner[3] == 255;
    const bool litIsBrighter = brightness(lit) > brightness(dark) + 60 && brightness(dark) > 0;
    bool conesDrawn = true;
    for (const float* cone : threaded.m_cones)
    {
        const uint8_t* p = at(cone);
        conesDrawn = conesDrawn && p[0] > p[2] && (p[0] != corner[0] || p[1] != corner[1] || p[2] != corner[2]);
    }
    // The screen text is white in the lower left, the world label yellow above the cube.
    uint32_t whiteText = 0;
    uint32_t yellowLabel = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = Pixel(threaded.m_pixels, width, x, y);
            whiteText += (x < width / 3 && y < height / 3 && p[0] > 200 && p[1] > 200 && p[2] > 200) ? 1u : 0u;
            yellowLabel += (y > height / 2 && p[0] > 200 && p[1] > 170 && p[2] < 140) ? 1u : 0u;
        }
    const bool textDrawn = whiteText > 0 && yellowLabel > 0;
    if (!cornerIsClear || !litIsBrighter || !conesDrawn || !textDrawn)
    {
        std::fprintf(stderr,
                     "ke-render-smoke: unexpected pixels: corner %u %u %u %u, lit face %u %u %u, dark face %u %u %u, "
                     "cones %s, text %s\n",
                     corner[0], corner[1], corner[2], corner[3], lit[0], lit[1], lit[2], dark[0], dark[1], dark[2],
                     conesDrawn ? "drawn" : "missing", textDrawn ? "drawn" : "missing");
        return 1;
    }
    if (!WritePng(output, width, height, threaded.m_pixels))
        return 1;
    std::printf("ke-render-smoke: %ux%u frame identical threaded and unthreaded (lit face %u %u %u, dark face %u %u "
                "%u), written to %s\n",
                width, height, lit[0], lit[1], lit[2], dark[0], dark[1], dark[2], output);
    return 0;
}
