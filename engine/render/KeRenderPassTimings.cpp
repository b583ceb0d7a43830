/*
 * Measures how much time each render pass takes by charging the time between pass boundaries to
 * whichever pass is innermost. The render thread keeps a stack of open passes and a private frame
 * report without locking; at the end of a frame it adds that report to a shared one under the
 * mutex. TakeReport empties the shared report, and PrintEvery turns it into text at intervals.
 * Each charge waits for the GPU first, so measuring itself slows the frame down.
 */
#include "engine/render/KeRenderPassTimings.h"

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/linux/KeRenderPassTimings_Platform.h"

#include <cstring>
#include <thread>

std::atomic<bool> KeRenderPassTimings::ms_enabled{false};

namespace
{
// Indexed by pass number. The table prints names in a column of 12 characters, which the longest
// name here just fills.
const char* const k_passNames[KeRenderPassTimings::k_passCount] = {
    "hand-shake", "gather",   "shadows",   "underlay", "scene",      "bloom source", "luminance", "bloom",
    "blur mask",  "combine",  "overlay",   "cube map", "anti-alias", "present",      "other",
};

// Deep enough for a cube-map face inside a window inside the frame.
constexpr unsigned int k_stackDepth = 8;

// One reading of three nanosecond clocks. Only the difference between two readings is used.
struct Stamp
{
    uint64_t m_renderCpu;
    uint64_t m_processCpu;
    uint64_t m_wall;
};

Stamp Now()
{
    return {KeRenderPassTimings_Platform::GetThreadCpuNs(), KeRenderPassTimings_Platform::GetProcessCpuNs(),
            KeRenderPassTimings_Platform::GetWallNs()};
}

// Render-thread side: the open passes and the frame being measured.
struct RenderThreadState
{
    unsigned int m_stack[k_stackDepth];
    unsigned int m_uDepth = 0;
    // Pushes past the stack's depth, undone by their ends without a charge.
    unsigned int m_uOverflow = 0;
    // 1 from the first frame boundary seen with timings on: the frame is whole.
    unsigned int m_uFrameValid = 0;
    Stamp m_since = {0, 0, 0};
    // The thread whose CPU clock m_since read: a render thread started again
    // (the program closed and opened) has a clock of its own, from 0.
    std::thread::id m_thread;
    KeRenderPassTimings::Report m_frame;
};
RenderThreadState s_render;

// Shared: frames the render thread has closed, not yet taken.
KeCoreMutex s_mutex;
KeRenderPassTimings::Report s_collected;

// Game-thread side of PrintEvery.
uint64_t s_printWall = 0;

unsigned int CurrentPass()
{
    return s_render.m_uDepth ? s_render.m_stack[s_render.m_uDepth - 1] : unsigned(KeRenderPassTimings::PASS_OTHER);
}

// Waits for the GPU, then charges the time since the last boundary to the pass
// open now.
void Charge(KeRenderContext& context)
{
    KeRenderPassTimings_Platform::RenderThreadFinish(context);
    const Stamp now = Now();
    const unsigned int pass = CurrentPass();
    KeRenderPassTimings::Report& frame = s_render.m_frame;
    frame.m_renderCpuNs[pass] += now.m_renderCpu - s_render.m_since.m_renderCpu;
    frame.m_processCpuNs[pass] += now.m_processCpu - s_render.m_since.m_processCpu;
    frame.m_finishedNs[pass] += now.m_wall - s_render.m_since.m_wall;
    s_render.m_since = now;
}

void ResetFrame()
{
    s_render.m_frame = KeRenderPassTimings::Report();
}

void Append(double value, char* out, unsigned int size, unsigned int& used)
{
    // Stops once only the terminator still fits, so later calls leave the truncated text as it is.
    if (used + 1 >= size)
        return;
    const int written = std::snprintf(out + used, size - used, "%12.2f", value);
    // snprintf returns the length it wanted, not what fitted. With size 10 and used 5, a
    // 12-character number gives 17, so used is held at 9, the place of the terminator.
    if (written > 0)
        used = used + unsigned(written) < size ? used + unsigned(written) : size - 1;
}

void AppendText(const char* text, char* out, unsigned int size, unsigned int& used)
{
    if (used + 1 >= size)
        return;
    const int written = std::snprintf(out + used, size - used, "%s", text);
    if (written > 0)
        used = used + unsigned(written) < size ? used + unsigned(written) : size - 1;
}
} // namespace

