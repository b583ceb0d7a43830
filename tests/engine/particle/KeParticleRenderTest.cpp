// The drawing side of particles on headless GL (unthreaded: this thread stands
// in for the render thread): render buffers and their material adaptation, the
// corner expansion of uploads, and the particles node's gather and passes.
#include "engine/particle/KeSceneNodeParticles.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/particle/KeParticleRenderBuffer.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Buffer = KeParticleRenderBuffer<KeParticleVertex_PosColNormUvUv>;

// Turns short lists of vertex elements into declarations and materials, from which a render buffer
// decides whether it gets a vertex stream and how large. Buffer work is queued, so those tests
// call Flush before they read a result. The node tests go round the queue: they hand raw messages
// straight to the render-thread functions of emitters and node, then inspect the sorted lists, the
// chosen pass or the cached blend state. The corner test needs no render manager, as it expands
// one hand-built upload in memory.
struct Element
{
    unsigned short m_offset;
    unsigned char m_type;
    unsigned char m_count;
};

// The packet is a local, which works because the declaration is created by a direct call here and
// not by a queued task that would run after the packet is gone.
KeCoreRefPtr<KeRenderVertexDeclaration> MakeDeclaration(KeRenderContext& context, const std::vector<Element>& elements)
{
    KeRenderVertexDeclarationPacket packet;
    packet.Create(unsigned(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        packet.m_elements.Get()[i].Create(0, elements[i].m_offset, elements[i].m_type, elements[i].m_count, 0, 0);
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    declaration->RenderThreadCreate(context, &packet);
    return declaration;
}

// The particle layout: centre, texture coordinate, colour, corner offset.
const std::vector<Element> k_particleLayout = {{0, 5, 4}, {16, 5, 2}, {24, 2, 4}, {28, 5, 2}};

class KeParticleRenderTest : public ::testing::Test
{
protected:
    KeParticleRenderTest() : m_scope(0) {}
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so the manager is touched only if it
        // opened. The flush lets destruction queued by a test finish before the scope goes away.
        if (m_scope.ok())
            m_scope.manager().Flush();
    }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    KeCoreRefPtr<KeRenderMaterial> Material(const std::vector<Element>& layout)
    {
        // A null shader is enough here, since these tests need the material for its vertex
        // declaration and pass state.
        KeCoreRefPtr<KeRenderMaterial> material(
            KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr)));
        material->SetVertexDeclaration(MakeDeclaration(Context(), layout).Get());
        return material;
    }

    KeRenderTestManagerScope m_scope;
};

} // namespace

