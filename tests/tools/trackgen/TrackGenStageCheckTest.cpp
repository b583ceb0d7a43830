/*
 * Generates track stages from parameter rows and checks the geometry that comes out. A row's text
 * is parsed into parameters, the product detail setup is applied, and the generator returns a
 * combined mesh plus the road mesh on its own. The checks then compare the two: road vertices and
 * triangles come from the road mesh, and terrain is what is left in the combined one. Shipped row
 * files get the full set of checks, while rows built in memory get only the two terrain-over-road
 * checks. Ground positions are x and z, height is y, and grid maps keep the point and overlap
 * searches local.
 */
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tools/trackgen/TrackGenStageRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// One generated stage of a shipped row: the combined mesh, the road mesh on
// its own and the world box.
struct Stage
{
    // Kept after generation because the self-overlap check needs to know whether the stage is
    // looped.
    TrackGenParameters params;
    TrackGenOutput output;
    // Holds the road mesh on its own, which the terrain checks use as the reference surface.
    TrackGenDebugOutput debug;
    TrackGenAABB world;
};

// Turns row text into a generated stage. On failure it returns false with the reason in outError,
// and outStage may be only partly filled, so callers must stop there. The reversed flag is an
// output Parse asks for; no geometry check reads it.
bool GenerateText(const std::string& row, Stage& outStage, std::string& outError)
{
    char message[256] = {};
    unsigned int reversed = 0;
    if (!TrackGenStageRow::Parse(row.data(), row.size(), outStage.params, reversed, message, sizeof(message)))
    {
        outError = message;
        return false;
    }
    // ApplyLodSetup is handed only the parameters, so the product setup goes into the shared
    // static for the length of the call. The old value is put back afterwards, or later tests in
    // the same process would run with a changed setup.
    const TrackGen::LodSetup saved = TrackGen::ms_lodSetup;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    TrackGen::ApplyLodSetup(outStage.params);
    TrackGen::ms_lodSetup = saved;
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    const eTrackGenResult result = generator.GenerateMesh(outStage.params, outStage.output, &outStage.debug);
    if (result != TRACKGEN_OK)
    {
        outError = TrackGenParameters::GetResultText(result);
        return false;
    }
    // This has to follow a successful GenerateMesh, since the box is built from the control points
    // of the spline in its output.
    generator.CreateWorldBounds(outStage.output.m_pTrackSpline->GetControlPoints(), outStage.world, outStage.params);
    return true;
}

