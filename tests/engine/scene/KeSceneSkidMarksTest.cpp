// Skid marks: strips laid per wheel from a pooled set of 64-vertex segments,
// faded and recycled by age, and copied into the surface buffers that a real
// render manager (headless GL, unthreaded) swaps at each hand-shake.
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneEffectSkidMarksBuffer.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const KeVector4 k_side(1, 0, 0, 0);
const KeVector4 k_up(0, 1, 0, 0);

// One wheel driving along +z a metre per call.
void Drive(KeSceneEffectSkidMarks& marks, unsigned int calls, float alpha, unsigned int textureId, float& ioZ)
{
    for (unsigned int i = 0; i < calls; ++i)
    {
        marks.UpdateWheel(0, alpha, textureId, 0.5f, {0, 0, ioZ, 1}, k_side, k_up);
        ioZ += 1.0f;
    }
}
} // namespace

TEST(KeSceneEffectSkidMarksTest, ThirtyTwoPairsFillASegmentAndTheNextContinuesFromTheLast)
{
    KeSceneEffectSkidMarks marks;
    ASSERT_EQ(marks.Create(4, nullptr, 10), 1u);
    EXPECT_EQ(marks.GetTotalVerts(), 640u);
    EXPECT_EQ(marks.GetTotalIndices(), 660u);
    float z = 0.0f;
    Drive(marks, 32, 0.5f, 7, z);
    KeSceneSkidMarkSegment* first = marks.GetCurrentSegment(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_uVertexCount, 64u);
    EXPECT_EQ(first->m_vertices[62].m_position.z, 31.0f);
    EXPECT_EQ(first->m_vertices[0].m_position.x, -0.25f);
    EXPECT_EQ(first->m_vertices[1].m_position.x, 0.25f);
    EXPECT_EQ(first->m_vertices[1].m_u, 1.0f);
    // v runs one repeat per width of travel: 1 m / 0.5 m per pair.
    EXPECT_EQ(first->m_vertices[4].m_v, 4.0f);
    EXPECT_EQ(first->m_vertices[0].m_colour, 0x7FFFFFFFu);

    Drive(marks, 1, 0.5f, 7, z);
    KeSceneSkidMarkSegment* second = marks.GetCurrentSegment(0);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->m_pNext, first);
    EXPECT_EQ(second->m_uVertexCount, 4u);
    EXPECT_EQ(second->m_vertices[0].m_position.z, 31.0f);
    EXPECT_EQ(second->m_vertices[2].m_position.z, 32.0f);
    EXPECT_EQ(marks.GetPool().GetFreeCount(), 8u);
}

TEST(KeSceneEffectSkidMarksTest, AlphaZeroEndsTheStripUnlessTheSurfaceLaysAtFullAlpha)
{
    KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*> buffers;
    KeSceneEffectSkidMarksBuffer gravel;
    gravel.Create(nullptr, nullptr, 64, 66, 1);
    buffers.Insert(2, &gravel);
    KeSceneEffectSkidMarks marks;
    ASSERT_EQ(marks.Create(1, &buffers, 10), 1u);
    float z = 0.0f;
    Drive(marks, 3, 0.5f, 1, z);
    KeSceneSkidMarkSegment* tarmac = marks.GetCurrentSegment(0);
    Drive(marks, 1, 0.0f, 1, z);
    EXPECT_EQ(marks.IsWheelActive(0), 0u);
    EXPECT_EQ(tarmac->m_uVertexCount, 6u);
    // The next mark starts a new strip, not a continuation.
    Drive(marks, 1, 0.5f, 1, z);
    KeSceneSkidMarkSegment* fresh = marks.GetCurrentSegment(0);
    EXPECT_NE(fresh, tarmac);
    EXPECT_EQ(fresh->m_uVertexCount, 2u);
    EXPECT_EQ(fresh->m_vertices[0].m_position.z, 4.0f);

    // A different surface continues in a new segment with the new id; the
    // full-alpha surface lays at 1 whatever alpha is given.
    Drive(marks, 1, 0.0f, 2, z);
    KeSceneSkidMarkSegment* onGravel = marks.GetCurrentSegment(0);
    EXPECT_NE(onGravel, fresh);
    EXPECT_EQ(onGravel->m_uTextureId, 2u);
    EXPECT_EQ(onGravel->m_uVertexCount, 4u);
    EXPECT_EQ(onGravel->m_vertices[2].m_alpha, 1.0f);
    EXPECT_EQ(onGravel->m_vertices[2].m_colour, 0xFFFFFFFFu);
}

