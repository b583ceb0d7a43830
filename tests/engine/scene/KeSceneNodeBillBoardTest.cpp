// Billboard data sets and the billboard renderer: culling, distance sorting,
// grouping into the near, fading and single-group buffers, fading, sway and the
// gather order, through a real render manager (headless GL, unthreaded) whose
// vertex buffers are read back after the hand-shake.
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace
{
using Data = KeSceneNodeBillBoardData;
using Renderer = KeSceneNodeBillBoardRenderable;
using Colour = KeCoreColourU8T<0, 1, 2, 3>;

// Builds planes from an all-zero matrix. The tests rely on these rejecting no billboard, so that
// distance alone decides what is dropped.
KeRenderCullPlanes NoCulling()
{
    KeMatrix4 zero;
    // A default-built KeMatrix4 is the identity, so each row has to be overwritten.
    for (KeVector4& row : zero.r)
        row = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(zero);
    return planes;
}

// A texture object used only as a key (its address groups billboards).
KeCoreRefPtr<KeRenderTexture> KeyTexture()
{
    // Each call makes a new object and therefore a new key, even though the textures have no
    // content to tell them apart.
    return KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
}
} // namespace

TEST(KeSceneNodeBillBoardDataTest, TextureDistancesAndTheirDefaults)
{
    KeCoreRefPtr<Data> data(KeCoreAllocator::New<Data>(nullptr));
    KeCoreRefPtr<KeRenderTexture> tree = KeyTexture();
    KeCoreRefPtr<KeRenderTexture> unknown = KeyTexture();
    // A cull distance of 0.0 selects the default and reads back as 200. The alpha reference keeps
    // only its low byte, so 0x1A0 becomes 0xA0. The 4 reserves room for entries and does not limit
    // the distances.
    ASSERT_EQ(data->Add(tree, {0, 0, 10, 1}, 1, 2, 0, 0, Colour(255, 255, 255, 255), 4, 0.0f, 30.0f, 0x1A0), 1u);
    float effective = 0;
    float stored = 0;
    data->GetCullDistance(tree, effective, stored);
    EXPECT_EQ(stored, 200.0f);
    EXPECT_EQ(effective, 200.0f);
    EXPECT_EQ(data->GetFadeDistance(tree), 30.0f);
    EXPECT_EQ(data->GetAlphaRef(tree), 0xA0u);
    EXPECT_EQ(data->FindType(tree)->m_entries.GetCapacity(), 4u);
    // A texture without a type.
    data->GetCullDistance(unknown, effective, stored);
    // Asking about a texture that was never added is allowed and answers with defaults: 200 for
    // culling, 25 for fading and 80 for the alpha reference.
    EXPECT_EQ(stored, 200.0f);
    EXPECT_EQ(data->GetFadeDistance(unknown), 25.0f);
    EXPECT_EQ(data->GetAlphaRef(unknown), 80u);

    struct Case
    {
        float m_maxCull;
        float m_effective;
    };
    // A negative ms_maxCull leaves the stored distance in force, zero raises the effective one to
    // 10000000, and 55 yields 55 over a stored 200. The stored distance stays at 200 throughout.
    const Case cases[] = {{-1.0f, 200.0f}, {0.0f, 10000000.0f}, {55.0f, 55.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_maxCull);
        Data::ms_maxCull = c.m_maxCull;
        data->GetCullDistance(tree, effective, stored);
        EXPECT_EQ(effective, c.m_effective);
        EXPECT_EQ(stored, 200.0f);
    }
    // The override is static and shared by all data sets, so it has to be put back or later tests
    // would cull by 55.
    Data::ms_maxCull = -1.0f;
    data->RemoveFromParent(1);
}