// Binary mode hands the parser the file's bytes with no newline translation. A file that can't be
// opened leaves the text empty, which Parse refuses, so a missing row shows up as a failed
// generation and not as an empty stage.
bool GenerateRow(const std::string& file, Stage& outStage, std::string& outError)
{
    std::ifstream in(std::string(KE_TEST_SOURCE_DIR) + "/tools/trackgen/stages/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return GenerateText(text.str(), outStage, outError);
}

using Key = std::tuple<long, long, long>;

// Rounds a position to whole millimetres so that it can serve as a set key: x = 1.2344 becomes
// 1234. The same point in the combined mesh and in the road mesh then matches without an exact
// float comparison.
Key KeyOf(const KeVector4& p)
{
    return Key(std::lround(double(p.x) * 1000.0), std::lround(double(p.y) * 1000.0),
               std::lround(double(p.z) * 1000.0));
}

// The road's triangles bucketed on a square grid over x-z, for "which road
// triangle lies under this point".
class RoadFootprint
{
public:
    // Puts each usable road triangle into every cell its bounding box touches, so that a query has
    // to look in one cell only. A triangle reaching from x = 3 to x = 9 goes into columns 0, 1 and
    // 2.
    explicit RoadFootprint(const Mesh<TrackMeshVertex>& road) : m_road(road)
    {
        // The indices form a strip: triangle k uses entries k, k + 1 and k + 2. Adding to k, and
        // not subtracting from the unsigned count, keeps the loop from wrapping when there are
        // fewer than two indices.
        for (unsigned int k = 0; k + 2 < road.m_indices.GetCount(); ++k)
        {
            const KeVector4* t[3];
            if (!Triangle(k, t))
                continue;
            const double x0 = std::fmin(t[0]->x, std::fmin(t[1]->x, t[2]->x));
            const double x1 = std::fmax(t[0]->x, std::fmax(t[1]->x, t[2]->x));
            const double z0 = std::fmin(t[0]->z, std::fmin(t[1]->z, t[2]->z));
            const double z1 = std::fmax(t[0]->z, std::fmax(t[1]->z, t[2]->z));
            for (long i = Cell(x0); i <= Cell(x1); ++i)
                for (long j = Cell(z0); j <= Cell(z1); ++j)
                    m_cells[{i, j}].push_back(k);
        }
    }

    // The highest road surface strictly over (x, z), more than a centimetre
    // inside a road triangle; false when no road lies there.
    bool SurfaceAt(double x, double z, double& outY) const
    {
        // No entry means that no road triangle's bounding box comes near the point.
        const auto it = m_cells.find({Cell(x), Cell(z)});
        if (it == m_cells.end())
            return false;
        bool found = false;
        for (unsigned int k : it->second)
        {
            const KeVector4* t[3];
            // The result can be ignored because the constructor stored only triangles that passed
            // this same test; d below is therefore not zero.
            Triangle(k, t);
            // Twice the signed area in x-z. Neighbouring triangles of a strip wind in opposite
            // directions, so either sign is normal and the inside test multiplies it out.
            const double d = (double(t[1]->x) - t[0]->x) * (double(t[2]->z) - t[0]->z) -
                             (double(t[1]->z) - t[0]->z) * (double(t[2]->x) - t[0]->x);
            double w[3];
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e)
            {
                // The edge opposite corner e. The area it spans with the point, divided by the
                // whole area, is the weight of corner e. For corners (0,0), (4,0), (0,4) and the
                // point (1,1), d is 16 and the weights are 8/16, 4/16 and 4/16.
                const KeVector4& a = *t[(e + 1) % 3];
                const KeVector4& b = *t[(e + 2) % 3];
                const double c = (double(b.x) - a.x) * (z - a.z) - (double(b.z) - a.z) * (x - a.x);
                const double edge = std::hypot(double(b.x) - a.x, double(b.z) - a.z);
                w[e] = c / d;
                // Signed distance from the edge, positive inside.
                inside = c * (d > 0 ? 1.0 : -1.0) > 0.01 * edge;
            }
            if (!inside)
                continue;
            // The loop stops at the first edge that fails, so w is complete only here, where all
            // three edges passed. Blending the corner heights with it gives the road's height at
            // the point.
            const double y = w[0] * t[0]->y + w[1] * t[1]->y + w[2] * t[2]->y;
            outY = found ? std::fmax(outY, y) : y;
            found = true;
        }
        return found;
    }

private:
    // Grid index for 4 m squares. Rounding down and not towards zero matters for negative
    // coordinates: -1 falls in cell -1, where a plain cast would merge it into cell 0.
    static long Cell(double v)
    {
        return long(std::floor(v / 4.0));
    }
    // Looks up the corners of strip triangle k and tells whether it covers ground. False means a
    // join with a repeated index, or a triangle with no area seen from above. The pointers in out
    // are set either way.
    bool Triangle(unsigned int k, const KeVector4* out[3]) const
    {
        const unsigned int a = m_road.m_indices[k], b = m_road.m_indices[k + 1], c = m_road.m_indices[k + 2];
        out[0] = &m_road.m_vertices[a].m_vPosition;
        out[1] = &m_road.m_vertices[b].m_vPosition;
        out[2] = &m_road.m_vertices[c].m_vPosition;
        const double d = (double(out[1]->x) - out[0]->x) * (double(out[2]->z) - out[0]->z) -
                         (double(out[1]->z) - out[0]->z) * (double(out[2]->x) - out[0]->x);
        return a != b && b != c && a != c && d != 0.0;
    }

    // A reference, so the road mesh must outlive the footprint.
    const Mesh<TrackMeshVertex>& m_road;
    // From a grid cell to the strip positions k of the triangles whose boxes touch it.
    std::map<std::pair<long, long>, std::vector<unsigned int> > m_cells;
};