TEST(KeSceneEffectSkidMarksTest, SegmentsFadeFromAge71AndReturnAt95OfAHundred)
{
    KeSceneEffectSkidMarks marks;
    ASSERT_EQ(marks.Create(1, nullptr, 100), 1u);
    float z = 0.0f;
    // Ending the strip after every pair makes each call take a new segment.
    auto layOne = [&]() {
        Drive(marks, 2, 1.0f, 0, z);
        Drive(marks, 1, 0.0f, 0, z);
        marks.Update(0.01f);
    };
    layOne();
    KeSceneSkidMarkSegment* oldest = marks.GetCurrentSegment(0);
    const float full = oldest->m_vertices[0].m_alpha;
    // Its age is the number of segments taken since, itself included: 71 fades.
    for (unsigned int age = 2; age <= 70; ++age)
        layOne();
    EXPECT_EQ(oldest->m_vertices[0].m_alpha, full);
    layOne();
    EXPECT_FLOAT_EQ(oldest->m_vertices[0].m_alpha, full - 0.04f);
    for (unsigned int age = 72; age <= 94; ++age)
        layOne();
    EXPECT_EQ(oldest->m_uVertexCount, 4u);
    layOne();
    EXPECT_EQ(oldest->m_uVertexCount, 0u);
}

TEST(KeSceneEffectSkidMarksTest, AlphaFallsFourPerSecondAboveTheThresholdAndZeroStepDoesNothing)
{
    InternalSkidMarkSegment segment;
    segment.m_uVertexCount = 2;
    segment.m_vertices[0].m_alpha = 0.9f;
    segment.m_vertices[1].m_alpha = 0.3f;
    EXPECT_EQ(segment.OnSetAlpha(0.5f, 0.1f), 0u);
    EXPECT_FLOAT_EQ(segment.m_vertices[0].m_alpha, 0.5f);
    EXPECT_FLOAT_EQ(segment.m_vertices[1].m_alpha, 0.3f);
    EXPECT_EQ(segment.m_vertices[0].m_colour, 0x7FFFFFFFu);
    EXPECT_EQ(segment.OnSetAlpha(0.0f, 0.0f), 1u);

    KeSceneEffectSkidMarks marks;
    ASSERT_EQ(marks.Create(1, nullptr, 4), 1u);
    float z = 0.0f;
    Drive(marks, 2, 1.0f, 0, z);
    Drive(marks, 1, 0.0f, 0, z);
    Drive(marks, 2, 1.0f, 0, z);
    Drive(marks, 1, 0.0f, 0, z);
    Drive(marks, 2, 1.0f, 0, z);
    const uint32_t free = marks.GetPool().GetFreeCount();
    marks.Update(0.0f);
    EXPECT_EQ(marks.GetPool().GetFreeCount(), free);
    EXPECT_EQ(marks.GetCurrentSegment(0)->m_pNext->m_vertices[0].m_alpha, 1.0f);
}

namespace
{
// A buffer whose streams a render manager has built and locked for filling.
class KeSceneEffectSkidMarksBufferTest : public ::testing::Test
{
protected:
    KeSceneEffectSkidMarksBufferTest() : m_scope(0) {}
    void TearDown() override
    {
        KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(m_pBuffer);
        KeSceneEffectSkidMarksBuffer::ms_updateRenderBuffers = true;
        if (m_scope.ok())
            m_scope.manager().Flush();
    }
    KeSceneEffectSkidMarksBuffer& Make(unsigned int verts, unsigned int indices)
    {
        m_material = KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr));
        m_pBuffer = KeCoreAllocator::New<KeSceneEffectSkidMarksBuffer>();
        EXPECT_EQ(m_pBuffer->Create(nullptr, m_material.Get(), verts, indices, 0), 1u);
        // The streams are built by a task after the first hand-shake and locked for
        // filling in the second, as they are threaded.
        m_scope.manager().Synchronise();
        m_scope.manager().Synchronise();
        return *m_pBuffer;
    }
    std::vector<uint16_t> Indices(unsigned int count) const
    {
        return std::vector<uint16_t>(m_pBuffer->GetIndexWrite(), m_pBuffer->GetIndexWrite() + count);
    }
    unsigned int Filling() const { return m_pBuffer->GetFillingPair(); }

    KeRenderTestManagerScope m_scope;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeSceneEffectSkidMarksBuffer* m_pBuffer = nullptr;
    KeSceneSkidMarkVertex m_strip[8] = {};
};
} // namespace