TEST(KeSceneNodeBillBoardDataTest, EntriesSortByDistanceEqualOnesInReverseAndBeyondCullAreDropped)
{
    KeCoreRefPtr<Data> data(KeCoreAllocator::New<Data>(nullptr));
    KeCoreRefPtr<KeRenderTexture> tree = KeyTexture();
    // Colour red names the order of addition.
    const KeVector4 positions[] = {{0, 0, 50, 1}, {0, 0, 20, 1}, {20, 0, 0, 1}, {0, 0, 250, 1}, {0, 20, 0, 1}};
    for (unsigned int i = 0; i < 5; ++i)
        data->Add(tree, positions[i], 1, 1, 0, 0, Colour(uint8_t(i), 0, 0, 255), 0, 100.0f, 25.0f, 80);
    KeCoreMultiMap<float, Data::Entry> out;
    data->GetEntries(tree, out, NoCulling(), KeVector4(0, 0, 0, 1));
    ASSERT_EQ(out.GetCount(), 4u);
    // The distances in order of addition are 50, 20, 20, 250 and 20. The cull distance of 100
    // drops number 3; the three at 20 come out newest first as 4, 2, 1, and number 0 at 50 ends
    // the list.
    const unsigned int expected[] = {4, 2, 1, 0};
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i].m_value.m_colour.Red(), expected[i]) << i;
    // The map's key is the distance from the eye, so the nearest entry comes first here.
    EXPECT_EQ(out[0].m_key, 20.0f);
    EXPECT_EQ(out[3].m_key, 50.0f);
    data->RemoveFromParent(1);
}

TEST(KeSceneNodeBillBoardDataTest, SwayAdvancesOncePerFrameAndNeverWithoutAmount)
{
    KeCoreRefPtr<Data> data(KeCoreAllocator::New<Data>(nullptr));
    // A fixed seed makes the random starting phases the same on every run.
    data->SeedRandom(5489);
    KeCoreRefPtr<KeRenderTexture> tree = KeyTexture();
    // Both billboards ask for a sway rate of 1.0, but only this one has a sway amount. The
    // distances 10 and 11 fix their places in the output as 0 and 1.
    data->Add(tree, {0, 0, 10, 1}, 1, 1, 0.5f, 1.0f, Colour(0, 0, 0, 255), 0, 100, 25, 80);
    data->Add(tree, {0, 0, 11, 1}, 1, 1, 0.0f, 1.0f, Colour(1, 0, 0, 255), 0, 100, 25, 80);
    KeCoreMultiMap<float, Data::Entry> out;
    const KeRenderCullPlanes planes = NoCulling();
    data->GetEntries(tree, out, planes, KeVector4(0, 0, 0, 1));
    const float swaying = out[0].m_value.m_fSwayPhase;
    const float still = out[1].m_value.m_fSwayPhase;
    EXPECT_EQ(out[0].m_value.m_fSwayRate, 1.0f);
    // Without an amount the rate asked for is stored as 0, which is why the second phase must not
    // move.
    EXPECT_EQ(out[1].m_value.m_fSwayRate, 0.0f);

    KeSceneNodeBase::SetTimeStep(0.25f);
    // Opens a new frame for the data set. The next GetEntries advances the phases, and further
    // calls before another OnUpdate leave them alone.
    data->OnUpdate();
    data->GetEntries(tree, out, planes, KeVector4(0, 0, 0, 1));
    // A second window in the same frame does not advance it again.
    data->GetEntries(tree, out, planes, KeVector4(0, 0, 0, 1));
    float expected = swaying + 0.25f;
    // The phase wraps at 1. A start of 0.9 plus 0.25 gives 1.15, which has to come back as 0.15.
    if (expected > 1.0f)
        expected -= 1.0f;
    EXPECT_FLOAT_EQ(out[0].m_value.m_fSwayPhase, expected);
    EXPECT_EQ(out[1].m_value.m_fSwayPhase, still);
    // The time step is static too, so it is set back to zero for the tests that follow.
    KeSceneNodeBase::SetTimeStep(0.0f);
    data->RemoveFromParent(1);
}

