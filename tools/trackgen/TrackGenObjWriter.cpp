#include "tools/trackgen/TrackGenObjWriter.h"

#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

void TrackGenObjWriter::WriteStageMesh(const TrackGen::MeshLOD& lod, unsigned long long firstIndex, FILE* f)
{
    // Patches of road and terrain each have their own copies of the vertices on
    // their seams: one vertex per position, so the seams close.
    const unsigned int count = lod.m_vertices.GetCount();
    std::map<std::array<float, 3>, unsigned int> byPosition;
    std::vector<unsigned int> welded(count);
    std::vector<unsigned int> firstOfWeld;
    for (unsigned int i = 0; i < count; ++i)
    {
        const float* p = lod.m_vertices[i].m_afPosition;
        const auto found = byPosition.emplace(std::array<float, 3>{p[0], p[1], p[2]}, unsigned(firstOfWeld.size()));
        if (found.second)
            firstOfWeld.push_back(i);
        welded[i] = found.first->second;
    }
    // The strip unrolled into triangles; joins and triangles the weld made
    // degenerate go. The stage is a height field seen from above, so every face
    // is wound to face up (counter-clockwise from above): strip parity alone
    // leaves the patches that start on an odd index the other way round.
    struct Face
    {
        unsigned int m_vertex[3];
    };
    std::vector<Face> faces;
    const KeCoreArray<unsigned int>& idx = lod.m_indices;
    for (unsigned int i = 0; i + 2 < idx.GetCount(); ++i)
    {
        unsigned int a = idx[i], b = idx[i + 1], c = idx[i + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        if (welded[a] == welded[b] || welded[b] == welded[c] || welded[a] == welded[c])
            continue;
        const float* pa = lod.m_vertices[a].m_afPosition;
        const float* pb = lod.m_vertices[b].m_afPosition;
        const float* pc = lod.m_vertices[c].m_afPosition;
        // y of (b - a) x (c - a): positive when the face faces up.
        const double up = double(pb[2] - pa[2]) * double(pc[0] - pa[0]) - double(pb[0] - pa[0]) * double(pc[2] - pa[2]);
        if (up < 0.0 || (up == 0.0 && (i & 1u)))
        {
            const unsigned int t = b;
            b = c;
            c = t;
        }
        faces.push_back(Face{{a, b, c}});
    }
    // Only the vertices a face uses, numbered in order of first use; the texture
    // coordinates stay per original vertex (a seam's copies may differ there).
    std::vector<unsigned long long> vertexNumber(firstOfWeld.size(), 0);
    std::vector<unsigned long long> uvNumber(count, 0);
    std::vector<unsigned int> vertexOrder;
    std::vector<unsigned int> uvOrder;
    for (const Face& face : faces)
    {
        for (unsigned int k = 0; k < 3; ++k)
        {
            const unsigned int original = face.m_vertex[k];
            if (!vertexNumber[welded[original]])
            {
                vertexOrder.push_back(welded[original]);
                vertexNumber[welded[original]] = firstIndex + vertexOrder.size() - 1;
            }
            if (!uvNumber[original])
            {
                uvOrder.push_back(original);
                uvNumber[original] = uvOrder.size();
            }
        }
    }
    std::fprintf(f, "o stage_mesh\n");
    for (const unsigned int w : vertexOrder)
    {
        const float* p = lod.m_vertices[firstOfWeld[w]].m_afPosition;
        std::fprintf(f, "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    }
    for (const unsigned int original : uvOrder)
        std::fprintf(f, "vt %.6f %.6f\n", lod.m_vertices[original].m_fTrackU, lod.m_vertices[original].m_fTrackV);
    for (const Face& face : faces)
    {
        std::fprintf(f, "f");
        for (unsigned int k = 0; k < 3; ++k)
            std::fprintf(f, " %llu/%llu", vertexNumber[welded[face.m_vertex[k]]], uvNumber[face.m_vertex[k]]);
        std::fprintf(f, "\n");
    }
}

unsigned int TrackGenObjWriter::Write(const TrackGen& stage, const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (!f)
        return 0;
    unsigned long long next = 1;
    std::fprintf(f, "# trackgen stage\n");

    std::fprintf(f, "o control_points\n");
    const unsigned long long cpFirst = next;
    for (unsigned int i = 0; i < stage.m_controlPoints.GetCount(); ++i, ++next)
    {
        const KeVector4& p = stage.m_controlPoints[i];
        std::fprintf(f, "v %.6f %.6f %.6f\n", p.x, p.y, p.z);
    }
    if (stage.m_controlPoints.GetCount() >= 2)
    {
        std::fprintf(f, "l");
        for (unsigned long long i = cpFirst; i < next; ++i)
            std::fprintf(f, " %llu", i);
        std::fprintf(f, "\n");
    }

    // Road edges from the centre entries and their half-widths.
    const KeCoreArray<KeAITrackSplineResource::CreateEntry>& entries = stage.m_centreEntries;
    const unsigned int n = entries.GetCount();
    std::fprintf(f, "o road_edges\n# width point right left\n");
    const unsigned long long edgeFirst = next;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeVector4& prev = entries[i == 0 ? 0 : i - 1].m_vPosition;
        const KeVector4& nxt = entries[i + 1 < n ? i + 1 : n - 1].m_vPosition;
        KeVector4 side;
        LineSegment2DUtil::FindNormal(prev, nxt, side);
        const KeVector4 c = entries[i].m_vPosition;
        const KeVector4 r = c + side * entries[i].m_fWidthRight;
        const KeVector4 l = c - side * entries[i].m_fWidthLeft;
        std::fprintf(f, "# width %u %.6f %.6f\n", i, entries[i].m_fWidthRight, entries[i].m_fWidthLeft);
        std::fprintf(f, "v %.6f %.6f %.6f\nv %.6f %.6f %.6f\n", r.x, r.y, r.z, l.x, l.y, l.z);
        next += 2;
    }
    if (n >= 2)
    {
        for (unsigned int side = 0; side < 2; ++side)
        {
            std::fprintf(f, "l");
            for (unsigned int i = 0; i < n; ++i)
                std::fprintf(f, " %llu", edgeFirst + 2ull * i + side);
            std::fprintf(f, "\n");
        }
    }

    if (stage.m_meshLods.GetCount() > 0)
        WriteStageMesh(stage.m_meshLods[0], next, f);
    const bool ok = !std::ferror(f);
    return (std::fclose(f) == 0 && ok) ? 1u : 0u;
}