TEST_F(KeSceneEffectSkidMarksBufferTest, StripsJoinWithDoubledEndsAndSwapAtTheHandshake)
{
    ASSERT_TRUE(m_scope.ok());
    KeSceneEffectSkidMarksBuffer& buffer = Make(64, 66);
    ASSERT_NE(buffer.GetVertexWrite(), nullptr);
    for (unsigned int i = 0; i < 8; ++i)
        m_strip[i].m_position = KeVector4(float(i), 0, 0, 1);
    buffer.AddStrip(4, m_strip, sizeof(KeSceneSkidMarkVertex));
    buffer.AddStrip(4, m_strip + 4, sizeof(KeSceneSkidMarkVertex));
    EXPECT_EQ(buffer.GetVertexCount(Filling()), 8u);
    ASSERT_EQ(buffer.GetIndexCount(Filling()), 12u);
    EXPECT_EQ(Indices(12), (std::vector<uint16_t>{0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    // 44 bytes per vertex: the segment's trailing alpha is not copied.
    const float* second = reinterpret_cast<const float*>(buffer.GetVertexWrite() + 44);
    EXPECT_EQ(second[0], 1.0f);

    const unsigned int written = Filling();
    m_scope.manager().Synchronise();
    // The pair just written is now the one drawn; the other is empty and open.
    EXPECT_NE(Filling(), written);
    EXPECT_EQ(buffer.GetVertexCount(written), 8u);
    EXPECT_EQ(buffer.GetVertexCount(Filling()), 0u);
    EXPECT_NE(buffer.GetVertexWrite(), nullptr);

    KeSceneEffectSkidMarksBuffer::ms_updateRenderBuffers = false;
    m_scope.manager().Synchronise();
    EXPECT_EQ(buffer.GetVertexWrite(), nullptr);
    buffer.AddStrip(4, m_strip, sizeof(KeSceneSkidMarkVertex));
    EXPECT_EQ(buffer.GetVertexCount(Filling()), 0u);
}

TEST_F(KeSceneEffectSkidMarksBufferTest, ShortRoomNeverUnderflowsAndIndexesOnlyWhatWasWritten)
{
    ASSERT_TRUE(m_scope.ok());
    struct Case
    {
        unsigned int m_verts;
        unsigned int m_indices;
        unsigned int m_strip;
        std::vector<uint16_t> m_expected;
    };
    const Case cases[] = {
        // Vertex room 6 of a strip of 8: six vertices, indexed with doubled ends.
        {6, 66, 8, {0, 0, 1, 2, 3, 4, 5, 5}},
        // Index room below the two ends: nothing is indexed and nothing wraps.
        {64, 2, 4, {}},
        {64, 1, 4, {}},
        // Index room cuts the strip: 5 - 2 = 3 indices between the ends.
        {64, 5, 4, {0, 0, 1, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_indices);
        KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(m_pBuffer);
        KeSceneEffectSkidMarksBuffer& buffer = Make(c.m_verts, c.m_indices);
        buffer.AddStrip(c.m_strip, m_strip, sizeof(KeSceneSkidMarkVertex));
        EXPECT_LE(buffer.GetVertexCount(Filling()), c.m_verts);
        ASSERT_EQ(buffer.GetIndexCount(Filling()), c.m_expected.size());
        EXPECT_EQ(Indices(unsigned(c.m_expected.size())), c.m_expected);
    }
    // 16-bit indices: a buffer never holds more than 65,536 vertices.
    KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(m_pBuffer);
    EXPECT_EQ(Make(100000, 10).GetVertexCapacity(), 65536u);
}

TEST(KeSceneNodeSkidMarksTest, BuffersAreSizedForEveryVehicle)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    {
        KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr)));
        KeCoreRefPtr<KeSceneNodeSkidMarks> node(KeCoreAllocator::New<KeSceneNodeSkidMarks>());
        EXPECT_EQ(node->GetRenderLayer(), -1000);
        EXPECT_EQ(node->GetRenderFlags() & (KeSceneNodeRenderable::k_flagShadowCast | KeSceneNodeRenderable::k_flagBloomRender), 0u);
        node->CreateBuffer(1, nullptr, material.Get(), 0);
        ASSERT_NE(node->CreateSkidMarks(4, 150), nullptr);
        ASSERT_NE(node->CreateSkidMarks(2, 50), nullptr);
        EXPECT_EQ(node->CalculateMinNumVertsNeeded(), 200u * 64u);
        EXPECT_EQ(node->CalculateMinNumIndicesNeeded(), 200u * 66u);
        EXPECT_EQ(node->FindBuffer(1)->GetVertexCapacity(), 12800u);
        EXPECT_EQ(node->FindBuffer(1)->GetIndexCapacity(), 13200u);
        scope.manager().Synchronise();
        EXPECT_EQ(node->FindBuffer(1)->GetVertexStream(0)->GetPacket().m_vertexCount, 12800u);
    }
    scope.manager().Flush();
}
