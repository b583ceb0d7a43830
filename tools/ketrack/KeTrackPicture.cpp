#include "tools/ketrack/KeTrackPicture.h"

#include "game/track/InternalTrackGenNode.h"
#include "game/track/Minimap.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Canvas
{
    unsigned int m_size;
    std::vector<unsigned char>& m_rgba;
    float m_fCentreX, m_fCentreZ, m_fScale;

    void Project(const InternalTrackGenNode::VertexData& v, float& outX, float& outY) const
    {
        outX = (v.m_afPosition[0] - m_fCentreX) * m_fScale + 0.5f * float(m_size);
        outY = (v.m_afPosition[2] - m_fCentreZ) * m_fScale + 0.5f * float(m_size);
    }

    void Blend(unsigned int x, unsigned int y, const float colour[4])
    {
        unsigned char* p = &m_rgba[(size_t(y) * m_size + x) * 4];
        const float a = std::clamp(colour[3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c)
        {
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
    const int x = std::clamp(int(u * float(size)), 0, size - 1);
    const int y = std::clamp(int(v * float(size)), 0, size - 1);
    const unsigned int t = texels[size_t(y) * size + x];
    for (int c = 0; c < 4; ++c)
        out[c] = float((t >> (8 * c)) & 0xFFu) / 255.0f;
}

void PaintTriangle(Canvas& canvas, const InternalTrackGenNode::VertexData* v[3],
                   const std::vector<unsigned int>* heightTexels)
{
    float x[3], y[3];
    for (int i = 0; i < 3; ++i)
        canvas.Project(*v[i], x[i], y[i]);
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
        const bool heightDraw = hasHeightMap && p == 0;
        for (unsigned int k = 0; k + 2 < prim.m_indexCount; ++k)
        {
            const InternalTrackGenNode::VertexData* v[3];
            bool inside = true;
            for (unsigned int i = 0; i < 3; ++i)
            {
                const unsigned int index = prim.m_firstVertex + node.m_indices[prim.m_firstIndex + k + i];
                inside &= index < node.m_vertices.GetCount();
                v[i] = inside ? &node.m_vertices[index] : nullptr;
            }
            if (inside)
                PaintTriangle(canvas, v, heightDraw ? &heightTexels : nullptr);
        }
    }
    return 1;
}

namespace
{
// A point seen by the map camera, in pixels (y up), or false behind it.
struct MapCamera
{
    KeMatrix4 m_frame;
    float m_fTanHalf;
    float m_fSize;

    bool Project(const KeVector4& p, float& outX, float& outY) const
    {
        const KeVector4 c = p - m_frame.r[3];
        const float depth = c.Dot3(m_frame.r[2]);
        if (!(depth > 0.0f))
            return false;
        outX = (c.Dot3(m_frame.r[0]) / (depth * m_fTanHalf) * 0.5f + 0.5f) * m_fSize;
        outY = (c.Dot3(m_frame.r[1]) / (depth * m_fTanHalf) * 0.5f + 0.5f) * m_fSize;
        return true;
    }
};

void PaintFlat(Canvas& canvas, const MapCamera& camera, const KeVector4 (&p)[3], const float (&colour)[3][4])
{
    InternalTrackGenNode::VertexData v[3];
    for (int i = 0; i < 3; ++i)
    {
        float x, y;
        if (!camera.Project(p[i], x, y))
            return;
        // The canvas projects x, z: hand it pixel positions directly.
        v[i].m_afPosition[0] = x;
        v[i].m_afPosition[1] = 0.0f;
        v[i].m_afPosition[2] = y;
        v[i].m_afPosition[3] = 1.0f;
        for (int c = 0; c < 4; ++c)
            v[i].m_colour[c] = (unsigned char)(std::clamp(colour[i][c], 0.0f, 1.0f) * 255.0f + 0.5f);
        v[i].m_fU = v[i].m_fV = 0.0f;
    }
    const InternalTrackGenNode::VertexData* corners[3] = {&v[0], &v[1], &v[2]};
    PaintTriangle(canvas, corners, nullptr);
}
}  // namespace

unsigned int KeTrackPicture::PaintMinimap(Minimap& map, unsigned int size, std::vector<unsigned char>& outRgba)
{
    if (size == 0)
        return 0;
    outRgba.assign(size_t(size) * size * 4, 0);
    for (size_t i = 3; i < outRgba.size(); i += 4)
        outRgba[i] = 255;
    // Pixel space: the canvas maps x and z one to one.
    Canvas canvas{size, outRgba, 0.5f * float(size), 0.5f * float(size), 1.0f};
    MapCamera camera{map.GetCameraTransform(), std::tan(0.5f * map.GetCameraVerticalFov()), float(size)};

    KeCoreArray<Minimap::RibbonVertex> ribbon;
    map.BuildRibbon(ribbon);
    for (unsigned int k = 0; k + 2 < ribbon.GetCount(); ++k)
    {
        KeVector4 p[3];
        float colour[3][4];
        for (int i = 0; i < 3; ++i)
        {
            const Minimap::RibbonVertex& v = ribbon[k + i];
            p[i] = KeVector4(v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2], 1.0f);
            for (int c = 0; c < 4; ++c)
                colour[i][c] = float(v.m_colour[c]) / 255.0f;
        }
        PaintFlat(canvas, camera, p, colour);
    }
    for (const Minimap::Icon& icon : map.GetIcons())
    {
        const KeVector4 x = icon.m_frame.r[0] * (0.5f * icon.m_fSize);
        const KeVector4 z = icon.m_frame.r[2] * (0.5f * icon.m_fSize);
        const KeVector4 t = icon.m_frame.r[3];
        const KeVector4 corners[4] = {t - x - z, t + x - z, t - x + z, t + x + z};
        float colour[3][4];
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c)
                colour[i][c] = float((icon.m_colour >> (8 * c)) & 0xFFu) / 255.0f;
        PaintFlat(canvas, camera, {corners[0], corners[1], corners[2]}, colour);
        PaintFlat(canvas, camera, {corners[2], corners[1], corners[3]}, colour);
    }
    return 1;
}
