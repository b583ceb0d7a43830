/*
 * Turns a terrain cell's boundary points and the road edge pieces inside it into triangles written
 * to a Mesh<TrackMeshVertex>. A cell enters through its TrackMeshSupport, and separate routes
 * serve the empty cell and the cell with a single edge list. The single-list route works from
 * candidate lists of boundary indices, one inner list per edge-list vertex j, which the
 * intersection tests can narrow before any triangle is made. Results leave through reference
 * arguments. The non-const steps share the private scratch arrays, so one object must finish a
 * cell before it starts the next.
 */
#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMultiMap.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/road/TrackMeshVertex.h"

// A forward declaration is enough here because the class holds its tunables by reference and reads
// no member of them in this header.
struct TrackGenTunables;

// Per-cell records Part of the terrain assembly expects; nothing fills them yet.
struct TrackMeshSupportMeshVertexMappings
{
    KeCoreArray<unsigned int> m_firstIndices;
    KeCoreArray<unsigned int> m_secondIndices;
};

// Gives every leaf cell a small strip mesh of terrain up to the road's edge:
// an empty cell becomes a fan around its centre, a cell with one piece of road
// edge is filled between the piece and its boundary, a cell with more stays
// empty. Holds only scratch storage reused from cell to cell; one per
// generation, on the generating thread.
class TrackMeshSupportTriangulator
{
public:
    // Stores a reference and not a copy, so the tunables must outlive this object. The reference
    // member also means that the class cannot be copy-assigned.
    explicit TrackMeshSupportTriangulator(const TrackGenTunables& tunables) : m_tunables(tunables) {}

    void TriangulateSupport(TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh,
                            TrackMeshSupportMeshVertexMappings& mappings);
    void TriangulateEmptySupportUsingCentrePoint(TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh);
    void TriangulateSupportWithOneEdgeList(TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh);
    // The centre is passed apart from the positions, and its vertex index comes back through
    // centreIndex, since it is not one of the points that order refers to. Being const, the method
    // cannot alter the scratch arrays, which lets a caller pass those arrays in as arguments.
    void TriangulateSupportUsingCentrePoint(const KeCoreArray<KeVector4>& positions,
                                            const KeCoreArray<unsigned int>& order, const KeVector4& centre,
                                            Mesh<TrackMeshVertex>& mesh, unsigned int& centreIndex) const;
    // 1 when the cell was filled, 0 when the walk gave up (mesh left empty).
    unsigned int TriangulateSupportWithOneEdgeListWithAvailableBoundsIndices(
        const TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh,
        KeCoreArray<KeCoreArray<unsigned int> >& candidates);
    // Receives no boundary at all, only the edge list and the mesh, so it suits a list that has no
    // boundary candidates left.
    unsigned int TriangulateSupportWithOneEdgeListWithNoBoundsIndices(const TrackEdgeList& list,
                                                                      Mesh<TrackMeshVertex>& mesh) const;