KeRenderPassTimings::RenderThreadScope::RenderThreadScope(KeRenderContext& context, unsigned int pass)
    : m_context(context), m_uOpened(0)
{
    if (!ms_enabled.load(std::memory_order_relaxed))
        return;
    RenderThreadBeginPass(context, pass);
    // Remembers that this scope opened a pass, so the destructor ends it even if timings are
    // switched off in between, and ends nothing if they are switched on later.
    m_uOpened = 1;
}

KeRenderPassTimings::RenderThreadScope::~RenderThreadScope()
{
    if (m_uOpened)
        RenderThreadEndPass(m_context);
}

const char* KeRenderPassTimings::GetPassName(unsigned int pass)
{
    return pass < k_passCount ? k_passNames[pass] : "?";
}

void KeRenderPassTimings::RenderThreadBeginPass(KeRenderContext& context, unsigned int pass)
{
    if (pass >= k_passCount)
        pass = PASS_OTHER;
    // Passes beyond the stack are only counted, and their time goes to the deepest pass that was
    // stored.
    if (s_render.m_uDepth >= k_stackDepth)
    {
        ++s_render.m_uOverflow;
        return;
    }
    // Whatever a cube-map face draws is the face's cost.
    if (CurrentPass() == PASS_CUBE_MAP)
        pass = PASS_CUBE_MAP;
    // Charged before the push, so the time so far goes to the outer pass. A pass nested in itself
    // needs no boundary, which saves a GPU wait, but it is still pushed so that its end has
    // something to pop.
    if (pass != CurrentPass())
        Charge(context);
    s_render.m_stack[s_render.m_uDepth++] = pass;
}

void KeRenderPassTimings::RenderThreadEndPass(KeRenderContext& context)
{
    // The uncounted pushes are the innermost ones, so their ends arrive first and must be used up
    // before the stack is popped.
    if (s_render.m_uOverflow)
    {
        --s_render.m_uOverflow;
        return;
    }
    // RenderThreadEndFrame can empty the stack while a scope is still open; the late end of that
    // scope lands here.
    if (s_render.m_uDepth == 0)
        return;
    const unsigned int pass = s_render.m_stack[s_render.m_uDepth - 1];
    const unsigned int outer = s_render.m_uDepth > 1 ? s_render.m_stack[s_render.m_uDepth - 2] : unsigned(PASS_OTHER);
    // Must come before the pop, because Charge looks up the pass at the top of the stack.
    if (pass != outer)
        Charge(context);
    --s_render.m_uDepth;
}

// Closes the frame and starts the next. The first call after switching on only sets the starting
// point, since that frame was not measured from its beginning.
void KeRenderPassTimings::RenderThreadEndFrame(KeRenderContext& context)
{
    if (!ms_enabled.load(std::memory_order_relaxed))
    {
        s_render.m_uFrameValid = 0;
        s_render.m_uDepth = 0;
        s_render.m_uOverflow = 0;
        return;
    }
    // Another thread's CPU clock cannot be subtracted from this one's: the
    // frame that changed threads only starts the next.
    if (s_render.m_thread != std::this_thread::get_id())
    {
        s_render.m_thread = std::this_thread::get_id();
        s_render.m_uFrameValid = 0;
    }
    if (s_render.m_uFrameValid)
    {
        // The time since the last boundary still belongs to a pass and is charged before the
        // totals are handed over. The GPU wait happens before the lock is taken, so it does not
        // hold up TakeReport.
        Charge(context);
        s_render.m_frame.m_uFrames = 1;
        KeCoreMutexLock lock(s_mutex);
        s_collected.m_uFrames += 1;
        for (unsigned int i = 0; i < k_passCount; ++i)
        {
            s_collected.m_renderCpuNs[i] += s_render.m_frame.m_renderCpuNs[i];
            s_collected.m_finishedNs[i] += s_render.m_frame.m_finishedNs[i];
            s_collected.m_processCpuNs[i] += s_render.m_frame.m_processCpuNs[i];
        }
    }
    else
    {
        // Waits even though nothing is recorded, so that GPU work from this frame is not charged
        // to the next one.
        KeRenderPassTimings_Platform::RenderThreadFinish(context);
    }
    ResetFrame();
    s_render.m_since = Now();
    // A frame with passes still open (switched on mid-frame) starts clean.
    s_render.m_uDepth = 0;
    s_render.m_uOverflow = 0;
    s_render.m_uFrameValid = 1;
}