// Half the length of the cross product of two edges. This is the area in space, so a steep wall
// that looks thin from above still counts with its full size.
double Area(const KeVector4& p, const KeVector4& q, const KeVector4& r)
{
    const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
    const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// Whether two x-z triangles share more than a centimetre of ground: no edge
// of either separates them by more than -1 cm.
bool Overlap(const KeVector4* const a[3], const KeVector4* const b[3])
{
    // Separating-axis test: two triangles are apart exactly when the normal of one of their six
    // edges splits them. Each normal is tried in turn, and one clear split settles the answer.
    const KeVector4* const* tris[2] = {a, b};
    for (int t = 0; t < 2; ++t)
        for (int e = 0; e < 3; ++e)
        {
            const KeVector4& p = *tris[t][e];
            const KeVector4& q = *tris[t][(e + 1) % 3];
            // The edge's normal in x-z. Dividing by its length below turns the projections into
            // metres, which the centimetre margin relies on.
            const double nx = -(double(q.z) - p.z), nz = double(q.x) - p.x;
            const double length = std::hypot(nx, nz);
            // An edge of no length has no direction to test, and a triangle with such an edge
            // covers no ground.
            if (length == 0.0)
                return false;
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 3; ++v)
                {
                    const double d = (nx * tris[u][v]->x + nz * tris[u][v]->z) / length;
                    lo[u] = std::fmin(lo[u], d);
                    hi[u] = std::fmax(hi[u], d);
                }
            // Spans that only touch, or overlap by less than a centimetre, count as apart. With 0
            // to 3 against 2.995 to 6, 3 is below 3.005, so the triangles are split; against 2.9
            // to 6 they are not.
            if (hi[0] < lo[1] + 0.01 || hi[1] < lo[0] + 0.01)
                return false;
        }
    return true;
}

// Counts the terrain vertices and triangle centres that lie inside the road's
// footprint, more than 5 cm above its surface; the first few are described in
// outWhere. Terrain is whatever is not a road vertex.
unsigned int TerrainOverTheRoad(const Stage& stage, std::string& outWhere, double& outWorst)
{
    const Mesh<TrackMeshVertex>& mesh = *stage.output.m_pMesh;
    const Mesh<TrackMeshVertex>& road = *stage.debug.m_pTrackMesh;
    // Road positions taken from the road mesh, used to tell road from terrain in the combined
    // mesh.
    std::set<Key> roadPoints;
    for (unsigned int v = 0; v < road.m_vertices.GetCount(); ++v)
        roadPoints.insert(KeyOf(road.m_vertices[v].m_vPosition));
    const RoadFootprint footprint(road);
    unsigned int buried = 0;
    // Only outWorst is reset. Text is appended to outWhere, so a caller that reuses the string has
    // to clear it first.
    outWorst = 0.0;
    // Tests one terrain point. Over a road height of 10.00 a point at 10.04 passes, while one at
    // 10.06 is counted. Points with no road beneath them pass at any height.
    auto check = [&](double x, double y, double z) {
        double roadY = 0.0;
        if (!footprint.SurfaceAt(x, z, roadY) || y <= roadY + 0.05)
            return;
        outWorst = std::fmax(outWorst, y - roadY);
        // The count goes on past five; only the descriptions stop, which keeps a badly broken
        // stage from flooding the log.
        if (++buried <= 5)
        {
            std::ostringstream line;
            line << "\n  terrain at " << x << ", " << y << ", " << z << " stands " << y - roadY << " m over the road";
            outWhere += line.str();
        }
    };
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
    {
        const KeVector4& p = mesh.m_vertices[v].m_vPosition;
        if (!roadPoints.count(KeyOf(p)))
            check(p.x, p.y, p.z);
    }
    // Vertices alone are not enough: a large terrain triangle can span the road with all its
    // corners outside it. Its centre gives one more sample.
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const unsigned int a = mesh.m_indices[k], b = mesh.m_indices[k + 1], c = mesh.m_indices[k + 2];
        if (a == b || b == c || a == c)
            continue;  // a join covers nothing
        const KeVector4 &p = mesh.m_vertices[a].m_vPosition, &q = mesh.m_vertices[b].m_vPosition,
                        &r = mesh.m_vertices[c].m_vPosition;
        // Three road corners mean that the triangle is taken as road. One or two mean terrain
        // joined to the road's edge, which is still tested.
        if (roadPoints.count(KeyOf(p)) && roadPoints.count(KeyOf(q)) && roadPoints.count(KeyOf(r)))
            continue;
        check((double(p.x) + q.x + r.x) / 3.0, (double(p.y) + q.y + r.y) / 3.0, (double(p.z) + q.z + r.z) / 3.0);
    }
    return buried;
}

