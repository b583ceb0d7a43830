/*
 * Draws a UI renderer's content into the back buffer on the render thread, copies the pixels to
 * memory and later encodes them as a PNG. The width and height fixed at construction size the
 * viewport, the pixel buffer and the image alike. RenderThreadDraw fills the pixels and WritePng
 * reads them without a lock, so the draw task has to finish first; the tool flushes the render
 * manager between the two.
 */
#include "tools/keui/KeUIDrawShot.h"

#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/ui/KeUIRenderer.h"

#include <png.h>

#include <cstdio>

namespace
{
// libpng reports a failure by a longjmp back into the function that called
// setjmp, so that function holds nothing with a destructor of its own.
bool EncodePng(FILE* file, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null from either create call and a later libpng error, which returns here with setjmp
    // non-zero, share this one cleanup; the destroy call accepts null structs.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL rows start at the bottom, PNG rows at the top.
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(&pixels[size_t(height - 1 - row) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

void KeUIDrawShot::RenderThreadDraw(KeRenderContext& context)
{
    // Returning here leaves m_readBack at 0, which the tool reports as a failed frame.
    if (!g_pRenderManager)
        return;
    KeRenderManager& manager = *g_pRenderManager;
    manager.RenderThreadSetRenderTarget(context, manager.GetBackBufferTarget(), nullptr);
    KeRenderViewport viewport;
    viewport.m_width = int32_t(m_width);
    viewport.m_height = int32_t(m_height);
    manager.RenderThreadSetViewport(context, viewport);
    // A dark grey, so that letterbox bars (black) show against the canvas.
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = 0.0f;
    clear.m_green = 0.0f;
    clear.m_blue = 0.0f;
    clear.m_alpha = 1.0f;
    manager.RenderThreadClearRenderTarget(context, &clear);
    manager.RenderThreadSetWorldMatrix(context, KeMatrix4());
    m_renderer.RenderThreadRender(context);
    // The buffer gets its full size first because the read writes through a raw pointer: at 4
    // bytes a pixel, 1280 by 720 needs 3,686,400 bytes.
    m_pixels.assign(size_t(m_width) * m_height * 4, 0);
    m_readBack = manager.GetDisplay().RenderThreadReadPixels(context, 0, 0, int(m_width), int(m_height),
                                                             m_pixels.data());
}

uint32_t KeUIDrawShot::WritePng(const std::string& path, std::string& outError) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        outError = "cannot write " + path;
        return 0;
    }
    if (!EncodePng(file, m_pixels, m_width, m_height))
    {
        std::fclose(file);
        outError = "PNG encoding failed";
        return 0;
    }
    // stdio buffers its writes, so a full disk may show up only when fclose flushes the last
    // bytes.
    if (std::fclose(file) != 0)
    {
        outError = "cannot finish " + path;
        return 0;
    }
    return 1;
}
