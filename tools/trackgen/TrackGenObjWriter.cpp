#include "tools/trackgen/TrackGenObjWriter.h"

#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include <cstdio>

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
    {
        const TrackGen::MeshLOD& lod = stage.m_meshLods[0];
        std::fprintf(f, "o stage_mesh\n");
        const unsigned long long meshFirst = next;
        for (unsigned int i = 0; i < lod.m_vertices.GetCount(); ++i)
        {
            const TrackVert& v = lod.m_vertices[i];
            std::fprintf(f, "v %.6f %.6f %.6f\n", v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2]);
        }
        for (unsigned int i = 0; i < lod.m_vertices.GetCount(); ++i)
            std::fprintf(f, "vt %.6f %.6f\n", lod.m_vertices[i].m_fTrackU, lod.m_vertices[i].m_fTrackV);
        const KeCoreArray<unsigned int>& idx = lod.m_indices;
        for (unsigned int i = 0; i + 2 < idx.GetCount(); ++i)
        {
            unsigned int a = idx[i], b = idx[i + 1], c = idx[i + 2];
            if (a == b || b == c || a == c)
                continue;
            if (a >= lod.m_vertices.GetCount() || b >= lod.m_vertices.GetCount() || c >= lod.m_vertices.GetCount())
                continue;
            // Strip triangles alternate in winding; flip the odd ones back.
            if (i & 1u)
            {
                const unsigned int t = a;
                a = b;
                b = t;
            }
            std::fprintf(f, "f %llu/%llu %llu/%llu %llu/%llu\n", meshFirst + a, meshFirst + a, meshFirst + b,
                         meshFirst + b, meshFirst + c, meshFirst + c);
        }
    }
    const bool ok = !std::ferror(f);
    return (std::fclose(f) == 0 && ok) ? 1u : 0u;
}
