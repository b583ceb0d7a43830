#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/TrackGenAABB.h"

struct TrackGenTunables;

// One authored centre-line point with its half-widths.
struct TrackGenSplinePoint
{
    KeVector4 m_vPosition;
    float m_fWidthRight = 0.0f;
    float m_fWidthLeft = 0.0f;
};

// The part of a road style the generator reads (nine words).
struct TrackGenRoadStyle
{
    unsigned int m_uStretchUV = 1;
    float m_fBorderWidth = 1.0f;
    float m_fCornerRunoffWidth = 0.0f;
    float m_fCrossSectionMul = 0.0f;
    unsigned int m_uCrossSectionIndex = 0;
    float m_fLengthBump = 0.0f;
    float m_fJaggyEdgeSide = 0.0f;
    float m_fJaggyEdgeMain = 0.0f;
    float m_fTrackBumpScale = 1.0f;
};

// A stretch of the track, around a distance, that gets the full clearing.
struct TrackGenClearingRange
{
    float m_fDistance = 0.0f;
    float m_fRange = 0.0f;
};

// The inputs of the centre line. The stage row fills it (or a test or tool
// builds it directly); a plain value, copied deeply.
struct TrackGenSplineParams
{
    unsigned int m_bUseTurnAngleCurve = 0;
    unsigned int m_uSeed = 0;
    float m_fRotation = 0.0f;  // degrees
    float m_fLength = 10.0f;
    float m_fRatioStraight = 0.25f;
    float m_fRatioSharp = 0.25f;
    unsigned int m_bLooped = 0;
    float m_fCPMinGap = 55.0f;
    float m_fCPMaxGap = 130.0f;
    KeCoreArray<float> m_wiggliness;
    KeCoreRefPtr<GenericMap<float> > m_pHeightMap;
    TrackGenAABB m_heightMapBounds;
    KeCoreArray<TrackGenSplinePoint> m_points;
};

// Why a stage row could not be built. Zero is success.
enum eTrackGenResult : unsigned int
{
    TRACKGEN_OK = 0,
    TRACKGEN_ERROR_NOT_FINITE,           // a parameter is NaN or infinite
    TRACKGEN_ERROR_LENGTH,               // no positive length to lay out
    TRACKGEN_ERROR_CONTROL_POINT_GAPS,   // cp_min / cp_max not positive, or min above max
    TRACKGEN_ERROR_RETRY_COUNT,          // "Num random angle retries" is 0
    TRACKGEN_ERROR_CAMBER_FREQUENCY,     // camber frequency outside 0..1
    TRACKGEN_ERROR_BUMP_FREQUENCY,       // bump frequency outside 0..1
    TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS,  // camber blend min offset not below its max
    TRACKGEN_ERROR_SINGLE_AUTHORED_POINT,  // one authored point is not a line
    TRACKGEN_ERROR_SEGMENT_WIDTH,        // mesh segment widths not positive
    TRACKGEN_ERROR_HEIGHT_MAP,           // authored height map empty or too coarse
    TRACKGEN_ERROR_TOO_LARGE,            // the world would need an unreasonable height map
    TRACKGEN_ERROR_BOXED_IN,             // the control-point walk ran out of backtracks
    TRACKGEN_ERROR_EMPTY_SPLINE,         // the centre line has fewer than two points
    TRACKGEN_ERROR_FIELD_RANGE,          // a field lies outside its allowed range (TrackGenRefusal says which)
    TRACKGEN_ERROR_SUPPORT_POOL,         // the terrain needs more cells than the support pool holds
    TRACKGEN_ERROR_OUT_OF_MEMORY,        // an allocation failed part way; nothing is handed back
};

// Which field refused a row and what it must be. Validate fills it for every
// refusal that one field explains; m_pField stays null otherwise. Field names
// are the stage table's column names, or the member's own name where no
// column feeds it.
struct TrackGenRefusal
{
    const char* m_pField = nullptr;
    double m_fValue = 0.0;
    double m_fMin = 0.0;
    double m_fMax = 0.0;
};