// Counts the road's edge points (the outer vertices of every road row) where
// the terrain that meets them stands more than 5 cm above the road: a lip or
// wall of ground over the road's edge. The first few are described in outWhere.
unsigned int TerrainOverTheRoadEdge(const Stage& stage, std::string& outWhere, double& outWorst)
{
    const Mesh<TrackMeshVertex>& mesh = *stage.output.m_pMesh;
    const Mesh<TrackMeshVertex>& road = *stage.debug.m_pTrackMesh;
    // The road mesh is read as one row of vertices per interpolated spline point. With 300
    // vertices and 100 rows there are 3 columns, and the edge points of row 2 are vertices 6 and
    // 8. An empty spline gives 0 columns and avoids dividing by zero.
    const unsigned int rows = stage.output.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    const unsigned int columns = rows > 0 ? road.m_vertices.GetCount() / rows : 0;
    std::set<Key> roadPoints;
    for (unsigned int v = 0; v < road.m_vertices.GetCount(); ++v)
        roadPoints.insert(KeyOf(road.m_vertices[v].m_vPosition));
    // The same 4 m grid as in RoadFootprint, but here it holds the terrain triangles and is asked
    // about road points.
    auto cell = [](double v) { return long(std::floor(v / 4.0)); };
    std::map<std::pair<long, long>, std::vector<unsigned int> > cells;
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const unsigned int i[3] = {mesh.m_indices[k], mesh.m_indices[k + 1], mesh.m_indices[k + 2]};
        if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2])
            continue;
        // Counts the corners flagged as track. Three make a road triangle, which is left out;
        // terrain that meets the road has at most two.
        unsigned int onRoad = 0;
        double x0 = 1e300, x1 = -1e300, z0 = 1e300, z1 = -1e300;
        for (unsigned int v : i)
        {
            const KeVector4& p = mesh.m_vertices[v].m_vPosition;
            onRoad += mesh.m_vertices[v].m_uIsTrack ? 1u : 0u;
            x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x), z0 = std::fmin(z0, p.z), z1 = std::fmax(z1, p.z);
        }
        if (onRoad == 3)
            continue;
        // The box is widened by a centimetre because the test below accepts points up to a
        // millimetre outside a triangle. An edge point just across a cell border would otherwise
        // look in a cell that doesn't list the triangle.
        for (long cx = cell(x0 - 0.01); cx <= cell(x1 + 0.01); ++cx)
            for (long cz = cell(z0 - 0.01); cz <= cell(z1 + 0.01); ++cz)
                cells[{cx, cz}].push_back(k);
    }
    unsigned int lips = 0;
    outWorst = 0.0;
    // With a single column both edges would be the same vertex, so at least two are required.
    for (unsigned int r = 0; r < rows && columns > 1; ++r)
        for (unsigned int c : {0u, columns - 1})
        {
            const KeVector4& e = road.m_vertices[r * columns + c].m_vPosition;
            const auto it = cells.find({cell(e.x), cell(e.z)});
            if (it == cells.end())
                continue;
            // Stays at this value when no terrain covers the point, and the comparison after the
            // loop then lets the point pass.
            double highest = -1e300;
            for (unsigned int k : it->second)
            {
                const KeVector4* t[3] = {&mesh.m_vertices[mesh.m_indices[k]].m_vPosition,
                                         &mesh.m_vertices[mesh.m_indices[k + 1]].m_vPosition,
                                         &mesh.m_vertices[mesh.m_indices[k + 2]].m_vPosition};
                const double d = (double(t[1]->x) - t[0]->x) * (double(t[2]->z) - t[0]->z) -
                                 (double(t[1]->z) - t[0]->z) * (double(t[2]->x) - t[0]->x);
                // Seen from above, an upright triangle has next to no area, so it has no single
                // height at the point and dividing by d would give useless weights.
                if (std::fabs(d) < 1e-9)
                    continue;
                double w[3];
                bool inside = true;
                // The same corner weights as in SurfaceAt, but with a small tolerance outwards in
                // place of a margin inwards. Road edge points sit on the border of the terrain
                // triangles that meet them, and a strict inside test would miss those.
                for (int m = 0; m < 3 && inside; ++m)
                {
                    const KeVector4& a = *t[(m + 1) % 3];
                    const KeVector4& b = *t[(m + 2) % 3];
                    const double cr = (double(b.x) - a.x) * (double(e.z) - a.z) - (double(b.z) - a.z) * (double(e.x) - a.x);
                    const double edge = std::hypot(double(b.x) - a.x, double(b.z) - a.z);
                    w[m] = cr / d;
                    // On the triangle or within a millimetre of it.
                    inside = cr * (d > 0 ? 1.0 : -1.0) >= -0.001 * edge;
                }
                if (inside)
                    highest = std::fmax(highest, w[0] * t[0]->y + w[1] * t[1]->y + w[2] * t[2]->y);
            }
            if (!(highest > e.y + 0.05))
                continue;
            outWorst = std::fmax(outWorst, highest - e.y);
            if (++lips <= 5)
            {
                std::ostringstream line;
                line << "\n  road edge at " << e.x << ", " << e.y << ", " << e.z << " (row " << r << ") has terrain "
                     << highest - e.y << " m above it";
                outWhere += line.str();
            }
        }
    return lips;
}