TEST(KeSceneNodeBillBoardRenderableTest, VertexLayoutAndCornerTable)
{
    // The position takes 16 bytes, the texture coordinates 8 and the colour 4, which puts the
    // corner offset at 28. Moving or inserting a field shows up here before it can upset a vertex
    // declaration.
    EXPECT_EQ(offsetof(Renderer::Vertex, m_position), 0u);
    EXPECT_EQ(offsetof(Renderer::Vertex, m_uv), 16u);
    EXPECT_EQ(offsetof(Renderer::Vertex, m_colour), 24u);
    EXPECT_EQ(offsetof(Renderer::Vertex, m_offset), 28u);
    // Two triangles that share the diagonal from (-1, -1) to (1, 1). The v coordinate is 0 at the
    // top, and the last column is 1 just for the corners with y = 1, the ones that sway.
    const Renderer::Corner expected[6] = {{-1, -1, 0, 1, 0}, {1, 1, 1, 0, 1}, {-1, 1, 0, 0, 1},
                                          {-1, -1, 0, 1, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 0, 1}};
    for (unsigned int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Renderer::k_corners[i].m_x, expected[i].m_x);
        EXPECT_EQ(Renderer::k_corners[i].m_y, expected[i].m_y);
        EXPECT_EQ(Renderer::k_corners[i].m_u, expected[i].m_u);
        EXPECT_EQ(Renderer::k_corners[i].m_v, expected[i].m_v);
        EXPECT_EQ(Renderer::k_corners[i].m_sways, expected[i].m_sways);
    }
    // The checked values lie on amount * cos(2 * pi * phase): the full amount at phase 0, nothing
    // at a quarter and the opposite side at a half.
    EXPECT_FLOAT_EQ(Renderer::SwayOffset(0.5f, 0.0f), 0.5f);
    // Needs an absolute tolerance, since a comparison relative to a value of zero would accept
    // almost no rounding.
    EXPECT_NEAR(Renderer::SwayOffset(0.5f, 0.25f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Renderer::SwayOffset(0.5f, 0.5f), -0.5f);
    EXPECT_EQ(Renderer::SwayOffset(0.0f, 0.5f), 0.0f);
}

namespace
{
// A renderer over data sets, a camera at the origin that culls nothing, and a
// render manager whose hand-shake runs the buffers' tasks on this thread.
class KeSceneNodeBillBoardRenderTest : public ::testing::Test
{
protected:
    KeSceneNodeBillBoardRenderTest() : m_scope(0) {}
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, which is why it
        // asks m_scope.ok() again.
        ASSERT_TRUE(m_scope.ok());
        m_material = KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr));
        m_renderer = KeCoreAllocator::New<Renderer>();
        m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
        // A zero view matrix culls nothing, as in NoCulling, and the identity below puts the eye
        // at the origin. Both are written directly; a transform update of the camera would compute
        // them anew.
        for (KeVector4& row : m_camera->GetData().m_view.r)
            row = KeVector4(0, 0, 0, 0);
        m_camera->GetData().m_camera = KeMatrix4Identity;
        m_texture = KeyTexture();
    }
    void TearDown() override
    {
        // The references are dropped first, so that the flush comes after whatever their release
        // hands to the manager.
        m_renderer = nullptr;
        m_camera = nullptr;
        m_material = nullptr;
        m_texture = nullptr;
        if (m_scope.ok())
            m_scope.manager().Flush();
    }
    KeCoreRefPtr<Data> MakeData()
    {
        // Takes the fixture's material and a fixed seed, and is registered with the renderer at
        // once, so a test only has to add billboards.
        KeCoreRefPtr<Data> data(KeCoreAllocator::New<Data>(m_material.Get()));
        data->SeedRandom(5489);
        m_renderer->AddBillBoardData(data);
        return data;
    }
    // One window update, run on the render side.
    void Update()
    {
        // The window update prepares the data on the game side; the buffers are filled when
        // Synchronise runs their tasks. Reading with Written before that would show the previous
        // state.
        m_renderer->OnUpdateFromWindow(m_camera.Get());
        m_scope.manager().Synchronise();
    }
    // What buffer index holds after the last update (the render thread's buffer).
    std::vector<Renderer::Vertex> Written(unsigned int index)
    {
        // Gives an empty result when the texture has no buffers, the group is unused or no stream
        // exists, so a test can treat all of these as nothing written. The vertices are copied and
        // survive the next update.
        const Renderer::OpaqueAlphaBillBuffer* triple = m_renderer->FindBuffers(m_texture.Get());
        const Renderer::Buffer* buffer = triple ? triple->m_pRenderBuffers[index] : nullptr;
        if (!buffer || !buffer->GetVertexStream())
            return {};
        const Renderer::Vertex* first =
            reinterpret_cast<const Renderer::Vertex*>(buffer->GetVertexStream()->m_platform.m_pData);
        return std::vector<Renderer::Vertex>(first, first + buffer->GetVerticesWritten());
    }
    // Declared first and so destroyed last, after the references below it.
    KeRenderTestManagerScope m_scope;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<Renderer> m_renderer;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeRenderTexture> m_texture;
};
} // namespace

