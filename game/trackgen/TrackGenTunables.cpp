/*
 * Holds the process-wide set of generator tunables and the default curve tables it starts from.
 * The constructor builds a default set, Capture copies the live set out, and SetLive and ResetLive
 * overwrite it in place, with these copies made under one mutex. ExposeLive gives the registry
 * pointers into the same live object, so its address has to stay fixed for the life of the
 * process. A registrar object at the end of the file makes that call during static initialisation,
 * which is why the live set and its mutex are built on first use.
 */
#include "game/trackgen/TrackGenTunables.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

namespace
{
// The tables hold y samples only; the x range of each is given where the constructor builds the
// curve. Being constant-initialised, they are ready before any constructor that runs at start-up
// reads them.
const float k_crossSection[] = {0.0f, -0.0158538f, 0.10223f, 0.154164f, 0.162364f,
                                0.157991f, 0.13011f, 0.082549f, -0.00911113f, 0.0f};
// Unlike the first cross section, which is 0 at both ends, this one is high at the ends (0.14 and
// 0.15) and falls to about 0.004 in the middle.
const float k_crossSection2[] = {0.14f, 0.19f, 0.070819f, 0.012027f, 0.00473783f,
                                 0.00400898f, 0.0116625f, 0.0753521f, 0.2f, 0.15f};
const float k_lengthBump[] = {0.0f, 0.0233564f, 0.0717834f, 0.0831489f, 0.0696035f, 0.0641184f,
                              0.039217f, -0.0070685f, -0.0373196f, -0.0308048f, -0.034817f, 0.00050379f,
                              0.0669908f, 0.0628771f, 0.0667804f, 0.029012f, 0.0f};
const float k_interpolationSteps[] = {0.3f, 0.8f};
const float k_newInterpolationSteps[] = {0.2f, 0.203125f, 0.225f, 0.284375f, 0.4f};
const float k_distanceInfluence[] = {1.0f, 0.0f};
const float k_bumpCurve1[] = {0.0f, 0.0649458f, 0.261693f, 0.594965f, 0.856088f, 0.988657f,
                              0.938451f, 0.659419f, 0.328902f, 0.0865944f, 0.0f};
const float k_bumpCurve2[] = {0.0f, -0.234469f, -0.683866f, -0.978255f, -1.00072f, -0.892789f,
                              -0.694696f, -0.443575f, -0.192637f, -0.0520189f, 0.0f};
const float k_bumpCurve3[] = {0.0f, 0.0979107f, 0.20939f, 0.347821f, 0.468221f, 0.593888f,
                              0.697278f, 0.760252f, 0.630447f, 0.20271f, 0.0f};
const float k_divisionLevels[] = {7.0f, 5.0f};
const float k_camberCurve[] = {0.0f, 0.04f, 0.25f, 0.75f, 0.96f, 1.0f};

// N is deduced from the array, so the sample count cannot drift from the table: adding an eleventh
// value to k_crossSection passes 11 to Initialise with no other edit. A pointer parameter would
// lose that.
template <unsigned int N>
KeCoreDataCurve MakeCurve(const float (&samples)[N], float xMin, float xMax)
{
    KeCoreDataCurve curve;
    curve.Initialise(N, samples);
    curve.SetXLimits(xMin, xMax);
    return curve;
}

// A function-local static is built on the first call, and C++ makes that first call thread-safe.
// Code running in another file's static initialisation can therefore lock it whatever the
// initialisation order.
KeCoreMutex& LiveMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

// Takes no lock itself: a caller that copies or replaces the whole set must hold LiveMutex first,
// as Capture and SetLive do. The reference is to the same object on every call.
TrackGenTunables& Live()
{
    static TrackGenTunables s_live;
    return s_live;
}
}

