/*
 * Rasterises a track node's triangle strips into an RGBA buffer in software. PaintPreview fits a
 * canvas to the node's picture bounds, fetches the height picture and hands the triangles over in
 * draw order. PaintTriangle finds the covered pixels and interpolates colour and texture
 * coordinates, and Canvas blends the result over what is already there. The order of the prims and
 * their indices therefore decides what shows on top.
 */
#include "tools/ketrack/KeTrackPicture.h"

#include "game/track/InternalTrackGenNode.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Canvas
{
    unsigned int m_size;
    std::vector<unsigned char>& m_rgba;
    float m_fCentreX, m_fCentreZ, m_fScale;

    // The result stays in fractions of a pixel, as PaintTriangle tests pixel centres against it.
    // The world centre lands on half the size.
    void Project(const InternalTrackGenNode::VertexData& v, float& outX, float& outY) const
    {
        outX = (v.m_afPosition[0] - m_fCentreX) * m_fScale + 0.5f * float(m_size);
        outY = (v.m_afPosition[2] - m_fCentreZ) * m_fScale + 0.5f * float(m_size);
    }

    void Blend(unsigned int x, unsigned int y, const float colour[4])
    {
        // There is no bounds check here: x and y must be below m_size, which PaintTriangle ensures
        // by clipping its loops.
        unsigned char* p = &m_rgba[(size_t(y) * m_size + x) * 4];
        const float a = std::clamp(colour[3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c)
        {
            // Source over destination: white with alpha 0.25 over black gives 0.25, stored as 64
            // after rounding.
            const float value = colour[c] * a + float(p[c]) / 255.0f * (1.0f - a);
            p[c] = (unsigned char)(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
        p[3] = 255;
    }
};

// Texel of a 128 x 128 packed picture at (u, v), nearest.
void SampleHeight(const std::vector<unsigned int>& texels, float u, float v, float out[4])
{
    const int size = int(InternalTrackGenNode::k_HEIGHT_MAP_SIZE);
    // Coordinates outside 0 to 1 stick to the edge texel. A u of exactly 1 would give 128 and is
    // held at 127.
    const int x = std::clamp(int(u * float(size)), 0, size - 1);
    const int y = std::clamp(int(v * float(size)), 0, size - 1);
    const unsigned int t = texels[size_t(y) * size + x];
    // Channel 0 sits in the lowest byte of the packed texel.
    for (int c = 0; c < 4; ++c)
        out[c] = float((t >> (8 * c)) & 0xFFu) / 255.0f;
}

void PaintTriangle(Canvas& canvas, const InternalTrackGenNode::VertexData* v[3],
                   const std::vector<unsigned int>* heightTexels)
{
    float x[3], y[3];
    for (int i = 0; i < 3; ++i)
        canvas.Project(*v[i], x[i], y[i]);
    // Twice the signed area. The weights below are divided by it, so the sign cancels and both
    // windings paint, which a strip needs because its winding alternates. Triangles without area,
    // and NaN positions, are skipped before the division.
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(std::fabs(area) > 1e-9f))
        return;
    const int size = int(canvas.m_size);
    const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
    const int x1 = std::min(size - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
    const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
    const int y1 = std::min(size - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px)
        {
            const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
            // Weights of the three corners at the pixel's centre; a negative one means the centre
            // lies outside. For corners (0,0), (4,0) and (0,4) the area is 16, and pixel (0,0)
            // gets 0.75, 0.125 and 0.125.
            const float w0 = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
            const float w1 = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
            const float w2 = 1.0f - w0 - w1;
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f)
                continue;
            const float w[3] = {w0, w1, w2};
            float colour[4] = {0, 0, 0, 0};
            float u = 0.0f, tv = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                for (int c = 0; c < 4; ++c)
                    colour[c] += w[i] * float(v[i]->m_colour[c]) / 255.0f;
                u += w[i] * v[i]->m_fU;
                tv += w[i] * v[i]->m_fV;
            }
            if (heightTexels)
            {
                float texel[4];
                SampleHeight(*heightTexels, u, tv, texel);
                for (int c = 0; c < 4; ++c)
                    colour[c] *= texel[c];
            }
            canvas.Blend(unsigned(px), unsigned(py), colour);
        }
}
}  // namespace

unsigned int KeTrackPicture::PaintPreview(const InternalTrackGenNode& node, unsigned int size,
                                          std::vector<unsigned char>& outRgba)
{
    if (!node.IsGenerated() || size == 0)
        return 0;
    outRgba.assign(size_t(size) * size * 4, 0);
    for (size_t i = 3; i < outRgba.size(); i += 4)
        outRgba[i] = 255;
    const float spanX = node.m_vPictureMax.x - node.m_vPictureMin.x;
    const float spanZ = node.m_vPictureMax.z - node.m_vPictureMin.z;
    const float span = std::max(spanX, spanZ);
    // The longer side sets the scale, so the whole bounds fit: 200 by 100 at size 400 gives 2
    // pixels a unit, with empty bands along the shorter axis. Bounds without extent use 1 to avoid
    // dividing by zero.
    Canvas canvas{size, outRgba, 0.5f * (node.m_vPictureMin.x + node.m_vPictureMax.x),
                  0.5f * (node.m_vPictureMin.z + node.m_vPictureMax.z), span > 0.0f ? float(size) / span : 1.0f};

    std::vector<unsigned int> heightTexels;
    KeCoreArray<unsigned int> texels;
    node.FillHeightMapTexels(texels);
    heightTexels.assign(texels.GetData(), texels.GetData() + texels.GetCount());
    const bool hasHeightMap = !heightTexels.empty();

    for (unsigned int p = 0; p < node.m_prims.GetCount(); ++p)
    {
        const InternalTrackGenNode::InternalPrim& prim = node.m_prims[p];
        // Only the first prim takes the height texture; the others paint with vertex colour alone.
        const bool heightDraw = hasHeightMap && p == 0;
        // Each index after the second closes a triangle, so 5 indices give 3. Adding to k instead
        // of subtracting from the unsigned count keeps counts of 0 and 1 from wrapping.
        for (unsigned int k = 0; k + 2 < prim.m_indexCount; ++k)
        {
            const InternalTrackGenNode::VertexData* v[3];
            bool inside = true;
            for (unsigned int i = 0; i < 3; ++i)
            {
                const unsigned int index = prim.m_firstVertex + node.m_indices[prim.m_firstIndex + k + i];
                // Once false, inside stays false, so no vertex is read through a bad index. The
                // triangle is dropped and the strip goes on.
                inside &= index < node.m_vertices.GetCount();
                v[i] = inside ? &node.m_vertices[index] : nullptr;
            }
            if (inside)
                PaintTriangle(canvas, v, heightDraw ? &heightTexels : nullptr);
        }
    }
    return 1;
}