// The parameter is the name of a row file in the stages folder.
class TrackGenStageCheckTest : public ::testing::TestWithParam<const char*>
{
};
}

// Every shipped row gives a sound stage: the generated mesh has no stray
// numbers, no slivers, and no terrain over the road. Each row is generated
// once and every check reads that one stage.
TEST_P(TrackGenStageCheckTest, StageIsSound)
{
    Stage stage;
    std::string error;
    // A fatal check, because the meshes and the spline are dereferenced straight after it.
    ASSERT_TRUE(GenerateRow(GetParam(), stage, error)) << error;
    const Mesh<TrackMeshVertex>& mesh = *stage.output.m_pMesh;
    const Mesh<TrackMeshVertex>& road = *stage.debug.m_pTrackMesh;
    const TrackGenAABB& world = stage.world;
    // Without at least one triangle the loops below would have nothing to look at and would pass.
    ASSERT_GT(mesh.m_indices.GetCount(), 2u);

    // Every vertex is a finite point inside the world box.
    unsigned int outside = 0;
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
    {
        const KeVector4& p = mesh.m_vertices[v].m_vPosition;
        // The box is tested in x and z with a millimetre of slack; the height only has to be
        // finite.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && p.x >= world.m_vMin.x - 1e-3f &&
            p.x <= world.m_vMax.x + 1e-3f && p.z >= world.m_vMin.z - 1e-3f && p.z <= world.m_vMax.z + 1e-3f)
            continue;
        if (++outside <= 5)
            ADD_FAILURE() << "vertex " << v << " at " << p.x << ", " << p.y << ", " << p.z << " is outside the world";
    }
    EXPECT_EQ(outside, 0u);

    // The strip's only zero-area triangles are its joins (repeated indices).
    unsigned int slivers = 0;
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const unsigned int a = mesh.m_indices[k], b = mesh.m_indices[k + 1], c = mesh.m_indices[k + 2];
        // These stop the test before a bad index is used. The terrain checks further down index
        // the same mesh without testing again, so this loop has to come first.
        ASSERT_LT(a, mesh.m_vertices.GetCount());
        ASSERT_LT(b, mesh.m_vertices.GetCount());
        ASSERT_LT(c, mesh.m_vertices.GetCount());
        if (a == b || b == c || a == c)
            continue;
        const KeVector4 &p = mesh.m_vertices[a].m_vPosition, &q = mesh.m_vertices[b].m_vPosition,
                        &r = mesh.m_vertices[c].m_vPosition;
        // Written as "large enough, so skip": an area that is not a number fails the comparison
        // and is counted as a sliver.
        if (Area(p, q, r) >= 1e-6)
            continue;
        if (++slivers <= 5)
            ADD_FAILURE() << "zero-area triangle at " << p.x << ", " << p.y << ", " << p.z;
    }
    EXPECT_EQ(slivers, 0u);

    // No terrain vertex or triangle lies inside the road's footprint above the
    // road's surface.
    std::string where;
    double worst = 0.0;
    // The streamed text is evaluated only when the check fails, after the call has filled where
    // and worst.
    EXPECT_EQ(TerrainOverTheRoad(stage, where, worst), 0u) << "up to " << worst << " m over the road" << where;
    where.clear();
    EXPECT_EQ(TerrainOverTheRoadEdge(stage, where, worst), 0u) << "up to " << worst << " m over the road's edge"
                                                               << where;

    // No road triangle lies over another one more than a few rows away: the
    // road never runs over itself.
    const unsigned int rows = stage.output.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    // The row arithmetic below needs a real grid: columns divides vertex indices, and the next
    // check makes sure that no vertices are left over.
    ASSERT_GT(rows, 1u);
    const unsigned int columns = road.m_vertices.GetCount() / rows;
    ASSERT_EQ(columns * rows, road.m_vertices.GetCount());
    // Triangles that share ground also share a cell, so comparing pairs inside each 8 m cell finds
    // every overlap without testing the whole road against itself.
    std::map<std::pair<long, long>, std::vector<unsigned int> > cells;
    for (unsigned int k = 0; k + 2 < road.m_indices.GetCount(); ++k)
    {
        const unsigned int i[3] = {road.m_indices[k], road.m_indices[k + 1], road.m_indices[k + 2]};
        if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2])
            continue;
        double x0 = 1e300, x1 = -1e300, z0 = 1e300, z1 = -1e300;
        for (unsigned int v : i)
        {
            x0 = std::fmin(x0, road.m_vertices[v].m_vPosition.x);
            x1 = std::fmax(x1, road.m_vertices[v].m_vPosition.x);
            z0 = std::fmin(z0, road.m_vertices[v].m_vPosition.z);
            z1 = std::fmax(z1, road.m_vertices[v].m_vPosition.z);
        }
        for (long cx = long(std::floor(x0 / 8.0)); cx <= long(std::floor(x1 / 8.0)); ++cx)
            for (long cz = long(std::floor(z0 / 8.0)); cz <= long(std::floor(z1 / 8.0)); ++cz)
                cells[{cx, cz}].push_back(k);
    }
    const bool looped = stage.params.m_bLooped != 0;
    std::set<std::pair<unsigned int, unsigned int> > overlapping;
    for (const auto& cell : cells)
    {
        const std::vector<unsigned int>& list = cell.second;
        for (size_t m = 0; m < list.size(); ++m)
            for (size_t o = m + 1; o < list.size(); ++o)
            {
                const unsigned int ka = list[m], kb = list[o];
                // The lowest vertex index divided by the columns gives the triangle's first row.
                // With 5 columns, indices 17, 22 and 18 give 17 / 5 = row 3.
                const unsigned int ra = std::min({road.m_indices[ka], road.m_indices[ka + 1], road.m_indices[ka + 2]}) / columns;
                const unsigned int rb = std::min({road.m_indices[kb], road.m_indices[kb + 1], road.m_indices[kb + 2]}) / columns;
                unsigned int apart = ra > rb ? ra - rb : rb - ra;
                // On a loop the last row is next to the first. With 200 rows, rows 2 and 198 are
                // 196 apart along the list but only 4 apart across the seam.
                if (looped)
                    apart = std::min(apart, rows - apart);
                // Near neighbours touch by construction and are skipped. A pair can share several
                // cells, so pairs already found are skipped too; lists are filled in rising k, so
                // a pair has the same order in each of them.
                if (apart <= 8 || overlapping.count({ka, kb}))
                    continue;
                const KeVector4* a[3] = {&road.m_vertices[road.m_indices[ka]].m_vPosition,
                                         &road.m_vertices[road.m_indices[ka + 1]].m_vPosition,
                                         &road.m_vertices[road.m_indices[ka + 2]].m_vPosition};
                const KeVector4* b[3] = {&road.m_vertices[road.m_indices[kb]].m_vPosition,
                                         &road.m_vertices[road.m_indices[kb + 1]].m_vPosition,
                                         &road.m_vertices[road.m_indices[kb + 2]].m_vPosition};
                // Heights play no part here: a road that crosses above itself counts as an overlap
                // however large the gap.
                if (!Overlap(a, b))
                    continue;
                overlapping.insert({ka, kb});
                if (overlapping.size() <= 5)
                    ADD_FAILURE() << "road rows " << ra << " and " << rb << " overlap at " << a[0]->x << ", "
                                  << a[0]->z;
            }
    }
    EXPECT_EQ(overlapping.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ShippedRows, TrackGenStageCheckTest,
                         ::testing::Values("forest5k.csv", "loop2k.json", "gentle.json", "flat.json",
                                           "narrow2m.json", "reversed3k.json", "twisty800loop.json", "runoff8k.csv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain a dot, so the name ends at the first
                             // one: forest5k.csv becomes forest5k. Two rows that differ only in
                             // their extension would clash.
                             std::string name;
                             for (const char* c = info.param; *c && *c != '.'; ++c)
                                 name += *c;
                             return name;
                         });

