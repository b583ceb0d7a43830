#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/track/TrackDatabase.h"

class TrackGen;

// The splines that everything driving or drawing along one stage's road
// follows: the main spline (the road's centre spine with its racing line),
// the road spline (mid-points between the road edges), the edge splines of
// both, and per entry of the main spline a record of corner class, start and
// finish marks, gradient, co-driver slot and road-style blend.
//
// A member of the stage's track; Create runs once on the track-load thread
// after the generator has filled its AI points, and the splines are only read
// afterwards, from any thread.
class TrackAI
{
public:
    // 32 bytes per entry of the main spline, which points at its record.
    struct SplineEntryUserData
    {
        unsigned int m_cornerDirection = 0; // 0 no call, 1 corner angle 0 or more, 2 negative
        unsigned int m_cornerSeverity = 0;  // 0 no call, 1 up to 25 degrees, 2 up to 45, 3 beyond
        unsigned int m_isFinish = 0;
        unsigned int m_isStart = 0;
        float m_gradientDegs = 0.0f;        // degrees, positive uphill in the driving direction
        float m_gradientChange = 0.0f;      // degrees per metre, positive on a dip
        unsigned int m_coDriverMessage = 0xFFFFFFFFu; // filled by the co-driver; none
        float m_roadStyleBlend = 0.0f;      // 0 on the first road style, 1 on the second
    };

    // Corner classes of the absolute corner angle, radians: up to the first is
    // severity 1, up to the second 2, beyond 3 (a value on a bound takes the lower).
    static constexpr float k_SEVERITY_1_MAX = 0.43633232f;
    static constexpr float k_SEVERITY_2_MAX = 0.7853982f;
    // Splines close when their ends are nearer than this (metres); corner and
    // hill angles are measured over the window (metres).
    static constexpr float k_LOOP_DISTANCE = 0.1f;
    static constexpr float k_ANGLE_WINDOW = 20.0f;

    // The corner call of a corner angle (radians): direction 1 for 0 or more,
    // 2 for negative; severity by the bounds above.
    static void ClassifyCorner(float angle, unsigned int& outDirection, unsigned int& outSeverity);

    TrackAI();
    ~TrackAI();
    TrackAI(const TrackAI&) = delete;
    TrackAI& operator=(const TrackAI&) = delete;

    // Builds everything from the generated stage's AI points and blends.
    void Create(const TrackGen& gen, const TrackDatabase::Stage& stage);
    // The same from the point lists themselves: the centre spine (road width
    // each side), the road's mid-points, and one blend per centre point (a
    // missing blend reads as 0).
    void Create(const TrackDatabase::Stage& stage,
                const KeCoreArray<KeAITrackSplineResource::CreateEntry>& centre,
                const KeCoreArray<KeAITrackSplineResource::CreateEntry>& road, const KeCoreArray<float>& blends);
    void RenderDebug() {}

    KeCoreRefPtr<KeAITrackSplineResource> m_spline;
    KeCoreRefPtr<KeAITrackSplineResource> m_roadSpline;
    KeCoreRefPtr<KeAITrackSplineResource> m_splineEdge0;
    KeCoreRefPtr<KeAITrackSplineResource> m_splineEdge1;
    KeCoreRefPtr<KeAITrackSplineResource> m_roadSplineEdge0;
    KeCoreRefPtr<KeAITrackSplineResource> m_roadSplineEdge1;
    KeCoreArray<SplineEntryUserData> m_userData;

private:
    void MarkEntries(const TrackDatabase::Stage& stage, const KeCoreArray<float>& blends);
    void BuildEdges();
};
