#include "game/track/RacingLinePrim.h"

#include <cmath>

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
                out.m_afPosition[0] = entry.m_vPosition.x + sign * entry.m_vSide.x * halfWidth;
                out.m_afPosition[1] = entry.m_vPosition.y + sign * entry.m_vSide.y * halfWidth + heightOffset;
                out.m_afPosition[2] = entry.m_vPosition.z + sign * entry.m_vSide.z * halfWidth;
                out.m_afPosition[3] = entry.m_vPosition.w;
                for (unsigned int c = 0; c < 4; ++c)
                    out.m_colour[c] = (unsigned char)((entry.m_colour >> (8 * c)) & 0xFFu);
                out.m_afTexture[0] = s == 0 ? 1.0f : 0.0f;
                out.m_afTexture[1] = entry.m_fDistance * vScale - q;
                out.m_afTexture[2] = entry.m_fAlpha;
                out.m_afTexture[3] = entry.m_fBraking;
            }
        }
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
    unpack(brakingOnly ? (mid & 0x00FFFFFFu) : base, colours.m_base);
    unpack(mid, colours.m_mid);
    unpack(slow, colours.m_slow);
    return colours;
}
