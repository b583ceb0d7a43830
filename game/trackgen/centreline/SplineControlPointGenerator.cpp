#include "game/trackgen/centreline/SplineControlPointGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/TrackGenTunables.h"

#include <cmath>

namespace
{
float Rand01(KeCoreRandom& random)
{
    return float(random.genrand_u32()) * 2.3283064e-10f;
}

// How many dead ends a walk may back out of, per leg it is expected to lay,
// before it is given up as boxed in. Real stages back out a handful of times;
// a layout that keeps failing would otherwise draw turns forever (and every
// attempt tests the ray against every leg laid so far).
constexpr float k_backtracksPerLeg = 1024.0f;
constexpr unsigned int k_minBacktracks = 10000;

float Wiggliness(const KeCoreArray<float>& wiggliness, unsigned int section)
{
    return section < wiggliness.GetCount() ? wiggliness[section] : 1.0f;
}
}

SplineControlPointGenerator::SplineControlPointGenerator(KeCoreRandom& random, const TrackGenTunables& tunables)
    : m_pRandom(&random), m_tunables(tunables)
{
}

KeCoreRefPtr<SplineDescription> SplineControlPointGenerator::Generate(float L, const RandomRange& ranges,
                                                                      const KeCoreArray<float>& wiggliness,
                                                                      unsigned int looped, float cpMinGap,
                                                                      float cpMaxGap) const
{
    KeCoreRandom& random = *m_pRandom;
    SplineDescriptionCreationParameters creation;
    KeCoreArray<SplineControlPoint>& points = creation.m_controlPoints;
    KeCoreArray<float> gaps;
    points.GrowTo(128);
    gaps.GrowTo(128);

    points.Add(SplineControlPoint());
    unsigned int last = 0;

    const float firstAngle = Rand01(random) * 6.2831855f;
    KeVector4 d = KeVector4(std::cos(firstAngle), 0.0f, std::sin(firstAngle), 0.0f).Normalised3();
    KeVector4 v;

    const unsigned int numWiggle = wiggliness.GetCount();
    const float sectionLength = numWiggle >= 2 ? L / float(numWiggle) : 2.0f * L;
    const float rayFactor =
        numWiggle >= 2 ? m_tunables.m_fSplineRayIntersectionIncreaseNew : m_tunables.m_fSplineRayIntersectionIncrease;
    const unsigned int retries = m_tunables.m_uNumRandomAngleRetries;

    // Parameters that cannot make progress are refused by the caller; this
    // guard keeps the walk finite if one slips through.
    if (L > 0.0f && cpMinGap > 0.0f && retries > 0)
    {
        float R = L;
        unsigned int s = 0;
        float e = 0.0f;
        const float expectedLegs = L / (0.5f * (cpMinGap + cpMaxGap));
        const float budget = expectedLegs * k_backtracksPerLeg;
        const unsigned int maxBacktracks =
            budget > float(k_minBacktracks) ? (budget < 4.0e9f ? (unsigned int)budget : 0xFFFFFFFFu) : k_minBacktracks;
        unsigned int backtracks = 0;

        while (R > 0.0f)
        {
            const KeVector4 P = points[last].m_vPosition;
            float gap = cpMinGap + (cpMaxGap - cpMinGap) * Rand01(random);
            if (R - gap < cpMinGap)
                gap = gap + (R - gap);
            const float rayLength = rayFactor * gap;

            bool placed = false;
            bool backtrack = false;
            for (unsigned int attempts = 0;;)
            {
                if (attempts >= retries)
                {
                    backtrack = true;
                    break;
                }
                const LineSegment2D ray{P, P + d * rayLength};
                if (IntersectsPreviousSplineSegments(points, ray))
                {
                    ++attempts;
                }
                else
                {
                    SplineControlPoint point;
                    point.m_vPosition = P + d * gap;
                    point.m_fLengthFraction = points[points.GetCount() - 1].m_fLengthFraction + gap / L;
                    const unsigned int k = points.Add(point);
                    e += gap;
                    while (e > sectionLength)
                    {
                        ++s;
                        e -= sectionLength;
                    }
                    gaps.Add(gap);
                    R -= gap;
                    points[k - 1].m_vTangent = (points[k].m_vPosition - points[k - 1].m_vPosition).Normalised3();
                    v = points[k - 1].m_vTangent;
                    last = k;
                    placed = true;
                }
                const float w = Wiggliness(wiggliness, s);
                float favour = GetSignFavour(looped, P, points[0].m_vPosition, v, R);
                if (attempts >= retries)
                    favour = 0.0f;
                GetRandomDirection(d, v, ranges, w, favour);
                if (placed)
                    break;
            }
            if (!backtrack)
                continue;

            // Back out of the dead end: take the last point back and turn
            // again from the one before it. The first point cannot be taken
            // back, and a walk that keeps boxing itself in is given up.
            if (last == 0 || gaps.GetCount() == 0 || ++backtracks > maxBacktracks)
                return KeCoreRefPtr<SplineDescription>();
            points.RemoveAtIndex(last);
            const float g = gaps[gaps.GetCount() - 1];
            gaps.RemoveAtIndex(gaps.GetCount() - 1);
            R += g;
            --last;
            v = last >= 1 ? (points[last].m_vPosition - points[last - 1].m_vPosition).Normalised3() : KeVector4();
            const float w = Wiggliness(wiggliness, s);
            e -= g;
            const float favour = GetSignFavour(looped, P, points[0].m_vPosition, v, R);
            GetRandomDirection(d, v, ranges, w, favour);
        }
    }

    const unsigned int n = points.GetCount();
    if (looped)
        points[n - 1].m_vTangent = (points[0].m_vPosition - points[n - 1].m_vPosition).Normalised3();
    else if (n >= 2)
        points[last].m_vTangent = points[last - 1].m_vTangent;

    float total = 0.0f;
    for (unsigned int i = 1; i < n; ++i)
        total += (points[i].m_vPosition - points[i - 1].m_vPosition).Length3();
    if (looped && n > 0)
        total += (points[0].m_vPosition - points[n - 1].m_vPosition).Length3();
    creation.m_fControlPointLength = total;
    if (n >= 2 && total > 0.0f)
    {
        float running = 0.0f;
        for (unsigned int i = 1; i < n; ++i)
        {
            running += (points[i].m_vPosition - points[i - 1].m_vPosition).Length3();
            points[i].m_fLengthFraction = running / total;
        }
    }
    creation.m_bClosed = looped;
    return KeCoreRefPtr<SplineDescription>(KeCoreAllocator::New<SplineDescription>(creation));
}