TEST_F(KeSceneNodeBillBoardRenderTest, NearBillboardsDrawOpaqueAndFarOnesFadeBackToFront)
{
    KeCoreRefPtr<Data> data = MakeData();
    // Cull 100, fade 25: fadeStart 75. One near, one exactly at fadeStart, one
    // halfway through the fade.
    const float distances[] = {10.0f, 75.0f, 87.5f};
    for (float d : distances)
        data->Add(m_texture, {0, 0, d, 1}, 1.0f, 2.0f, 0, 0, Colour(10, 20, 30, 200), 0, 100.0f, 25.0f, 90);
    Update();
    const std::vector<Renderer::Vertex> nearVertices = Written(0);
    const std::vector<Renderer::Vertex> fading = Written(1);
    // Two billboards of six vertices each: the one exactly at fadeStart still counts as near.
    ASSERT_EQ(nearVertices.size(), 12u);
    ASSERT_EQ(fading.size(), 6u);
    // Back to front: the billboard at fadeStart first, full alpha kept.
    EXPECT_EQ(nearVertices[0].m_position[2], 75.0f);
    EXPECT_EQ(nearVertices[6].m_position[2], 10.0f);
    EXPECT_EQ(nearVertices[0].m_colour.Alpha(), 200);
    // At 87.5 the fade has (100 - 87.5) / 25 = 0.5 left, which takes alpha from 200 to 100. The
    // colour itself is not scaled in this mode.
    EXPECT_EQ(fading[0].m_colour.Alpha(), 100);
    EXPECT_EQ(fading[0].m_colour.Red(), 10);

    const Renderer::OpaqueAlphaBillBuffer* triple = m_renderer->FindBuffers(m_texture.Get());
    ASSERT_NE(triple, nullptr);
    // Two billboards need just 4 triangles, yet the buffer has room for 1000, so small counts do
    // not lead to tiny buffers.
    EXPECT_EQ(triple->m_pBuffers[0]->GetCapacityTris(), 1000u);
    // The third buffer belongs to single-group data sets, and none is registered here.
    EXPECT_EQ(triple->m_pBuffers[2], nullptr);
    // The near buffer keeps the data set's opaque state; the fading one blends
    // source alpha over the rest. Both test against the texture's alpha reference.
    EXPECT_EQ(triple->m_pBuffers[0]->GetBlendState().GetBlendEnable(), 0u);
    const KeRenderBlendState fade = triple->m_pBuffers[1]->GetBlendState();
    EXPECT_EQ(fade.GetBlendEnable(), 1u);
    EXPECT_EQ(fade.GetSrcColour(), 4u);
    EXPECT_EQ(fade.GetDstColour(), 5u);
    EXPECT_EQ(fade.GetAlphaRef(), 90u);

    // The six corners around the centre, no sway.
    const float offsets[6][2] = {{-1, -2}, {1, 2}, {-1, 2}, {-1, -2}, {1, -2}, {1, 2}};
    for (unsigned int i = 0; i < 6; ++i)
    {
        // Each offset is the corner times the sizes given to Add. The sizes are therefore half
        // extents: 1 and 2 make a billboard 2 wide and 4 high.
        EXPECT_EQ(nearVertices[i].m_offset[0], offsets[i][0]) << i;
        EXPECT_EQ(nearVertices[i].m_offset[1], offsets[i][1]) << i;
    }
}

TEST_F(KeSceneNodeBillBoardRenderTest, SwayMovesOnlyTheTopCorners)
{
    KeCoreRefPtr<Data> data = MakeData();
    data->Add(m_texture, {0, 0, 10, 1}, 1.0f, 1.0f, 0.3f, 1.0f, Colour(255, 255, 255, 255), 0, 100, 25, 80);
    Update();
    const std::vector<Renderer::Vertex> v = Written(0);
    ASSERT_EQ(v.size(), 6u);
    // Takes the phase from the stored entry. No OnUpdate has run since the vertices were written,
    // so it is still the phase they were built with.
    const float s = Renderer::SwayOffset(0.3f, data->FindType(m_texture)->m_entries[0].m_fSwayPhase);
    // With an offset of zero the loop below would pass even if nothing swayed.
    ASSERT_NE(s, 0.0f);
    const float base[6] = {-1, 1, -1, -1, 1, 1};
    const bool sways[6] = {false, true, true, false, false, true};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(v[i].m_offset[0], base[i] + (sways[i] ? s : 0.0f)) << i;
}

