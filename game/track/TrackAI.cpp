#include "game/track/TrackAI.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGen.h"

#include <cmath>

namespace
{
KeCoreRefPtr<KeAITrackSplineResource> MakeSpline(const KeCoreArray<KeAITrackSplineResource::CreateEntry>& points,
                                                 unsigned int optimise)
{
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    if (spline.Get())
        spline->CreateFromPoints(points, optimise, TrackAI::k_LOOP_DISTANCE, TrackAI::k_ANGLE_WINDOW);
    return spline;
}

// Pitch of the step from a to b: asin(dy / |d|), 0 for a step of no length.
float Pitch(const KeVector4& a, const KeVector4& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0f))
        return 0.0f;
    float s = dy / length;
    s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    return std::asin(s);
}
}  // namespace

void TrackAI::ClassifyCorner(float angle, unsigned int& outDirection, unsigned int& outSeverity)
{
    const float size = std::fabs(angle);
    outDirection = angle >= 0.0f ? 1u : 2u;
    outSeverity = size <= k_SEVERITY_1_MAX ? 1u : (size <= k_SEVERITY_2_MAX ? 2u : 3u);
}

TrackAI::TrackAI() = default;

TrackAI::~TrackAI()
{
    m_userData.IntDeleteAll();
}

void TrackAI::Create(const TrackGen& gen, const TrackDatabase::Stage& stage)
{
    Create(stage, gen.m_centreEntries, gen.m_borderEntries, gen.m_roadChangeBlend);
}

void TrackAI::Create(const TrackDatabase::Stage& stage,
                     const KeCoreArray<KeAITrackSplineResource::CreateEntry>& centre,
                     const KeCoreArray<KeAITrackSplineResource::CreateEntry>& road, const KeCoreArray<float>& blends)
{
    m_spline = MakeSpline(centre, 1);
    m_roadSpline = MakeSpline(road, 0);
    MarkEntries(stage, blends);
    BuildEdges();
}

