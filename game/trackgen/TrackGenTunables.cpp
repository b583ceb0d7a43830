#include "game/trackgen/TrackGenTunables.h"

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

namespace
{
const float k_crossSection[] = {0.0f, -0.0158538f, 0.10223f, 0.154164f, 0.162364f,
                                0.157991f, 0.13011f, 0.082549f, -0.00911113f, 0.0f};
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

template <unsigned int N>
KeCoreDataCurve MakeCurve(const float (&samples)[N], float xMin, float xMax)
{
    KeCoreDataCurve curve;
    curve.Initialise(N, samples);
    curve.SetXLimits(xMin, xMax);
    return curve;
}

KeCoreMutex& LiveMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

TrackGenTunables& Live()
{
    static TrackGenTunables s_live;
    return s_live;
}
}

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

TrackGenTunables TrackGenTunables::Capture()
{
    KeCoreMutexLock lock(LiveMutex());
    return Live();
}

void TrackGenTunables::SetLive(const TrackGenTunables& tunables)
{
    KeCoreMutexLock lock(LiveMutex());
    Live() = tunables;
}

void TrackGenTunables::ResetLive()
{
    SetLive(TrackGenTunables());
}
