#pragma once

#include "engine/core/KeCoreDataCurve.h"

// Every tunable value the generator reads under "Game/TrackGen/", held by
// value. A generation takes one snapshot when it starts (Capture) and passes
// it down by const reference, so a developer changing a value from the game
// thread while the track-load thread generates cannot tear a stage: the whole
// stage is built from one consistent set.
//
// The live set is process-wide; SetLive replaces it under a lock (developer
// tools and the exposed-variable callbacks call it), Capture copies it under
// the same lock. Both may be called from any thread.
struct TrackGenTunables
{
    // Road mesh
    float m_fTrackMeshSegmentTargetWidth = 5.0f;
    unsigned int m_uNumSegmentsToBlendUVsIntoTerrain = 30;
    float m_fTrackMeshVertexSnapDistance = 0.2f;
    unsigned int m_uSubsequentVerticesToCheck = 1;
    unsigned int m_uNumberOfSubsequentEdgesToCheck = 12;
    KeCoreDataCurve m_crossSection;
    KeCoreDataCurve m_crossSection2;
    KeCoreDataCurve m_lengthBump;

    // Centre line
    KeCoreDataCurve m_interpolationStepsCurve;
    KeCoreDataCurve m_newInterpolationStepsCurve;
    float m_afSplineRangeWeight[4] = {0.25f, 0.55f, 0.15f, 0.05f};
    float m_fSplineModifierParameter = 0.0f;
    float m_fSplineRayIntersectionIncrease = 1.1f;
    float m_fSplineRayIntersectionIncreaseNew = 1.5f;
    unsigned int m_uNumRandomAngleRetries = 5;

    // Height maps and terrain
    float m_fTrackSupportBoundsIncrease = 280.0f;
    float m_fHeightResolution = 2.0f;
    unsigned int m_uUVGenerationTexelsPerUnit = 250;
    unsigned int m_uTerrainTileTextureSize = 512;
    KeCoreDataCurve m_distanceToTrackHeightInfluence;
    unsigned int m_uCollisionMeshExtraTrackSegments = 1;
    float m_fCollisionMeshTrackWidthModifier = 4.0f;

    // Terrain support quadtree
    KeCoreDataCurve m_distanceToSupportDivisionLevels;
    float m_fDistanceForMinSubdivision = 200.0f;
    unsigned int m_uGullySubDivideLevel = 7;
    unsigned int m_uMaxSubDivideLevel = 12;
    unsigned int m_uAbsoluteMaxSubdivisionDistance = 10;
    float m_fTrackSupportSnapDistance = 0.05f;
    float m_fChangeInDirectionDotValue = -0.5f;
    unsigned int m_uMaxTriangulationLoops = 20;

    // Undulation
    float m_fCornerCurvatureAngleDegs = 20.0f;
    unsigned int m_bAddBumps = 1;
    float m_fV2BumpPreDist = 20.0f;
    float m_fV2BumpPostDist = 40.0f;
    float m_fV2HeightToLengthRatio = 40.0f;
    unsigned int m_uBumpMinStartDist = 5;
    unsigned int m_uBumpMaxEndDist = 15;
    float m_fBumpHeightToLengthRatio = 35.0f;
    unsigned int m_uBumpForceCurve = 0;
    KeCoreDataCurve m_bumpCurves[3];
    unsigned int m_bAddCamber = 1;
    float m_fMinCornerLengthForCamber = 35.0f;
    float m_fMinCamberHeight = 0.2f;
    KeCoreDataCurve m_camberCurve;
    unsigned int m_uCamberHeightMinVertexOffset = 40;
    unsigned int m_uCamberHeightMaxVertexOffset = 60;

    // The registered defaults (curves included).
    TrackGenTunables();

    static TrackGenTunables Capture();
    static void SetLive(const TrackGenTunables& tunables);
    // Back to the registered defaults.
    static void ResetLive();

    // Registers (remove 0) or unregisters (remove not 0) every value of the
    // live set with the exposed-variables registry under its "Game/TrackGen/"
    // path. The registry points at the live set itself, so a value written
    // through it is what the next Capture copies; a generation already running
    // keeps its own snapshot. Runs once at start-up with remove 0; registering
    // again is harmless (the first registration of a path wins). Any thread.
    static void ExposeLive(unsigned int remove);
};