// Scalars get their defaults from the member initialisers in the header; only the curves need
// building here. Most curves run over x from 0 to 1, but the length bump uses 0 to 100 and the new
// interpolation steps 10 to 90, so a reader of those two must pass x in that scale. A curve added
// to the struct needs a table and an entry here as well.
TrackGenTunables::TrackGenTunables()
    : m_crossSection(MakeCurve(k_crossSection, 0.0f, 1.0f)),
      m_crossSection2(MakeCurve(k_crossSection2, 0.0f, 1.0f)),
      m_lengthBump(MakeCurve(k_lengthBump, 0.0f, 100.0f)),
      m_interpolationStepsCurve(MakeCurve(k_interpolationSteps, 0.0f, 1.0f)),
      m_newInterpolationStepsCurve(MakeCurve(k_newInterpolationSteps, 10.0f, 90.0f)),
      m_distanceToTrackHeightInfluence(MakeCurve(k_distanceInfluence, 0.0f, 1.0f)),
      m_distanceToSupportDivisionLevels(MakeCurve(k_divisionLevels, 0.0f, 1.0f)),
      m_bumpCurves{MakeCurve(k_bumpCurve1, 0.0f, 1.0f), MakeCurve(k_bumpCurve2, 0.0f, 1.0f),
                   MakeCurve(k_bumpCurve3, 0.0f, 1.0f)},
      m_camberCurve(MakeCurve(k_camberCurve, 0.0f, 1.0f))
{
}

// The return value is copied from the live set before the local lock is destroyed, so the whole
// copy happens under the mutex. Returning a reference instead would let the caller read after the
// unlock.
TrackGenTunables TrackGenTunables::Capture()
{
    KeCoreMutexLock lock(LiveMutex());
    return Live();
}

void TrackGenTunables::SetLive(const TrackGenTunables& tunables)
{
    KeCoreMutexLock lock(LiveMutex());
    // Assigns into the existing object rather than swapping in a new one, which keeps the
    // addresses registered by ExposeLive valid.
    Live() = tunables;
}

void TrackGenTunables::ResetLive()
{
    // The default set is built as the argument, before SetLive takes the lock, so the mutex is
    // held only for the assignment. No lock is taken here because SetLive takes its own.
    SetLive(TrackGenTunables());
}

