#include "engine/render/KeRenderPassTimings.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/linux/KeRenderPassTimings_Platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
typedef KeRenderPassTimings T;

// Frames driven by hand on this thread, with no GL context (the finish is then
// nothing to wait for). Each test starts with timings on and nothing collected.
class KeRenderPassTimingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        T::ms_enabled = true;
        // A boundary while on starts a whole frame; what came before is dropped.
        T::RenderThreadEndFrame(m_context);
        T::Report discarded;
        T::TakeReport(discarded);
    }
    void TearDown() override
    {
        T::ms_enabled = false;
        T::RenderThreadEndFrame(m_context);
    }

    // Uses this thread's CPU for a while, so the pass open now has time to show.
    static void Work()
    {
        const uint64_t start = KeRenderPassTimings_Platform::GetThreadCpuNs();
        volatile uint64_t sink = 0;
        while (KeRenderPassTimings_Platform::GetThreadCpuNs() - start < 200000u)
            sink = sink + 1;
    }
    void Pass(unsigned int pass)
    {
        T::RenderThreadScope scope(m_context, pass);
        Work();
    }

    KeRenderContext m_context;
};
} // namespace

// The frame's time goes to the innermost pass open, once: an outer pass keeps
// what it did before and after the inner one but not the inner one's own time,
// and inside a cube-map face everything is the face's.
TEST_F(KeRenderPassTimingsTest, EachMomentGoesToTheInnermostPassOnce)
{
    {
        T::RenderThreadScope shadows(m_context, T::PASS_SHADOWS);
        Work();
        Pass(T::PASS_SCENE);
    }
    {
        T::RenderThreadScope face(m_context, T::PASS_CUBE_MAP);
        Pass(T::PASS_GATHER);
        Pass(T::PASS_SCENE);
    }
    T::RenderThreadEndFrame(m_context);

    T::Report report;
    ASSERT_EQ(1u, T::TakeReport(report));
    for (unsigned int pass : {T::PASS_SHADOWS, T::PASS_SCENE, T::PASS_CUBE_MAP})
    {
        SCOPED_TRACE(T::GetPassName(pass));
        EXPECT_GE(report.m_renderCpuNs[pass], 200000u);
        // The three clocks are read apart and accounted apart by the host (a
        // thread's CPU clock has been seen ahead of the wall clock over the
        // same span), so each is only checked to have run for the pass.
        EXPECT_GT(report.m_finishedNs[pass], 0u) << "the wall clock runs as well";
        EXPECT_GT(report.m_processCpuNs[pass], 0u) << "this thread is the process's";
    }
    // Twice the work inside the face, once in each pass outside it.
    EXPECT_GE(report.m_renderCpuNs[T::PASS_CUBE_MAP], 400000u);
    EXPECT_EQ(0u, report.m_renderCpuNs[T::PASS_GATHER]);
    EXPECT_EQ(0u, report.m_finishedNs[T::PASS_GATHER]);
    EXPECT_EQ(0u, report.m_finishedNs[T::PASS_BLOOM]);

    // Taken once: the next take starts from nothing.
    EXPECT_EQ(0u, T::TakeReport(report));
    EXPECT_EQ(0u, report.m_finishedNs[T::PASS_SCENE]);
}

// Off, nothing is measured; a frame during which timings were switched on, or
// which still had passes open at its end, is not a whole frame and is
// dropped; the frames after it count.
TEST_F(KeRenderPassTimingsTest, OnlyWholeFramesWithTimingsOnCount)
{
    T::ms_enabled = false;
    Pass(T::PASS_SCENE);
    T::RenderThreadEndFrame(m_context);
    T::Report report;
    EXPECT_EQ(0u, T::TakeReport(report));

    // Switched on in the middle of a frame: its end only starts the next one.
    Pass(T::PASS_SHADOWS);
    T::ms_enabled = true;
    Pass(T::PASS_SCENE);
    T::RenderThreadEndFrame(m_context);
    EXPECT_EQ(0u, T::TakeReport(report));

    for (unsigned int frame = 0; frame < 3; ++frame)
    {
        Pass(T::PASS_OVERLAY);
        T::RenderThreadEndFrame(m_context);
    }
    ASSERT_EQ(3u, T::TakeReport(report));
    EXPECT_GE(report.m_renderCpuNs[T::PASS_OVERLAY], 3u * 200000u);
    EXPECT_EQ(0u, report.m_renderCpuNs[T::PASS_SHADOWS]);

    // A pass left open at the frame's end (timings switched on while it ran)
    // does not swallow the frames after it, and its late end changes nothing.
    T::RenderThreadBeginPass(m_context, T::PASS_BLOOM);
    T::RenderThreadEndFrame(m_context);
    Pass(T::PASS_COMBINE);
    T::RenderThreadEndPass(m_context);
    Work();
    T::RenderThreadEndFrame(m_context);
    ASSERT_EQ(2u, T::TakeReport(report));
    EXPECT_GE(report.m_renderCpuNs[T::PASS_COMBINE], 200000u);
    EXPECT_GE(report.m_renderCpuNs[T::PASS_OTHER], 200000u) << "outside every pass";
}