unsigned int SplineControlPointGenerator::IntersectsPreviousSplineSegments(const KeCoreArray<SplineControlPoint>& points,
                                                                           const LineSegment2D& ray) const
{
    const unsigned int n = points.GetCount();
    for (unsigned int i = 0; i + 2 < n; ++i)
    {
        LineSegmentIntersection result;
        LineSegment2DUtil::LineSegmentsIntersect(ray, LineSegment2D{points[i].m_vPosition, points[i + 1].m_vPosition},
                                                 result, 0.001f);
        if (result.m_eType == LineSegmentIntersection::Intersecting)
            return 1;
    }
    return 0;
}

float SplineControlPointGenerator::GetSignFavour(unsigned int looped, const KeVector4& lastPosition,
                                                 const KeVector4& startPosition, const KeVector4& v,
                                                 float remaining) const
{
    if (!looped)
        return 0.0f;
    const KeVector4 d = lastPosition - startPosition;
    const float reach = 1.25f * d.Length3();
    if (reach <= remaining)
        return 0.0f;
    const KeVector4 c(-d.z, 0.0f, d.x, 0.0f);
    return v.Dot3(c) < 0.0f ? -1.0f : 1.0f;
}

void SplineControlPointGenerator::GetRandomDirection(KeVector4& out, const KeVector4& v, const RandomRange& ranges,
                                                     float wiggliness, float favour) const
{
    unsigned int index = 0;
    const float angle = ranges.GetRandomRangeValue(index);
    float sign;
    if (favour == 0.0f)
        sign = (m_pRandom->genrand_u32() & 1u) ? 1.0f : -1.0f;
    else
        sign = favour < 0.0f ? -1.0f : 1.0f;
    float a = angle * wiggliness;
    const float largest = ranges.GetLargestMax();
    if (a > largest)
        a = largest;
    if (a < 0.0f)
        a = 0.0f;
    const float t = sign * a * 0.017453292f;
    const float c = std::cos(t);
    const float s = std::sin(t);
    out = KeVector4(c * v.x - s * v.z, 0.0f, s * v.x + c * v.z, 0.0f);
}

float SplineControlPointGenerator::CalculateSplineLength(const KeCoreArray<KeVector4>& q, unsigned int looped) const
{
    const unsigned int n = q.GetCount();
    float total = 0.0f;
    for (unsigned int i = 1; i < n; ++i)
        total += (q[i] - q[i - 1]).Length3();
    if (looped && n > 0)
        total += (q[0] - q[n - 1]).Length3();
    return total;
}

void SplineControlPointGenerator::CreateControlPointsFromPositions(const KeCoreArray<KeVector4>& q, float total,
                                                                   unsigned int looped,
                                                                   KeCoreArray<SplineControlPoint>& out) const
{
    const unsigned int n = q.GetCount();
    if (n == 0)
        return;
    out.GrowTo(out.GetCount() + n);
    const unsigned int first = out.GetCount();
    SplineControlPoint p0;
    p0.m_vPosition = q[0];
    out.Add(p0);
    const float invTotal = total > 0.0f ? 1.0f / total : 0.0f;
    for (unsigned int i = 1; i < n; ++i)
    {
        SplineControlPoint p;
        p.m_vPosition = q[i];
        p.m_fLengthFraction = out[first + i - 1].m_fLengthFraction + (q[i] - q[i - 1]).Length3() * invTotal;
        out.Add(p);
        out[first + i - 1].m_vTangent = (q[i] - q[i - 1]).Normalised3();
    }
    if (looped)
        out[first + n - 1].m_vTangent = (q[0] - q[n - 1]).Normalised3();
    else if (n >= 2)
        out[first + n - 1].m_vTangent = out[first + n - 2].m_vTangent;
}

KeCoreRefPtr<SplineDescription> SplineControlPointGenerator::GenerateFromPoints(const KeCoreArray<KeVector4>& positions,
                                                                                unsigned int looped) const
{
    SplineDescriptionCreationParameters creation;
    const float total = CalculateSplineLength(positions, looped);
    CreateControlPointsFromPositions(positions, total, looped, creation.m_controlPoints);
    creation.m_fControlPointLength = total;
    creation.m_bClosed = looped;
    return KeCoreRefPtr<SplineDescription>(KeCoreAllocator::New<SplineDescription>(creation));
}
