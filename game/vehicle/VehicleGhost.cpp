#include "game/vehicle/VehicleGhost.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeCubicSpline.h"
#include "game/vehicle/ServiceRecordGhost.h"

#include <algorithm>
#include <cmath>

namespace
{
KeExposedVarsBoolVariable s_linear("Game/Services/Ghost/Interpolate Linear", false);
KeExposedVarsF32Variable s_minAlphaDistance("Game/Services/Ghost/Min Alpha distance", 6.0f, 0.0f, 100.0f, 0.1f);
KeExposedVarsF32Variable s_maxAlphaDistance("Game/Services/Ghost/Max Alpha distance", 12.0f, 0.0f, 100.0f, 0.1f);
KeExposedVarsF32Variable s_alphaAtMax("Game/Services/Ghost/Alpha at max distance", 0.15f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable s_alphaAtMin("Game/Services/Ghost/Alpha at min distance", 0.0f, 0.0f, 1.0f, 0.01f);

KeVector4 SafeNormalised(const KeVector4& v)
{
    const float length = v.Length3();
    return length > 0.0f ? v * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

VehicleGhost::VehicleGhost()
    : m_bPlaying(0), m_fPlayTime(0.0f), m_bEnabled(1), m_bVisible(1), m_mTransform(KeMatrix4Identity),
      m_fAlpha(0.0f), m_fShadowAlpha(0.0f), m_uPrevFrame(0), m_uNextFrame(0), m_fBlend(0.0f)
{
}

unsigned int VehicleGhost::OnRestart(const GameSaveDataGhost* ghost)
{
    m_bPlaying = 0;
    m_fPlayTime = 0.0f;
    m_ghostData.Reset();
    m_ghostData.m_frames.clear();
    if (ghost && ServiceRecordGhost::FramesAreValid(ghost->m_frames.data(), uint32_t(ghost->m_frames.size())))
        m_ghostData.CopyFrom(*ghost);
    UpdateGhost(0.0f, nullptr);
    return m_ghostData.m_frames.empty() ? 0u : 1u;
}

unsigned int VehicleGhost::GetShown() const
{
    return m_bEnabled && m_bVisible && m_bPlaying && m_fAlpha > 0.0f && !m_ghostData.m_frames.empty() ? 1u : 0u;
}

KeVector4 VehicleGhost::FramePosition(uint32_t i) const
{
    const GhostFrame& f = m_ghostData.m_frames[i];
    return KeVector4(ServiceRecordGhost::DecompressFloat(f.m_position[0]),
                     ServiceRecordGhost::DecompressFloat(f.m_position[1]),
                     ServiceRecordGhost::DecompressFloat(f.m_position[2]), 1.0f);
}

void VehicleGhost::GetCubicFramePosition(KeVector4& outPosition, uint32_t prev, float f) const
{
    const uint32_t count = uint32_t(m_ghostData.m_frames.size());
    const KeVector4 p0 = FramePosition(prev == 0 ? prev : prev - 1);
    const KeVector4 p1 = FramePosition(prev);
    const KeVector4 p2 = FramePosition(prev + 1 < count ? prev + 1 : prev);
    // Past the last frame the path carries straight on along the last chord:
    // standing in the previous frame there would give the last segment a zero
    // end tangent, and the ghost would slow to a stop over its last interval
    // (3 m behind the car at 30 m/s).
    const KeVector4 p3 = prev + 2 < count ? FramePosition(prev + 2) : p2 + (p2 - p1);
    if (s_linear.m_value)
    {
        outPosition = (p1 + (p2 - p1) * f).Xyz1();
        return;
    }
    // Hermite tangents along the bisector of the neighbouring chords, as long
    // as the segment: the path passes through every recorded point without
    // overshooting at a sharp turn.
    const KeVector4 t1 = SafeNormalised(SafeNormalised(p2 - p1) - SafeNormalised(p0 - p1)) * (p2 - p1).Length3();
    const KeVector4 t2 = SafeNormalised(SafeNormalised(p3 - p2) - SafeNormalised(p1 - p2)) * (p3 - p2).Length3();
    KeCubicSpline::GetPositionWithVels(p1, t1.Xyz0(), p2, t2.Xyz0(), outPosition, f);
    outPosition.w = 1.0f;
}

void VehicleGhost::UpdateGhost(float dt, const KeVector4* player)
{
    const std::vector<GhostFrame>& frames = m_ghostData.m_frames;
    if (frames.empty())
    {
        m_fAlpha = 0.0f;
        m_fShadowAlpha = 0.0f;
        return;
    }
    const uint32_t count = uint32_t(frames.size());
    if (m_bEnabled && count >= 2)
        m_fPlayTime += dt;

    // The first frame whose time is not before the play time.
    uint32_t lo = 0, hi = count;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ServiceRecordGhost::DecompressFloat(frames[mid].m_time) < m_fPlayTime)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint32_t prev = lo > 0 ? lo - 1 : 0;
    const uint32_t next = std::min(lo, count - 1);
    const float tPrev = ServiceRecordGhost::DecompressFloat(frames[prev].m_time);
    const float tNext = ServiceRecordGhost::DecompressFloat(frames[next].m_time);
    float f = tNext > tPrev && m_fPlayTime != tPrev ? (m_fPlayTime - tPrev) / (tNext - tPrev) : 0.0f;
    // A reset frame is jumped to, never blended into. Before the first frame
    // both ends are frame 0 (itself flagged as the start), so the blend stays 0.
    const bool jump = frames[next].m_recorder != 0 && next != prev;
    if (jump || m_fPlayTime > tNext)
        f = 1.0f;
    m_uPrevFrame = prev;
    m_uNextFrame = next;
    m_fBlend = f;

    // Rotation: the shorter way round, spherical unless nearly equal.
    float a[4], b[4], q[4];
    ServiceRecordGhost::DecompressQuat(a, frames[prev].m_rotation);
    ServiceRecordGhost::DecompressQuat(b, frames[next].m_rotation);
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (dot < 0.0f)
    {
        for (float& c : a)
            c = -c;
        dot = -dot;
    }
    float wa = 1.0f - f, wb = f;
    if (dot < 0.999f)
    {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - f) * theta) / s;
        wb = std::sin(f * theta) / s;
    }
    for (unsigned int i = 0; i < 4; ++i)
        q[i] = a[i] * wa + b[i] * wb;

    KeVector4 position;
    if (jump)
        position = FramePosition(next);
    else
        GetCubicFramePosition(position, prev, f);

    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m_mTransform = KeMatrix4(KeVector4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0.0f),
                             KeVector4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0.0f),
                             KeVector4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0.0f),
                             position.Xyz1());

    if (!player)
    {
        m_fAlpha = 0.0f;
        m_fShadowAlpha = 0.0f;
        return;
    }
    const float d = (position - *player).Length3();
    m_fShadowAlpha = d > 1.0f ? 1.0f : d > 0.1f ? (d - 0.1f) / 0.9f : 0.0f;
    const float lo2 = s_minAlphaDistance.m_value, hi2 = s_maxAlphaDistance.m_value;
    const float t = d > hi2 ? 1.0f : d > lo2 ? (d - lo2) / (hi2 - lo2) : 0.0f;
    m_fAlpha = (1.0f - t) * s_alphaAtMin.m_value + t * s_alphaAtMax.m_value;
}
