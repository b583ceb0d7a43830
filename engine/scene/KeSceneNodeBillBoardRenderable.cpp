/*
 * Turns the visible billboards of the attached data sets into quads at each window update and
 * draws them on the render thread. OnUpdateFromWindow resets the buffers, asks each data set for
 * one texture's sorted entries at a time, has UpdateRenderData write them, then submits the
 * buffers. Each texture has a triple of buffers, and the index 0 to 2 is both the group in
 * UpdateRenderData and the pass in the gather and the draw. The game thread works on m_buffers and
 * m_pBuffers, while the render thread reads m_rtTriples and m_pRenderBuffers, which tasks fill in.
 */
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <cmath>

KeSceneRTTI KeSceneNodeBillBoardRenderable::ms_RTTI("KeSceneNodeBillBoardRenderable", &KeSceneNodeRenderable::ms_RTTI,
                                                    &new_KeSceneNodeBillBoardRenderable);
std::atomic<bool> KeSceneNodeBillBoardRenderable::ms_centreUV(false);

// Two triangles sharing the diagonal from lower left to upper right, so those two corners appear
// twice. v is 1 at the bottom and 0 at the top. Only the corners with m_y of 1 sway, which keeps
// the foot of the billboard still.
const KeSceneNodeBillBoardRenderable::Corner KeSceneNodeBillBoardRenderable::k_corners[6] = {
    {-1, -1, 0, 1, 0}, {1, 1, 1, 0, 1}, {-1, 1, 0, 0, 1}, {-1, -1, 0, 1, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 0, 1},
};

void* new_KeSceneNodeBillBoardRenderable()
{
    // The cast to the base class comes before the conversion to void*, so the receiver must turn
    // the pointer back into a KeSceneNodeBase* first.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeBillBoardRenderable>(KeSceneRTTIInit()));
}

namespace
{
constexpr float k_twoPi = 6.28318530717959f;
}

void KeSceneNodeBillBoardRenderable::Vertex::RenderThreadCreateVertexDeclaration(
    KeRenderContext& context, KeCoreRefPtr<KeRenderVertexDeclaration>& ioDeclaration)
{
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(4))
        return;
    // The offsets follow the order of Vertex's members. The size assertion would not notice m_uv
    // and m_offset changing places, as both are two floats, so these lines must be kept in step by
    // hand.
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 0, 0);
    packet.m_elements.Get()[1].Create(0, 16, 5, 2, 5, 0);
    packet.m_elements.Get()[2].Create(0, 24, 2, 4, 10, 0);
    packet.m_elements.Get()[3].Create(0, 28, 5, 2, 5, 1);
    if (!ioDeclaration)
        ioDeclaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    if (ioDeclaration)
        ioDeclaration->RenderThreadCreate(context, &packet);
}

void KeSceneNodeBillBoardRenderable::OpaqueAlphaBillBuffer::ResetTris()
{
    // An entry stays null until its group first has billboards, so a triple may hold fewer than
    // three buffers.
    for (Buffer* buffer : m_pBuffers)
        if (buffer)
            buffer->QueueReset();
}

void KeSceneNodeBillBoardRenderable::OpaqueAlphaBillBuffer::SubmitVerts()
{
    for (Buffer* buffer : m_pBuffers)
        if (buffer)
            buffer->QueueSubmit();
}

KeSceneNodeBillBoardRenderable::KeSceneNodeBillBoardRenderable()
{
    Init();
}

KeSceneNodeBillBoardRenderable::KeSceneNodeBillBoardRenderable(const KeSceneRTTIInit& init)
    : KeSceneNodeRenderable(init)
{
    Init();
}

void KeSceneNodeBillBoardRenderable::Init()
{
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeBillBoardRenderable");
    m_uMinimumTriangles = k_minimumTriangles;
    // No shadow casting, no cube-map or bloom rendering, and no shadows received.
    m_uGameRenderFlags = 0;
    m_uRenderFlags = 0;
}

KeSceneNodeBillBoardRenderable::~KeSceneNodeBillBoardRenderable()
{
    // Every task that names a triple holds a reference on this node, so none is
    // left; the buffers' own tasks hold none, so the buffers go after them.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
    {
        OpaqueAlphaBillBuffer* triple = m_buffers[i].m_value;
        for (Buffer* buffer : triple->m_pBuffers)
            Buffer::DestroyAfterQueuedTasks(buffer);
        KeCoreAllocator::Delete(triple);
    }
}

