/*
 * Rasterises a stage on the CPU, with no graphics device, and saves it as an RGB PNG. WritePng
 * sizes an Image from the stage's bounding box, projects the vertices of the first LOD to pixels
 * and passes each strip triangle to FillTriangle. The centre line is drawn with Line afterwards,
 * so it lies on top. Both drawing helpers write through Image::Put, which does the final clipping.
 * There is no depth test: where triangles overlap, the later one in the strip wins.
 */
#include "tools/trackgen/TrackGenPicture.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// Tightly packed pixels, three bytes each, top row first, which is the order the PNG rows are
// written in.
struct Image
{
    unsigned int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    // Points outside the image are dropped, so callers need not clip. Channels are clamped to 0..1
    // and rounded: 0.5 becomes 128.
    void Put(int x, int y, const float c[3])
    {
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height))
            return;
        unsigned char* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
        for (int i = 0; i < 3; ++i)
        {
            const float v = c[i] < 0.0f ? 0.0f : (c[i] > 1.0f ? 1.0f : c[i]);
            p[i] = (unsigned char)(v * 255.0f + 0.5f);
        }
    }
};

// A vertex after projection: position in pixels, brightness factor and unshaded colour.
struct P2
{
    float x, y, shade;
    float colour[3];
};

// Twice the signed area of the triangle a, b, (x, y): zero on the line through a and b, with
// opposite signs on its two sides.
float Edge(const P2& a, const P2& b, float x, float y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Each pixel centre gets three weights that sum to 1 and blend shade and colour. Dividing by the
// signed area makes them positive inside for either winding, so the strip's alternating triangles
// need no reordering. For (0,0), (4,0), (0,4) the area is 16 and pixel (0,0) gets 12/16, 2/16 and
// 2/16.
void FillTriangle(Image& img, const P2& a, const P2& b, const P2& c)
{
    const float area = Edge(a, b, c.x, c.y);
    // A triangle seen edge-on covers nothing and would divide by zero below.
    if (area == 0.0f)
        return;
    const int x0 = int(std::floor(std::fmin(a.x, std::fmin(b.x, c.x))));
    const int x1 = int(std::ceil(std::fmax(a.x, std::fmax(b.x, c.x))));
    const int y0 = int(std::floor(std::fmin(a.y, std::fmin(b.y, c.y))));
    const int y1 = int(std::ceil(std::fmax(a.y, std::fmax(b.y, c.y))));
    for (int y = y0 < 0 ? 0 : y0; y <= y1 && y < int(img.height); ++y)
        for (int x = x0 < 0 ? 0 : x0; x <= x1 && x < int(img.width); ++x)
        {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float w0 = Edge(b, c, px, py) / area;
            float w1 = Edge(c, a, px, py) / area;
            float w2 = Edge(a, b, px, py) / area;
            // A weight of exactly zero counts as inside, so neighbours leave no gap along a shared
            // edge.
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f)
                continue;
            float colour[3];
            const float shade = w0 * a.shade + w1 * b.shade + w2 * c.shade;
            for (int i = 0; i < 3; ++i)
                colour[i] = (w0 * a.colour[i] + w1 * b.colour[i] + w2 * c.colour[i]) * shade;
            img.Put(x, y, colour);
        }
}

// Takes at least one step per pixel of the longer axis, so the line has no holes. The added 1
// keeps the division valid when both ends coincide.
void Line(Image& img, float xa, float ya, float xb, float yb, const float c[3])
{
    const float dx = xb - xa, dy = yb - ya;
    const int steps = int(std::fmax(std::fabs(dx), std::fabs(dy))) + 1;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = float(i) / float(steps);
        img.Put(int(xa + dx * t), int(ya + dy * t), c);
    }
}
}

