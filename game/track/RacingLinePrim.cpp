/*
 * Turns the ribbon points of the racing line into triangles on the render thread and draws them.
 * RenderThreadCreate has to come first: it makes the material, the vertex declaration and the
 * stream, and if it stops early the later calls find no stream and return. RenderThreadUpdate then
 * fills the locked stream and sets the three colours, and RenderThreadRender draws as many
 * vertices as the last update wrote. The two share m_vertexCount, which stays 0 until there is
 * something to draw. FillVertices and GetColours hold the arithmetic and touch no member state.
 */
#include "game/track/RacingLinePrim.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/RacingLineNode.h"
#include "game/track/TrackResourceLookup.h"

#include <cmath>

namespace
{
// Pixel-shader registers of the three colours.
constexpr unsigned int k_BASE_REGISTER = 5;
constexpr unsigned int k_MID_REGISTER = 6;
constexpr unsigned int k_SLOW_REGISTER = 7;

// Finds the constant by its register in the pass's own shader, so passes with different shaders
// each get their own handle. A pass lacking a shader, a definition or a table is skipped. The
// stage number 1 must be the same in the table lookup and in the set call, because the handle
// comes from that table.
void SetPixelConstant(KeRenderContext& context, KeRenderMaterial& material, unsigned int pass, unsigned int reg,
                      const float value[4])
{
    const KeRenderMaterial::Pass* p = material.GetPass(pass);
    if (!p || !p->m_shader || !p->m_shader->GetDef())
        return;
    const KeRenderShaderConstantTable* table = p->m_shader->GetDef()->GetConstantTable(1);
    const KeVector4 v(value[0], value[1], value[2], value[3]);
    if (table)
        material.RenderThreadSetConstant(context, 1, table->FindDeclaredRegister(reg), &v, 1, 0, pass);
}
}  // namespace

RacingLinePrim::RacingLinePrim() : m_primitiveType(2), m_vertexCount(0), m_streamVertexCount(0)
{
}

RacingLinePrim::~RacingLinePrim()
{
}

KeCoreRefPtr<KeRenderVertexDeclaration> RacingLinePrim::VertexData::RenderThreadCreateVertexDeclaration(
    KeRenderContext& context)
{
    // The second number of each row is the byte offset in VertexData: 0 for the four position
    // floats, 16 for the colour bytes, 20 for the texture floats. Moving or resizing a field means
    // changing these too.
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 2, 4, 3, 0}, {0, 20, 5, 4, 4, 0}};
    return KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 3);
}

void RacingLinePrim::RenderThreadCreate(KeRenderContext& context, unsigned int maxEntries)
{
    KeRenderShader* shader =
        g_pKeResourceManager
            ? g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("racinglineshader.shader").Get()
            : nullptr;
    m_material = shader ? KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader))
                        : KeCoreRefPtr<KeRenderMaterial>();
    m_declaration = VertexData::RenderThreadCreateVertexDeclaration(context);
    // Leaving here on the first call keeps m_vertexStream empty, which is what makes updates and
    // draws do nothing when the shader is not loaded.
    if (!m_material || !m_declaration)
        return;
    for (unsigned int pass = 0; pass < m_material->GetPassCount(); ++pass)
        m_material->SetPassState(pass, KeRenderBlendState(k_STATE_WORD));
    m_material->SetVertexDeclaration(m_declaration.Get());
    KeRenderSamplerState sampler;
    sampler.m_packed = k_SAMPLER_WORD;
    m_material->SetSamplerState(0, sampler);
    m_material->SetTexture(0, FindTrackResource<KeRenderTexture>("genericfx.texture.racinglinemask"));
    KeRenderPrimitivePacket packet;
    // Six vertices are reserved per point although n points give n - 1 quads, so 1000 points
    // reserve 6000 vertices and use at most 5994.
    if (!packet.RenderThreadCreateVertexStream(context, sizeof(VertexData), 0, 6 * maxEntries, 1))
        return;
    // The packet is a local, so this reference is what keeps the stream alive after the function
    // returns.
    m_vertexStream = packet.m_vertexStreams[0];
    m_streamVertexCount = 6 * maxEntries;
    m_vertexCount = 0;
}

void RacingLinePrim::RenderThreadUpdate(KeRenderContext& context, const KeCoreArray<VertexEntry>& entries,
                                        float vScale, unsigned int brakingOnly)
{
    if (!m_vertexStream || !m_material)
        return;
    const RacingLineNode::Settings& s = RacingLineNode::ms_settings;
    KeRenderVertexStreamLock lock;
    m_vertexStream->RenderThreadLock(context, 0, 0, lock);
    if (!lock.m_pData)
        return;
    // Width and height are read from the settings on every update, so a tuning change shows with
    // the next one. The stream's size is passed as the limit, which keeps a long point list from
    // writing past the locked memory.
    m_vertexCount = FillVertices(entries, vScale, s.m_fWidth, s.m_fHeightOffset, m_streamVertexCount,
                                 reinterpret_cast<VertexData*>(lock.m_pData));
    const Colours colours = GetColours(s.m_baseColour, s.m_midColour, s.m_slowColour, brakingOnly);
    for (unsigned int pass = 0; pass < m_material->GetPassCount(); ++pass)
    {
        SetPixelConstant(context, *m_material, pass, k_BASE_REGISTER, colours.m_base);
        SetPixelConstant(context, *m_material, pass, k_MID_REGISTER, colours.m_mid);
        SetPixelConstant(context, *m_material, pass, k_SLOW_REGISTER, colours.m_slow);
    }
    m_vertexStream->RenderThreadUnlock(context, m_vertexCount);
}

