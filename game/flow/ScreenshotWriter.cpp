/*
 * Reads the back buffer into memory on the render thread just before a present and turns that copy
 * into PNG files. Each hand-shake sends the coming frame's number over as a render task; the
 * pre-present callback compares it with the shots asked for, writes the matching ones at once and
 * leaves the pixels in place for WritePng and GetPixel. The mutex covers the shot list and the
 * copied pixels, as both are used from more than one thread. Rows stay in bottom-first order in
 * memory and are turned over when a pixel is looked up or a file is encoded.
 */
#include "game/flow/ScreenshotWriter.h"

#include "engine/app/KeApp.h"
#include "engine/render/KeRenderDisplay.h"

#include <png.h>

#include <cstdio>

void ScreenshotWriter::AddShotAt(unsigned int frame, const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shots.push_back(Shot{frame, path, 0});
}

std::vector<std::string> ScreenshotWriter::GetMissedShots()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> missed;
    for (const Shot& shot : m_shots)
    {
        // m_uWritten is 0 until the frame has been presented, 1 once its file is complete and 2
        // after a failed write, so both 0 and 2 count as missed. A missed shot of frame 120 to
        // a.png is reported as 120:a.png.
        if (shot.m_uWritten != 1)
            missed.push_back(std::to_string(shot.m_uFrame) + ":" + shot.m_path);
    }
    return missed;
}

void ScreenshotWriter::OnSynchronise()
{
    // A task queued in the hand-shake runs after it, with the next frame's tasks and
    // before that frame's present.
    const unsigned int next = KeApp::ms_uFrameCounter + 1;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(this, &ScreenshotWriter::RenderThreadTagFrame, &next, sizeof(next));
}

void ScreenshotWriter::RenderThreadTagFrame(KeRenderContext&, unsigned int* pFrame)
{
    m_uPresentFrame = *pFrame;
}

void ScreenshotWriter::RenderThreadPrePresent(KeRenderContext& context)
{
    if (!g_pRenderManager)
        return;
    unsigned int wanted = m_uAlwaysCapture;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Shot& shot : m_shots)
        {
            if (shot.m_uFrame == m_uPresentFrame && !shot.m_uWritten)
                wanted = 1;
        }
    }
    if (!wanted)
        return;
    KeRenderDisplay& display = g_pRenderManager->GetDisplay();
    unsigned int width = 0, height = 0;
    display.m_platform.GetDrawableSize(width, height);
    // Without a drawable area the previous copy and its size stay as they are, and a shot due now
    // keeps its 0.
    if (width == 0 || height == 0)
        return;
    // Held through the PNG writing as well, so the pixels cannot change under the encoder;
    // GetPixel, WritePng and GetMissedShots wait for that long.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rgba.resize((size_t)width * height * 4);
    if (!display.RenderThreadReadPixels(context, 0, 0, (int)width, (int)height, m_rgba.data()))
        return;
    m_uWidth = width;
    m_uHeight = height;
    ++m_uFramesCaptured;
    for (Shot& shot : m_shots)
    {
        // Two shots of one frame with different paths both pass and give two files from the same
        // copy. A shot marked 2 is not tried again.
        if (shot.m_uFrame != m_uPresentFrame || shot.m_uWritten)
            continue;
        shot.m_uWritten = WritePngRgbaBottomUp(shot.m_path.c_str(), m_rgba.data(), width, height) ? 1u : 2u;
    }
}

unsigned int ScreenshotWriter::GetPixel(unsigned int x, unsigned int y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (x >= m_uWidth || y >= m_uHeight || m_rgba.empty())
        return 0;
    // y counts from the top but the rows are stored from the bottom: at a height of 720, y = 0
    // reads stored row 719. Red goes into the highest byte, so opaque red comes back as
    // 0xFF0000FF.
    const unsigned char* p = &m_rgba[((size_t)(m_uHeight - 1 - y) * m_uWidth + x) * 4];
    return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
}

unsigned int ScreenshotWriter::WritePng(const char* pPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_uFramesCaptured == 0 || m_rgba.empty())
    {
        std::fprintf(stderr, "screenshot: no frame was drawn, nothing written to %s\n", pPath ? pPath : "");
        return 0;
    }
    return WritePngRgbaBottomUp(pPath, m_rgba.data(), m_uWidth, m_uHeight);
}

unsigned int ScreenshotWriter::WritePngRgbaBottomUp(const char* pPath, const unsigned char* pRgba, unsigned int width,
                                                    unsigned int height)
{
    if (!pPath || !pRgba || width == 0 || height == 0)
        return 0;
    FILE* pFile = std::fopen(pPath, "wb");
    if (!pFile)
    {
        std::fprintf(stderr, "screenshot: cannot open %s for writing\n", pPath);
        return 0;
    }
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = pPng ? png_create_info_struct(pPng) : nullptr;
    if (!pPng || !pInfo)
    {
        png_destroy_write_struct(&pPng, pInfo ? &pInfo : nullptr);
        std::fclose(pFile);
        return 0;
    }
    std::vector<unsigned char> row((size_t)width * 3);
    // libpng reports errors by jumping back here; nothing with a destructor is
    // created between this point and the writes.
    if (setjmp(png_jmpbuf(pPng)))
    {
        png_destroy_write_struct(&pPng, &pInfo);
        std::fclose(pFile);
        std::fprintf(stderr, "screenshot: writing %s failed\n", pPath);
        return 0;
    }
    png_init_io(pPng, pFile);
    png_set_IHDR(pPng, pInfo, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    for (unsigned int y = 0; y < height; ++y)
    {
        // The last stored row is the top of the picture and goes out first. The fourth byte,
        // alpha, is left out.
        const unsigned char* pSource = pRgba + (size_t)(height - 1 - y) * width * 4;
        for (unsigned int x = 0; x < width; ++x)
        {
            row[x * 3 + 0] = pSource[x * 4 + 0];
            row[x * 3 + 1] = pSource[x * 4 + 1];
            row[x * 3 + 2] = pSource[x * 4 + 2];
        }
        png_write_row(pPng, row.data());
    }
    png_write_end(pPng, pInfo);
    png_destroy_write_struct(&pPng, &pInfo);
    // Closing flushes what stdio still buffers, so a full disk may show up only here, after the
    // encoder has reported no error.
    if (std::fclose(pFile) != 0)
    {
        std::fprintf(stderr, "screenshot: closing %s failed\n", pPath);
        return 0;
    }
    return 1;
}
