/*
 * Runs the track generator and turns its output into the mesh, bounds, spline entries and control
 * points that the game keeps. GenerateTrackFromParameters clears the old mesh, puts the detail
 * settings into a copy of the parameters, generates, and then copies each part of the result. The
 * detail settings come from the static ms_lodSetup, shared by all instances, so they must be
 * chosen before the call. After a failed generation the object holds no track data.
 */
#include "game/trackgen/TrackGen.h"

#include "game/trackgen/TrackGenOutput.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/TrackGenTunables.h"

// The two setups differ only in their last two values, which are off here and on in
// k_productLodSetup.
TrackGen::LodSetup TrackGen::ms_lodSetup = {0.6f, 1.0f, 10.0f, 0u, 0u};
const TrackGen::LodSetup TrackGen::k_productLodSetup = {0.6f, 1.0f, 10.0f, 1u, 1u};

namespace
{
constexpr float k_emptyBox = 3.4028235e37f;
}

TrackGen::TrackGen() : m_ePrimitiveType(3)
{
    Reset();
}

TrackGen::~TrackGen() = default;

void TrackGen::Reset()
{
    // The box starts inside out, so the first vertex replaces both corners. A mesh without
    // vertices keeps min above max, which callers can see as a negative size.
    m_aabb.min = KeVector4(k_emptyBox, k_emptyBox, k_emptyBox, 0.0f);
    m_aabb.max = KeVector4(-k_emptyBox, -k_emptyBox, -k_emptyBox, 0.0f);
    m_meshLods.IntDeleteAll();
}

// Copies field by field, since the two vertex types are laid out differently in use. The box may
// be null; otherwise it is only widened, so the caller must have reset it before.
void TrackGen::CopyVertices(const KeCoreArray<TrackMeshVertex>& in, KeCoreArray<TrackVert>& out, KeAABB_MinMax* box)
{
    m_ePrimitiveType = 3;
    out.SetCount(in.GetCount());
    for (unsigned int i = 0; i < in.GetCount() && i < out.GetCount(); ++i)
    {
        const TrackMeshVertex& v = in[i];
        TrackVert& t = out[i];
        t.m_afPosition[0] = v.m_vPosition.x;
        t.m_afPosition[1] = v.m_vPosition.y;
        t.m_afPosition[2] = v.m_vPosition.z;
        t.m_fTerrainBlend = v.m_fTerrainBlend;
        t.m_afNormal[0] = v.m_vNormal.x;
        t.m_afNormal[1] = v.m_vNormal.y;
        t.m_afNormal[2] = v.m_vNormal.z;
        t.m_fRoadChangeBlend = v.m_fRoadChangeBlend;
        t.m_fTrackU = v.m_fTrackU;
        t.m_fTrackV = v.m_fTrackV;
        t.m_fTerrainU = v.m_fTerrainU;
        t.m_fTerrainV = v.m_fTerrainV;
        t.m_fAdditionBlend = v.m_fAdditionBlend;
        t.m_uIsTrack = v.m_uIsTrack;
        // Zeroed first, because the source values are taken over only when their flag bit is set.
        // Flags of 8 (bit 3) bring the run-off sections, 16 (bit 4) marks a clearing, and 24 does
        // both.
        t.m_uRunOffSection = 0;
        t.m_uRunOffSectionEnd = 0;
        t.m_uClearing = 0;
        if (v.m_uCrossSectionFlags & (1u << 3))
        {
            t.m_uRunOffSection = v.m_uRunOffSection;
            t.m_uRunOffSectionEnd = v.m_uRunOffSectionEnd;
        }
        if (v.m_uCrossSectionFlags & (1u << 4))
            t.m_uClearing = 1;
        t.m_uCrossSectionFlags = v.m_uCrossSectionFlags;
        t.m_fDistanceToTrack = v.m_fDistanceToTrack;
        if (box)
        {
            const KeVector4 p(v.m_vPosition.x, v.m_vPosition.y, v.m_vPosition.z, 0.0f);
            box->min = KeMin4(box->min, p);
            box->max = KeMax4(box->max, p);
        }
    }
}

