#pragma once

#include "engine/render/KeRenderManager.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Keeps a copy of the last frame drawn, read back from the back buffer just before
// each present, so that the program can save it as a PNG when it ends (the
// --screenshot option). Registered as a sync listener of the render manager; the
// read-back runs on the render thread, WritePng on any thread after the render
// manager has closed or been flushed.
class ScreenshotWriter : public KeRenderManager::SyncListener
{
public:
    void RenderThreadPrePresent(KeRenderContext& context) override;

    // Writes the last captured frame (top row first, 8-bit RGB). Returns 1, or 0 when
    // no frame was captured or the file could not be written (reason on stderr).
    unsigned int WritePng(const char* pPath);

    unsigned int GetFramesCaptured() const { return m_uFramesCaptured.load(); }
    unsigned int GetWidth() const { return m_uWidth; }
    unsigned int GetHeight() const { return m_uHeight; }
    // Pixel (x, y) from the top-left corner as RGBA; 0 when out of range or none captured.
    unsigned int GetPixel(unsigned int x, unsigned int y);

    // Writes an RGBA image stored bottom row first as an RGB PNG. Returns 1 or 0.
    static unsigned int WritePngRgbaBottomUp(const char* pPath, const unsigned char* pRgba, unsigned int width,
                                             unsigned int height);

private:
    std::mutex m_mutex;
    std::vector<unsigned char> m_rgba;   // bottom row first, as GL reads it
    unsigned int m_uWidth = 0;
    unsigned int m_uHeight = 0;
    std::atomic<unsigned int> m_uFramesCaptured{0};
};