unsigned int TrackGenPicture::WritePng(const TrackGen& stage, const char* path, unsigned int maxSize)
{
    // Sizes under 16 are refused as well, since 16 is the smallest side made below.
    if (stage.m_meshLods.GetCount() == 0 || maxSize < 16)
        return 0;
    const TrackGen::MeshLOD& lod = stage.m_meshLods[0];
    if (lod.m_vertices.GetCount() == 0)
        return 0;
    const KeAABB_MinMax& box = stage.m_aabb;
    const float margin = 20.0f;
    const float spanX = box.max.x - box.min.x + 2.0f * margin;
    const float spanZ = box.max.z - box.min.z + 2.0f * margin;
    // One scale for both axes keeps proportions, and the longer side fills maxSize. Spans of 1000
    // and 500 with maxSize 500 give 0.5, so an image of 500 by 250.
    const float scale = float(maxSize) / std::fmax(spanX, spanZ);
    Image img;
    img.width = (unsigned int)std::fmax(16.0f, std::ceil(spanX * scale));
    img.height = (unsigned int)std::fmax(16.0f, std::ceil(spanZ * scale));
    img.rgb.assign(size_t(img.width) * img.height * 3, 0);
    for (size_t i = 0; i < img.rgb.size(); i += 3)
    {
        img.rgb[i] = 24;
        img.rgb[i + 1] = 32;
        img.rgb[i + 2] = 40;
    }
    // A flat stage gets a span of 1, so the shade does not divide by zero.
    const float heightSpan = box.max.y - box.min.y > 0.0f ? box.max.y - box.min.y : 1.0f;
    auto project = [&](const TrackVert& v) {
        P2 p;
        p.x = (v.m_afPosition[0] - box.min.x + margin) * scale;
        p.y = (v.m_afPosition[2] - box.min.z + margin) * scale;
        // The lowest ground is drawn at 0.55 of its colour and the highest at full strength.
        p.shade = 0.55f + 0.45f * (v.m_afPosition[1] - box.min.y) / heightSpan;
        if (v.m_uIsTrack && (v.m_uCrossSectionFlags & 1u))
        {
            const float g = v.m_fRoadChangeBlend >= 0.5f ? 0.55f : 0.8f;
            p.colour[0] = g;
            p.colour[1] = g * 0.95f;
            p.colour[2] = g * 0.85f;
        }
        else
        {
            p.colour[0] = 0.25f;
            p.colour[1] = 0.6f;
            p.colour[2] = 0.25f;
        }
        return p;
    };
    const KeCoreArray<unsigned int>& idx = lod.m_indices;
    // Each index starts a triangle with the two after it. Writing the test as i + 2 avoids the
    // wrap that count - 2 would have on a short list.
    for (unsigned int i = 0; i + 2 < idx.GetCount(); ++i)
    {
        const unsigned int a = idx[i], b = idx[i + 1], c = idx[i + 2];
        // Repeated indices are the joins between strip pieces and have no area.
        if (a == b || b == c || a == c || a >= lod.m_vertices.GetCount() || b >= lod.m_vertices.GetCount() ||
            c >= lod.m_vertices.GetCount())
            continue;
        FillTriangle(img, project(lod.m_vertices[a]), project(lod.m_vertices[b]), project(lod.m_vertices[c]));
    }
    const float red[3] = {0.9f, 0.15f, 0.1f};
    for (unsigned int i = 1; i < stage.m_centreEntries.GetCount(); ++i)
    {
        const KeVector4& a = stage.m_centreEntries[i - 1].m_vPosition;
        const KeVector4& b = stage.m_centreEntries[i].m_vPosition;
        // Must use the same offset and scale as project, or the line would drift off the road.
        Line(img, (a.x - box.min.x + margin) * scale, (a.z - box.min.z + margin) * scale,
             (b.x - box.min.x + margin) * scale, (b.z - box.min.z + margin) * scale, red);
    }

    FILE* file = std::fopen(path, "wb");
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Errors in later libpng calls jump back here and are cleaned up in this block.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned int y = 0; y < img.height; ++y)
        png_write_row(png, &img.rgb[size_t(y) * img.width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 ? 1u : 0u;
}
