/*
 * Sizes and writes the triangle strip that shows a spline as a flat ribbon. Fill asks
 * GetVertexCount how long the strip is and writes nothing when the answer is 0, so a caller that
 * sized its buffers with the same point count and closed flag is never overrun. Each point then
 * becomes a pair of vertices set out sideways from the local direction, with GetCornerSharpness
 * supplying w.
 */
#include "game/trackgen/debug/SplineRibbonBuilder.h"

#include <cmath>
#include <cstddef>

const VertexDeclarationStreamInfo SplineRibbonVert::k_declaration[SplineRibbonVert::k_declarationCount] = {
    {0, offsetof(SplineRibbonVert, m_afPosition), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 4,
     VertexDeclarationStreamInfo::k_USAGE_POSITION, 0},
    {0, offsetof(SplineRibbonVert, m_uColour), VertexDeclarationStreamInfo::k_TYPE_UBYTE, 4,
     VertexDeclarationStreamInfo::k_USAGE_COLOUR, 0},
    {0, offsetof(SplineRibbonVert, m_afUV), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 2,
     VertexDeclarationStreamInfo::k_USAGE_TEXCOORD, 0},
};

unsigned int SplineRibbonBuilder::GetVertexCount(unsigned int pointCount, unsigned int closed)
{
    if (pointCount == 0)
        return 0;
    // The sum is made in 64 bits so that a huge point count cannot wrap round and pass the limit.
    // 32768 open points give 65536 vertices and are accepted; closing the same spline gives 65538,
    // so the result is 0.
    const unsigned long long count = 2ull * ((unsigned long long)pointCount + (closed ? 1u : 0u));
    return count > k_maxVertices ? 0u : (unsigned int)count;
}

float SplineRibbonBuilder::GetCornerSharpness(float cornerAngle)
{
    const float magnitude = std::fabs(cornerAngle);
    // Also catches 0 and NaN, which would otherwise divide into infinity or NaN.
    if (!(magnitude > 3.14159265f))
        return 1.0f;
    // A turn of 2 pi gives 0.5 and one of 4 pi gives 0.25.
    const float sharpness = 3.14159265f / magnitude;
    return sharpness < 0.0f ? 0.0f : (sharpness > 1.0f ? 1.0f : sharpness);
}

unsigned int SplineRibbonBuilder::Fill(const KeCoreArray<SplineInterpolatedPoint>& points, const Params& params,
                                       SplineRibbonVert* outVertices, unsigned short* outIndices)
{
    const unsigned int pointCount = points.GetCount();
    const unsigned int vertexCount = GetVertexCount(pointCount, params.m_bClosed);
    if (vertexCount == 0 || outVertices == nullptr || outIndices == nullptr)
        return 0;

    const float halfWidth = params.m_fWidth * 0.5f;
    const float repeat = float(params.m_uTextureRepeat);
    for (unsigned int i = 0; i < pointCount; ++i)
    {
        // A central difference along the line, one-sided at an open end; a
        // closed spline looks ahead to point 0 from its last point.
        const KeVector4& here = points[i].m_vPosition;
        const KeVector4& previous = i > 0 ? points[i - 1].m_vPosition : here;
        const KeVector4& next =
            i + 1 < pointCount ? points[i + 1].m_vPosition : (params.m_bClosed ? points[0].m_vPosition : here);
        const float dx = next.x - previous.x;
        const float dz = next.z - previous.z;

        // direction x Y = (-dz, 0, dx): the right-hand side in the x-z plane.
        // A point with no run either side (a lone point) gets no width rather than a NaN.
        const float length = std::sqrt(dx * dx + dz * dz);
        const float sideX = length > 0.0f ? -dz / length : 0.0f;
        const float sideZ = length > 0.0f ? dx / length : 0.0f;

        const float sharpness = GetCornerSharpness(points[i].m_fCornerAngle);
        const float v = repeat * points[i].m_fLengthFraction;
        for (unsigned int s = 0; s < 2; ++s)
        {
            // Heading along +x, dx is positive and dz is 0, so the side vector is (0, 1) in x and
            // z. With a width of 4 the first vertex lies at z + 2 and the second at z - 2.
            const float sign = s == 0 ? 1.0f : -1.0f;
            SplineRibbonVert& vert = outVertices[2 * i + s];
            vert.m_afPosition[0] = here.x + sign * sideX * halfWidth;
            vert.m_afPosition[1] = here.y + params.m_fHeightOffset;
            vert.m_afPosition[2] = here.z + sign * sideZ * halfWidth;
            vert.m_afPosition[3] = sharpness;
            vert.m_uColour = params.m_uColour;
            vert.m_afUV[0] = float(s);
            vert.m_afUV[1] = v;
        }
    }
    if (params.m_bClosed)
    {
        // The copies carry point 0's own v, so v is overwritten afterwards to let the texture run
        // on to the end of the last stretch.
        outVertices[2 * pointCount] = outVertices[0];
        outVertices[2 * pointCount + 1] = outVertices[1];
        outVertices[2 * pointCount].m_afUV[1] = repeat;
        outVertices[2 * pointCount + 1].m_afUV[1] = repeat;
    }
    // The count is at most 65536, so the last index is at most 65535 and the cast loses nothing.
    for (unsigned int i = 0; i < vertexCount; ++i)
        outIndices[i] = (unsigned short)i;
    return vertexCount;
}
