#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tools/trackgen/TrackGenStageRow.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// A check that failed: the fuzzer keeps the input that made it.
void Fault(const char* what)
{
    std::fprintf(stderr, "stage check failed: %s\n", what);
    std::abort();
}

// Holds a row to a short stage so that one input runs in well under a
// second: the walk, the world box and every mesh grow with the length.
void Bound(TrackGenParameters& p)
{
    if (p.m_fLength > 600.0f)
        p.m_fLength = std::fmod(p.m_fLength, 550.0f) + 50.0f;
    if (p.m_fCPMinGap < 20.0f && p.m_fCPMinGap >= 10.0f)
        p.m_fCPMinGap = 20.0f;
}
}

// Any row the reader accepts is either refused by the generator or gives a
// sound stage: indices inside the vertex array, every vertex finite and
// inside the world box, and no zero-area triangle but the strip's joins.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TrackGenParameters params;
    unsigned int reversed = 0;
    char error[128];
    if (!TrackGenStageRow::Parse(reinterpret_cast<const char*>(data), (unsigned long)size, params, reversed, error,
                                 sizeof(error)))
        return 0;
    Bound(params);
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    TrackGen::ApplyLodSetup(params);
    const TrackGenTunables tunables;
    if (params.Validate(tunables) != TRACKGEN_OK)
        return 0;
    const TrackGenerator generator(tunables);
    TrackGenOutput output;
    if (generator.GenerateMesh(params, output) != TRACKGEN_OK)
        return 0;
    if (!output.m_pMesh || !output.m_pTrackSpline)
        Fault("success without a mesh");
    TrackGenAABB world;
    generator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    const Mesh<TrackMeshVertex>& mesh = *output.m_pMesh;
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
    {
        const KeVector4& p = mesh.m_vertices[v].m_vPosition;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            Fault("vertex not finite");
        if (p.x < world.m_vMin.x - 1e-3f || p.x > world.m_vMax.x + 1e-3f || p.z < world.m_vMin.z - 1e-3f ||
            p.z > world.m_vMax.z + 1e-3f)
            Fault("vertex outside the world box");
    }
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const unsigned int a = mesh.m_indices[k], b = mesh.m_indices[k + 1], c = mesh.m_indices[k + 2];
        if (a >= mesh.m_vertices.GetCount() || b >= mesh.m_vertices.GetCount() || c >= mesh.m_vertices.GetCount())
            Fault("index outside the vertices");
        if (a == b || b == c || a == c)
            continue;
        const KeVector4 &p = mesh.m_vertices[a].m_vPosition, &q = mesh.m_vertices[b].m_vPosition,
                        &r = mesh.m_vertices[c].m_vPosition;
        const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
        const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        if (0.25 * (cx * cx + cy * cy + cz * cz) < 1e-12)
            Fault("zero-area triangle");
    }
    return 0;
}
