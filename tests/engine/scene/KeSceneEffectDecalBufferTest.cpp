// Decal buffers refilled through a real render manager (headless GL, unthreaded:
// this thread holds the context and runs the queued tasks at each hand-shake).
#include "engine/scene/KeSceneEffectDecalBuffer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Buffer = KeSceneEffectDecalBuffer<KeRenderGeometryTestVertex>;

// A render manager, the test program's declaration and a material without a
// shader (the test program stays bound), and helpers that queue one frame's fill.
class KeSceneEffectDecalBufferTest : public ::testing::Test
{
protected:
    // The view is 64 by 48, so the pixel (32, 24) that DrawAndRead samples lies in its middle.
    KeSceneEffectDecalBufferTest() : m_scope(0, 2097152, 64, 48) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        m_declaration = KeRenderGeometryTest::NewDeclaration(Context());
        m_material = KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr));
    }
    // If the scope failed, SetUp stopped at its assertion and there is nothing to release.
    // Otherwise everything is let go while the manager still exists, because m_scope is destroyed
    // only after TearDown, and the closing Flush comes after the releases.
    void TearDown() override
    {
        if (!m_scope.ok())
            return;
        Buffer::DestroyAfterQueuedTasks(m_pBuffer);
        m_pBuffer = nullptr;
        m_declaration = nullptr;
        m_material = nullptr;
        KeRenderGeometryTest::ForgetProgram();
        m_scope.manager().Flush();
    }

    KeRenderContext& Context() { return m_scope.manager().GetContext(); }

    // Call this once per test: the fixture holds a single buffer pointer, and TearDown destroys
    // just that one. The returned reference is good until then.
    Buffer& Make(unsigned int capacityTris, KeRenderVertexDeclaration* declaration)
    {
        m_pBuffer = KeCoreAllocator::New<Buffer>();
        EXPECT_EQ(m_pBuffer->Create(nullptr, declaration, m_material.Get(), capacityTris, KeRenderBlendState(), 1), 1u);
        return *m_pBuffer;
    }

    // Queues one update of count vertices, each a red whole-view triangle corner.
    void QueueUpdate(unsigned int count)
    {
        // The view spans -1 to 1 on both axes. The long edge of this triangle runs through (1, 1),
        // so one triangle covers the whole view and the middle pixel turns red as soon as three
        // vertices arrive.
        const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        KeRenderGeometryTestVertex* out = m_pBuffer->OpenUpdate(count);
        ASSERT_NE(out, nullptr);
        for (unsigned int i = 0; i < count; ++i)
            out[i] = KeRenderGeometryTest::Vertex(corners[i % 3][0], corners[i % 3][1], 255, 0, 0);
        m_pBuffer->CloseUpdate(out, count);
    }

    // Stands in for the render thread: begins a frame, binds the test program that the shaderless
    // material relies on, draws the buffer and returns the four bytes of the middle pixel.
    // Synchronise first, so that the queued fill has run.
    std::vector<uint8_t> DrawAndRead()
    {
        KeRenderGeometryTest::RenderThreadBeginFrame(Context());
        EXPECT_EQ(KeRenderGeometryTest::RenderThreadUseProgram(Context()), 1u);
        m_pBuffer->RenderThreadRender(Context(), 0, nullptr);
        return KeRenderGeometryTest::RenderThreadReadPixel(Context(), 32, 24);
    }

    KeRenderTestManagerScope m_scope;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    Buffer* m_pBuffer = nullptr;
};

const std::vector<uint8_t> k_black = {0, 0, 0, 255};
const std::vector<uint8_t> k_red = {255, 0, 0, 255};
} // namespace

// Twelve triangles give room for 36 vertices. The updates bring 30 + 12 = 42, so the second is cut
// to its first 6 rather than refused whole.
TEST_F(KeSceneEffectDecalBufferTest, VerticesPastTheCapacityAreDroppedAndTheStreamNeverGrows)
{
    Buffer& buffer = Make(12, m_declaration.Get());
    m_scope.manager().Synchronise();
    ASSERT_NE(buffer.GetVertexStream(), nullptr);
    EXPECT_EQ(buffer.GetVertexStream()->GetPacket().m_vertexCount, 36u);
    // A buffer made by Make takes updates straight away, without a QueueReset before the first
    // fill.
    EXPECT_EQ(buffer.IsOpenForFilling(), 1u);

    QueueUpdate(30);
    QueueUpdate(12);
    ASSERT_EQ(buffer.QueueSubmit(), 1u);
    m_scope.manager().Synchronise();
    EXPECT_EQ(buffer.GetVerticesWritten(), 36u);
    EXPECT_EQ(buffer.GetVertexStream()->GetPacket().m_vertexCount, 36u);
    // The whole-view triangles are red; nothing was written past the stream.
    EXPECT_EQ(DrawAndRead(), k_red);
}