unsigned int KeSceneNodeBillBoardRenderable::AddBillBoardData(const KeCoreRefPtr<KeSceneNodeBillBoardData>& data)
{
    // Null data and a failed insertion both give 0.
    return data && m_dataSets.Add(data) != 0xFFFFFFFFu ? 1u : 0u;
}

float KeSceneNodeBillBoardRenderable::SwayOffset(float amount, float phase)
{
    // With amount 0.2 the offset is 0.2 at phase 0, 0 at phase 0.25 and -0.2 at phase 0.5. Phases
    // 0 and 1 give the same offset, so a phase that wraps round causes no jump.
    return amount > 0.0f ? amount * std::cos(k_twoPi * phase) : 0.0f;
}

const KeSceneNodeBillBoardRenderable::OpaqueAlphaBillBuffer* KeSceneNodeBillBoardRenderable::FindBuffers(
    KeRenderTexture* texture) const
{
    const auto* pair = m_buffers.Find(texture);
    return pair ? pair->m_value : nullptr;
}

void KeSceneNodeBillBoardRenderable::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    OnUpdate();
    // This runs even without a camera, so last frame's billboards are not carried over; the submit
    // below then follows with nothing written.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->ResetTris();
    if (camera)
    {
        const KeSceneNodeCamera::Data& data = camera->GetData();
        KeRenderCullPlanes planes;
        planes.CalculateCullingPlanes(data.m_view * data.m_projection);
        const KeVector4 position = data.m_camera.r[3];
        for (unsigned int d = 0; d < m_dataSets.GetCount(); ++d)
        {
            KeSceneNodeBillBoardData& set = *m_dataSets[d];
            for (unsigned int t = 0; t < set.GetTypeCount(); ++t)
            {
                KeRenderTexture* texture = set.GetTypeTexture(t);
                // The scratch map is reused for each texture, so its entries must be consumed by
                // UpdateRenderData before the next query.
                set.GetEntries(texture, m_scratchEntries, planes, position);
                UpdateRenderData(texture, m_scratchEntries, set);
            }
        }
    }
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->SubmitVerts();
}

KeSceneNodeBillBoardRenderable::OpaqueAlphaBillBuffer* KeSceneNodeBillBoardRenderable::FindOrMakeBuffers(
    KeRenderTexture* texture)
{
    auto* pair = m_buffers.Find(texture);
    if (pair)
        return pair->m_value;
    OpaqueAlphaBillBuffer* triple = KeCoreAllocator::New<OpaqueAlphaBillBuffer>();
    if (!triple)
        return nullptr;
    // The triple goes into the map before the render thread hears of it, so a failed insertion can
    // delete it at once with no task naming it.
    if (m_buffers.Insert(texture, triple) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(triple);
        return nullptr;
    }
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeBillBoardRenderable, OpaqueAlphaBillBuffer*>(
            this, &KeSceneNodeBillBoardRenderable::RenderThreadAddTriple, &triple, sizeof(triple));
    return triple;
}

void KeSceneNodeBillBoardRenderable::EnsureCapacity(OpaqueAlphaBillBuffer& triple, uint32_t index, uint32_t needTris,
                                                    KeRenderTexture* texture, KeSceneNodeBillBoardData& data)
{
    // A buffer that is large enough is kept as it is. State, alpha reference, material and
    // declaration are taken from the data set only when a buffer is made.
    Buffer* old = triple.m_pBuffers[index];
    if (old && old->GetCapacityTris() >= needTris)
        return;
    Buffer* buffer = KeCoreAllocator::New<Buffer>();
    // On failure the old buffer stays in place; if there was none, the caller finds null and skips
    // the group.
    if (!buffer)
        return;
    KeRenderBlendState state = data.GetState();
    if (index == 1 && data.GetFadeMode() == 1)
    {
        // Fading billboards blend: source alpha, one minus source alpha.
        state.m_low = (state.m_low | (1u << 2) | (1u << 3) | (1u << 6)) & ~((1u << 4) | (1u << 5));
        // Replaces just the low byte that holds the two blend factors: 0x01 becomes 0x54, and the
        // upper bits stay.
        state.m_high = (state.m_high & ~0xFFu) | 4u | (5u << 4);
    }
    state.SetAlphaRef(data.GetAlphaRef(texture));
    // Twice the need, but at least twice the minimum: 300 billboards need 600 triangles and get
    // 1200, so the buffer lasts until more than 600 are visible. A need too large to double gets
    // the highest value instead of wrapping round.
    const uint32_t least = needTris > m_uMinimumTriangles ? needTris : m_uMinimumTriangles;
    const uint32_t capacity = least > 0x7FFFFFFFu ? 0xFFFFFFFFu : least * 2u;
    buffer->Create(texture, data.GetVertexDeclaration(), data.GetMaterial(), capacity, state, 1);
    // The fill of this update was opened with a reset on the old buffer: open the
    // new one the same way, then hand it to the render thread in queue order.
    SetBufferMsg message = {&triple, buffer, index};
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeBillBoardRenderable, SetBufferMsg>(
            this, &KeSceneNodeBillBoardRenderable::RenderThreadSetBuffer, &message, sizeof(message));
    triple.m_pBuffers[index] = buffer;
    Buffer::DestroyAfterQueuedTasks(old);
}

