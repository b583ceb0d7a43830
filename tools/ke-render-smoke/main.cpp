// ke-render-smoke: opens the render device (headless with SDL_VIDEODRIVER=offscreen),
// clears to a colour and draws a triangle through queued render tasks, once with a
// render thread and once without, reads both frames back, checks that they are the
// same and that the triangle and the clear colour are where they belong, and writes
// the frame as a PNG.
//
//   ke-render-smoke [output.png] [width height]
// Exit status 0 on success, 1 on any failure (reason on stderr).

#include "engine/render/KeRenderManager.h"
#include "tools/ke-render-smoke/KeRenderSmokeScene.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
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
unsigned int RenderFrame(uint32_t threaded, uint32_t width, uint32_t height, std::vector<uint8_t>& outPixels)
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
    KeRenderSmokeScene scene(width, height);
    manager.AddTask(&scene, &KeRenderSmokeScene::RenderThreadCreate);
    manager.StartRender();
    manager.AddTask(&scene, &KeRenderSmokeScene::RenderThreadDraw);
    manager.EndRender();
    manager.Present();
    manager.Synchronise();
    manager.AddTask(&scene, &KeRenderSmokeScene::RenderThreadDestroy);
    // The scene lives on this stack: every task naming it must have run.
    manager.Flush();
    KeRenderManager::Close();
    if (!scene.m_readBack)
    {
        std::fprintf(stderr, "ke-render-smoke: the frame could not be read back (threaded %u)\n", threaded);
        return 0;
    }
    outPixels = scene.m_pixels;
    return 1;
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

int main(int argc, char** argv)
{
    const char* output = argc > 1 ? argv[1] : "ke-render-smoke.png";
    uint32_t width = 160;
    uint32_t height = 120;
    if (argc > 3)
    {
        width = uint32_t(std::strtoul(argv[2], nullptr, 10));
        height = uint32_t(std::strtoul(argv[3], nullptr, 10));
        if (width < 16 || height < 16 || width > 4096 || height > 4096)
        {
            std::fprintf(stderr, "ke-render-smoke: size must be 16 to 4096 pixels a side\n");
            return 1;
        }
    }

    std::vector<uint8_t> threaded;
    std::vector<uint8_t> inline_;
    if (!RenderFrame(1, width, height, threaded) || !RenderFrame(0, width, height, inline_))
        return 1;
    if (threaded != inline_)
    {
        std::fprintf(stderr, "ke-render-smoke: threaded and unthreaded frames differ\n");
        return 1;
    }
    const uint8_t* corner = Pixel(threaded, width, 1, height - 2);
    const uint8_t* centre = Pixel(threaded, width, width / 2, height / 3);
    const bool cornerIsClear = corner[0] == 26 && corner[1] == 51 && corner[2] == 102 && corner[3] == 255;
    const bool centreIsTriangle = centre[0] != corner[0] || centre[1] != corner[1] || centre[2] != corner[2];
    if (!cornerIsClear || !centreIsTriangle)
    {
        std::fprintf(stderr, "ke-render-smoke: unexpected pixels: corner %u %u %u %u, centre %u %u %u %u\n", corner[0],
                     corner[1], corner[2], corner[3], centre[0], centre[1], centre[2], centre[3]);
        return 1;
    }
    if (!WritePng(output, width, height, threaded))
        return 1;
    std::printf("ke-render-smoke: %ux%u frame identical threaded and unthreaded, written to %s\n", width, height,
                output);
    return 0;
}