void TrackAI::MarkEntries(const TrackDatabase::Stage& stage, const KeCoreArray<float>& blends)
{
    KeAITrackSplineResource* spline = m_spline.Get();
    const unsigned int n = spline ? spline->m_uNumEntries : 0u;
    m_userData.m_uCount = 0;
    if (n == 0 || !m_userData.GrowTo(n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        m_userData.Add(SplineEntryUserData());

    const float total = spline->GetTotalLength();
    const float pre = stage.GetLengthPreStart();
    const float post = stage.GetLengthPostFinish();
    const bool closed = spline->m_bClosed != 0;
    KeAITrackSplineResourceEntry* entries = spline->m_pEntries;

    // Step 3: corner calls between the start and the finish (everywhere on a
    // loop), start and finish marks, blend and gradient, walking the start
    // distance along.
    float dist = 0.0f;
    bool startSeen = false;
    bool finishSeen = false;
    for (unsigned int i = 0; i < n; ++i)
    {
        KeAITrackSplineResourceEntry& entry = entries[i];
        SplineEntryUserData& data = m_userData[i];
        if (entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG)
        {
            // The window uses the marks as they stand before this entry's own:
            // an apex on the start entry gets no call, one on the finish keeps it.
            if (closed || (startSeen && !finishSeen))
                ClassifyCorner(entry.m_fCornerAngle, data.m_cornerDirection, data.m_cornerSeverity);
            else
            {
                data.m_cornerDirection = 0;
                data.m_cornerSeverity = 0;
            }
        }
        data.m_roadStyleBlend = i < blends.GetCount() ? blends[i] : 0.0f;
        if (closed)
        {
            // One entry carries both lines on a loop.
            if (!finishSeen && dist >= pre)
            {
                data.m_isFinish = 1;
                data.m_isStart = 1;
                finishSeen = true;
            }
        }
        else
        {
            if (!finishSeen && dist >= total - post)
            {
                data.m_isFinish = 1;
                finishSeen = true;
            }
            if (!startSeen && dist >= pre)
            {
                data.m_isStart = 1;
                startSeen = true;
            }
        }
        entry.m_pUserData = &data;

        // Gradient: the mean pitch of the steps to and from the neighbours
        // (the ends have one), in degrees.
        float pitch = 0.0f;
        unsigned int steps = 0;
        if (i > 0)
        {
            pitch += Pitch(entries[i - 1].m_mCentreLine.Pos(), entry.m_mCentreLine.Pos());
            ++steps;
        }
        if (i + 1 < n)
        {
            pitch += Pitch(entry.m_mCentreLine.Pos(), entries[i + 1].m_mCentreLine.Pos());
            ++steps;
        }
        data.m_gradientDegs = steps ? pitch / float(steps) * 57.29578f : 0.0f;
        dist += entry.m_fLength;
    }

    // Step 4: change of gradient over the four steps around each entry,
    // degrees per metre. Entries that start at one distance (steps of no
    // length) have no change, rather than 0 / 0.
    for (unsigned int i = 0; i < n; ++i)
    {
        float change = 0.0f;
        if (i >= 2 && i + 2 < n)
        {
            const float span = entries[i + 2].m_fStartDistance - entries[i - 2].m_fStartDistance;
            if (span != 0.0f)
                change = (m_userData[i + 2].m_gradientDegs - m_userData[i - 2].m_gradientDegs) / span;
        }
        m_userData[i].m_gradientChange = change;
    }
}

void TrackAI::BuildEdges()
{
    const KeAITrackSplineResource* spline = m_spline.Get();
    const KeAITrackSplineResource* road = m_roadSpline.Get();
    const unsigned int n = spline ? spline->m_uNumEntries : 0u;
    const unsigned int roadCount = road ? road->m_uNumEntries : 0u;
    // A closed spline repeats its first entry at the end, so the edges close too.
    const unsigned int m = n + (n > 0 && spline->m_bClosed ? 1u : 0u);
    const unsigned int roadM = roadCount + (roadCount > 0 && road->m_bClosed ? 1u : 0u);
    KeCoreArray<KeAITrackSplineResource::CreateEntry> edges[4];
    auto point = [](const KeVector4& position) {
        KeAITrackSplineResource::CreateEntry entry;
        entry.m_vPosition = position;
        entry.m_fWidthLeft = 0.5f;
        entry.m_fWidthRight = 0.5f;
        return entry;
    };
    for (unsigned int j = 0; j < m; ++j)
    {
        edges[0].Add(point(spline->m_pEntries[j % n].m_vLeftEdge));
        edges[1].Add(point(spline->m_pEntries[j % n].m_vRightEdge));
    }
    for (unsigned int j = 0; j < roadM; ++j)
    {
        edges[2].Add(point(road->m_pEntries[j % roadCount].m_vLeftEdge));
        edges[3].Add(point(road->m_pEntries[j % roadCount].m_vRightEdge));
    }
    m_splineEdge0 = MakeSpline(edges[0], 0);
    m_splineEdge1 = MakeSpline(edges[1], 0);
    m_roadSplineEdge0 = MakeSpline(edges[2], 0);
    m_roadSplineEdge1 = MakeSpline(edges[3], 0);
    // The edges carry the main spline's apex marks, entry for entry.
    KeAITrackSplineResource* built[4] = {m_splineEdge0.Get(), m_splineEdge1.Get(), m_roadSplineEdge0.Get(),
                                         m_roadSplineEdge1.Get()};
    for (KeAITrackSplineResource* edge : built)
    {
        if (!edge)
            continue;
        for (unsigned int j = 0; j < m; ++j)
        {
            const unsigned int k = j % n;
            if (k >= edge->m_uNumEntries)
                continue;
            const unsigned int apex = spline->m_pEntries[k].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG;
            edge->m_pEntries[k].m_uFlags = (edge->m_pEntries[k].m_uFlags & ~KeAITrackSplineResource::k_APEX_FLAG) | apex;
        }
    }
}
