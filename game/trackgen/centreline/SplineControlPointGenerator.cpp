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

// Leg-against-leg tests a whole walk may make before it is given up as boxed
// in, whatever its backtrack count: a walk that must keep wide road apart
// on short legs can back out of dead ends for minutes. A 5 km stage makes
// at most ten thousand.
constexpr unsigned long long k_maxLegTests = 2000000ull;

// Failed closings of a loop before its walk backs out one more leg at a time.
constexpr unsigned int k_closingBacktracksPerLeg = 4;

// Squared x-z distance from p to the segment (a, b).
double PointSegmentDistanceSq(double px, double pz, double ax, double az, double bx, double bz)
{
    const double dx = bx - ax, dz = bz - az;
    const double lengthSq = dx * dx + dz * dz;
    double t = lengthSq > 0.0 ? ((px - ax) * dx + (pz - az) * dz) / lengthSq : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double ex = ax + t * dx - px, ez = az + t * dz - pz;
    return ex * ex + ez * ez;
}

// Whether the x-z segments (a, b) and (c, d) cross or touch.
bool SegmentsMeet(const KeVector4& a, const KeVector4& b, const KeVector4& c, const KeVector4& d)
{
    auto side = [](const KeVector4& o, const KeVector4& p, const KeVector4& q) {
        const double v = (double(p.x) - o.x) * (double(q.z) - o.z) - (double(p.z) - o.z) * (double(q.x) - o.x);
        return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
    };
    return side(a, b, c) * side(a, b, d) <= 0 && side(c, d, a) * side(c, d, b) <= 0;
}

// Squared x-z distance between the segments (a, b) and (c, d): 0 when they
// meet, else the nearest of the four end-to-segment distances.
double SegmentDistanceSq(const KeVector4& a, const KeVector4& b, const KeVector4& c, const KeVector4& d)
{
    if (SegmentsMeet(a, b, c, d))
        return 0.0;
    const double ab = PointSegmentDistanceSq(a.x, a.z, c.x, c.z, d.x, d.z);
    const double bb = PointSegmentDistanceSq(b.x, b.z, c.x, c.z, d.x, d.z);
    const double cb = PointSegmentDistanceSq(c.x, c.z, a.x, a.z, b.x, b.z);
    const double db = PointSegmentDistanceSq(d.x, d.z, a.x, a.z, b.x, b.z);
    const double m1 = ab < bb ? ab : bb;
    const double m2 = cb < db ? cb : db;
    return m1 < m2 ? m1 : m2;
}

