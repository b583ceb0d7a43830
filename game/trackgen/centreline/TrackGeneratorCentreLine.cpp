/*
 * Makes the centre line of a track from a seed or from authored points. Control points come first,
 * either from a random walk whose turn angles are drawn from weighted ranges or straight from the
 * parameters. They are then centred and rotated if there is no height map, and the spline is built
 * over them. Building picks a step count for each segment, interpolates, and finally replaces the
 * curvature of each point with a corner angle measured by a temporary AI spline. The order
 * matters, because each stage reads the positions left by the one before.
 */
#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCubicSpline.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/heights/NoiseGenerator.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineControlPointGenerator.h"
#include "game/trackgen/centreline/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/road/TrackMeshGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"
#include "game/trackgen/road/TrackMeshUndulator.h"
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"
#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/TrackGeneratorMaths.h"

#include <cmath>

using namespace TrackGeneratorMaths;

KeCoreRefPtr<Spline> TrackGenerator::GenerateSpline(const TrackGenSplineParams& params, float legClearance,
                                                    eTrackGenResult* outResult) const
{
    if (outResult)
        *outResult = TRACKGEN_OK;
    KeCoreRefPtr<SplineDescription> description;
    ISplineFunction::SplineFunctionType type;
    // One authored point can't form a segment, so fewer than two means a random track. Random
    // tracks are smoothed with Catmull-Rom, while authored points are joined by straight lines.
    if (params.m_points.GetCount() < 2)
    {
        description = CreateRandomTrackSplineDescription(params.m_fLength, params.m_uSeed, params.m_wiggliness,
                                                         params.m_fRatioStraight, params.m_fRatioSharp,
                                                         params.m_bLooped, params.m_fCPMinGap, params.m_fCPMaxGap,
                                                         legClearance);
        type = ISplineFunction::SPLINE_FUNCTION_CATMULL_ROM;
    }
    else
    {
        KeCoreRandom random;
        random.init_genrand(params.m_uSeed);
        KeCoreArray<KeVector4> positions;
        positions.GrowTo(params.m_points.GetCount());
        for (unsigned int i = 0; i < params.m_points.GetCount(); ++i)
            positions.Add(params.m_points[i].m_vPosition);
        const SplineControlPointGenerator generator(random, m_tunables);
        description = generator.GenerateFromPoints(positions, params.m_bLooped);
        type = ISplineFunction::SPLINE_FUNCTION_LINEAR;
    }
    // A random walk that boxed itself in gives a null description, and callers see that as its own
    // result code.
    if (!description)
    {
        if (outResult)
            *outResult = TRACKGEN_ERROR_BOXED_IN;
        return KeCoreRefPtr<Spline>();
    }

    // Moves the middle of the bounds to the origin and turns the line about it. With a height map
    // the points keep their coordinates.
    if (!params.m_pHeightMap)
    {
        TrackGenAABB box;
        CreateWorldBounds(description->m_controlPoints, box, params);
        const KeVector4 c = box.GetCenter();
        const float a = params.m_fRotation * k_degToRad;
        const float ca = std::cos(a);
        const float sa = std::sin(a);
        for (unsigned int i = 0; i < description->m_controlPoints.GetCount(); ++i)
        {
            // Edits the description in place, which must happen before the spline is made from it.
            // The tangents are not turned; only the cubic function reads them, and neither type
            // chosen above is cubic.
            KeVector4& p = description->m_controlPoints[i].m_vPosition;
            const float dx = p.x - c.x;
            const float dz = p.z - c.z;
            // At 90 degrees a point on the +x side of the centre ends up on the -z side. Heights
            // are shifted by the centre but not rotated.
            p = KeVector4(ca * dx + sa * dz, p.y - c.y, -sa * dx + ca * dz, 1.0f);
        }
    }
    KeCoreRefPtr<Spline> spline = CreateTrackSpline(description, type, 1.0f, params.m_bUseTurnAngleCurve);
    // Step counts can all come out as 0 on very short segments, so a valid description may still
    // give too few points to form a line.
    if (!spline || spline->m_interpolatedPoints.GetCount() < 2)
    {
        if (outResult)
            *outResult = TRACKGEN_ERROR_EMPTY_SPLINE;
        return KeCoreRefPtr<Spline>();
    }
    return spline;
}