// A render thread started again (the program closed and opened again) reads a
// CPU clock of its own that starts from 0: its first frame must not be
// charged from the old thread's clock, which would wrap to centuries.
TEST_F(KeRenderPassTimingsTest, AFrameOnANewRenderThreadStartsAfresh)
{
    // The old thread has used more CPU than the new one will have.
    for (int i = 0; i < 20; ++i)
        Work();
    T::RenderThreadEndFrame(m_context);
    T::Report report;
    T::TakeReport(report);

    std::thread fresh([this] {
        Pass(T::PASS_SCENE);
        T::RenderThreadEndFrame(m_context);
        Pass(T::PASS_SCENE);
        T::RenderThreadEndFrame(m_context);
    });
    fresh.join();
    ASSERT_EQ(1u, T::TakeReport(report)) << "only the frame begun on the new thread counts";
    EXPECT_GE(report.m_renderCpuNs[T::PASS_SCENE], 200000u);
    // A second of CPU is far beyond what one pass of busy work takes.
    for (unsigned int pass = 0; pass < T::k_passCount; ++pass)
    {
        SCOPED_TRACE(T::GetPassName(pass));
        EXPECT_LT(report.m_renderCpuNs[pass], 1000000000u);
    }
    // Back on this thread (the fixture's own frames), the switch repeats.
    T::RenderThreadEndFrame(m_context);
    EXPECT_EQ(0u, T::TakeReport(report));
}

// The table is in milliseconds a frame, lists the passes that ran in their
// order with the frame's sum last, and is cut, still ended, to the buffer.
TEST(KeRenderPassTimingsFormatTest, TableOfMillisecondsAFrame)
{
    T::Report report;
    report.m_uFrames = 2;
    report.m_renderCpuNs[T::PASS_SCENE] = 4000000;    // 2 ms a frame
    report.m_finishedNs[T::PASS_SCENE] = 10000000;    // 5 ms
    report.m_processCpuNs[T::PASS_SCENE] = 30000000;  // 15 ms
    report.m_finishedNs[T::PASS_PRESENT] = 1000000;   // 0.5 ms
    report.m_processCpuNs[T::PASS_PRESENT] = 1000000;

    char text[2048];
    const unsigned int length = T::FormatReport(report, 25.0, text, sizeof(text));
    EXPECT_EQ(std::strlen(text), length);
    const std::string table(text);
    EXPECT_NE(std::string::npos, table.find("over 2 frames, 25.0 frames a second")) << table;
    EXPECT_NE(std::string::npos, table.find("scene               2.00        5.00       15.00\n")) << table;
    EXPECT_NE(std::string::npos, table.find("present             0.00        0.50        0.50\n")) << table;
    EXPECT_NE(std::string::npos, table.find("frame               2.00        5.50       15.50\n")) << table;
    EXPECT_LT(table.find("scene "), table.find("present ")) << table;
    EXPECT_EQ(std::string::npos, table.find("shadows")) << "a pass that did not run is left out";

    T::FormatReport(report, 0.0, text, sizeof(text));
    EXPECT_EQ(std::string::npos, std::string(text).find("frames a second")) << "no rate known, none printed";

    char small[40];
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(39u, T::FormatReport(report, 25.0, small, sizeof(small)));
    EXPECT_EQ('\0', small[39]);
    EXPECT_EQ(0u, T::FormatReport(report, 25.0, small, 0));
}