double Length2D(const KeVector4& a, const KeVector4& b)
{
    const double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Road within this many clearances of a point, measured along the line,
// belongs to the same bend: a hairpin brings its two legs close by design
// (the road mesh narrows its hill borders there). Farther along, two pieces
// of road closer than the clearance lie over each other. Two clearances keep
// a single turn of up to 100 degrees (the largest the walk draws) clear of
// the test: its legs part at 1.29 metres per metre walked from the corner.
constexpr double k_bendChainClearances = 2.0;

// Samples per clearance along a leg, where only part of an old leg counts.
constexpr double k_samplesPerClearance = 4.0;
constexpr unsigned int k_maxLegSamples = 1024;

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
                                                                      float cpMaxGap, float clearance) const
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
        unsigned int closingBacktracks = 0;
        unsigned long long legTests = 0;

        while (R > 0.0f)
        {
            const KeVector4 P = points[last].m_vPosition;
            float gap = cpMinGap + (cpMaxGap - cpMinGap) * Rand01(random);
            if (R - gap < cpMinGap)
                gap = gap + (R - gap);
            const float rayLength = rayFactor * gap;

            // The last leg of a loop also answers for the straight closing
            // leg home, so a bad closing is retried like a bad leg.
            const bool closes = looped && clearance > 0.0f && R - gap <= 0.0f;
            bool placed = false;
            bool backtrack = false;
            for (unsigned int attempts = 0;;)
            {
                if (attempts >= retries)
                {
                    backtrack = true;
                    break;
                }
                // Each test below walks every leg laid so far (twice with the
                // closing leg); samples along a leg near a bend count too.
                legTests += (closes ? 4ull : 2ull) * points.GetCount();
                if (legTests > k_maxLegTests)
                    return KeCoreRefPtr<SplineDescription>();
                const LineSegment2D ray{P, P + d * rayLength};
                // Beside the crossing test, a leg that would run closer to
                // earlier road than the road is wide with its borders would
                // lay road over road; it is turned away the same way.
                if (IntersectsPreviousSplineSegments(points, ray) ||
                    LegComesTooClose(points, points.GetCount(), P, P + d * gap, looped, clearance, &legTests) ||
                    (closes && !ClosingLegIsClear(points, P + d * gap, clearance, &legTests)))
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
            // Where a loop keeps failing to close, the trouble lies further
            // back than one leg (the walk home started in the wrong place),
            // so every few failed closings it backs out one leg further.
            if (last == 0 || gaps.GetCount() == 0 || ++backtracks > maxBacktracks)
                return KeCoreRefPtr<SplineDescription>();
            unsigned int depth = 1;
            if (closes)
                depth += ++closingBacktracks / k_closingBacktracksPerLeg;
            float g = 0.0f;
            for (unsigned int b = 0; b < depth && last > (b == 0 ? 0u : 1u) && gaps.GetCount() > 0; ++b)
            {
                points.RemoveAtIndex(last);
                const float removed = gaps[gaps.GetCount() - 1];
                gaps.RemoveAtIndex(gaps.GetCount() - 1);
                R += removed;
                g += removed;
                --last;
            }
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

bool SplineControlPointGenerator::ClosingLegIsClear(KeCoreArray<SplineControlPoint>& points, const KeVector4& end,
                                                    float clearance, unsigned long long* ioTests) const
{
    SplineControlPoint last;
    last.m_vPosition = end;
    points.Add(last);
    const unsigned int n = points.GetCount();
    const KeVector4& home = points[0].m_vPosition;
    bool clear = true;
    for (unsigned int i = 1; i + 2 < n && clear; ++i)
        clear = !SegmentsMeet(end, home, points[i].m_vPosition, points[i + 1].m_vPosition);
    if (clear)
        clear = !LegComesTooClose(points, n, end, home, 1, clearance, ioTests);
    points.RemoveAtIndex(n - 1);
    return clear;
}

unsigned int SplineControlPointGenerator::LegComesTooClose(const KeCoreArray<SplineControlPoint>& points,
                                                           unsigned int count, const KeVector4& a, const KeVector4& b,
                                                           unsigned int looped, float clearance,
                                                           unsigned long long* ioTests) const
{
    if (!(clearance > 0.0f) || count < 2 || count > points.GetCount())
        return 0;
    const double limitSq = double(clearance) * double(clearance);
    const double bend = k_bendChainClearances * double(clearance);
    const double legLength = Length2D(a, b);
    const KeVector4& home = points[0].m_vPosition;

    // y is a point's distance along the line from point 0; the line so far
    // ends at a (y = total). A point X at t along the new leg lies
    // (t + total - y) along the line from y. On a loop the line will also
    // run home, at least |X - home| + y the other way round.
    double total = 0.0;
    for (unsigned int i = 0; i + 1 < count; ++i)
        total += Length2D(points[i].m_vPosition, points[i + 1].m_vPosition);
    const double homeToLeg = looped ? std::sqrt(PointSegmentDistanceSq(home.x, home.z, a.x, a.z, b.x, b.z)) : 0.0;

    double y0 = 0.0;
    for (unsigned int i = 0; i + 1 < count; ++i)
    {
        const KeVector4& c = points[i].m_vPosition;
        const KeVector4& d = points[i + 1].m_vPosition;
        const double length = Length2D(c, d);
        const double start = y0;
        const double y1 = y0 + length;
        y0 = y1;
        if (SegmentDistanceSq(a, b, c, d) >= limitSq)
            continue;
        const bool farFromA = total - y1 >= bend;
        const bool farFromHome = !looped || homeToLeg + start >= bend;
        if (farFromA && farFromHome)
            return 1;
        if (!(length > 0.0))
            continue;
        // Part of this leg belongs to the bend at a (or, on a loop, to the
        // one home). Walk the new leg and measure only to the part of the
        // old one that lies beyond both bends from each sample.
        const double step = double(clearance) / k_samplesPerClearance;
        double samples = legLength / step;
        samples = samples < 1.0 ? 1.0 : (samples > double(k_maxLegSamples) ? double(k_maxLegSamples) : samples);
        const unsigned int n = (unsigned int)std::ceil(samples);
        if (ioTests)
            *ioTests += n;
        for (unsigned int k = 0; k <= n; ++k)
        {
            const double f = double(k) / double(n);
            const double px = a.x + (double(b.x) - a.x) * f, pz = a.z + (double(b.z) - a.z) * f;
            double hi = total + legLength * f - bend;
            double lo = looped ? bend - std::sqrt((px - home.x) * (px - home.x) + (pz - home.z) * (pz - home.z))
                               : start;
            hi = hi < y1 ? hi : y1;
            lo = lo > start ? lo : start;
            if (lo > hi)
                continue;
            const double u0 = (lo - start) / length, u1 = (hi - start) / length;
            const double cx = c.x + (double(d.x) - c.x) * u0, cz = c.z + (double(d.z) - c.z) * u0;
            const double dx = c.x + (double(d.x) - c.x) * u1, dz = c.z + (double(d.z) - c.z) * u1;
            if (PointSegmentDistanceSq(px, pz, cx, cz, dx, dz) < limitSq)
                return 1;
        }
    }
    return 0;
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
