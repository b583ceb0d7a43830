#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

class KeRenderContext;

// What each pass of a frame costs, for the developer who asks: the render
// thread's own CPU time, the time the pass takes to finish (the GPU's work
// waited for with a full finish at both ends, so on a software rasteriser its
// threads' work is inside), and the CPU time of the whole process meanwhile
// (all threads: the rasteriser's helpers and the game thread running ahead).
//
// Off by default, and then free: every entry point returns at once. Switched
// on (the exposed variable "KestaEngine/KeRender/Pass Timings", or the
// program's developer option), each boundary finishes the GPU's work, which
// takes the overlap of CPU and GPU away: the frame runs slower than it would,
// but every pass is charged what it caused.
//
// Every moment of the render thread's frame, from one hand-shake's end to the
// next, is charged to exactly one pass: the innermost one open, or "other"
// outside all of them. A pass opened inside a cube-map face is charged to the
// face, so a face's gather and draws are one row. Frames counted on the
// render thread are collected under a lock; the game thread takes them.
//
// Threads: the RenderThread functions on the render thread (or the thread
// standing in for it), TakeReport and PrintEvery on the game thread.
class KeRenderPassTimings
{
public:
    enum ePass
    {
        PASS_HANDSHAKE = 0,
        PASS_GATHER,
        PASS_SHADOWS,
        PASS_UNDERLAY,
        PASS_SCENE,
        PASS_BLOOM_SOURCE,
        PASS_LUMINANCE,
        PASS_BLOOM,
        PASS_BLUR_MASK,
        PASS_COMBINE,
        PASS_OVERLAY,
        PASS_CUBE_MAP,
        PASS_ANTI_ALIAS,
        PASS_PRESENT,
        PASS_OTHER,
        k_passCount
    };

    // Totals over the frames of one report, in nanoseconds.
    struct Report
    {
        unsigned int m_uFrames = 0;
        uint64_t m_renderCpuNs[k_passCount] = {};
        uint64_t m_finishedNs[k_passCount] = {};
        uint64_t m_processCpuNs[k_passCount] = {};
    };

    // Opens a pass for the life of the object (nothing when timings are off).
    class RenderThreadScope
    {
    public:
        RenderThreadScope(KeRenderContext& context, unsigned int pass);
        ~RenderThreadScope();
        RenderThreadScope(const RenderThreadScope&) = delete;
        RenderThreadScope& operator=(const RenderThreadScope&) = delete;

    private:
        KeRenderContext& m_context;
        unsigned int m_uOpened;
    };

    // The pass's printed name; "?" out of range.
    static const char* GetPassName(unsigned int pass);

    static void RenderThreadBeginPass(KeRenderContext& context, unsigned int pass);
    static void RenderThreadEndPass(KeRenderContext& context);
    // Closes the render thread's frame (the hand-shake's end): its times join the
    // report being collected. A frame during which timings were switched on or
    // off is not counted.
    static void RenderThreadEndFrame(KeRenderContext& context);

    // The frames collected since the last take, which start again from none.
    // Returns the number of frames taken.
    static unsigned int TakeReport(Report& outReport);
    // Writes the report as a table of milliseconds a frame, headed by the frame
    // count and the frames a second (0 or less: not known, left out). Returns
    // the characters written, at most size - 1 (the text is cut to fit).
    static unsigned int FormatReport(const Report& report, double framesPerSecond, char* out, unsigned int size);
    // Game thread, once a frame: every frameCount frames with timings on, prints
    // the table of those frames to file with the frame rate measured between
    // prints. Returns 1 when it printed.
    static unsigned int PrintEvery(unsigned int frameCount, FILE* file);

    // The switch. Any thread.
    static std::atomic<bool> ms_enabled;
};
