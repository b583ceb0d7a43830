#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "game/trackgen/centreline/SplineDescription.h"

class KeRenderContext;
class KeRenderMaterial;
class KeRenderVertexDeclaration;
class Spline;

// A spline drawn as a flat ribbon (SplineRibbonBuilder lays it out): the debug
// view's centre line. Holds its streams in a primitive packet so that the
// generator's debug renderable can refill them when the spline changes.
//
// Made and owned by TrackDebugRenderable on the render thread; every
// RenderThread... function runs there. Width, height offset and colour are set
// by the owner before the streams are filled.
class SplineRenderable : public KeCoreRefCounted<SplineRenderable>
{
public:
    explicit SplineRenderable(const KeCoreRefPtr<Spline>& spline);
    virtual ~SplineRenderable();

    // Takes the material, then RenderThreadCreateDynamic. Returns its result.
    unsigned int RenderThreadCreate(KeRenderContext& context, KeCoreRefPtr<KeRenderMaterial>& material,
                                    const KeCoreArray<SplineInterpolatedPoint>& points, unsigned int textureRepeat);
    // Sizes the ribbon for the points (see SplineRibbonBuilder), makes the
    // declaration and streams when there are none or the size changed, then
    // fills them. Returns 1, or 0 when there is nothing to draw (no points, a
    // ribbon past 16-bit indices) or a stream could not be made or locked; the
    // counts are then 0 and nothing draws.
    unsigned int RenderThreadCreateDynamic(KeRenderContext& context, const KeCoreArray<SplineInterpolatedPoint>& points,
                                           unsigned int textureRepeat);
    // New dynamic streams of the current counts. Returns 1, or 0 on failure.
    unsigned int RenderThreadCreateVertexIndexStreams(KeRenderContext& context);
    // Writes the ribbon into the locked streams. Returns 1, or 0 when a lock
    // was refused or the streams do not match the current counts.
    unsigned int RenderThreadFillVertexIndexStreams(KeRenderContext& context,
                                                    const KeCoreArray<SplineInterpolatedPoint>& points,
                                                    unsigned int textureRepeat);

    unsigned int GetVertexCount() const { return m_uVertexCount; }
    unsigned int GetIndexCount() const { return m_uIndexCount; }
    const KeRenderPrimitivePacket& GetPacket() const { return m_packet; }
    const KeCoreRefPtr<Spline>& GetSpline() const { return m_pSpline; }

    float m_fWidth;         // metres, edge to edge
    float m_fHeightOffset;  // metres above the spline
    unsigned int m_uColour; // packed 0xAABBGGRR

private:
    unsigned int IsClosed() const;

    unsigned int m_uVertexCount;
    unsigned int m_uIndexCount;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_pDeclaration;
    KeRenderPrimitivePacket m_packet;
    KeCoreRefPtr<KeRenderMaterial> m_pMaterial;
    KeCoreRefPtr<Spline> m_pSpline;
};