// Every generator input. Begins with the spline parameters, so it can be
// passed wherever those are expected. A plain value; copies are deep (the
// height map is shared by reference).
struct TrackGenParameters : public TrackGenSplineParams
{
    unsigned int m_uHeightSeed = 0;
    float m_fTrackWidth = 5.0f;
    float m_fHillBorderWidth = 3.0f;
    float m_fHillBorderWidthDelta = 2.0f;
    float m_fGradientMax = 0.1f;
    float m_fGradientMaxScale = 1.0f;
    float m_fCamberFrequency = 0.0f;
    float m_fCamberHeight = 0.0f;
    float m_fBumpFrequency = 0.0f;
    float m_fBumpHeight = 0.0f;
    float m_fBumpForceLength = 0.0f;
    float m_fTerrainHeight = 200.0f;
    float m_fTrackHeight = 50.0f;
    float m_fDistTrackHeightMin = 20.0f;
    float m_fDistTrackHeightMax = 40.0f;
    float m_fDistanceTerrainHeightMin = 50.0f;
    float m_fDistanceTerrainHeightMax = 60.0f;
    float m_fTrackHeightOffset = 0.0f;
    float m_fGullyBlendDistance = 10.0f;
    float m_fGullyMinOffset = 20.0f;
    float m_fGullyMaxOffset = 30.0f;
    float m_fGullyHeightVariance = 0.0f;
    float m_fGullyNoiseScale = 50.0f;
    unsigned int m_uGullyNoiseSeed = 0;
    float m_fWidthRandom = 1.5f;
    float m_fHeightMapScale = 4.0f;
    float m_fHeightBumpScale = 0.0f;
    float m_fSteepTextureStartAngle = 20.0f;
    float m_fSteepTextureAngleRange = 35.0f;
    TrackGenRoadStyle m_roadStyle1;
    TrackGenRoadStyle m_roadStyle2;
    float m_fGradientAngle = 0.0f;
    float m_fGradientMul = 0.0f;
    unsigned int m_uTrackMeshLodFlag = 0;
    float m_fSegmentWidthScale = 1.0f;
    float m_fBorderSegmentWidthScale = 1.0f;
    float m_fSplineStepsScale = 1.0f;
    unsigned int m_bNewGeneration = 0;
    unsigned int m_uSurfaceChanges = 0;
    unsigned int m_uFallOffSeed = 0;
    int m_iFallOffNumChanges = 0;
    float m_fFallOffOffset = 0.0f;
    float m_fFallOffLeftOffset = 0.0f;
    float m_fFallOffRightOffset = 0.0f;
    float m_fCornerRunoffDist = 0.0f;
    float m_fClearingWidth = 0.0f;
    KeCoreArray<TrackGenClearingRange> m_clearingRanges;

    // Whether this row (with these tunables) can be generated at all. Rows
    // that would divide by zero, loop without end or read out of range are
    // refused here, before anything is built.
    // Every field also has a range beyond which the generator would run for
    // minutes or need gigabytes; those rows are refused with the field named
    // in outRefusal (when given).
    eTrackGenResult Validate(const TrackGenTunables& tunables, TrackGenRefusal* outRefusal = nullptr) const;

    // Metres (x-z) the centre line's walk keeps between pieces of road that
    // do not belong to one bend: the road's widest cross section, both
    // sides' road, border, corner run-off lane, hill border (or the corner
    // run-off that widens it) and the clearing away from the clearing
    // ranges. Closer legs would lay road over road.
    float GetLegClearance() const;

    static const char* GetResultText(eTrackGenResult result);
    // The result's text followed by the refused field, its value and its
    // allowed range when the refusal names one; always terminated.
    static void FormatResult(eTrackGenResult result, const TrackGenRefusal& refusal, char* outText,
                             unsigned int textSize);
};
