#include "engine/render/KeRenderRuntimePrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// The runtime primitive inside a running render manager: the hand-shake flips it,
// render tasks see a frame's geometry only after that flip, and the read half
// draws on a headless GL device.
namespace
{
typedef KeRenderRuntimePrimitive::Packet Window;

// A primitive owned by the test and created through the queue, as owners do.
class OwnedPrimitive
{
public:
    explicit OwnedPrimitive(unsigned int capacity) : m_primitive(KeCoreAllocator::New<KeRenderRuntimePrimitive>())
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        m_queued =
            m_primitive && g_pRenderManager->AddTaskCopy(m_primitive, &KeRenderRuntimePrimitive::RenderThreadCreate,
                                                         &params, sizeof(params));
    }
    ~OwnedPrimitive() { KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_primitive); }
    KeRenderRuntimePrimitive* operator->() const { return m_primitive; }
    KeRenderRuntimePrimitive* Get() const { return m_primitive; }
    bool IsQueued() const { return m_queued; }

private:
    KeRenderRuntimePrimitive* m_primitive;
    bool m_queued = false;
};

// What a render task saw of the read half when it ran.
struct Sighting
{
    unsigned int m_packets;
    unsigned int m_vertices;
    float m_firstX;
    float m_lastX;
};

class Recorder
{
public:
    explicit Recorder(KeRenderRuntimePrimitive* primitive) : m_primitive(primitive) {}
    // Render thread.
    void RenderThreadRecord(KeRenderContext&, const KeRenderRuntimeVertexPosCol** written)
    {
        const KeRenderRuntimePrimitivePool& pool = m_primitive->GetPool(m_primitive->GetReadIndex());
        Sighting sighting = {pool.GetUsedCount(), 0, -1.0f, -1.0f};
        if (sighting.m_packets)
        {
            sighting.m_vertices = pool.GetPrim(0)->m_vertexCount;
            sighting.m_firstX = (*written)[0].m_x;
            sighting.m_lastX = (*written)[sighting.m_vertices - 1].m_x;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sightings.push_back(sighting);
    }
    std::vector<Sighting> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sightings;
    }

private:
    KeRenderRuntimePrimitive* m_primitive;
    std::mutex m_mutex;
    std::vector<Sighting> m_sightings;
};
} // namespace

TEST(KeRenderRuntimePrimitiveHandshakeTest, RenderTasksSeeTheFrameThatQueuedThemInBothModes)
{
    // The tasks of frame f run after the hand-shake that ends frame f, threaded or
    // inline, so they see frame f's geometry: never the frame before, never a half
    // still being written.
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded);
        ASSERT_TRUE(scope.ok());
        {
            OwnedPrimitive primitive(256);
            ASSERT_TRUE(primitive.IsQueued());
            scope.manager().Flush();
            ASSERT_EQ(primitive->GetCapacity(), 256u);

            Recorder recorder(primitive.Get());
            constexpr unsigned int k_frames = 6;
            const KeRenderRuntimeVertexPosCol* written[k_frames] = {};
            for (unsigned int frame = 0; frame < k_frames; ++frame)
            {
                // Frame f writes 2 (f + 1) vertices whose x is f.
                Window window;
                ASSERT_EQ(primitive->GetBuffer(nullptr, eKeRenderPrimitiveType_Lines, 0, 2 * (frame + 1), window), 1u);
                for (unsigned int v = 0; v < 2 * (frame + 1); ++v)
                    window.m_pVertices[v].Set(float(frame), 0, 0, 1, KeCoreColourU8(), 0, 0);
                written[frame] = window.m_pVertices;
                ASSERT_TRUE(scope.manager().AddTaskCopy(&recorder, &Recorder::RenderThreadRecord, &written[frame],
                                                        sizeof(written[0])));
                scope.manager().Synchronise();
            }
            scope.manager().Flush();

            const std::vector<Sighting> sightings = recorder.Take();
            ASSERT_EQ(sightings.size(), k_frames);
            for (unsigned int frame = 0; frame < k_frames; ++frame)
            {
                SCOPED_TRACE(frame);
                EXPECT_EQ(sightings[frame].m_packets, 1u);
                EXPECT_EQ(sightings[frame].m_vertices, 2u * (frame + 1));
                EXPECT_EQ(sightings[frame].m_firstX, float(frame));
                EXPECT_EQ(sightings[frame].m_lastX, float(frame));
            }
        }
        scope.manager().Flush();
    }
}

TEST(KeRenderRuntimePrimitiveHandshakeTest, WrittenQuadIsDrawnAfterTheFlipAndGoneTheFrameAfter)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    {
        OwnedPrimitive primitive(64);
        ASSERT_TRUE(primitive.IsQueued());
        scope.manager().Synchronise();

        // Unthreaded, this thread holds the context and stands in for the render thread.
        auto drawAndRead = [&](int x, int y) {
            KeRenderGeometryTest::RenderThreadBeginFrame(context);
            EXPECT_EQ(KeRenderGeometryTest::RenderThreadUseProgram(context), 1u);
            // No material: the primitive draws with the program the test bound.
            primitive->RenderThreadRender(context, 0);
            return KeRenderGeometryTest::RenderThreadReadPixel(context, x, y);
        };
        const std::vector<uint8_t> black = {0, 0, 0, 255};
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        const std::vector<uint8_t> green = {0, 255, 0, 255};

        // Left half red as an indexed quad, right half green through the debug shapes
        // (clip space: the test program ignores the matrices).
        Window window;
        ASSERT_EQ(primitive->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 6, 4, window), 1u);
        const float corners[4][2] = {{-1, -1}, {0, -1}, {-1, 1}, {0, 1}};
        for (unsigned int i = 0; i < 4; ++i)
            window.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (unsigned int i = 0; i < 6; ++i)
            window.m_pIndices[i] = uint16_t(window.m_baseVertex + quad[i]);
        KeRenderDebugPrimitive::Quad(primitive.Get(), 0.0f, -1.0f, 1.0f, 2.0f, KeCoreColourU8(0, 255, 0), nullptr,
                                     nullptr);

        EXPECT_EQ(drawAndRead(16, 24), black) << "drawn before the flip";
        scope.manager().Synchronise();
        EXPECT_EQ(drawAndRead(16, 24), red);
        EXPECT_EQ(drawAndRead(48, 24), green);
        // Drawn again until the next flip, then gone: nothing was written meanwhile.
        EXPECT_EQ(drawAndRead(16, 24), red);
        scope.manager().Synchronise();
        EXPECT_EQ(drawAndRead(16, 24), black);
        EXPECT_EQ(drawAndRead(48, 24), black);
    }
    KeRenderGeometryTest::ForgetProgram();
    scope.manager().Flush();
}
