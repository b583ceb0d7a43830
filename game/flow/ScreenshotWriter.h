#pragma once

#include "engine/render/KeRenderManager.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Keeps a copy of the last frame drawn, read back from the back buffer just before
// each present, so that the program can save it as a PNG when it ends (the
// --screenshot option), and writes the frames asked for by number as they are
// presented (--screenshot-at). Registered as a sync listener of the render manager; the
// read-back runs on the render thread, WritePng on any thread after the render
// manager has closed or been flushed.
class ScreenshotWriter : public KeRenderManager::SyncListener
{
public:
    void RenderThreadPrePresent(KeRenderContext& context) override;
    // Game thread, in the hand-shake: tags the frame the render thread presents next.
    void OnSynchronise() override;

    // Before the run: frame (counted as the application counts its updates, from 1)
    // to write to a file when it is presented. A frame may be asked for twice.
    void AddShotAt(unsigned int frame, const std::string& path);
    // Shots asked for whose frame was never presented, or whose file could not be
    // written; the program reports them and fails.
    std::vector<std::string> GetMissedShots();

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
    struct Shot
    {
        unsigned int m_uFrame;
        std::string m_path;
        unsigned int m_uWritten;
    };
    void RenderThreadTagFrame(KeRenderContext& context, unsigned int* pFrame);

    std::mutex m_mutex;
    std::vector<unsigned char> m_rgba;   // bottom row first, as GL reads it
    unsigned int m_uWidth = 0;
    unsigned int m_uHeight = 0;
    std::atomic<unsigned int> m_uFramesCaptured{0};
    std::vector<Shot> m_shots;              // guarded by m_mutex once the run starts
    unsigned int m_uPresentFrame = 0;       // render thread: the frame its next present shows
    unsigned int m_uAlwaysCapture = 1;      // keep the last frame for WritePng
public:
    // 0: only the numbered shots read the back buffer (faster runs without --screenshot).
    void SetKeepLastFrame(unsigned int keep) { m_uAlwaysCapture = keep; }
};