// The same list of calls serves both directions, with remove passed through to each one, so a
// value added here is registered and unregistered by the same line. Does nothing when there is no
// manager instance.
void TrackGenTunables::ExposeLive(unsigned int remove)
{
    KeExposedVarsManager* pManager = KeExposedVarsManager::GetInstance();
    if (pManager == nullptr) return;
    TrackGenTunables& live = Live();
    // Group and name together form the path a value is listed under, so changing either string
    // moves the value to a different path.
    const char* const k_group = "Game/TrackGen/";
    const char* const k_meshGroup = "Game/TrackGen/TrackMeshGenerator/";
    const char* const k_profileGroup = "Game/TrackGen/Undulation/Profile/";
    const char* const k_undulationGroup = "Game/TrackGen/Undulation/";
    const char* const k_bumpGroup = "Game/TrackGen/Undulation/Bump/";
    const char* const k_humpGroup = "Game/TrackGen/Undulation/Hump/";
    const char* const k_camberGroup = "Game/TrackGen/Undulation/Camber/";

    // Pipeline frame.
    pManager->ExposeF32(k_group, "Track Mesh Segment Target Width", &live.m_fTrackMeshSegmentTargetWidth, 0.1f, 20.0f,
                        0.1f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_group, "Spline Control Point Interpolation Steps Curve", &live.m_interpolationStepsCurve,
                          remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_group, "New Spline Control Point Interpolation Steps Curve",
                          &live.m_newInterpolationStepsCurve, remove, nullptr, nullptr, nullptr);
    const char* const k_rangeNames[4] = {"Spline Range 1 weight", "Spline Range 2 weight", "Spline Range 3 weight",
                                         "Spline Range 4 weight"};
    // Each weight is registered on its own with a range of 0 to 1.5. The defaults add up to 1
    // (0.25 + 0.55 + 0.15 + 0.05), but nothing here keeps that sum when one of them is edited.
    for (unsigned int i = 0; i < 4; ++i)
    {
        pManager->ExposeF32(k_group, k_rangeNames[i], &live.m_afSplineRangeWeight[i], 0.0f, 1.5f, 0.01f, remove,
                            nullptr, nullptr, nullptr);
    }
    // The maximum of 0 is how this value has always been registered.
    pManager->ExposeF32(k_group, "Track Support Bounds Increase", &live.m_fTrackSupportBoundsIncrease, 0.0f, 0.0f,
                        1.0f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_group, "UV Generation Texels Per Unit", &live.m_uUVGenerationTexelsPerUnit, 1, 1000, 1,
                        remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_group, "Num Segments To Blend UV's Into Terrain", &live.m_uNumSegmentsToBlendUVsIntoTerrain,
                        1, 50, 1, remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_group, "Terrain Tile Texture Size", &live.m_uTerrainTileTextureSize, 128, 1024, 1, remove,
                        nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Spline Modifier Parameter", &live.m_fSplineModifierParameter, 0.0f, 1.0f, 0.01f,
                        remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_group, "Collision Mesh Extra Track Segments", &live.m_uCollisionMeshExtraTrackSegments, 1,
                        10, 1, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Collision Mesh Track Width Modifier", &live.m_fCollisionMeshTrackWidthModifier,
                        0.0f, 5.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Height Resolution", &live.m_fHeightResolution, 1.0f, 10.0f, 1.0f, remove, nullptr,
                        nullptr, nullptr);
    pManager->ExposeCurve(k_group, "Distance To Track Height Influence curve", &live.m_distanceToTrackHeightInfluence,
                          remove, nullptr, nullptr, nullptr);

    // Control-point walk.
    pManager->ExposeF32(k_group, "Spline ray intersection increase", &live.m_fSplineRayIntersectionIncrease, 0.5f,
                        2.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Spline ray intersection increase NEW", &live.m_fSplineRayIntersectionIncreaseNew,
                        0.5f, 2.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    // The range includes 0, yet a retry count of 0 is a refusal of its own in eTrackGenResult
    // (TRACKGEN_ERROR_RETRY_COUNT).
    pManager->ExposeU32(k_group, "Num random angle retries", &live.m_uNumRandomAngleRetries, 0, 20, 1, remove, nullptr,
                        nullptr, nullptr);

    // Road mesh.
    pManager->ExposeF32(k_meshGroup, "Track Mesh Vertex Snap Distance", &live.m_fTrackMeshVertexSnapDistance, 0.01f,
                        1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_meshGroup, "Subsequent Vertices To Check", &live.m_uSubsequentVerticesToCheck, 0, 20, 1,
                        remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_meshGroup, "Number Of Subsequent Edges To Check", &live.m_uNumberOfSubsequentEdgesToCheck,
                        0, 20, 1, remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_profileGroup, "Cross Section", &live.m_crossSection, remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_profileGroup, "Cross Section 2", &live.m_crossSection2, remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_profileGroup, "Length Bump", &live.m_lengthBump, remove, nullptr, nullptr, nullptr);

    // Camber and bumps.
    pManager->ExposeF32(k_undulationGroup, "Corner Curvature Angle Degs", &live.m_fCornerCurvatureAngleDegs, 0.01f,
                        90.0f, 1.0f, remove, nullptr, nullptr, nullptr);
    // The flag is a whole unsigned int, not a bool, and its address is what gets registered;
    // changing the member's type means changing this call too.
    pManager->ExposeBool(k_bumpGroup, "Add Bumps", &live.m_bAddBumps, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_bumpGroup, "V2 Bump Pre Dist", &live.m_fV2BumpPreDist, 0.0f, 200.0f, 1.0f, remove, nullptr,
                        nullptr, nullptr);
    pManager->ExposeF32(k_bumpGroup, "V2 Bump Post Dist", &live.m_fV2BumpPostDist, 0.0f, 200.0f, 1.0f, remove,
                        nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_bumpGroup, "V2 Height To Length Ratio", &live.m_fV2HeightToLengthRatio, 1.0f, 60.0f, 0.1f,
                        remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_bumpGroup, "Min Start Dist", &live.m_uBumpMinStartDist, 0, 200, 1, remove, nullptr, nullptr,
                        nullptr);
    pManager->ExposeU32(k_bumpGroup, "Max End Dist", &live.m_uBumpMaxEndDist, 0, 200, 1, remove, nullptr, nullptr,
                        nullptr);
    pManager->ExposeF32(k_bumpGroup, "Height To Length Ratio", &live.m_fBumpHeightToLengthRatio, 20.0f, 60.0f, 1.0f,
                        remove, nullptr, nullptr, nullptr);
    // Runs from 0 to 3 while m_bumpCurves has three entries, so the value cannot be used directly
    // as an index: 3 would be past the end.
    pManager->ExposeU32(k_bumpGroup, "Force Curve", &live.m_uBumpForceCurve, 0, 3, 1, remove, nullptr, nullptr,
                        nullptr);
    const char* const k_bumpCurveNames[3] = {"Bump Curve 1", "Bump Curve 2", "Bump Curve 3"};
    for (unsigned int i = 0; i < 3; ++i)
    {
        pManager->ExposeCurve(k_bumpGroup, k_bumpCurveNames[i], &live.m_bumpCurves[i], remove, nullptr, nullptr,
                              nullptr);
    }
    // This switch and the minimum corner length sit in the Hump group, apart from the other camber
    // values.
    pManager->ExposeBool(k_humpGroup, "Add Camber", &live.m_bAddCamber, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_humpGroup, "Min Corner Length For Camber", &live.m_fMinCornerLengthForCamber, 0.0f, 50.0f,
                        1.0f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_camberGroup, "Min Camber Height", &live.m_fMinCamberHeight, 0.1f, 10.0f, 0.1f, remove,
                        nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_camberGroup, "Camber Curve", &live.m_camberCurve, remove, nullptr, nullptr, nullptr);
    // Both camber offsets share the range 5 to 80 and are edited separately, so the minimum can be
    // set at or above the maximum. That combination has its own refusal,
    // TRACKGEN_ERROR_CAMBER_VERTEX_OFFSETS; the defaults, 40 and 60, are in order.
    pManager->ExposeU32(k_camberGroup, "Camber Height Min Vertex Offset", &live.m_uCamberHeightMinVertexOffset, 5, 80,
                        1, remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_camberGroup, "Camber Height Max Vertex Offset", &live.m_uCamberHeightMaxVertexOffset, 5, 80,
                        1, remove, nullptr, nullptr, nullptr);

    // Terrain support cells and their triangulation.
    pManager->ExposeU32(k_group, "Maximum times to loop when triangulating", &live.m_uMaxTriangulationLoops, 1, 30, 1,
                        remove, nullptr, nullptr, nullptr);
    pManager->ExposeCurve(k_group, "Distance To Track Mesh Support Division Levels",
                          &live.m_distanceToSupportDivisionLevels, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Distance For min subdivision", &live.m_fDistanceForMinSubdivision, 1.0f, 2000.0f,
                        1.0f, remove, nullptr, nullptr, nullptr);
    pManager->ExposeU32(k_group, "Gully SubDivide Level", &live.m_uGullySubDivideLevel, 1, 20, 1, remove, nullptr,
                        nullptr, nullptr);
    pManager->ExposeU32(k_group, "Max SubDivide Level", &live.m_uMaxSubDivideLevel, 1, 20, 1, remove, nullptr, nullptr,
                        nullptr);
    pManager->ExposeU32(k_group, "Absolute MAX subdivision Distance", &live.m_uAbsoluteMaxSubdivisionDistance, 1, 20,
                        1, remove, nullptr, nullptr, nullptr);
    pManager->ExposeF32(k_group, "Track Support Snap Distance", &live.m_fTrackSupportSnapDistance, 0.01f, 1.0f, 0.01f,
                        remove, nullptr, nullptr, nullptr);
    // The limits are those of a dot product of unit vectors; for such vectors the default of -0.5
    // means 120 degrees between them.
    pManager->ExposeF32(k_group, "Change in direction dot value", &live.m_fChangeInDirectionDotValue, -1.0f, 1.0f,
                        0.01f, remove, nullptr, nullptr, nullptr);
}

namespace
{
// Registers the live set at start-up, the way every tunable of the program
// is listed before the first frame.
struct TrackGenTunablesRegistrar
{
    // Safe to run before other files' statics exist, because Live() builds the set on demand from
    // constant tables.
    TrackGenTunablesRegistrar() { TrackGenTunables::ExposeLive(0); }
};
// Nothing reads this object; its constructor is its whole purpose, so removing it would leave the
// tunables unregistered at start-up.
const TrackGenTunablesRegistrar g_trackGenTunablesRegistrar;
}