TEST_F(KeSceneNodeBillBoardRenderTest, AdditiveGroupFadesColourKeepsAlphaAndDrawsLast)
{
    KeCoreRefPtr<Data> data = MakeData();
    // Fade mode 0 together with the additive state sends the billboards to the single group,
    // buffer 2, whatever their distance.
    data->SetFadeMode(0);
    data->SetState(KeRenderBlendState(Data::k_additiveState));
    data->Add(m_texture, {0, 0, 87.5f, 1}, 1, 1, 0, 0, Colour(200, 100, 50, 255), 0, 100.0f, 25.0f, 80);
    Update();
    EXPECT_TRUE(Written(0).empty());
    EXPECT_TRUE(Written(1).empty());
    const std::vector<Renderer::Vertex> glow = Written(2);
    ASSERT_EQ(glow.size(), 6u);
    // Half of the fade is left at 87.5, so 200, 100 and 50 become 100, 50 and 25. Alpha stays at
    // 255 because additive blending fades by darkening the colour.
    EXPECT_EQ(glow[0].m_colour.Red(), 100);
    EXPECT_EQ(glow[0].m_colour.Green(), 50);
    EXPECT_EQ(glow[0].m_colour.Blue(), 25);
    EXPECT_EQ(glow[0].m_colour.Alpha(), 255);

    // The alpha list takes the fading pass at the node's layer and the single
    // group behind everything; the opaque list takes the near pass.
    KeSceneNodeRenderContext rc;
    // The order of the masks sets the list numbers used below: 0 is opaque, 1 is alpha.
    const unsigned int masks[] = {KeSceneTaskForward::k_maskOpaque, KeSceneTaskForward::k_maskAlpha};
    rc.SetLists(2, masks);
    rc.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
    m_renderer->RenderThreadGatherRenderables(m_scope.manager().GetContext(), rc);
    // The near pass is listed although no near vertices were written. m_uData carries the buffer
    // index, 0 to 2.
    ASSERT_EQ(rc.GetList(0).m_sorted.GetCount(), 1u);
    EXPECT_EQ(rc.GetList(0).m_sorted[0].m_value.m_uData, 0u);
    ASSERT_EQ(rc.GetList(1).m_sorted.GetCount(), 2u);
    EXPECT_EQ(rc.GetList(1).m_sorted[0].m_value.m_uData, 1u);
    EXPECT_EQ(rc.GetList(1).m_sorted[1].m_value.m_uData, 2u);
    // The largest signed 32-bit value, so no layer can sort behind it.
    EXPECT_EQ(rc.GetList(1).m_sorted[1].m_key.m_iLayer, 0x7FFFFFFF);
}

TEST_F(KeSceneNodeBillBoardRenderTest, BuffersGrowOnlyOnTheGameThreadAndKeepHeadroom)
{
    KeCoreRefPtr<Data> data = MakeData();
    // Lays the billboards out on a grid with x from 0 to 29 and z from 5 to 24. The farthest is
    // about 38 away, well short of the fade start at 75, so all of them land in the near buffer.
    for (unsigned int i = 0; i < 600; ++i)
        data->Add(m_texture, {float(i % 30), 0, 5.0f + float(i / 30), 1}, 0.5f, 0.5f, 0, 0, Colour(1, 2, 3, 255), 600,
                  100.0f, 25.0f, 80);
    Update();
    EXPECT_EQ(Written(0).size(), 3600u);
    const Renderer::OpaqueAlphaBillBuffer* triple = m_renderer->FindBuffers(m_texture.Get());
    // 600 billboards need 1200 triangles, and the buffer gets twice that, so moderate growth needs
    // no new one.
    EXPECT_EQ(triple->m_pBuffers[0]->GetCapacityTris(), 2400u);
    // After the hand-shake the render side uses the buffer that the game side created.
    EXPECT_EQ(triple->m_pRenderBuffers[0], triple->m_pBuffers[0]);
    // The same number again reuses the buffer and its stream.
    const Renderer::Buffer* before = triple->m_pBuffers[0];
    const KeRenderVertexStream* stream = before->GetVertexStream();
    Update();
    EXPECT_EQ(triple->m_pBuffers[0], before);
    EXPECT_EQ(before->GetVertexStream(), stream);
    EXPECT_EQ(Written(0).size(), 3600u);
}