namespace
{
// Filled by position, so the field order must match the table below: NarrowStraights is width 2,
// variation 0, straight ratio 0.9, terrain height 6, track height 2, seed 10 and height seed 1.
struct RangeRow
{
    const char* name;
    double width, widthRandom, straight, terrainHeight, trackHeight;
    unsigned int seed, heightSeed;
};

// GoogleTest finds this through the argument's namespace and prints the row's name in place of its
// raw bytes, so it has to stay beside RangeRow.
void PrintTo(const RangeRow& row, std::ostream* out)
{
    *out << row.name;
}

class TrackGenRangeCheckTest : public ::testing::TestWithParam<RangeRow>
{
};
}

// Rows across the ranges the stage tables use: roads 2 to 14 m wide, with and
// without width variation, mostly straight or not, low and high relief. Each
// seed here once laid terrain over its road: a cell whose road edge only
// grazed a corner was filled as ground, a terrain vertex pulled onto the
// road edge turned its triangle over the road, or a cell corner between the
// ends of a road edge that entered and left through one side was fanned in
// as ground.
TEST_P(TrackGenRangeCheckTest, TerrainStaysUnderTheRoad)
{
    const RangeRow& r = GetParam();
    // If the text outgrew this buffer, snprintf would cut off the closing brace and Parse would
    // refuse the row, so the test would fail instead of running on other values.
    char row[640];
    // Length, camber, bumps and border are the same for each row, so the rows differ only in the
    // fields of RangeRow.
    std::snprintf(row, sizeof(row),
                  "{ \"seed\": %u, \"length\": 2500, \"height_seed\": %u, \"width\": %g, \"width_random\": %g, "
                  "\"ratiostraight\": %g, \"terrainheight\": %g, \"trackheight\": %g, \"camber_frequency\": 0.5, "
                  "\"camber_max_height_offset\": 0.4, \"bump_frequency\": 0.5, \"bump_max_height_offset\": 0.3, "
                  "\"hill_border_width\": 2, \"hill_border_width_delta\": 4 }",
                  r.seed, r.heightSeed, r.width, r.widthRandom, r.straight, r.terrainHeight, r.trackHeight);
    Stage stage;
    std::string error;
    ASSERT_TRUE(GenerateText(row, stage, error)) << error;
    std::string where;
    double worst = 0.0;
    EXPECT_EQ(TerrainOverTheRoad(stage, where, worst), 0u) << "up to " << worst << " m over the road" << where;
    where.clear();
    EXPECT_EQ(TerrainOverTheRoadEdge(stage, where, worst), 0u) << "up to " << worst << " m over the road's edge"
                                                               << where;
}