void KeSceneNodeBillBoardRenderable::UpdateRenderData(
    KeRenderTexture* texture, const KeCoreMultiMap<float, KeSceneNodeBillBoardData::Entry>& entries,
    KeSceneNodeBillBoardData& data)
{
    // The triple is made even when no billboard is visible, but its buffers are not.
    OpaqueAlphaBillBuffer* triple = FindOrMakeBuffers(texture);
    if (!triple || entries.GetCount() == 0)
        return;
    float cull = 0.0f;
    float stored = 0.0f;
    data.GetCullDistance(texture, cull, stored);
    const float fadeStart = cull - data.GetFadeDistance(texture);

    // Groups: [first, end) of the sorted entries per buffer.
    uint32_t first[3] = {0, 0, 0};
    uint32_t end[3] = {0, 0, 0};
    const uint32_t count = entries.GetCount();
    bool additive = false;
    if (data.GetFadeMode() == 1)
    {
        // The entries are sorted by distance, so one split point is enough. With cull distance 200
        // and fade distance 25, fadeStart is 175: a billboard at 175 is still near, one at 180
        // fades. If the fade distance exceeds the cull distance, fadeStart is negative and all
        // entries go to the fading group.
        uint32_t nearEnd = 0;
        while (nearEnd < count && entries[nearEnd].m_key <= fadeStart)
            ++nearEnd;
        end[0] = nearEnd;
        first[1] = nearEnd;
        end[1] = count;
    }
    else
    {
        const KeRenderBlendState& state = data.GetState();
        // Outside fade mode 1 the whole set goes into one group, chosen by whether its state
        // writes depth.
        const uint32_t target = state.GetDepthWrite() ? 1u : 2u;
        end[target] = count;
        additive = state.GetSrcColour() == 1u && state.GetDstColour() == 1u;
    }

    const bool centreUV = ms_centreUV.load();
    for (uint32_t b = 0; b < 3; ++b)
    {
        const uint32_t n = end[b] - first[b];
        if (n == 0)
            continue;
        EnsureCapacity(*triple, b, 2u * n, texture, data);
        Buffer* buffer = triple->m_pBuffers[b];
        if (!buffer)
            continue;
        // A refused message skips this batch; nothing is written through null.
        Vertex* out = buffer->OpenUpdate(6u * n);
        if (!out)
            continue;
        uint32_t written = 0;
        // Walks from the farthest entry to the nearest, so blended quads land back to front. The
        // test compares before it decrements, so the unsigned index also stops correctly when
        // first is 0: bounds 2 and 5 visit 4, 3, 2.
        for (uint32_t i = end[b]; i-- > first[b];)
        {
            const KeSceneNodeBillBoardData::Entry& entry = entries[i].m_value;
            const float d = entries[i].m_key;
            // Fade runs from 0 at fadeStart to 1 at the cull distance. With 175 and 200, a
            // billboard at 187.5 gets 0.5, and an alpha of 255 becomes 127.
            float fade = 0.0f;
            if (d > cull)
                fade = 1.0f;
            else if (d > fadeStart)
                fade = fadeStart < cull ? (d - fadeStart) / (cull - fadeStart) : 0.0f;
            KeCoreColourU8T<0, 1, 2, 3> colour = entry.m_colour;
            const float keep = 1.0f - fade;
            // Blending with one and one ignores alpha, so an additive billboard fades by darkening
            // its colour.
            if (additive)
            {
                colour.Red() = uint8_t(float(colour.Red()) * keep);
                colour.Green() = uint8_t(float(colour.Green()) * keep);
                colour.Blue() = uint8_t(float(colour.Blue()) * keep);
            }
            else if (b != 0)
                colour.Alpha() = uint8_t(float(colour.Alpha()) * keep);
            // Invisible billboards write no vertices, so written may end below the 6 * n asked
            // for.
            if (colour.Alpha() == 0)
                continue;
            const float sway = SwayOffset(entry.m_fSwayAmount, entry.m_fSwayPhase);
            for (const Corner& corner : k_corners)
            {
                Vertex& v = out[written++];
                v.m_position[0] = entry.m_position[0];
                v.m_position[1] = entry.m_position[1];
                v.m_position[2] = entry.m_position[2];
                v.m_position[3] = 1.0f;
                v.m_uv[0] = centreUV ? 0.5f : corner.m_u;
                v.m_uv[1] = centreUV ? 0.5f : corner.m_v;
                v.m_colour = colour;
                // With half width 1.5 and sway 0.2 the top corners lie at -1.3 and 1.7 and the
                // bottom ones at -1.5 and 1.5, so the quad leans without getting wider.
                v.m_offset[0] = corner.m_x * entry.m_fHalfWidth + (corner.m_sways ? sway : 0.0f);
                v.m_offset[1] = corner.m_y * entry.m_fHalfHeight;
            }
        }
        // Closes the opened update even when nothing was written, and passes on the real vertex
        // count.
        buffer->CloseUpdate(out, written);
    }
}

