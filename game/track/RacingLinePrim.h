#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstdint>

class KeRenderContext;

// The racing line's geometry: the ribbon points the game thread builds each
// frame and the GPU vertices the render thread makes of them (two triangles
// between neighbouring points), with the shader's colour constants. The
// buffer filling is kept apart from the GL objects so that it can be checked
// without a renderer. Owned by its RacingLineNode; render thread for the GPU
// side.
class RacingLinePrim
{
public:
    RacingLinePrim();
    virtual ~RacingLinePrim();

    // One ribbon point.
    struct VertexEntry
    {
        KeVector4 m_vPosition;  // w carries the colour severity 0..1
        KeVector4 m_vSide;      // unit across-track vector
        unsigned int m_colour = 0xFFFFFFFFu;
        float m_fDistance = 0.0f;  // metres along the line, continuous over the list
        float m_fAlpha = 0.0f;     // 0..1 fade
        float m_fBraking = 0.0f;   // 1 or more inside a braking zone
    };

    // The GPU vertex, 36 bytes.
    struct VertexData
    {
        float m_afPosition[4];   // corner x, y, z; w the severity
        unsigned char m_colour[4];
        float m_afTexture[4];    // U (1 plus side, 0 minus side), V, alpha, braking

        static KeCoreRefPtr<KeRenderVertexDeclaration> RenderThreadCreateVertexDeclaration(KeRenderContext& context);
    };
    static_assert(sizeof(VertexData) == 36, "the racing line's vertex is 36 bytes");

    // Pass state: no culling, blended by source alpha, depth tested, no depth write.
    static constexpr uint64_t k_STATE_WORD = 0x0002A054003E674Eull;
    static constexpr unsigned int k_SAMPLER_WORD = 0x5400;
    static constexpr unsigned int k_MAX_ENTRIES = 1000;

    // Colours the shader gets: base, mid and slow as floats 0..1 (R, G, B, A).
    struct Colours
    {
        float m_base[4];
        float m_mid[4];
        float m_slow[4];
    };

    // Writes the six vertices of each pair of neighbouring points (at most
    // maxVertices, a whole number of quads; nothing below two quads) and
    // returns the number written.
    static unsigned int FillVertices(const KeCoreArray<VertexEntry>& entries, float vScale, float halfWidth,
                                     float heightOffset, unsigned int maxVertices, VertexData* outVertices);
    // The constants: base is the mid colour with alpha 0 when only braking
    // zones are shown. Packed colours are R, G, B, A from the lowest byte.
    static Colours GetColours(unsigned int base, unsigned int mid, unsigned int slow, unsigned int brakingOnly);

    // The material over "racinglineshader.shader" (nothing without it), the
    // declaration and a vertex stream of 6 x maxEntries vertices.
    void RenderThreadCreate(KeRenderContext& context, unsigned int maxEntries);
    // Fills the stream from the points (at most its size) and sets the colour
    // constants from the current settings.
    void RenderThreadUpdate(KeRenderContext& context, const KeCoreArray<VertexEntry>& entries, float vScale,
                            unsigned int brakingOnly);
    // Draws the written vertices with pass 0 under the identity world matrix.
    void RenderThreadRender(KeRenderContext& context) const;

    unsigned int GetVertexCount() const { return m_vertexCount; }
    unsigned int GetStreamVertexCount() const { return m_streamVertexCount; }
    const KeRenderMaterial* GetMaterial() const { return m_material.Get(); }

private:
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    unsigned int m_primitiveType;
    unsigned int m_vertexCount;
    unsigned int m_streamVertexCount;
};
