#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/centreline/SplineDescription.h"

class KeCoreRandom;
class RandomRange;
struct TrackGenTunables;

// Lays out a centre line as a walk of straight legs with random turns that
// may not cross the road already laid, or takes authored positions as they
// are. Keeps nothing between calls; does not own the generator. Runs on the
// generating thread (track load or stage preview).
class SplineControlPointGenerator
{
public:
    SplineControlPointGenerator(KeCoreRandom& random, const TrackGenTunables& tunables);

    // The random walk. Returns null when the walk boxes itself in: it backs
    // out of a dead end at most a bounded number of times (see the source).
    // With a clearance above 0 (metres) a leg is also turned away when it
    // comes closer than that to road outside its own bend
    // (LegComesTooClose), and a loop's last leg is turned away when the
    // closing leg home would cross a leg or come that close.
    KeCoreRefPtr<SplineDescription> Generate(float length, const RandomRange& ranges,
                                             const KeCoreArray<float>& wiggliness, unsigned int looped,
                                             float cpMinGap, float cpMaxGap, float clearance = 0.0f) const;
    // 1 when the leg from a to b, which continues the line of the first
    // count points (a is the last of them), comes closer than clearance (x-z
    // metres) to a part of that line that does not belong to the bend at a:
    // road farther along the line than two clearances. On a loop the line
    // also runs on home to point 0, so road near the start belongs to the
    // bend that closes the loop. ioTests, when given, grows by the samples
    // taken along the leg.
    unsigned int LegComesTooClose(const KeCoreArray<SplineControlPoint>& points, unsigned int count,
                                  const KeVector4& a, const KeVector4& b, unsigned int looped,
                                  float clearance, unsigned long long* ioTests = nullptr) const;
    // Whether a loop whose last point would be end closes cleanly: its
    // closing leg home crosses no leg it does not touch and keeps the
    // clearance like any other leg. points is left as it was.
    bool ClosingLegIsClear(KeCoreArray<SplineControlPoint>& points, const KeVector4& end, float clearance,
                           unsigned long long* ioTests = nullptr) const;
    // 1 when the ray crosses any leg but the last one.
    unsigned int IntersectsPreviousSplineSegments(const KeCoreArray<SplineControlPoint>& points,
                                                  const LineSegment2D& ray) const;
    // -1, 0 or +1: on a loop close to home, which way to turn to head back.
    float GetSignFavour(unsigned int looped, const KeVector4& lastPosition, const KeVector4& startPosition,
                        const KeVector4& previousDirection, float remaining) const;
    // The previous direction turned by a drawn angle (two or three draws).
    void GetRandomDirection(KeVector4& outDirection, const KeVector4& previousDirection, const RandomRange& ranges,
                            float wiggliness, float signFavour) const;

    KeCoreRefPtr<SplineDescription> GenerateFromPoints(const KeCoreArray<KeVector4>& positions,
                                                       unsigned int looped) const;
    float CalculateSplineLength(const KeCoreArray<KeVector4>& positions, unsigned int looped) const;
    void CreateControlPointsFromPositions(const KeCoreArray<KeVector4>& positions, float totalLength,
                                          unsigned int looped, KeCoreArray<SplineControlPoint>& outPoints) const;

    KeCoreRandom* m_pRandom;

private:
    const TrackGenTunables& m_tunables;
};
