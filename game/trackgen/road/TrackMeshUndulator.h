#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshParams.h"
#include "game/trackgen/road/TrackMeshVertex.h"

class KeCoreDataCurve;
class KeCoreRandom;
struct TrackGenTunables;

// One corner or straight of the road, in interpolated points (= mesh rows).
struct TrackSegmentDescription
{
    unsigned int m_uIndex = 0;
    unsigned int m_uFirstPoint = 0;
    unsigned int m_uLastPoint = 0;
    float m_fLength = 0.0f;
    float m_fRightEdgeLengthSq = 0.0f;
    float m_fLeftEdgeLengthSq = 0.0f;
    float m_fStartFraction = 0.0f;
};

// Gives the flat road mesh its character: banks a share of the corners
// (camber, blended into the neighbouring straights) and puts humps and dips
// on a share of the straights. All randomness comes from one generator seeded
// with the stage seed inside AddUndulation. Runs on the generating thread.
class TrackMeshUndulator
{
public:
    explicit TrackMeshUndulator(const TrackGenTunables& tunables) : m_bNewGeneration(0), m_tunables(tunables) {}

    void AddUndulation(const TrackMeshParams& params, Mesh<TrackMeshVertex>& mesh);

    void CreateTrackMapping(const TrackMeshParams& params, const Mesh<TrackMeshVertex>& mesh,
                            KeCoreArray<TrackSegmentDescription>& outSegments, KeCoreArray<unsigned int>& outStraights,
                            KeCoreArray<unsigned int>& outCorners) const;
    void AddCamberToCorners(const TrackMeshParams& params, const KeCoreArray<TrackSegmentDescription>& segments,
                            KeCoreArray<unsigned int> corners, KeCoreRandom& random,
                            KeCoreArray<TrackMeshVertex>& vertices) const;
    bool IsEligibleCornerForCamber(const KeCoreArray<TrackSegmentDescription>& segments, unsigned int index,
                                   const KeCoreArray<unsigned int>& corners) const;
    void GetTrackWidthVertexFractions(const KeCoreArray<TrackMeshVertex>& vertices, unsigned int columns, float width,
                                      KeCoreArray<float>& outFractions) const;
    void AddCamberToCorner(const TrackSegmentDescription& segment, float height, const KeCoreArray<float>& fractions,
                           KeCoreArray<TrackMeshVertex>& vertices, unsigned int side) const;
    void BlendCamberIntoStraight(unsigned int firstRow, unsigned int lastRow, const KeCoreArray<float>& fractions,
                                 float height, KeCoreArray<TrackMeshVertex>& vertices, unsigned int side,
                                 bool rising) const;
    void AddBumps(const TrackMeshParams& params, const KeCoreArray<TrackSegmentDescription>& segments,
                  KeCoreArray<unsigned int> straights, KeCoreRandom& random,
                  KeCoreArray<TrackMeshVertex>& vertices) const;
    bool IsEligibleStraightForBump(const TrackSegmentDescription& segment, float bumpLength,
                                   unsigned int& outCount) const;
    void AddBump(const TrackMeshParams& params, int first, int last, float height, float length, KeCoreRandom& random,
                 KeCoreArray<TrackMeshVertex>& vertices, const KeCoreDataCurve* curve) const;

private:
    float CamberProfile(const KeCoreArray<float>& fractions, unsigned int column, unsigned int side) const;

    unsigned int m_bNewGeneration;
    const TrackGenTunables& m_tunables;
};