    static void AddSupportMeshVertices(KeCoreArray<TrackMeshVertex>& vertices, const KeCoreArray<KeVector4>& positions);
    // Has two results: the vertices, and the vertexOfBound table written beside them. Triangles
    // are described by vertex index while candidates hold boundary indices, so keep the two
    // numberings apart.
    static void AddSupportMeshVerticesFromBounds(KeCoreArray<TrackMeshVertex>& vertices,
                                                 const KeCoreArray<KeVector4>& bounds,
                                                 const KeCoreArray<unsigned int>& used,
                                                 KeCoreArray<unsigned int>& vertexOfBound);
    // The tolerance belongs to the intersection tests, which take the same parameter. Candidates
    // are indexed first by list vertex j and then by position within that vertex's own list.
    void GetPossibleBoundsIndicesForEdgeList(const TrackEdgeList& list, const KeCoreArray<KeVector4>& bounds,
                                             const KeVector4& centre,
                                             KeCoreArray<KeCoreArray<unsigned int> >& candidates, float tolerance);
    void FindPossibleBoundsVertexIndicesForEdgeList(const KeCoreArray<KeVector4>& listPositions,
                                                    const KeCoreArray<KeVector4>& bounds, const KeVector4& centre,
                                                    KeCoreArray<KeCoreArray<unsigned int> >& candidates);
    // Works on the inner list of a single vertex, so j and candidatesOfJ must belong together. A
    // list can end up empty, and callers have to allow for that.
    void RemovePossibleBoundsPositionsThatIntersectOtherEdges(unsigned int j, const TrackEdgeList& list,
                                                              const KeCoreArray<KeVector4>& bounds,
                                                              KeCoreArray<unsigned int>& candidatesOfJ,
                                                              float tolerance);
    // One boundary point can be a candidate for several list vertices: with the lists {3, 4} and
    // {4, 5}, point 4 appears twice in the input though it is one point of the cell.
    static void GetUniqueBoundsIndicesFromPossibles(const KeCoreArray<KeCoreArray<unsigned int> >& candidates,
                                                    KeCoreArray<unsigned int>& unique);
    static void GetPositionsToTriangulateFromBoundsAndEdgeListPositions(const KeCoreArray<KeVector4>& bounds,
                                                                        const KeCoreArray<unsigned int>& unique,
                                                                        const TrackEdgeList& list,
                                                                        KeCoreArray<KeVector4>& out);
    static void GetPositionsToTriangulateAndCentrePointFromBoundsAndEdgeListPositions(
        const KeCoreArray<KeVector4>& bounds, const KeCoreArray<unsigned int>& unique, const TrackEdgeList& list,
        KeCoreArray<KeVector4>& out, KeVector4& centre);
    // Static, so it cannot read m_tunables; whatever limit it applies has to come from its
    // arguments or from constants. The same holds for the other static tests below.
    static unsigned int IsLargeEnoughToTriangulateWithCentrePoint(const TrackEdgeList& list,
                                                                  const KeCoreArray<KeVector4>& bounds,
                                                                  const KeCoreArray<unsigned int>& unique);
    unsigned int CanTriangulateWithCentrePointWithoutIntersectingEdgeList(const KeVector4& centre,
                                                                          const TrackEdgeList& list) const;
    // Delivers an order of indices and leaves the positions const, so indices taken into that
    // array earlier stay valid.
    void SortPositionsForTriangulationFromSupportWithEdgeList(const KeCoreArray<KeVector4>& positions,
                                                              const KeVector4& centre,
                                                              KeCoreArray<unsigned int>& order);
    static unsigned int GetClosestBoundIndex(const KeCoreArray<KeVector4>& bounds,
                                             const KeCoreArray<unsigned int>& candidates, unsigned int j,
                                             const TrackEdgeList& list);
    static unsigned int HasIntersectionWithEdgeNotAssociatedWithVertexIndex(const KeVector4& from, unsigned int j,
                                                                            const TrackEdgeList& list);
    // The made edges are two-dimensional segments while a and b are KeVector4, so this is a test
    // in a plane and not in space. It can catch only edges that the caller has already added to
    // madeEdges.
    static unsigned int IntersectsWithNewEdgeNotAssociatedWithVertexIndex(const KeVector4& a, const KeVector4& b,
                                                                          const KeCoreArray<LineSegment2D>& madeEdges);
    // Takes the used list as const, so recording the boundary index it returns is left to the
    // caller.
    static unsigned int GetNextPossibleVertexBoundIndexForTriangulation(unsigned int b,
                                                                        const KeCoreArray<KeVector4>& bounds,
                                                                        const KeCoreArray<unsigned int>& candidatesOfJ,
                                                                        const KeCoreArray<unsigned int>& used);
    static unsigned int LineSegmentConnectedToEdgeListIntersectsEdgeListLineSegment(const KeVector4& a,
                                                                                    const KeVector4& b,
                                                                                    const TrackEdgeList& list,
                                                                                    unsigned int j, float tolerance);

private:
    const TrackGenTunables& m_tunables;
    // These arrays are members so that their storage survives between cells. Their contents mean
    // nothing once a cell is done, and no method should rely on what the previous cell left in
    // them.
    KeCoreArray<KeVector4> m_fanPositions;
    KeCoreArray<KeVector4> m_oneListBounds;
    // A multi-map because two positions can have the same key; a map with unique keys would lose
    // one of them and with it a corner of the fan.
    KeCoreMultiMap<float, unsigned int> m_angleMap;
    KeCoreArray<unsigned int> m_removals;
    KeCoreArray<KeVector4> m_emptyBounds;
    KeCoreArray<unsigned int> m_fanOrder;
    KeCoreArray<unsigned int> m_sideCandidates;
};