void TrackGen::ApplyLodSetup(TrackGenParameters& ioParams)
{
    // Whatever the caller had put in these fields is overwritten. One setting, m_bNewGeneration,
    // drives both the generation flag and the turn angle curve.
    ioParams.m_fSegmentWidthScale = ms_lodSetup.m_fSegmentWidthScale;
    ioParams.m_fSplineStepsScale = ms_lodSetup.m_fSplineStepsScale;
    ioParams.m_fBorderSegmentWidthScale = ms_lodSetup.m_fBorderSegmentWidthScale;
    ioParams.m_uTrackMeshLodFlag = ms_lodSetup.m_uTrackMeshLodFlag;
    ioParams.m_bNewGeneration = ms_lodSetup.m_bNewGeneration;
    ioParams.m_bUseTurnAngleCurve = ms_lodSetup.m_bNewGeneration;
}

eTrackGenResult TrackGen::GenerateTrackFromParameters(const TrackGenParameters& input, unsigned int reversed,
                                                      const TrackGenTunables& tunables)
{
    Reset();
    TrackGenParameters params = input;
    ApplyLodSetup(params);

    TrackGenOutput output;
    const TrackGenerator generator(tunables);
    const eTrackGenResult result = generator.GenerateMesh(params, output);
    if (result != TRACKGEN_OK)
    {
        // Reset clears only the box and the mesh, so without these calls the entries of an earlier
        // successful run would remain.
        m_centreEntries.RemoveAll();
        m_borderEntries.RemoveAll();
        m_roadChangeBlend.RemoveAll();
        m_controlPoints.RemoveAll();
        return result;
    }

    m_meshLods.SetCount(1);
    MeshLOD& lod = m_meshLods[0];
    CopyVertices(output.m_pMesh->m_vertices, lod.m_vertices, &m_aabb);
    lod.m_indices = output.m_pMesh->m_indices;

    const KeCoreArray<SplineInterpolatedPoint>& P = output.m_pTrackSpline->GetInterpolatedPoints();
    const KeCoreArray<TrackWidth>& W = output.m_pTrackSpline->GetInterpolatedWidths();
    const unsigned int n = P.GetCount();
    m_centreEntries.SetCount(n);
    m_borderEntries.SetCount(n);
    m_roadChangeBlend.SetCount(n);
    for (unsigned int i = 0; i < n; ++i)
    {
        // In reverse the first point goes to the last place: with 5 points, i = 0 writes entry 4
        // and i = 4 writes entry 0.
        const unsigned int j = reversed ? n - 1 - i : i;
        KeAITrackSplineResource::CreateEntry& centre = m_centreEntries[j];
        centre.m_vPosition = P[i].m_vPosition;
        // A point without a matching width entry gets a width of 0 on both sides.
        const float left = i < W.GetCount() ? W[i].m_afLeft[0] : 0.0f;
        const float right = i < W.GetCount() ? W[i].m_afRight[0] : 0.0f;
        // Driving the other way turns the generated left side into the
        // driver's right: the widths follow the direction.
        centre.m_fWidthLeft = reversed ? right : left;
        centre.m_fWidthRight = reversed ? left : right;

        KeAITrackSplineResource::CreateEntry& border = m_borderEntries[j];
        // A missing border vertex is replaced by a default vector. When both are missing their
        // difference has no length, and the widths below become 0.
        const KeVector4 R = j < output.m_rightBorderVerts.GetCount() ? output.m_rightBorderVerts[j] : KeVector4();
        const KeVector4 L = j < output.m_leftBorderVerts.GetCount() ? output.m_leftBorderVerts[j] : KeVector4();
        const KeVector4 d = R - L;
        const float length = d.Length3();
        // The entry sits halfway between the borders, with half their distance on each side. For R
        // at x = 10 and L at x = 4, the position is 7, the side vector points towards R, and both
        // widths are 3. The length is tested so that a zero vector is never normalised.
        border.m_vPosition = R + (L - R) * 0.5f;
        border.m_vSide = length > 0.0f ? d.Normalised3() : KeVector4();
        border.m_fWidthLeft = length > 0.0f ? 0.5f * length : 0.0f;
        border.m_fWidthRight = border.m_fWidthLeft;
        border.m_bUseSide = 1;

        m_roadChangeBlend[j] = P[i].m_fRoadChangeBlend;
    }
    m_controlPoints.SetCount(0);
    const KeCoreArray<SplineControlPoint>& cps = output.m_pTrackSpline->GetControlPoints();
    m_controlPoints.GrowTo(cps.GetCount());
    // Unlike the entries above, the control points keep the spline's own order in both directions.
    for (unsigned int i = 0; i < cps.GetCount(); ++i)
        m_controlPoints.Add(cps[i].m_vPosition);
    return TRACKGEN_OK;
}