TEST_F(KeSceneEffectDecalBufferTest, ContentsDrawUntilTheNextResetAndUpdatesOutsideAFillChangeNothing)
{
    Buffer& buffer = Make(4, m_declaration.Get());
    QueueUpdate(3);
    buffer.QueueSubmit();
    // After the submit no fill is open: this update is ignored.
    QueueUpdate(3);
    m_scope.manager().Synchronise();
    // The late update would make this 6. OpenUpdate still hands out memory for it, as the
    // assertion in QueueUpdate shows, so the vertices are dropped later and not at the call.
    EXPECT_EQ(buffer.GetVerticesWritten(), 3u);
    EXPECT_EQ(DrawAndRead(), k_red);
    // Another hand-shake without a new fill must not empty the buffer.
    m_scope.manager().Synchronise();
    EXPECT_EQ(DrawAndRead(), k_red);

    // A reset and submit with no updates leaves nothing to draw; an update of 0
    // vertices opens no task at all.
    buffer.QueueReset();
    EXPECT_EQ(buffer.OpenUpdate(0), nullptr);
    buffer.QueueSubmit();
    m_scope.manager().Synchronise();
    EXPECT_EQ(buffer.GetVerticesWritten(), 0u);
    EXPECT_EQ(DrawAndRead(), k_black);
}

TEST_F(KeSceneEffectDecalBufferTest, ACloseWithFewerVerticesSendsOnlyThoseWritten)
{
    Buffer& buffer = Make(4, m_declaration.Get());
    KeRenderGeometryTestVertex* out = buffer.OpenUpdate(9);
    ASSERT_NE(out, nullptr);
    // The same three corners as in QueueUpdate: (-1, -1), (3, -1) and (-1, 3). The other six of
    // the nine vertices asked for stay unwritten, so the count given to CloseUpdate has to decide
    // what is sent.
    for (unsigned int i = 0; i < 3; ++i)
        out[i] = KeRenderGeometryTest::Vertex(i == 1 ? 3.0f : -1.0f, i == 2 ? 3.0f : -1.0f, 255, 0, 0);
    buffer.CloseUpdate(out, 3);
    buffer.QueueSubmit();
    m_scope.manager().Synchronise();
    EXPECT_EQ(buffer.GetVerticesWritten(), 3u);
    EXPECT_EQ(DrawAndRead(), k_red);
}

TEST_F(KeSceneEffectDecalBufferTest, ADeclarationOfAnotherStrideNeverDraws)
{
    // Position only: 16 bytes, not the 20 of the vertex type.
    KeRenderVertexDeclarationPacket packet;
    ASSERT_EQ(packet.Create(1), 1u);
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    KeCoreRefPtr<KeRenderVertexDeclaration> narrow(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    narrow->RenderThreadCreate(Context(), &packet);

    // Create still returns 1 for this declaration, as Make expects. The mismatch shows only after
    // the hand-shake, as a missing stream.
    Buffer& buffer = Make(4, narrow.Get());
    QueueUpdate(3);
    buffer.QueueSubmit();
    m_scope.manager().Synchronise();
    EXPECT_EQ(buffer.GetVertexStream(), nullptr);
    EXPECT_EQ(buffer.GetVerticesWritten(), 0u);
    EXPECT_EQ(DrawAndRead(), k_black);
}

TEST_F(KeSceneEffectDecalBufferTest, InitWritesThePassStateSamplerAndTextureIntoItsOwnMaterialInstance)
{
    KeRenderBlendState additive(0x0002A011003E6744ull);
    // Make is bypassed because this test needs a texture and a blend state of its own. TearDown
    // still destroys the buffer through m_pBuffer.
    m_pBuffer = KeCoreAllocator::New<Buffer>();
    KeCoreRefPtr<KeRenderTexture> white(m_scope.manager().GetWhiteTexture());
    ASSERT_EQ(m_pBuffer->Create(white.Get(), m_declaration.Get(), m_material.Get(), 2, additive, 0), 1u);
    m_scope.manager().Synchronise();
    KeRenderMaterial* instance = m_pBuffer->GetMaterial();
    ASSERT_NE(instance, nullptr);
    // The buffer must write to a separate instance. The material passed in keeps its default state
    // below, so several buffers can share it with different blend states.
    EXPECT_NE(instance, m_material.Get());
    EXPECT_EQ(instance->GetPass(0)->m_state.GetWord(), additive.GetWord());
    EXPECT_EQ(m_material->GetPass(0)->m_state.GetWord(), KeRenderBlendState::k_default);
    EXPECT_EQ(instance->GetSamplerState(0).m_packed, 0x1492u);
    EXPECT_EQ(instance->GetTexture(0), white.Get());
}