TEST_F(KeParticleRenderTest, OnlyA36ByteLayoutGetsAStreamSizedByTheReservation)
{
    struct Case
    {
        const char* m_name;
        std::vector<Element> m_layout;
        unsigned int m_vertices;
    };
    // The sizes add up as 16 + 8 + 4 + 8 = 36 bytes for the particle layout, 28 without the corner
    // offset and 40 when that offset has three floats. A sprite takes six vertices, so 10 reserved
    // sprites need 60.
    const Case cases[] = {
        {"particle layout", k_particleLayout, 6u * 10u},
        {"no corner offset: 28 bytes", {{0, 5, 4}, {16, 5, 2}, {24, 2, 4}}, 0},
        {"an extra float: 40 bytes", {{0, 5, 4}, {16, 5, 2}, {24, 2, 4}, {28, 5, 3}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Buffer* buffer = KeCoreAllocator::New<Buffer>();
        buffer->Create(Material(c.m_layout).Get(), 10);
        // Create has only queued its work, so the capacity means nothing until this has run.
        m_scope.manager().Flush();
        EXPECT_EQ(buffer->GetVertexCapacity(), c.m_vertices);
        // The reservation is remembered even when the layout was refused a stream.
        EXPECT_EQ(buffer->GetReserved(), 10u);
        // Without a stream an upload finds no room and nothing draws.
        void* verts = buffer->RenderThreadGetVerts(Context(), 6);
        EXPECT_EQ(verts != nullptr, c.m_vertices != 0);
        // Vertices are handed back only if some were given. The six of one sprite then become the
        // draw count.
        if (verts)
            buffer->RenderThreadReturnVerts(Context(), 6);
        EXPECT_EQ(buffer->GetDrawCount(), c.m_vertices ? 6u : 0u);
        // A smaller reservation changes nothing; a larger one replaces the stream.
        buffer->Reserve(4);
        // Twelve sprites need 12 * 6 = 72 vertices. A refused layout stays at 0, however much is
        // reserved.
        buffer->Reserve(12);
        m_scope.manager().Flush();
        EXPECT_EQ(buffer->GetVertexCapacity(), c.m_vertices ? 72u : 0u);
        // Queued tasks may still point at the buffer, so its destruction goes behind them in the
        // queue.
        Buffer::DestroyAfterQueuedTasks(buffer);
    }
}

TEST_F(KeParticleRenderTest, HalfFloatElementsWidenAndAlphaWritesGoOff)
{
    // The middle element is two half floats, 4 bytes in all. Widened to full floats it takes 8,
    // which pushes the colour behind it from offset 20 to 24.
    KeCoreRefPtr<KeRenderMaterial> material = Material({{0, 5, 4}, {16, 4, 2}, {20, 2, 4}});
    KeRenderBlendState state;
    // Sets the alpha write bit first, so that finding it clear afterwards shows that Create turned
    // it off.
    state.m_low |= 1u << 21;
    material->SetPassState(0, state);
    Buffer* buffer = KeCoreAllocator::New<Buffer>();
    buffer->Create(material.Get(), 1);
    m_scope.manager().Flush();
    // Fetched after the flush, because Create changes the material's own declaration and an
    // earlier pointer could be stale.
    const KeRenderVertexDeclaration* declaration = material->GetVertexDeclaration();
    ASSERT_NE(declaration, nullptr);
    ASSERT_EQ(declaration->GetElementCount(), 3u);
    const KeRenderVertexDeclarationStream* e = declaration->GetElements();
    EXPECT_EQ(e[0].m_offset, 0u);
    EXPECT_EQ(e[0].m_type, 5u);
    EXPECT_EQ(e[1].m_offset, 16u);
    EXPECT_EQ(e[1].m_type, 5u);
    EXPECT_EQ(e[2].m_offset, 24u);
    EXPECT_EQ(e[2].m_type, 2u);
    EXPECT_EQ(material->GetPass(0)->m_state.m_low & (1u << 21), 0u);
    Buffer::DestroyAfterQueuedTasks(buffer);
}

TEST(KeParticleCornerTest, CornersTakeRotatedOffsetsAndTheirRectangleCorner)
{
    struct Case
    {
        float m_rotation;
        unsigned int m_corner;
        float m_offset[2];
        float m_uv[2];
    };
    // Width 2, height 1; rectangle (0.25, 0.5) to (0.5, 1).
    const Case cases[] = {
        {0.0f, 0, {-2.0f, -1.0f}, {0.5f, 1.0f}}, {0.0f, 1, {2.0f, 1.0f}, {0.25f, 0.5f}},
        {0.0f, 2, {-2.0f, 1.0f}, {0.5f, 0.5f}},  {0.0f, 3, {-2.0f, -1.0f}, {0.5f, 1.0f}},
        {0.0f, 4, {2.0f, -1.0f}, {0.25f, 1.0f}}, {0.0f, 5, {2.0f, 1.0f}, {0.25f, 0.5f}},
        {1.5707964f, 0, {1.0f, -2.0f}, {0.5f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_corner);
        // For one sprite the upload holds the count at byte 0, the 36-byte vertex at 4, the
        // rotation at 40 and the texture rectangle at 44, ending at byte 60.
        std::vector<uint8_t> upload(KeParticleEmitter::GetUploadSize(1));
        const uint32_t n = 1;
        std::memcpy(upload.data(), &n, 4);
        // The vertex's own texture coordinate is zero, so the values checked below can only have
        // come from the rectangle.
        KeParticleVertex_PosColNormUvUv v = {{1.0f, 2.0f, 3.0f, 1.0f}, {0.0f, 0.0f}, 0xFF8040C0u, {2.0f, 1.0f}};
        std::memcpy(upload.data() + 4, &v, sizeof(v));
        std::memcpy(upload.data() + 40, &c.m_rotation, 4);
        const float rect[4] = {0.25f, 0.5f, 0.5f, 1.0f};
        std::memcpy(upload.data() + 44, rect, 16);
        KeParticleVertex_PosColNormUvUv out[6];
        KeParticleEmitter::ExpandSprites(upload.data(), 1, out);
        const KeParticleVertex_PosColNormUvUv& corner = out[c.m_corner];
        // Offsets pass through a sine and cosine and need a tolerance, while the rectangle's
        // values are copied and must match exactly.
        EXPECT_NEAR(corner.m_offset[0], c.m_offset[0], 1e-5f);
        EXPECT_NEAR(corner.m_offset[1], c.m_offset[1], 1e-5f);
        EXPECT_EQ(corner.m_uv[0], c.m_uv[0]);
        EXPECT_EQ(corner.m_uv[1], c.m_uv[1]);
        EXPECT_EQ(corner.m_colour, 0xFF8040C0u);
        EXPECT_EQ(corner.m_position[2], 3.0f);
    }
}

TEST_F(KeParticleRenderTest, BloomEmittersGatherTwiceInDepthOrder)
{
    KeCoreRefPtr<KeSceneNodeParticles> node(KeCoreAllocator::New<KeSceneNodeParticles>());
    EXPECT_EQ(node->GetRenderLayer(), 1000);
    EXPECT_EQ(node->GetRenderFlags() & 7u, 0u);
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    KeCoreRefPtr<KeParticleEmitter> emitters[3] = {d->Instance(), d->Instance(), d->Instance()};
    const float depths[3] = {-30.0f, -10.0f, -20.0f};
    for (unsigned int i = 0; i < 3; ++i)
    {
        // Zeroed first, so that fields not set here have a known value.
        KeParticleEmitter::UpdateMessage message = {};
        message.m_sphere = KeVector4(0.0f, 0.0f, depths[i], 1.0f);
        message.m_position = KeVector4(0.0f, 0.0f, depths[i], 1.0f);
        // Only the middle emitter blooms, so it alone should appear in the third list as well as
        // in the second.
        message.m_bloom = i == 1 ? 1u : 0u;
        emitters[i]->RenderThreadUpdate(Context(), &message);
    }
    // The message starts with a 4-byte count, and the pointers begin at byte 8, which leaves 4
    // bytes unused between them.
    std::vector<uint8_t> list(8 + 3 * sizeof(void*));
    const uint32_t n = 3;
    std::memcpy(list.data(), &n, 4);
    for (unsigned int i = 0; i < 3; ++i)
    {
        KeParticleEmitter* e = emitters[i].Get();
        std::memcpy(list.data() + 8 + i * sizeof(e), &e, sizeof(e));
    }
    node->RenderThreadUpdateRenderList(Context(), list.data());
    ASSERT_EQ(node->GetRenderListCount(), 3u);

    KeSceneNodeRenderContext rc;
    // The order of the masks fixes what the list numbers below mean: 0 is opaque, 1 alpha and 2
    // bloom.
    const unsigned int masks[3] = {KeSceneTaskForward::k_maskOpaque, KeSceneTaskForward::k_maskAlpha,
                                   KeSceneTaskForward::k_maskBloom};
    rc.SetLists(3, masks);
    // With an identity view, view-space z equals the z given in the messages.
    rc.m_view = KeMatrix4Identity;
    node->RenderThreadGatherRenderables(Context(), rc);
    EXPECT_EQ(rc.GetList(0).m_sorted.GetCount(), 0u);
    ASSERT_EQ(rc.GetList(1).m_sorted.GetCount(), 3u);
    ASSERT_EQ(rc.GetList(2).m_sorted.GetCount(), 1u);
    // Ascending view-space z: back to front for a view looking down -z.
    const unsigned int order[3] = {0, 2, 1};
    for (unsigned int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rc.GetList(1).m_sorted[i].m_key.m_iLayer, 1000);
        EXPECT_EQ(rc.GetList(1).m_sorted[i].m_value.m_uData, order[i]);
    }
    EXPECT_EQ(rc.GetList(2).m_sorted[0].m_value.m_uData, 1u);
    // An empty list message empties the render list and drops its references.
    const uint32_t none[2] = {0, 0};
    node->RenderThreadUpdateRenderList(Context(), const_cast<uint32_t*>(none));
    EXPECT_EQ(node->GetRenderListCount(), 0u);
    // One reference left means that just the test's own array still holds the emitter.
    EXPECT_EQ(emitters[0]->GetRefCount(), 1u);
}

TEST_F(KeParticleRenderTest, SelfLitEmittersUsePassZeroInTheColourPass)
{
    KeSceneNodeRenderContext rc;
    // With lights present the normal choice is a pass other than 0, so pass 0 can be told apart as
    // the self-lit answer.
    rc.m_uLightCount = 2;
    rc.m_uType1LightCount = 1;
    struct Case
    {
        unsigned int m_mode;
        unsigned int m_selfLit;
    };
    const Case cases[] = {{KeSceneNodeRenderContext::PASS_VIEW, 1},         {KeSceneNodeRenderContext::PASS_VIEW, 0},
                          {KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE, 1}, {KeSceneNodeRenderContext::PASS_SHADOW_MAP, 1},
                          {KeSceneNodeRenderContext::PASS_DEPTH_PREPASS, 1}, {KeSceneNodeRenderContext::PASS_BLOOM, 1},
                          {KeSceneNodeRenderContext::PASS_MOTION_BLUR_MASK, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_mode);
        // Set before either function is asked, since both take the pass mode from the context.
        rc.m_uPass = c.m_mode;
        // These modes have a pass of their own, which being self-lit must not override. In the
        // remaining modes a self-lit emitter gets pass 0 and an unlit one whatever the context
        // picks.
        const bool own = c.m_mode == 1 || c.m_mode == 2 || c.m_mode == 4 || c.m_mode == 5;
        const unsigned int expected = c.m_selfLit && !own ? 0u : rc.GetShaderPass(-1.0f);
        EXPECT_EQ(KeSceneNodeParticles::ChoosePass(rc, c.m_selfLit), expected);
    }
    rc.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
    // Were this 0 as well, the cases above could not tell self-lit from lit.
    EXPECT_NE(rc.GetShaderPass(-1.0f), 0u); // the lit pass is a different one
}

TEST_F(KeParticleRenderTest, DisableAlphaDrawsWithBlendingOff)
{
    KeCoreRefPtr<KeSceneNodeParticles> node(KeCoreAllocator::New<KeSceneNodeParticles>());
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
    std::vector<uint8_t> list(8 + sizeof(void*));
    const uint32_t n = 1;
    std::memcpy(list.data(), &n, 4);
    KeParticleEmitter* e = emitter.Get();
    std::memcpy(list.data() + 8, &e, sizeof(e));
    node->RenderThreadUpdateRenderList(Context(), list.data());
    KeSceneNodeRenderContext rc;

    // Blending on, as an alpha material would leave it; the manager keeps the
    // state it last applied (blend enable is bit 2 of the low word).
    auto blending = [this]() { return m_scope.manager().GetPlatform().GetCachedState().GetBlendEnable(); };
    // The last hex digit is E, binary 1110, so bit 2 is set and blending is on.
    const KeRenderBlendState blended(0x0002A054003E664Eull);
    m_scope.manager().RenderThreadSetBlendState(Context(), blended, 1);
    // Stops the test if the starting state is wrong. It comes before the flag is set, so leaving
    // here cannot pass the flag on to other tests.
    ASSERT_EQ(blending(), 1u);
    // The flag is static and outlives this test, so it has to be cleared again below.
    KeParticleManager::ms_disableAlpha.store(true);
    node->RenderThreadRender(Context(), rc, 0);
    EXPECT_EQ(blending(), 0u);
    // The mask is popped again: a material's blending applies once more.
    m_scope.manager().RenderThreadSetBlendState(Context(), blended, 0);
    EXPECT_EQ(blending(), 1u);
    KeParticleManager::ms_disableAlpha.store(false);
    // With the flag off, the same draw must leave blending as it found it.
    node->RenderThreadRender(Context(), rc, 0);
    EXPECT_EQ(blending(), 1u);
}