// The name doubles as the test's suffix, so it must be unique and made of letters and digits. A
// seed brings out its case only together with the other values of its row.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TrackGenRangeCheckTest,
    ::testing::Values(RangeRow{"NarrowStraights", 2, 0, 0.9, 6, 2, 10, 1},
                      RangeRow{"NarrowWinding", 2, 0, 0.25, 200, 50, 17, 2},
                      RangeRow{"SlimVaryingStart", 4, 1.5, 0.25, 6, 2, 17, 2},
                      RangeRow{"SlimStraightsEnd", 4, 0, 0.9, 6, 2, 10, 1},
                      RangeRow{"TableWidth", 8, 0, 0.25, 20, 10, 17, 2},
                      RangeRow{"TableWidthVarying", 8, 1.5, 0.25, 20, 10, 10, 1},
                      RangeRow{"WideLowRelief", 11, 0, 0.25, 6, 2, 31, 4},
                      RangeRow{"WideVarying", 11, 1.5, 0.25, 200, 50, 24, 3},
                      RangeRow{"WideVaryingStraights", 11, 1.5, 0.9, 200, 50, 31, 4},
                      RangeRow{"VeryWideStraights", 14, 0, 0.9, 6, 2, 10, 1},
                      RangeRow{"VeryWideStraightsHigh", 14, 0, 0.9, 20, 10, 31, 4}),
    [](const ::testing::TestParamInfo<RangeRow>& info) { return std::string(info.param.name); });
