#include "game/trackgen/TrackGenerator.h"

#include "game/trackgen/TrackGeneratorMaths.h"
#include "game/trackgen/TrackGenTunables.h"

#include <cmath>

float TrackGenerator::SamplesPerMetreForShorterSide(float shorter, unsigned int samples)
{
    float perMetre = float(samples) / shorter;
    // samples / shorter * shorter may land a float step below samples, which
    // the map's size truncates away.
    for (int step = 0; step < 8 && float(shorter * perMetre) < float(samples); ++step)
        perMetre = std::nextafter(perMetre, 3.4e38f);
    return perMetre;
}

// The stage card's reduced chain: the same bounds, height maps, heights,
// widths and terrain fall-off as a full generation, at a resolution chosen by
// the caller, without any mesh. Every step is the full generation's own, so
// the card shows the land the stage will be built on.
KeCoreRefPtr<GenericMap<float> > TrackGenerator::GenerateTerrainHeightMap(KeCoreRefPtr<Spline> centreSpline,
                                                                         const TrackGenParameters& params,
                                                                         float& minHeight, float& maxHeight,
                                                                         float& lowestControlPointHeight,
                                                                         KeAABB_MinMax& boundsOut,
                                                                         unsigned int samples) const
{
    KeCoreRefPtr<GenericMap<float> > none;
    if (!centreSpline || !centreSpline->m_pDescription || samples == 0)
        return none;

    TrackGenAABB bounds;
    CreateWorldBounds(centreSpline->m_pDescription->m_controlPoints, bounds, params);
    const float sideX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float sideZ = bounds.m_vMax.z - bounds.m_vMin.z;
    const float shorter = sideX < sideZ ? sideX : sideZ;
    if (!(shorter > 0.0f))
        return none;
    // The shorter side gets `samples` samples; the longer one as many as the
    // same spacing gives.
    const float samplesPerMetre = SamplesPerMetreForShorterSide(shorter, samples);
    if (!params.m_pHeightMap)
    {
        const double cells = double(sideX) * samplesPerMetre * double(sideZ) * samplesPerMetre;
        if (!(cells <= TrackGeneratorMaths::k_maxHeightMapSamples))
            return none;
    }

    KeCoreRefPtr<GenericMap<float> > trackHeightMap;
    KeCoreRefPtr<GenericMap<float> > terrainHeightMap;
    CreateHeightMap(bounds, params, trackHeightMap, terrainHeightMap, minHeight, maxHeight, samplesPerMetre,
                    *centreSpline);
    if (!trackHeightMap || !terrainHeightMap)
        return none;
    boundsOut.min = bounds.m_vMin;
    boundsOut.max = bounds.m_vMax;

    KeCoreRefPtr<TrackSpline> trackSpline =
        CreateTrackSplineWithHeight(*centreSpline, bounds, *trackHeightMap, params, lowestControlPointHeight);
    if (!trackSpline || !trackSpline->GetSpline() || trackSpline->GetInterpolatedPoints().GetCount() < 2)
        return terrainHeightMap;
    KeCoreArray<float> blend;
    GenerateRoadChangeBlend(params, trackSpline->GetInterpolatedPoints(), trackSpline->GetInterpolatedLength(), blend);
    RunOffBorderData rightRunOff;
    RunOffBorderData leftRunOff;
    GenerateRandomTrackWidthsFromSpline(params, *trackSpline, blend, rightRunOff, leftRunOff);

    if (params.m_bNewGeneration)
    {
        KeCoreRefPtr<KeAITrackSplineResource> ai = CreateAISplineFromTrackSpine(trackSpline, 1, 0);
        AdjustTerrainHeightFromSpline(params, ai, *trackSpline, *trackHeightMap, *terrainHeightMap, bounds, minHeight,
                                      maxHeight);
    }
    return terrainHeightMap;
}
