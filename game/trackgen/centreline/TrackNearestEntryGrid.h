#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

class KeAITrackSplineResource;
class TrackGenAABB;

// The AI spline entry nearest to points of the y = 0 plane, for the passes
// that ask it of every sample of a height map or every terrain vertex.
//
// The world box is cut into square cells, and each cell keeps the entries
// that could be nearest to some point of it: an entry whose least possible
// distance to the cell is above the smallest greatest distance of any entry
// can never win there. A query measures only its cell's entries, with the
// spline search's own figure (point minus query, x, y and z squared and summed
// in that order). When one entry alone has the least figure it is the one the
// spline's own searches return; a shared least figure, a point outside the
// box or off the plane, or anything not finite is handed to the spline's own
// search, so every answer, ties included, is the spline's.
//
// Built on the generating thread; read there and by the generation's
// workers (queries change nothing). The spline must outlive it.
class TrackNearestEntryGrid
{
public:
    // Builds the cells over bounds (x-z). A grid that cannot be built (no
    // entries, an empty or non-finite box, a non-finite entry, no memory)
    // hands every query to the spline.
    void Build(const KeAITrackSplineResource& spline, const TrackGenAABB& bounds);
    // Build in two steps: Prepare takes the memory the cells will most likely
    // need, so that Fill, which may run on another thread, allocates nothing
    // unless some cell lists far more entries than usual. Queries between
    // the two hand every point to the spline.
    void Prepare(const KeAITrackSplineResource& spline, const TrackGenAABB& bounds);
    void Fill();

    // The answers of KeAITrackSplineResource::GetClosestEntry and
    // GetClosestEntryFromHint.
    unsigned int GetClosestEntry(const KeVector4& position) const;
    unsigned int GetClosestEntryFromHint(const KeVector4& position, unsigned int hint) const;
    // The spline the grid was last built over (null before any build).
    const KeAITrackSplineResource* GetSpline() const { return m_pSpline; }
    // The only entry at the least distance, or false (a tie, or a point the
    // grid hands to the spline). An entry found here is the answer of both
    // searches above, whatever their hint.
    bool FindUnique(const KeVector4& position, unsigned int& outEntry) const;

private:
    // Keeps the entries of m_levels[depth] that could be nearest to some
    // point of the cells [c0, c1) x [r0, r1), in m_levels[depth + 1].
    bool Filter(unsigned int c0, unsigned int c1, unsigned int r0, unsigned int r1, unsigned int depth);
    bool BuildCells(unsigned int c0, unsigned int c1, unsigned int r0, unsigned int r1, unsigned int depth);

    const KeAITrackSplineResource* m_pSpline = nullptr;
    double m_dMinX = 0.0;
    double m_dMinZ = 0.0;
    double m_dCell = 0.0;
    unsigned int m_uColumns = 0;
    unsigned int m_uRows = 0;
    // Entry positions (x, y, z), copied for a compact scan, and each entry's
    // height squared in doubles, as the build's figures take it.
    KeCoreArray<float> m_points;
    KeCoreArray<double> m_pointYY;
    // Each cell's entries: m_cellFirst[cell] .. + m_cellCount[cell] in
    // m_cellEntries, with their x, y squared and z at the same places in
    // m_cellX, m_cellYY and m_cellZ so a query's loop reads them in step.
    KeCoreArray<unsigned int> m_cellFirst;
    KeCoreArray<unsigned int> m_cellCount;
    KeCoreArray<unsigned int> m_cellEntries;
    KeCoreArray<float> m_cellX;
    KeCoreArray<float> m_cellYY;
    KeCoreArray<float> m_cellZ;
    // Cell lists up to this long are scanned a block of figures at a time.
    static constexpr unsigned int k_uScanBlock = 1024;
    // Candidate lists of the build's levels, one per depth.
    static constexpr unsigned int k_uMaxDepth = 48;
    KeCoreArray<unsigned int> m_levels[k_uMaxDepth];
    bool m_bUsable = false;
    bool m_bPrepared = false;
    static constexpr unsigned int k_uListedPerCell = 64;
};
