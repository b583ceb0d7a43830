/*
 * Turns a spline's interpolated points into a textured triangle strip held in a render packet.
 * RenderThreadCreate stores the material and passes on to RenderThreadCreateDynamic, which can be
 * called again with new points. That call works out the ribbon's vertex count, recreates the
 * streams only when they no longer fit, then locks them and lets SplineRibbonBuilder write into
 * them. The member counts tie these steps together: they size the streams, guard the fill and
 * decide whether the next call can reuse what is there.
 */
#include "game/trackgen/debug/SplineRenderable.h"

#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "game/trackgen/debug/RenderUtil.h"
#include "game/trackgen/centreline/Spline.h"
#include "game/trackgen/debug/SplineRibbonBuilder.h"

// The zero counts stand for having no streams yet, so the first call with a ribbon to draw creates
// them.
SplineRenderable::SplineRenderable(const KeCoreRefPtr<Spline>& spline)
    : m_fWidth(0.0f),
      m_fHeightOffset(1.0f),
      m_uColour(0xFFFFFFFFu),
      m_uVertexCount(0),
      m_uIndexCount(0),
      m_pSpline(spline)
{
}

SplineRenderable::~SplineRenderable() {}

// A missing spline or description counts as open. The flag comes from the held spline while the
// points come from the caller, so both must describe the same curve.
unsigned int SplineRenderable::IsClosed() const
{
    return (m_pSpline != nullptr && m_pSpline->m_pDescription != nullptr && m_pSpline->m_pDescription->m_bClosed) ? 1u
                                                                                                                  : 0u;
}

unsigned int SplineRenderable::RenderThreadCreate(KeRenderContext& context, KeCoreRefPtr<KeRenderMaterial>& material,
                                                  const KeCoreArray<SplineInterpolatedPoint>& points,
                                                  unsigned int textureRepeat)
{
    // Stored before the call below, which copies it into the packet. Later calls to
    // RenderThreadCreateDynamic alone keep using it.
    m_pMaterial = material;
    return RenderThreadCreateDynamic(context, points, textureRepeat);
}

unsigned int SplineRenderable::RenderThreadCreateDynamic(KeRenderContext& context,
                                                         const KeCoreArray<SplineInterpolatedPoint>& points,
                                                         unsigned int textureRepeat)
{
    const unsigned int count = SplineRibbonBuilder::GetVertexCount(points.GetCount(), IsClosed());
    // Streams are reused while the count stays the same: with counts of 200, 200 and 202 on
    // successive calls, the second only refills and the third recreates. A missing stream forces
    // creation whatever the count.
    const unsigned int resized = count != m_uVertexCount || m_packet.m_vertexStreams[0] == nullptr ||
                                 m_packet.m_indexStream == nullptr;
    m_uVertexCount = count;
    // The strip uses one index per vertex, so one count serves both streams.
    m_uIndexCount = count;
    if (count == 0)
    {
        m_packet.Reset();
        return 0;
    }
    if (m_pDeclaration == nullptr)
    {
        m_pDeclaration = RenderUtil::CreateVertexDeclaration(context, SplineRibbonVert::k_declaration,
                                                             SplineRibbonVert::k_declarationCount);
    }
    // Needed when the streams are reused, because the creation step that also sets the material is
    // then skipped.
    m_packet.m_material = m_pMaterial;
    if (resized && !RenderThreadCreateVertexIndexStreams(context))
    {
        // Zeroing the counts after a failure makes the next call with a nonzero count see a
        // difference and create the streams afresh, instead of trusting ones that were never
        // properly filled.
        m_uVertexCount = 0;
        m_uIndexCount = 0;
        return 0;
    }
    if (!RenderThreadFillVertexIndexStreams(context, points, textureRepeat))
    {
        m_uVertexCount = 0;
        m_uIndexCount = 0;
        return 0;
    }
    return m_pDeclaration != nullptr ? 1u : 0u;
}

unsigned int SplineRenderable::RenderThreadCreateVertexIndexStreams(KeRenderContext& context)
{
    // The reset has to come first, as the declaration and material are put into the packet after
    // it.
    m_packet.Reset();
    m_packet.m_declaration = m_pDeclaration;
    m_packet.m_material = m_pMaterial;
    // The 16-bit index type matches the unsigned short element size that the fill step insists on.
    if (m_uVertexCount == 0 ||
        !m_packet.RenderThreadCreateVertexStream(context, sizeof(SplineRibbonVert), 0, m_uVertexCount, 1) ||
        !m_packet.RenderThreadCreateIndexStream(context, eKeRenderIndexType_16, m_uIndexCount, 1))
    {
        m_packet.Reset();
        return 0;
    }
    m_packet.m_type = eKeRenderPrimitiveType_TriangleStrip;
    m_packet.m_vertexCount = m_uVertexCount;
    m_packet.m_indexCount = m_uIndexCount;
    return 1;
}

unsigned int SplineRenderable::RenderThreadFillVertexIndexStreams(KeRenderContext& context,
                                                                  const KeCoreArray<SplineInterpolatedPoint>& points,
                                                                  unsigned int textureRepeat)
{
    KeRenderVertexStream* vertexStream = m_packet.m_vertexStreams[0].Get();
    KeRenderIndexStream* indexStream = m_packet.m_indexStream.Get();
    // The streams must hold exactly the current counts, since the whole range is locked and
    // written below.
    if (vertexStream == nullptr || indexStream == nullptr || m_uVertexCount == 0 ||
        vertexStream->GetPacket().m_vertexCount != m_uVertexCount ||
        indexStream->GetPacket().m_indexCount != m_uIndexCount)
        return 0;

    KeRenderVertexStreamLock vertexLock;
    KeRenderIndexStreamLock indexLock;
    vertexStream->RenderThreadLock(context, 0, m_uVertexCount, vertexLock);
    indexStream->RenderThreadLock(context, 0, m_uIndexCount, indexLock);
    // Stays 0 when either lock fails or a layout differs, and so fails the comparison at the end,
    // because the vertex count is known to be nonzero here.
    unsigned int written = 0;
    // The ribbon is written straight into the stream copies, so their layout
    // must be exactly the builder's.
    if (vertexLock.m_pData != nullptr && vertexLock.m_stride == sizeof(SplineRibbonVert) &&
        indexLock.m_pData != nullptr && indexLock.m_elementSize == sizeof(unsigned short))
    {
        SplineRibbonBuilder::Params params;
        params.m_fWidth = m_fWidth;
        params.m_fHeightOffset = m_fHeightOffset;
        params.m_uColour = m_uColour;
        params.m_uTextureRepeat = textureRepeat;
        // Must be the same flag that went into GetVertexCount, or the number written would not
        // match the size of the streams.
        params.m_bClosed = IsClosed();
        written = SplineRibbonBuilder::Fill(points, params, reinterpret_cast<SplineRibbonVert*>(vertexLock.m_pData),
                                            reinterpret_cast<unsigned short*>(indexLock.m_pData));
    }
    // Each stream is unlocked on its own test, so one that was locked is released even if the
    // other lock failed or nothing was written.
    if (vertexLock.m_pData != nullptr)
        vertexStream->RenderThreadUnlock(context, m_uVertexCount);
    if (indexLock.m_pData != nullptr)
        indexStream->RenderThreadUnlock(context, m_uIndexCount);
    // A ribbon written only in part counts as failure, and the caller then clears its counts.
    return written == m_uVertexCount ? 1u : 0u;
}
