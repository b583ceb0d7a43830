// The stage record's translation into the track generator's inputs.
#include "game/track/TrackDatabase.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeSplineNURBS.h"
#include "engine/core/KeSplineResource.h"
#include "engine/resource/KeAITrackResource.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceSpline.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/track/TrackResourceLookup.h"

#include <cmath>

namespace
{
// Sampled centre lines are cut off at this many samples (about 3,600 km at the
// finest spacing), so that a hostile or broken curve cannot make stage set-up
// allocate or loop without bound.
constexpr unsigned int k_MAX_CURVE_SAMPLES = 1u << 20;

float Distance(const KeVector4& a, const KeVector4& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Fraction(KeCoreRandom& random)
{
    return float(random.genrand_u32()) * 2.3283064e-10f;
}

// The first track of an authored road as given points: the centre sits the
// fraction t of the road width w from the right edge, so the left width is
// w x t and the right width w x (1 - t). 1 when the resource had a track.
unsigned int TakeAITrack(const KeAITrackResource& resource, TrackGenSplineParams& params)
{
    const KeAITrackResource::Track* track = resource.GetTrack(0);
    if (!track)
        return 0;
    params.m_points.GrowTo(track->m_uNumPoints);
    float length = 0.0f;
    for (unsigned int i = 0; i < track->m_uNumPoints; ++i)
    {
        const KeAITrackResource::Point& point = track->m_pPoints[i];
        TrackGenSplinePoint given;
        given.m_vPosition = point.m_vPosition;
        given.m_fWidthLeft = point.m_fWidth * point.m_fFraction;
        given.m_fWidthRight = point.m_fWidth * (1.0f - point.m_fFraction);
        params.m_points.Add(given);
        if (i > 0)
            length += Distance(track->m_pPoints[i - 1].m_vPosition, point.m_vPosition);
    }
    // A closed road's lap runs on from its last point back to its first, as the
    // generator closes it; leaving that edge out would make the lap short and
    // put the split points in the wrong places round it.
    if (track->m_bClosed && track->m_uNumPoints > 1)
        length += Distance(track->m_pPoints[track->m_uNumPoints - 1].m_vPosition, track->m_pPoints[0].m_vPosition);
    params.m_fLength = length;
    params.m_bLooped = track->m_bClosed ? 1u : 0u;
    return 1;
}
}  // namespace

void TrackDatabase::Stage::SetupTrackGenSplineParams(TrackGenSplineParams& params, unsigned int coarse) const
{
    // Step 1: the random layout's values.
    params.m_bUseTurnAngleCurve = 0;
    params.m_uSeed = m_seed;
    params.m_fLength = m_fLength + (m_looped ? 0.0f : m_fLengthPreStart + m_fLengthPostFinish);
    params.m_fRatioStraight = m_fRatioStraight;
    params.m_fRatioSharp = m_fRatioSharp;
    params.m_fRotation = m_fRotation;
    params.m_bLooped = m_looped;
    params.m_fCPMinGap = m_fCPMin;
    params.m_fCPMaxGap = m_fCPMax;
    GetWigglinessParams(params.m_wiggliness);
    params.m_points.m_uCount = 0;

    // Step 2: an authored road, checked against its chunk when its pack loaded.
    bool authored = false;
    if (m_spline.FindFirst(".aitrack.", 0) != 0xFFFFFFFFu)
    {
        if (const KeAITrackResource* road = FindTrackResource<KeAITrackResource>(m_spline.GetText()))
            authored = TakeAITrack(*road, params) != 0;
    }

    // Step 3: an authored curve, sampled into given points.
    if (!authored && m_spline.FindFirst(".spline.", 0) != 0xFFFFFFFFu)
    {
        KeSplineResource* resource = FindTrackResourceOfType<KeSplineResource>(m_spline.GetText(), KeResourceSpline::k_TypeName);
        KeSplineNURBS curve;
        if (resource && resource->m_count > 0 && curve.CreateFromResource(KeCoreRefPtr<KeSplineResource>(resource)))
        {
            // The curve's length L from 2n evenly spread parameters.
            const unsigned int n = curve.GetPointCount();
            float curveLength = 0.0f;
            KeVector4 previous;
            curve.Evaluate(0.0f, previous);
            for (unsigned int i = 1; i < 2 * n; ++i)
            {
                KeVector4 p;
                curve.Evaluate(float(i) / float(2 * n - 1), p);
                curveLength += Distance(previous, p);
                previous = p;
            }
            // Spacing s and count N; the preview's coarse pass keeps N near 250.
            float spacing = 3.5f;
            if (coarse && curveLength / 250.0f > spacing)
                spacing = curveLength / 250.0f;
            const double wanted = std::ceil(double(curveLength) / double(spacing));
            if (std::isfinite(wanted) && wanted <= double(k_MAX_CURVE_SAMPLES))
            {
                unsigned int count = unsigned(wanted);
                if (count < n)
                    count = n;
                params.m_points.GrowTo(count);

                // Random widths: extra left and right shares of width_random,
                // redrawn each time "remaining" metres have passed.
                KeCoreRandom random;
                random.init_genrand(m_seed);
                float remaining = 0.0f;
                float extraLeft = 0.0f;
                float extraRight = 0.0f;
                auto draw = [&]() {
                    const float r1 = Fraction(random);
                    const float r2 = Fraction(random);
                    const float r3 = Fraction(random);
                    remaining = m_fCPMin + (m_fCPMax - m_fCPMin) * r1;
                    extraLeft = m_fWidthRandom * r2;
                    extraRight = r3 * (m_fWidthRandom - extraLeft);
                };
                draw();
                const float half = m_fWidth * 0.5f;
                float sinceLast = 0.0f;
                float total = 0.0f;
                KeVector4 last;
                for (unsigned int k = 0; k < count; ++k)
                {
                    KeVector4 p;
                    curve.Evaluate(count > 1 ? float(k) / float(count - 1) : 0.0f, p);
                    const float d = k == 0 ? 0.0f : Distance(last, p);
                    last = p;
                    total += d;
                    if (k == 0 || k == count - 1 || sinceLast + d > spacing)
                    {
                        TrackGenSplinePoint given;
                        given.m_vPosition = p;
                        given.m_fWidthLeft = half + extraLeft;
                        given.m_fWidthRight = half + extraRight;
                        params.m_points.Add(given);
                        sinceLast = 0.0f;
                    }
                    else
                    {
                        sinceLast += d;
                    }
                    if (remaining > 0.0f)
                        remaining -= d;
                    else
                        draw();
                }
                params.m_fLength = total;
                // Flag bit 0 of an authored curve marks a closed one.
                params.m_bLooped = (curve.GetFlags() & 1u) ? 1u : 0u;
            }
        }
    }

    // Step 4: the height map, copied sample by sample with its box.
    if (const KeResourceHeightMap* map = FindTrackResource<KeResourceHeightMap>(m_heightMap.GetText()))
    {
        const unsigned int width = map->GetWidth();
        const unsigned int height = map->GetHeight();
        if (width > 0 && height > 0)
        {
            KeCoreRefPtr<GenericMap<float> > grid(KeCoreAllocator::New<GenericMap<float> >(width, height));
            if (grid.Get() && grid->m_uWidth == width && grid->m_uHeight == height)
            {
                for (unsigned int y = 0; y < height; ++y)
                {
                    for (unsigned int x = 0; x < width; ++x)
                        grid->SetValue(x, y, map->GetRawValue(int32_t(x), int32_t(y)));
                }
                params.m_pHeightMap = grid;
                params.m_heightMapBounds = TrackGenAABB(map->m_lower, map->m_upper);
            }
        }
    }
}

void TrackDatabase::Stage::SetupTrackGenParams(TrackGenParameters& params, const StyleDatabase::RoadStyle& road,
                                               const StyleDatabase::RoadStyle& secondRoad,
                                               const StyleDatabase::CornerRunoffStyle* cornerRunoff) const
{
    SetupTrackGenSplineParams(params, 0);
    const bool heightMap = params.m_pHeightMap.Get() != nullptr;
    const bool givenPoints = params.m_points.GetCount() > 0;
    const bool runoff = m_fCornerRunoffMax > 0.0f;

    params.m_uHeightSeed = m_heightSeed;
    params.m_fHeightMapScale = m_fHeightMapScale;
    params.m_fHeightBumpScale = m_fHeightBumpScale;
    params.m_fTrackWidth = m_fWidth;
    params.m_fWidthRandom = m_fWidthRandom;
    // With a height map the relief comes from the map, scaled by its own factor.
    params.m_fTerrainHeight = heightMap ? 1.0f : m_fTerrainHeight;
    params.m_fTrackHeight = heightMap ? 1.0f : m_fTrackHeight;
    params.m_fDistTrackHeightMin = m_fDistTrackMinHeight;
    params.m_fDistTrackHeightMax = m_fDistTrackMaxHeight;
    params.m_fDistanceTerrainHeightMin = m_fDistTerrainMinHeight;
    params.m_fDistanceTerrainHeightMax = m_fDistTerrainMaxHeight;
    params.m_fGradientMax = m_fGradMax;
    params.m_uFallOffSeed = m_falloffDropSeed;
    params.m_iFallOffNumChanges = m_falloffDropNum;
    params.m_fFallOffOffset = m_fFalloffDropOffset;
    params.m_fFallOffLeftOffset = m_fFalloffLeftOffset;
    params.m_fFallOffRightOffset = m_fFalloffRightOffset;
    params.m_fCornerRunoffDist = m_fCornerRunoffMax;
    // Authored centre lines are sampled densely already.
    params.m_fGradientMaxScale = givenPoints ? 0.25f : 1.0f;
    const float marked[4][2] = {{m_fLengthPreStart, 120.0f},
                                {m_fSplitDistances[0], 50.0f},
                                {m_fSplitDistances[1], 50.0f},
                                {m_fSplitDistances[2], 50.0f}};
    for (const auto& section : marked)
    {
        TrackGenClearingRange range;
        range.m_fDistance = section[0];
        range.m_fRange = section[1];
        params.m_clearingRanges.Add(range);
    }
    params.m_fClearingWidth = runoff ? 15.0f : 0.0f;
    params.m_fTrackHeightOffset = m_fTrackHeightOffset;
    params.m_fGullyBlendDistance = m_fTrackTerrainHeightBlendDistance;
    params.m_fGullyMinOffset = m_fTrackTerrainMinHeightOffset;
    params.m_fGullyMaxOffset = m_fTrackTerrainMaxHeightOffset;
    params.m_fGullyHeightVariance = m_fGullyHeightVariance;
    params.m_fCamberFrequency = m_fCamberFrequency;
    params.m_fCamberHeight = m_fCamberMaxHeightOffset;
    params.m_fBumpFrequency = m_fBumpFrequency;
    params.m_fBumpHeight = m_fBumpMaxHeightOffset;
    params.m_fBumpForceLength = m_fBumpForceLength;
    params.m_fHillBorderWidth = m_fHillBorderWidth;
    params.m_fHillBorderWidthDelta = m_fHillBorderWidthDelta;
    params.m_uTrackMeshLodFlag = 0;
    params.m_fSteepTextureStartAngle = m_fSteepBlendStartAngle;
    params.m_fSteepTextureAngleRange = m_fSteepBlendSecond;
    const float runoffBorder = (cornerRunoff && runoff) ? cornerRunoff->m_fRunoffBorderWidth : 0.0f;
    const StyleDatabase::RoadStyle* styles[2] = {&road, &secondRoad};
    TrackGenRoadStyle* slots[2] = {&params.m_roadStyle1, &params.m_roadStyle2};
    for (unsigned int i = 0; i < 2; ++i)
    {
        slots[i]->m_uStretchUV = styles[i]->m_stretchUV;
        slots[i]->m_fBorderWidth = styles[i]->m_fBorderWidth;
        slots[i]->m_fCornerRunoffWidth = runoffBorder;
        slots[i]->m_fCrossSectionMul = styles[i]->m_fCrossSectionMul;
        slots[i]->m_uCrossSectionIndex = styles[i]->m_crossSectionIndex;
        slots[i]->m_fLengthBump = styles[i]->m_fLengthBump;
        slots[i]->m_fJaggyEdgeSide = styles[i]->m_fJaggyEdgeSide;
        slots[i]->m_fJaggyEdgeMain = styles[i]->m_fJaggyEdgeMain;
        slots[i]->m_fTrackBumpScale = styles[i]->m_fTrackBumpScale;
    }
    params.m_fGradientAngle = m_fGradientAngle;
    params.m_fGradientMul = m_fGradientMul;
    params.m_uSurfaceChanges = m_surfaceChanges;
    // The road is width + width_random wide, varying over twice width_random.
    params.m_fTrackWidth = params.m_fTrackWidth + params.m_fWidthRandom;
    params.m_fWidthRandom = 2.0f * params.m_fWidthRandom;
}