// Copying and clearing under one lock means that a frame closed meanwhile is neither lost nor
// counted twice.
unsigned int KeRenderPassTimings::TakeReport(Report& outReport)
{
    KeCoreMutexLock lock(s_mutex);
    outReport = s_collected;
    s_collected = Report();
    return outReport.m_uFrames;
}

// Returns the number of characters written, without the terminator. Text that does not fit is cut
// off, and the result stays terminated.
unsigned int KeRenderPassTimings::FormatReport(const Report& report, double framesPerSecond, char* out,
                                               unsigned int size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    unsigned int used = 0;
    char line[160];
    if (framesPerSecond > 0.0)
        std::snprintf(line, sizeof(line), "pass timings over %u frames, %.1f frames a second (ms a frame):\n",
                      report.m_uFrames, framesPerSecond);
    else
        std::snprintf(line, sizeof(line), "pass timings over %u frames (ms a frame):\n", report.m_uFrames);
    AppendText(line, out, size, used);
    AppendText("pass          render cpu    finished process cpu\n", out, size, used);
    // Turns a sum of nanoseconds into milliseconds per frame: 30,000,000 ns over 10 frames prints
    // as 3.00. With no frames the scale is 0, which avoids dividing by zero.
    const double scale = report.m_uFrames ? 1.0e-6 / double(report.m_uFrames) : 0.0;
    Report total;
    for (unsigned int i = 0; i < k_passCount; ++i)
    {
        // Element 0 of total is used as a plain sum over all passes. Adding before the skip below
        // keeps the process time of passes that are left out in the frame row.
        total.m_renderCpuNs[0] += report.m_renderCpuNs[i];
        total.m_finishedNs[0] += report.m_finishedNs[i];
        total.m_processCpuNs[0] += report.m_processCpuNs[i];
        // Passes that did not run are left out.
        if (!report.m_finishedNs[i] && !report.m_renderCpuNs[i])
            continue;
        std::snprintf(line, sizeof(line), "%-12s", k_passNames[i]);
        AppendText(line, out, size, used);
        Append(double(report.m_renderCpuNs[i]) * scale, out, size, used);
        Append(double(report.m_finishedNs[i]) * scale, out, size, used);
        Append(double(report.m_processCpuNs[i]) * scale, out, size, used);
        AppendText("\n", out, size, used);
    }
    AppendText("frame       ", out, size, used);
    Append(double(total.m_renderCpuNs[0]) * scale, out, size, used);
    Append(double(total.m_finishedNs[0]) * scale, out, size, used);
    Append(double(total.m_processCpuNs[0]) * scale, out, size, used);
    AppendText("\n", out, size, used);
    return used;
}

// Expects one call per frame, as it counts its own calls. Returns 1 only when a report was
// printed.
unsigned int KeRenderPassTimings::PrintEvery(unsigned int frameCount, FILE* file)
{
    static unsigned int s_frames = 0;
    if (!ms_enabled.load(std::memory_order_relaxed) || !file || frameCount == 0)
    {
        s_frames = 0;
        s_printWall = 0;
        return 0;
    }
    // A start time of 0 marks that no interval is running; switching timings off sets it back to
    // 0.
    if (s_printWall == 0)
    {
        // The first frame with timings on starts the first report clean.
        Report discarded;
        TakeReport(discarded);
        s_printWall = KeRenderPassTimings_Platform::GetWallNs();
        s_frames = 0;
        return 0;
    }
    if (++s_frames < frameCount)
        return 0;
    const uint64_t now = KeRenderPassTimings_Platform::GetWallNs();
    const double seconds = double(now - s_printWall) * 1.0e-9;
    // With 120 calls in 2 seconds this gives 60. The rate comes from the calls here, while the
    // frame count in the text comes from the render thread, so the two can differ.
    const double framesPerSecond = seconds > 0.0 ? double(s_frames) / seconds : 0.0;
    s_printWall = now;
    s_frames = 0;
    Report report;
    // The render thread may have closed no frame yet. Nothing is printed then, but the next
    // interval has already begun.
    if (!TakeReport(report))
        return 0;
    char text[2048];
    FormatReport(report, framesPerSecond, text, sizeof(text));
    std::fputs(text, file);
    std::fflush(file);
    return 1;
}