void RacingLinePrim::RenderThreadRender(KeRenderContext& context) const
{
    if (m_vertexCount == 0 || !g_pRenderManager || !m_vertexStream)
        return;
    // FillVertices adds offsets to the points' own coordinates and nothing else, so no object
    // transform is left to apply.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4());
    KeRenderPrimitivePacket packet;
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    packet.m_vertexStreams[0] = m_vertexStream;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    // The primitive is built anew for each draw because the vertex count changes from update to
    // update. If it cannot be created, the line is left out of that draw.
    if (packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType(m_primitiveType), m_vertexCount, 0,
                                           primitive))
        primitive->RenderThreadRender(context, 0);
}

// Works in units of six vertices per point, so v / 6 is the number of points that may be read.
// Four points with ample room give v = 24 and three quads, 18 vertices; with maxVertices 20 the
// same points give 20 / 6 = 3 usable points and two quads, 12 vertices.
unsigned int RacingLinePrim::FillVertices(const KeCoreArray<VertexEntry>& entries, float vScale, float halfWidth,
                                          float heightOffset, unsigned int maxVertices, VertexData* outVertices)
{
    const unsigned int wanted = 6u * entries.GetCount();
    const unsigned int v = wanted < maxVertices ? wanted : maxVertices;
    if (v < 12 || !outVertices)
        return 0;
    unsigned int written = 0;
    for (unsigned int e = 0; e + 1 < v / 6; ++e)
    {
        const VertexEntry* points[2] = {&entries[e], &entries[e + 1]};
        // V restarts at the quad's first point so the texture never wraps
        // inside a quad.
        const float q = std::floor(points[0]->m_fDistance * vScale);
        VertexData corners[2][2];
        for (unsigned int p = 0; p < 2; ++p)
        {
            const VertexEntry& entry = *points[p];
            for (unsigned int s = 0; s < 2; ++s)
            {
                const float sign = s == 0 ? 1.0f : -1.0f;
                VertexData& out = corners[p][s];
                // The side vector has unit length, so halfWidth is in metres: a point at x 10 with
                // side x 1 and half width 0.4 gives corners at 10.4 and 9.6.
                out.m_afPosition[0] = entry.m_vPosition.x + sign * entry.m_vSide.x * halfWidth;
                out.m_afPosition[1] = entry.m_vPosition.y + sign * entry.m_vSide.y * halfWidth + heightOffset;
                out.m_afPosition[2] = entry.m_vPosition.z + sign * entry.m_vSide.z * halfWidth;
                out.m_afPosition[3] = entry.m_vPosition.w;
                for (unsigned int c = 0; c < 4; ++c)
                    out.m_colour[c] = (unsigned char)((entry.m_colour >> (8 * c)) & 0xFFu);
                out.m_afTexture[0] = s == 0 ? 1.0f : 0.0f;
                // With 0.2 repeats per metre, a quad from 14 m to 16 m has raw values 2.8 and 3.2
                // and q = 2, giving V 0.8 and 1.2. The next quad starts the same 16 m point at
                // 0.2, which is why neighbouring quads cannot share vertices.
                out.m_afTexture[1] = entry.m_fDistance * vScale - q;
                out.m_afTexture[2] = entry.m_fAlpha;
                out.m_afTexture[3] = entry.m_fBraking;
            }
        }
        // The two triangles meet along the diagonal from the first point's minus corner to the
        // second point's plus corner, and both turn the same way.
        const VertexData order[6] = {corners[0][0], corners[0][1], corners[1][0],
                                     corners[1][0], corners[0][1], corners[1][1]};
        for (const VertexData& vertex : order)
            outVertices[written++] = vertex;
    }
    return written;
}

RacingLinePrim::Colours RacingLinePrim::GetColours(unsigned int base, unsigned int mid, unsigned int slow,
                                                   unsigned int brakingOnly)
{
    Colours colours;
    auto unpack = [](unsigned int packed, float out[4]) {
        for (unsigned int c = 0; c < 4; ++c)
            out[c] = float((packed >> (8 * c)) & 0xFFu) / 255.0f;
    };
    // For a mid colour of 0xBE00FFFF the mask gives 0x0000FFFF, so base becomes 1, 1, 0, 0 while
    // mid stays 1, 1, 0 with alpha 190 / 255, about 0.75.
    unpack(brakingOnly ? (mid & 0x00FFFFFFu) : base, colours.m_base);
    unpack(mid, colours.m_mid);
    unpack(slow, colours.m_slow);
    return colours;
}
