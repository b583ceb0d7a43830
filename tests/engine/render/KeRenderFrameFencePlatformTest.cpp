#include "engine/render/linux/KeRenderFrameFence_Platform.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Clears each frame to its own colour and reads it back before the present,
// as a screenshot does, then notes what the present left in flight.
struct FrameRecorder
{
    struct Frame
    {
        std::vector<uint8_t> m_pixel;
        unsigned int m_inFlight = 7;
        unsigned int m_usesFences = 7;
    };

    void Draw(KeRenderContext& context, uint8_t* pRed)
    {
        KeRenderGeometryTest::RenderThreadBeginFrame(context);
        KeRenderTargetClear clear;
        clear.m_flags = KeRenderTargetClear::k_colour;
        clear.m_red = float(*pRed) / 255.0f;
        clear.m_alpha = 1.0f;
        g_pRenderManager->RenderThreadClearRenderTarget(context, &clear);
        m_frames.push_back(Frame());
        m_frames.back().m_pixel = KeRenderGeometryTest::RenderThreadReadPixel(context, 3, 3);
    }
    void AfterPresent(KeRenderContext&)
    {
        const KeRenderFrameFence_Platform& fence = KeRenderFrameFence_Platform::GetHeadless();
        m_frames.back().m_inFlight = fence.GetFramesInFlight();
        m_frames.back().m_usesFences = fence.UsesFences();
    }

    std::vector<Frame> m_frames;
};
} // namespace

// A headless present hands its frame to the rasteriser and waits only for the
// one before, so at most one frame is in flight whatever the frame rate; a
// read-back before the present still sees the frame it names. A second
// manager in one process (a new context) starts afresh, and closing leaves no
// frame behind.
TEST(KeRenderFrameFencePlatformTest, HeadlessPresentsKeepOneFrameInFlightAndReadBacksSeeTheirOwnFrame)
{
    for (uint32_t threaded : {0u, 1u, 0u})
    {
        SCOPED_TRACE(threaded);
        FrameRecorder recorder;
        {
            KeRenderTestManagerScope scope(threaded);
            ASSERT_TRUE(scope.ok());
            KeRenderManager& manager = scope.manager();
            const uint8_t reds[] = {10, 60, 110, 160, 210, 250};
            for (uint8_t red : reds)
            {
                manager.AddTaskCopy(&recorder, &FrameRecorder::Draw, &red, sizeof(red));
                manager.Present();
                manager.AddTask(&recorder, &FrameRecorder::AfterPresent);
                manager.Synchronise();
            }
            manager.Flush();
            ASSERT_EQ(recorder.m_frames.size(), std::size(reds));
            for (size_t i = 0; i < recorder.m_frames.size(); ++i)
            {
                SCOPED_TRACE(i);
                const FrameRecorder::Frame& frame = recorder.m_frames[i];
                EXPECT_EQ(frame.m_pixel, (std::vector<uint8_t>{reds[i], 0, 0, 255}));
                // The first present after the device is made shows nothing.
                EXPECT_EQ(frame.m_inFlight, i == 0 ? 0u : 1u);
                if (i > 0)
                {
                    EXPECT_EQ(frame.m_usesFences, 1u) << "the driver offers fences; presents should not wait whole";
                }
            }
        }
        EXPECT_EQ(KeRenderFrameFence_Platform::GetHeadless().GetFramesInFlight(), 0u);
    }
}