KeCoreRefPtr<SplineDescription> TrackGenerator::CreateRandomTrackSplineDescription(
    float length, unsigned int seed, const KeCoreArray<float>& wiggliness, float rs, float rh, unsigned int looped,
    float cpMinGap, float cpMaxGap, float clearance) const
{
    KeCoreRandom random;
    random.init_genrand(seed);

    // The range and the control point generator share one random source, so all draws form a
    // single sequence fixed by the seed. An added or removed draw changes every later one, and
    // with it the track a seed produces.
    RandomRange range(random);
    BuildTurnAngleRanges(rs, rh, range);

    const SplineControlPointGenerator generator(random, m_tunables);
    return generator.Generate(length, range, wiggliness, looped, cpMinGap, cpMaxGap, clearance);
}

// Fills the weights of five turn angle ranges from two ratios: rs raises the weight of the
// gentlest range, and rh shifts weight between the middle two ranges and the sharpest two.
void TrackGenerator::BuildTurnAngleRanges(float rs, float rh, RandomRange& outRange) const
{
    float W[4] = {m_tunables.m_afSplineRangeWeight[0], m_tunables.m_afSplineRangeWeight[1],
                  m_tunables.m_afSplineRangeWeight[2], m_tunables.m_afSplineRangeWeight[3]};
    float S;
    if (rs == 1.0f)
    {
        // Only straights: the turn ranges drop out entirely.
        S = 1.0f;
        // S is set to 1 so that one range still has weight once the others are 0.
        W[0] = W[1] = W[2] = W[3] = 0.0f;
    }
    else
    {
        // At rs = 0.5 the gentlest range weighs as much as the four tunable weights together:
        // weights of 1 each give 2 * 0.5 * 4 = 4. The sum is taken before U and D scale those
        // weights.
        S = rs == 0.0f ? 0.0f : 2.0f * rs * (W[0] + W[1] + W[2] + W[3]);
    }
    // U fades the sharp ranges in below 0.5 and D fades the middle ranges out above it. rh = 0.25
    // gives U = 0.5 and D = 1; rh = 0.75 gives U = 1 and D = 0.5.
    const float U = rh <= 0.0f ? 0.0f : (rh < 0.5f ? 2.0f * rh : 1.0f);
    const float D = rh <= 0.5f ? 1.0f : (rh <= 1.0f ? 2.0f - 2.0f * rh : 0.0f);
    const RangeWeighting table[5] = {
        {0.0f, 20.0f, S}, {20.0f, 40.0f, W[0] * D}, {40.0f, 65.0f, W[1] * D}, {65.0f, 90.0f, W[2] * U},
        {90.0f, 100.0f, W[3] * U}};
    // Clears ranges left from an earlier use, which would otherwise keep their weight beside the
    // new ones.
    outRange.m_ranges.RemoveAll();
    for (const RangeWeighting& r : table)
        outRange.m_ranges.Add(r);
}