void KeSceneNodeBillBoardRenderable::RenderThreadAddTriple(KeRenderContext&, OpaqueAlphaBillBuffer** triple)
{
    if (triple && *triple)
        m_rtTriples.Add(*triple);
}

void KeSceneNodeBillBoardRenderable::RenderThreadSetBuffer(KeRenderContext&, SetBufferMsg* message)
{
    if (message && message->m_pTriple && message->m_uIndex < 3)
        message->m_pTriple->m_pRenderBuffers[message->m_uIndex] = message->m_pBuffer;
}

void KeSceneNodeBillBoardRenderable::RenderThreadGatherRenderables(KeRenderContext&,
                                                                   const KeSceneNodeRenderContext& renderContext) const
{
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        // In passes other than the shadow map, mask 0x14 or 0x16 takes group 0, 0x12 takes groups
        // 1 and 2, and 0x10 alone takes none. Shadow map lists with 0x10 take groups 0 and 1,
        // never group 2.
        const unsigned int mask = renderContext.GetList(i).m_uPassMask;
        if (renderContext.m_uPass == KeSceneNodeRenderContext::PASS_SHADOW_MAP)
        {
            if (mask & 0x10u)
            {
                renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
                renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 1, this);
            }
            continue;
        }
        if (!(mask & 0x4u))
        {
            if ((mask & 0x12u) == 0x12u)
            {
                renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 1, this);
                // The largest layer value sorts this group behind the other layers.
                renderContext.AddToList(i, KeSceneSortKey{0x7FFFFFFF, 0.0f}, 2, this);
            }
        }
        else if (mask & 0x10u)
            renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
    }
}

void KeSceneNodeBillBoardRenderable::RenderThreadRender(KeRenderContext& context,
                                                        const KeSceneNodeRenderContext& renderContext,
                                                        unsigned int pass) const
{
    if (pass >= 3)
        return;
    const unsigned int shaderPass =
        renderContext.GetShaderPass((m_uRenderFlags & k_flagShadowReceive) ? 0.0f : -1.0f);
    for (unsigned int i = 0; i < m_rtTriples.GetCount(); ++i)
    {
        // Null until RenderThreadSetBuffer has run for this group, so a triple can be listed
        // before it has anything to draw.
        const Buffer* buffer = m_rtTriples[i]->m_pRenderBuffers[pass];
        if (buffer)
            buffer->RenderThreadRender(context, shaderPass, nullptr);
    }
}
