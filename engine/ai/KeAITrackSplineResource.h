#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeVector4KDTree;

// One entry of an AI track spline: the frames on the road centre and on the
// racing line, the edges, and the measures along the road.
struct alignas(16) KeAITrackSplineResourceEntry
{
    KeMatrix4 m_mCentreLine;
    KeMatrix4 m_mRacingLine;
    KeVector4 m_vLeftEdge;
    KeVector4 m_vRightEdge;
    void* m_pUserData = nullptr;
    float m_fLength = 0.0f;
    float m_fStartDistance = 0.0f;
    float m_fWidth = 0.0f;
    // Signed radians, positive towards the frame's +X side (the left edge).
    float m_fCornerAngle = 0.0f;
    // Signed radians, positive over a crest.
    float m_fHillAngle = 0.0f;
    float m_fRacingLineRatio = 0.0f;
    // Bits 0..23 the entry's index, bit 24 the apex mark.
    unsigned int m_uFlags = 0;
};

// The engine's description of a road for everything that follows it: a chain
// of entries, one per input point, with a k-d tree for nearest-entry queries.
// Built once by CreateFromPoints on the thread that makes it (the track-load
// thread), then only read, by reference, from any thread.
class KeAITrackSplineResource : public KeCoreRefCounted<KeAITrackSplineResource>
{
public:
    static constexpr unsigned int k_APEX_FLAG = 0x1000000u;

    struct alignas(16) CreateEntry
    {
        KeVector4 m_vPosition;
        // Used unchanged when m_bUseSide is set; otherwise derived.
        KeVector4 m_vSide;
        float m_fWidthLeft = 0.0f;
        float m_fWidthRight = 0.0f;
        unsigned int m_bUseSide = 0;
        unsigned int m_uUnused = 0;
    };

    KeAITrackSplineResource();
    ~KeAITrackSplineResource();
    KeAITrackSplineResource(const KeAITrackSplineResource&) = delete;
    KeAITrackSplineResource& operator=(const KeAITrackSplineResource&) = delete;

    // Builds entries, angles and the tree. Fewer than two points leave the
    // resource as it is. A second call replaces the previous entries and tree.
    void CreateFromPoints(const KeCoreArray<CreateEntry>& points, unsigned int optimiseRacingLine, float loopDistance,
                          float angleWindow);

    float GetTotalLength() const;
    // Index of the entry whose centre position is nearest; 0 when empty.
    unsigned int GetClosestEntry(const KeVector4& position) const;
    // The same, searching from a previous answer (an entry index) so that a
    // scan over nearby positions prunes sooner. Still the nearest entry; on an
    // exact tie the hint is kept. An out-of-range hint searches plainly.
    unsigned int GetClosestEntryFromHint(const KeVector4& position, unsigned int hintEntry) const;
    unsigned int GetSegmentAtDistance(float distance) const;
    void GetTransformAtDistance(KeMatrix4& out, float distance, unsigned int line) const;

    KeVector4KDTree* m_pKDTree;
    KeAITrackSplineResourceEntry* m_pEntries;
    unsigned int m_uNumEntries;
    unsigned int m_bClosed;

private:
    void Release();
    void ComputeAngles(float angleWindow);
    // Runs the racing-line optimiser over the built entries and rewrites their racing frames.
    void OptimiseRacingLine(const KeCoreArray<KeVector4>& mids);
    // Marks the entry nearest the inner edge of each turn of more than 10 degrees.
    void MarkApexes();
    float WrapDistance(float distance) const;
};