// Writes one step count per segment, in segment order, as length times a curve value for how
// sharply the line bends. The bend is measured either on a coarse trial interpolation or at the
// control points themselves.
void TrackGenerator::CreateTrackSplineInterpolationMap(const Spline& spline, KeCoreArray<unsigned int>& outSteps,
                                                       float stepsScale, unsigned int useTurnAngleCurve) const
{
    const SplineDescription& description = *spline.m_pDescription;
    const unsigned int segments = description.GetNumSegments();
    const KeCoreArray<SplineControlPoint>& cp = description.m_controlPoints;
    const unsigned int n = cp.GetCount();
    outSteps.RemoveAll();
    outSteps.GrowTo(segments);
    KeCoreArray<SplineInterpolatedPoint> scratch;
    for (unsigned int i = 0; i < segments; ++i)
    {
        float length = 0.0f;
        float value = 0.0f;
        if (!useTurnAngleCurve)
        {
            scratch.RemoveAll();
            spline.InterpolateFromToNextInto(3, i, scratch, m_tunables.m_fSplineModifierParameter);
            // With fewer than three trial points the length stays 0, and so does the step count.
            if (scratch.GetCount() >= 3)
            {
                const KeVector4 s = scratch[0].m_vPosition;
                const KeVector4 m = scratch[1].m_vPosition;
                const KeVector4 e = scratch[2].m_vPosition;
                length = (m - s).Length3() + (e - m).Length3();
                // Compares the direction to the middle sample with that to the last one. A
                // straight segment gives angle 0 and reads the curve at 1; a wider angle reads it
                // lower.
                const float angle = ClampedAcos((m - s).Normalised3().Dot3((e - s).Normalised3()));
                value = m_tunables.m_interpolationStepsCurve.LinearLookup(1.0f - angle / k_pi);
            }
        }
        else
        {
            // Index 0 is reached for the closing segment of a loop; an open line stops one segment
            // earlier.
            const unsigned int next = i + 1 < n ? i + 1 : 0;
            length = (cp[next].m_vPosition - cp[i].m_vPosition).Length3();
            float angle = k_pi;
            // The angle lies between the legs to both neighbours, so pi means straight on. The
            // first point, and on a loop the last, keep pi and count as straight.
            if (i > 0 && i + 1 < n)
                angle = ClampedAcos((cp[i + 1].m_vPosition - cp[i].m_vPosition)
                                        .Normalised3()
                                        .Dot3((cp[i - 1].m_vPosition - cp[i].m_vPosition).Normalised3()));
            // The curve is read by the turn in degrees: 0 when straight on, 90 at a right-angled
            // corner.
            value = m_tunables.m_newInterpolationStepsCurve.SmoothLookup(180.0f - angle * k_radToDeg);
        }
        // The fraction is cut off, so length 30 with value 0.25 and scale 1 gives 7 steps, and a
        // product below 1 gives none.
        outSteps.Add(TruncateToUnsigned(length * (value * stepsScale)));
    }
}

KeCoreRefPtr<Spline> TrackGenerator::CreateTrackSpline(const KeCoreRefPtr<SplineDescription>& description,
                                                       ISplineFunction::SplineFunctionType type, float stepsScale,
                                                       unsigned int useTurnAngleCurve) const
{
    KeCoreRefPtr<ISplineFunction> function = g_splineFactory.CreateSplineFunction(type);
    KeCoreRefPtr<Spline> spline(KeCoreAllocator::New<Spline>(description, function));
    if (!spline)
        return spline;
    KeCoreArray<unsigned int> steps;
    // The spline must exist before its steps are known, because the trial interpolation runs
    // through its own function.
    CreateTrackSplineInterpolationMap(*spline, steps, stepsScale, useTurnAngleCurve);
    spline->Interpolate(steps, m_tunables.m_fSplineModifierParameter, useTurnAngleCurve,
                        type != ISplineFunction::SPLINE_FUNCTION_LINEAR ? 1u : 0u);

    // The corner angles come from an AI spline over the points: signed, in
    // radians, measured over a 20 m window.
    KeCoreArray<SplineInterpolatedPoint>& points = spline->m_interpolatedPoints;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    entries.GrowTo(points.GetCount());
    for (unsigned int i = 0; i < points.GetCount(); ++i)
    {
        KeAITrackSplineResource::CreateEntry entry;
        entry.m_vPosition = points[i].m_vPosition;
        // Equal nominal widths are enough here, as the corner angle is the one result read back.
        entry.m_fWidthLeft = 0.5f;
        entry.m_fWidthRight = 0.5f;
        entries.Add(entry);
    }
    KeCoreRefPtr<KeAITrackSplineResource> ai(KeCoreAllocator::New<KeAITrackSplineResource>());
    if (ai)
    {
        ai->CreateFromPoints(entries, 0, 0.1f, 20.0f);
        // Entry j is taken to belong to point j, and the loop stops at the shorter of the two.
        // Points beyond it, or all of them if the allocation failed, keep the value that
        // interpolation gave them.
        for (unsigned int j = 0; j < ai->m_uNumEntries && j < points.GetCount(); ++j)
            points[j].m_fCornerAngle = ai->m_pEntries[j].m_fCornerAngle;
    }
    return spline;
}
