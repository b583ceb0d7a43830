/*
 * Turns the "model" and "light" entries of a pack into resource chunks. AddEntry is the way in: it
 * checks the entry's words and options, then either fills a light description directly or gets a
 * Mesh from ReadObj or one of the generators. A Mesh is a plain triangle list, three corners and
 * one part number per triangle, with nothing shared. BuildLayout then merges equal corners, cuts
 * the parts into segments that 16-bit indices can address and packs the bytes. The results reach
 * the writer last, so a bad entry fails with a message before its chunk is started.
 */
#include "tools/kepack/KePackModel.h"
#include "tools/kepack/KePackSource.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
constexpr float k_pi = 3.14159265358979f;

bool ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

// Base 0 lets the text be decimal, hexadecimal (0x10 is 16) or octal (010 is 8). A leading minus
// is refused by hand because strtoul would wrap it to a large positive number instead of failing.
// The upper limit matters where unsigned long has 64 bits. The output is written even on failure,
// so callers must test the result before using it.
bool ParseUint(const std::string& text, uint32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    out = uint32_t(v);
    return !text.empty() && !errno && !*end && v <= 0xFFFFFFFFul && text[0] != '-';
}

// Takes the same number bases as ParseUint, but signed. strtol yields a long, which may be wider
// than 32 bits, so the range is checked on v and not on the narrowed copy.
bool ParseInt(const std::string& text, int32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    out = int32_t(v);
    return !text.empty() && !errno && !*end && v >= INT32_MIN && v <= INT32_MAX;
}

// Empty pieces in the middle are kept, which the face parser relies on: "1//3" gives "1", "" and
// "3". An empty text gives no pieces at all, and a separator at the very end adds none, so "a,b,"
// gives two.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

KePackModel::Vertex MakeVertex(float px, float py, float pz, float nx, float ny, float nz, float u, float v)
{
    return KePackModel::Vertex{{px, py, pz}, {nx, ny, nz}, {u, v}};
}

// Keeps the rule the rest of the code indexes by: triangle t owns corners 3t to 3t+2 and entry t
// of the part list. Adding to one list without the other would shift every later triangle to the
// wrong part.
void AddTriangle(KePackModel::Mesh& mesh, uint32_t part, const KePackModel::Vertex& a, const KePackModel::Vertex& b,
                 const KePackModel::Vertex& c)
{
    mesh.m_corners.push_back(a);
    mesh.m_corners.push_back(b);
    mesh.m_corners.push_back(c);
    mesh.m_triangleParts.push_back(part);
}

// Normal of the triangle a, b, c wound counter-clockwise seen from outside.
void FaceNormal(const float* a, const float* b, const float* c, float* out)
{
    // The cross product of two edges gives the direction. For a=(0,0,0), b=(1,0,0), c=(0,1,0) it
    // is (0,0,1), towards a viewer who sees them counter-clockwise. A triangle without area has
    // length 0 and gets a zero normal, where a plain division would give NaN.
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = length > 0.0f ? out[i] / length : 0.0f;
}

// A ring of quads around the y axis between two radii at two heights, normals
// given per ring (flat or smooth along the profile).
void AddBand(KePackModel::Mesh& mesh, uint32_t part, uint32_t segments, float r0, float y0, float r1, float y1,
             float ny, float v0, float v1, bool outward)
{
    // The winding below faces the right way only when y0 is less than y1; swapping the heights
    // would turn the band inside out while its normals stayed put. The first and last quads meet
    // at the same angle but with u=0 and u=1, so the seam keeps two sets of vertices and the
    // texture does not run backwards across it.
    for (uint32_t i = 0; i < segments; ++i)
    {
        const float a0 = 2.0f * k_pi * float(i) / float(segments);
        const float a1 = 2.0f * k_pi * float(i + 1) / float(segments);
        const float u0 = float(i) / float(segments);
        const float u1 = float(i + 1) / float(segments);
        // Flips the horizontal part of the normal for a band seen from inside; ny is passed
        // through as given.
        const float s = outward ? 1.0f : -1.0f;
        // Side normal: the profile's slope gives ny, the rest points out.
        const float horizontal = std::sqrt(std::fmax(0.0f, 1.0f - ny * ny)) * s;
        const KePackModel::Vertex p00 =
            MakeVertex(r0 * std::cos(a0), y0, r0 * std::sin(a0), horizontal * std::cos(a0), ny, horizontal * std::sin(a0), u0, v0);
        const KePackModel::Vertex p01 =
            MakeVertex(r0 * std::cos(a1), y0, r0 * std::sin(a1), horizontal * std::cos(a1), ny, horizontal * std::sin(a1), u1, v0);
        const KePackModel::Vertex p10 =
            MakeVertex(r1 * std::cos(a0), y1, r1 * std::sin(a0), horizontal * std::cos(a0), ny, horizontal * std::sin(a0), u0, v1);
        const KePackModel::Vertex p11 =
            MakeVertex(r1 * std::cos(a1), y1, r1 * std::sin(a1), horizontal * std::cos(a1), ny, horizontal * std::sin(a1), u1, v1);
        // Counter-clockwise seen from the side the normal points to.
        // A ring of radius 0 is an apex: its triangle of the quad has no area.
        if (outward)
        {
            // With r1 at 0, p10 and p11 fall on one point, so the triangle using both is dropped.
            // The other one still reaches the apex through p11, which carries the normal of angle
            // a1.
            if (r1 > 0.0f)
                AddTriangle(mesh, part, p00, p10, p11);
            if (r0 > 0.0f)
                AddTriangle(mesh, part, p00, p11, p01);
        }
        else
        {
            if (r1 > 0.0f)
                AddTriangle(mesh, part, p00, p11, p10);
            if (r0 > 0.0f)
                AddTriangle(mesh, part, p00, p01, p11);
        }
    }
}

// A flat ring (or disc when inner is 0) at height y facing up or down.
void AddDisc(KePackModel::Mesh& mesh, uint32_t part, uint32_t segments, float inner, float outer, float y, bool up)
{
    // Each step adds the wedge between two angles: one triangle for a full disc, two for a ring.
    for (uint32_t i = 0; i < segments; ++i)
    {
        const float a0 = 2.0f * k_pi * float(i) / float(segments);
        const float a1 = 2.0f * k_pi * float(i + 1) / float(segments);
        const float ny = up ? 1.0f : -1.0f;
        // The texture is laid flat over the disc: the centre maps to (0.5, 0.5) and the outer edge
        // to the circle that just fits the unit square. A ring uses the same mapping, so its inner
        // edge at half the outer radius lies 0.25 from the middle. The outer radius must not be 0,
        // as it divides.
        auto at = [&](float r, float a) {
            return MakeVertex(r * std::cos(a), y, r * std::sin(a), 0.0f, ny, 0.0f, 0.5f + 0.5f * std::cos(a) * r / outer,
                              0.5f + 0.5f * std::sin(a) * r / outer);
        };
        const KePackModel::Vertex o0 = at(outer, a0), o1 = at(outer, a1), i0 = at(inner, a0), i1 = at(inner, a1);
        if (up)
        {
            // The angle runs from x towards z, which is clockwise seen from above, so the upward
            // face takes o1 before o0 and the downward one the reverse.
            AddTriangle(mesh, part, i0, o1, o0);
            if (inner > 0.0f)
                AddTriangle(mesh, part, i0, i1, o1);
        }
        else
        {
            AddTriangle(mesh, part, i0, o0, o1);
            if (inner > 0.0f)
                AddTriangle(mesh, part, i0, o1, i1);
        }
    }
}

// Turns a mesh built around y so that its axis lies along x (wheels roll about x).
void AxisYToX(KePackModel::Mesh& mesh)
{
    // Maps (x, y, z) to (y, -x, z), a quarter turn about z and not a mirror, so triangles keep
    // their winding. Normals turn the same way as positions. The old values are copied first
    // because x is overwritten before y needs it.
    for (KePackModel::Vertex& v : mesh.m_corners)
    {
        const float p[3] = {v.m_p[0], v.m_p[1], v.m_p[2]};
        const float n[3] = {v.m_n[0], v.m_n[1], v.m_n[2]};
        v.m_p[0] = p[1];
        v.m_p[1] = -p[0];
        v.m_p[2] = p[2];
        v.m_n[0] = n[1];
        v.m_n[1] = -n[0];
        v.m_n[2] = n[2];
    }
}

// Replaces the part names by the listed ones, in part order. A name without a dot belongs to the
// pack, so "steel" in pack "town" becomes "town.material.steel"; a name with a dot is taken as
// complete. An empty list keeps the names as they are, and a wrong count changes nothing and
// returns false.
bool ResolveMaterials(const std::string& pack, const std::string& list, std::vector<std::string>& ioNames)
{
    if (list.empty())
        return true;
    const std::vector<std::string> names = Split(list, ',');
    if (names.size() != ioNames.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        ioNames[i] = names[i].find('.') == std::string::npos ? pack + ".material." + names[i] : names[i];
    return true;
}
} // namespace

// Reads the text line by line, collecting positions, texture coordinates and normals, and resolves
// each face against what has been read up to that line. An element must therefore come before the
// face that uses it. The mesh is built locally and copied out at the end, so outMesh is untouched
// on failure.
uint32_t KePackModel::ReadObj(const std::string& path, Mesh& outMesh, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = path + ":0: cannot open";
        return 0;
    }
    Mesh mesh;
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    // All bits set means no material has been chosen yet, which faces are checked against.
    uint32_t part = 0xFFFFFFFFu;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (key == "v" || key == "vn" || key == "vt")
        {
            const size_t need = key == "vt" ? 2 : 3;
            float f[3] = {0, 0, 0};
            // One word more than needed is let through and ignored, so "v 1 2 3 1" reads as (1, 2,
            // 3). Two or more extra words are an error.
            bool ok = w.size() >= need && w.size() <= need + 1;
            for (size_t i = 0; ok && i < need; ++i)
                ok = ParseFloat(w[i], f[i]);
            if (!ok)
            {
                outError = where + "\"" + key + "\" takes " + std::to_string(need) + " numbers";
                return 0;
            }
            if (key == "v")
                positions.push_back({f[0], f[1], f[2]});
            else if (key == "vn")
                normals.push_back({f[0], f[1], f[2]});
            else
                uvs.push_back({f[0], f[1]});
        }
        else if (key == "usemtl" && w.size() == 1)
        {
            // A name seen before gets its old part back, so faces of one material scattered over
            // the file end up in one part. New names are numbered in order of first use, and that
            // is the order materials= must follow. A part that never receives a face still counts
            // there.
            part = 0xFFFFFFFFu;
            for (uint32_t i = 0; i < mesh.m_partNames.size(); ++i)
                if (mesh.m_partNames[i] == w[0])
                    part = i;
            if (part == 0xFFFFFFFFu)
            {
                part = uint32_t(mesh.m_partNames.size());
                mesh.m_partNames.push_back(w[0]);
            }
        }
        else if (key == "f")
        {
            if (w.size() < 3)
            {
                outError = where + "a face needs at least 3 corners";
                return 0;
            }
            if (part == 0xFFFFFFFFu)
            {
                outError = where + "a face before any \"usemtl\" (every face needs a material)";
                return 0;
            }
            std::vector<Vertex> corners;
            bool hasNormals = true;
            for (const std::string& corner : w)
            {
                const std::vector<std::string> refs = Split(corner, '/');
                // 0 stands for "not given", which works because the file's own indices start at 1
                // and a written 0 is refused. The order is position, texture coordinate, normal,
                // and sizes follows it.
                int32_t index[3] = {0, 0, 0};
                const size_t sizes[3] = {positions.size(), uvs.size(), normals.size()};
                bool ok = !refs.empty() && refs.size() <= 3;
                for (size_t k = 0; ok && k < refs.size(); ++k)
                {
                    // The texture reference may be left empty, as in "1//3". An empty position
                    // goes on to ParseInt, which refuses it.
                    if (refs[k].empty() && k > 0)
                        continue;
                    ok = ParseInt(refs[k], index[k]) && index[k] != 0;
                    // Negative indices count back from the newest element.
                    if (ok && index[k] < 0)
                        index[k] = int32_t(sizes[k]) + index[k] + 1;
                    // Checked after the negative form is converted: with 8 positions, -1 becomes 8
                    // and -8 becomes 1, while -9 becomes 0 and is refused here. The lookups below
                    // depend on this, since they subtract 1 without another test.
                    ok = ok && index[k] >= 1 && size_t(index[k]) <= sizes[k];
                }
                if (!ok)
                {
                    outError = where + "corner \"" + corner + "\" names an element that does not exist";
                    return 0;
                }
                // Starts at zero, so a corner without a texture reference gets (0, 0). One corner
                // without a normal is enough to give the whole polygon flat normals, even where
                // other corners name theirs.
                Vertex v{};
                std::memcpy(v.m_p, positions[index[0] - 1].data(), sizeof(v.m_p));
                if (index[1])
                    std::memcpy(v.m_t, uvs[index[1] - 1].data(), sizeof(v.m_t));
                if (index[2])
                    std::memcpy(v.m_n, normals[index[2] - 1].data(), sizeof(v.m_n));
                else
                    hasNormals = false;
                corners.push_back(v);
            }
            // A fan over the polygon; flat normals where the file gives none.
            for (size_t i = 1; i + 1 < corners.size(); ++i)
            {
                // Corners 0 to 3 of a quad give the triangles (0, 1, 2) and (0, 2, 3), which suits
                // convex polygons. The corners are copied because the flat normal is worked out
                // per triangle, and a bent quad needs two different ones on its shared corners.
                Vertex a = corners[0], b = corners[i], c = corners[i + 1];
                if (!hasNormals)
                {
                    float n[3];
                    FaceNormal(a.m_p, b.m_p, c.m_p, n);
                    std::memcpy(a.m_n, n, sizeof(n));
                    std::memcpy(b.m_n, n, sizeof(n));
                    std::memcpy(c.m_n, n, sizeof(n));
                }
                AddTriangle(mesh, part, a, b, c);
            }
        }
        else if (key == "o" || key == "g" || key == "s" || key == "mtllib")
            continue;
        else
        {
            outError = where + "unknown statement \"" + key + "\" (v, vt, vn, f, usemtl, o, g, s, mtllib)";
            return 0;
        }
    }
    // BuildLayout takes the bounds from the corners, and without any they would stay infinite.
    if (mesh.m_triangleParts.empty())
    {
        outError = path + ":" + std::to_string(lineNumber) + ": no faces";
        return 0;
    }
    outMesh = mesh;
    return 1;
}

// Gives 12 triangles in a single part, centred on the origin. Corners are not shared between
// faces, because each face needs its own normal, so 24 distinct vertices remain after merging.
void KePackModel::GenerateCube(float size, Mesh& outMesh)
{
    outMesh = Mesh();
    outMesh.m_partNames.push_back("cube");
    const float h = size * 0.5f;
    // Each face: normal axis, sign; corners counter-clockwise seen from outside.
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        for (int sign = -1; sign <= 1; sign += 2)
        {
            const uint32_t u = (axis + 1) % 3;
            const uint32_t v = (axis + 2) % 3;
            Vertex corner[4];
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (uint32_t k = 0; k < 4; ++k)
            {
                float p[3];
                p[axis] = h * float(sign);
                p[u] = (uv[k][0] * 2.0f - 1.0f) * h;
                // Multiplying by the sign mirrors one direction on the negative faces. Without it,
                // their corners would run clockwise seen from outside, as the other two axes stay
                // in the same order for both signs.
                p[v] = (uv[k][1] * 2.0f - 1.0f) * h * float(sign);
                float n[3] = {0, 0, 0};
                n[axis] = float(sign);
                corner[k] = MakeVertex(p[0], p[1], p[2], n[0], n[1], n[2], uv[k][0], uv[k][1]);
            }
            AddTriangle(outMesh, 0, corner[0], corner[1], corner[2]);
            AddTriangle(outMesh, 0, corner[0], corner[2], corner[3]);
        }
    }
}

// The base lies at y = 0 and the tip at y = height, so the origin is the centre of the base. Side
// and base share one part.
void KePackModel::GenerateCone(float radius, float height, uint32_t segments, Mesh& outMesh)
{
    outMesh = Mesh();
    outMesh.m_partNames.push_back("cone");
    // The side's normal leans up by the slope: ny = r / slant length.
    const float slant = std::sqrt(radius * radius + height * height);
    // With radius 3 and height 4 the slant is 5, so ny is 0.6 and AddBand derives 0.8 for the
    // horizontal part.
    AddBand(outMesh, 0, segments, radius, 0.0f, 0.0f, height, radius / slant, 0.0f, 1.0f, true);
    AddDisc(outMesh, 0, segments, 0.0f, radius, 0.0f, false);
}

// Built around y with the shared helpers and turned onto x at the end. The part order, tyre then
// rim, is the order in which materials= must name them.
void KePackModel::GenerateWheel(float radius, float width, uint32_t segments, Mesh& outMesh)
{
    outMesh = Mesh();
    outMesh.m_partNames.push_back("tyre");
    outMesh.m_partNames.push_back("rim");
    const float half = width * 0.5f;
    const float rimRadius = radius * 0.62f;
    AddBand(outMesh, 0, segments, radius, -half, radius, half, 0.0f, 0.0f, 1.0f, true);
    AddDisc(outMesh, 0, segments, rimRadius, radius, half, true);
    AddDisc(outMesh, 0, segments, rimRadius, radius, -half, false);
    // The rim discs sit a little inside the tyre's sides: for width 0.25 the sides are at 0.125
    // and the discs at 0.1 from the middle.
    AddDisc(outMesh, 1, segments, 0.0f, rimRadius, half * 0.8f, true);
    AddDisc(outMesh, 1, segments, 0.0f, rimRadius, -half * 0.8f, false);
    AddBand(outMesh, 1, segments, rimRadius, -half * 0.8f, rimRadius, half * 0.8f, 0.0f, 0.0f, 1.0f, false);
    // Must come after the last helper call, because anything added later would still stand around
    // y.
    AxisYToX(outMesh);
}

// Goes through the parts in order and fills segments one after another, each with its own vertices
// and with indices that start at 0 from its base vertex. Instancing is done by repeating the
// vertices and indices of a segment once per copy. outLayout is written only on success.
uint32_t KePackModel::BuildLayout(const Mesh& mesh, uint32_t instances, uint32_t maxVertices, Layout& outLayout,
                                  std::string& outError)
{
    Layout layout;
    const uint32_t copies = instances > 1 ? instances : 1u;
    // Eight floats make 32 bytes; with several copies a ninth float holds the copy number. The
    // record written further down must match this.
    layout.m_stride = copies > 1 ? 36u : 32u;
    // All copies of a segment share one index range, so each gets an equal share: 65536 over 3
    // copies leaves 21845 distinct vertices. Fewer than 3 must fail here, since a triangle that
    // never fits would make the segment loop stop early and lose it.
    const uint32_t perCopy = maxVertices / copies;
    if (perCopy < 3)
    {
        outError = "instances=" + std::to_string(instances) + " leaves no room for a triangle in 16-bit indices";
        return 0;
    }
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vertex& v : mesh.m_corners)
        for (uint32_t k = 0; k < 3; ++k)
        {
            lo[k] = std::fmin(lo[k], v.m_p[k]);
            hi[k] = std::fmax(hi[k], v.m_p[k]);
        }
    layout.m_centre = KeVector4((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f, 0.0f);
    layout.m_halfExtents = KeVector4((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f, 0.0f);

    uint32_t totalVertices = 0;
    for (uint32_t part = 0; part < mesh.m_partNames.size(); ++part)
    {
        // Lives outside the segment loop, so a triangle that did not fit is the first one looked
        // at for the next segment.
        size_t triangle = 0;
        while (true)
        {
            // One segment: triangles of this part until the next would need one
            // distinct vertex too many for 16-bit indices.
            std::vector<Vertex> vertices;
            std::vector<uint16_t> local;
            std::map<std::string, uint16_t> seen;
            for (; triangle < mesh.m_triangleParts.size(); ++triangle)
            {
                if (mesh.m_triangleParts[triangle] != part)
                    continue;
                // Counts the vertices this triangle would add before anything is stored, so a
                // triangle is never split between segments. A new vertex used twice in one
                // triangle counts twice, which can end a segment early but not overfill it.
                uint32_t fresh = 0;
                for (uint32_t k = 0; k < 3; ++k)
                {
                    const Vertex& v = mesh.m_corners[triangle * 3 + k];
                    fresh += seen.count(std::string(reinterpret_cast<const char*>(&v), sizeof(v))) ? 0u : 1u;
                }
                if (vertices.size() + fresh > perCopy)
                    break;
                for (uint32_t k = 0; k < 3; ++k)
                {
                    const Vertex& v = mesh.m_corners[triangle * 3 + k];
                    // Vertices are merged when their bytes are equal, so position, normal and
                    // texture coordinate must all match exactly. Nearly equal values stay apart,
                    // as do 0.0 and -0.0.
                    const std::string key(reinterpret_cast<const char*>(&v), sizeof(v));
                    auto it = seen.find(key);
                    if (it == seen.end())
                    {
                        it = seen.emplace(key, uint16_t(vertices.size())).first;
                        vertices.push_back(v);
                    }
                    local.push_back(it->second);
                }
            }
            // No triangles of this part are left, or it had none from the start; a part without
            // faces gives no segment.
            if (local.empty())
                break;
            Layout::Segment segment;
            segment.m_part = part;
            segment.m_baseVertex = totalVertices;
            // Counts the vertices of all copies, while the triangle count below is for one copy. A
            // cube with 4 instances has 96 vertices and 12 triangles here, with 144 indices
            // stored.
            segment.m_vertexCount = uint32_t(vertices.size()) * copies;
            segment.m_firstIndex = uint32_t(layout.m_indices.size());
            segment.m_triangleCount = uint32_t(local.size() / 3);
            float slo[3] = {INFINITY, INFINITY, INFINITY}, shi[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (const Vertex& v : vertices)
                for (uint32_t k = 0; k < 3; ++k)
                {
                    slo[k] = std::fmin(slo[k], v.m_p[k]);
                    shi[k] = std::fmax(shi[k], v.m_p[k]);
                }
            // The sphere is centred on the segment's box and reaches its farthest vertex. It holds
            // every vertex but need not be the smallest such sphere. The copies add nothing, as
            // they repeat the same positions.
            const float c[3] = {(slo[0] + shi[0]) * 0.5f, (slo[1] + shi[1]) * 0.5f, (slo[2] + shi[2]) * 0.5f};
            float radius = 0.0f;
            for (const Vertex& v : vertices)
            {
                const float d[3] = {v.m_p[0] - c[0], v.m_p[1] - c[1], v.m_p[2] - c[2]};
                radius = std::fmax(radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
            }
            segment.m_sphere = KeVector4(c[0], c[1], c[2], radius);
            for (uint32_t copy = 0; copy < copies; ++copy)
            {
                for (const Vertex& v : vertices)
                {
                    float record[9];
                    uint32_t at = 0;
                    record[at++] = v.m_p[0];
                    record[at++] = v.m_p[1];
                    record[at++] = v.m_p[2];
                    // The copy number, from 0 up, follows the position and is what tells otherwise
                    // identical copies apart.
                    if (copies > 1)
                        record[at++] = float(copy);
                    for (uint32_t k = 0; k < 3; ++k)
                        record[at++] = v.m_n[k];
                    record[at++] = v.m_t[0];
                    record[at++] = v.m_t[1];
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
                    layout.m_vertices.insert(layout.m_vertices.end(), bytes, bytes + at * 4);
                }
                // Moves the indices on to this copy's block of vertices: with 24 vertices per
                // copy, index 5 in copy 2 becomes 53. The per-copy limit above keeps the sum
                // within 16 bits.
                for (uint16_t index : local)
                    layout.m_indices.push_back(uint16_t(index + copy * vertices.size()));
            }
            layout.m_segments.push_back(segment);
            totalVertices += segment.m_vertexCount;
        }
    }
    outLayout = layout;
    return 1;
}

// The caller must pass at least three words, since words[2] is read without a test. Other kinds
// return 1 with outHandled at 0, which leaves them to the caller. For the two kinds known here
// outHandled is 1 even on failure, so a return of 0 means a bad entry and not an unknown one.
uint32_t KePackModel::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                               const std::string& packDir, const std::vector<std::string>& words,
                               const std::map<std::string, std::string>& options, const std::string& name,
                               uint32_t& outHandled, std::string& outError)
{
    outHandled = 0;
    const std::string& kind = words[0];
    if (kind != "model" && kind != "light")
        return 1;
    outHandled = 1;
    // A missing option and an empty one look the same to the code below: both mean the default.
    auto option = [&](const char* key) {
        auto it = options.find(key);
        return it == options.end() ? std::string() : it->second;
    };
    auto floatOption = [&](const char* key, float fallback, float& out) {
        const std::string text = option(key);
        out = fallback;
        return text.empty() || ParseFloat(text, out);
    };

    if (kind == "light")
    {
        KeModelResourceLight::ChunkDesc desc;
        desc.m_pName = name.c_str();
        const std::string type = option("type");
        const char* const types[] = {"point", "directional", "ambient", "spot"};
        uint32_t typeIndex = 1;
        if (!type.empty())
        {
            // 4 marks a type that is not in the list and fails the check below. Without type= the
            // light is directional. The position in the list is cast straight to the enum, so the
            // two orders must agree.
            typeIndex = 4;
            for (uint32_t i = 0; i < 4; ++i)
                if (type == types[i])
                    typeIndex = i;
        }
        desc.m_type = eKeLightType(typeIndex);
        float coneDeg = 40.5f;
        float p[4];
        const std::vector<std::string> colour = Split(option("colour"), ',');
        // The tests run left to right and stop at the first failure, so the angle is checked after
        // it has been parsed. An absent colour splits into no pieces and leaves the description's
        // own colour in place.
        bool ok = typeIndex < 4 && words[2] == "generate" && floatOption("intensity", 0.3f, desc.m_intensity) &&
                  floatOption("cone", coneDeg, coneDeg) && coneDeg > 0.0f && coneDeg < 180.0f &&
                  (colour.empty() || colour.size() == 3);
        for (size_t i = 0; ok && i < colour.size(); ++i)
            ok = ParseFloat(colour[i], p[i]);
        // Must be copied out now, because p is used again for the four parameters.
        if (ok && colour.size() == 3)
            desc.m_colour = KeVector4(p[0], p[1], p[2], 0.0f);
        desc.m_coneAngle = coneDeg * k_pi / 180.0f;
        // Defaults the types give their parameters: directional lights (1, 1, 1,
        // 1), point lights 10 m of full strength fading over 2 m and no cone,
        // spot lights the same reach with the cone's edge.
        const float cosHalf = std::cos(desc.m_coneAngle * 0.5f);
        // Rows follow the order of the types list. For a spot light with cone=90, cosHalf is about
        // 0.707 and the last value about 13.7. The floor of 0.001 keeps very narrow cones from
        // dividing by almost nothing, capping that value at 4000.
        const float defaults[4][4] = {{10.0f, 0.5f, -2.0f, 1.0f},
                                      {1.0f, 1.0f, 1.0f, 1.0f},
                                      {1.0f, 1.0f, 0.0f, 0.0f},
                                      {10.0f, 0.5f, cosHalf, 4.0f / std::fmax(1e-3f, 1.0f - cosHalf)}};
        const char* const keys[4] = {"p0", "p1", "p2", "p3"};
        for (uint32_t i = 0; ok && i < 4; ++i)
            ok = floatOption(keys[i], typeIndex < 4 ? defaults[typeIndex][i] : 0.0f, p[i]);
        uint32_t shadow = 0;
        ok = ok && (option("shadow").empty() || (ParseUint(option("shadow"), shadow) && shadow <= 1));
        if (!ok)
        {
            outError = where + "expected: light NAME generate [type=directional|point|spot|ambient] [colour=R,G,B] "
                               "[intensity=N] [p0= p1= p2= p3=] [cone=DEGREES between 0 and 180] [shadow=0|1]";
            return 0;
        }
        desc.m_parameters = KeVector4(p[0], p[1], p[2], p[3]);
        desc.m_flag = shadow;
        if (!KeModelResourceLight::WriteChunk(writer, desc))
        {
            outError = where + (writer.GetError().empty() ? "light not written" : writer.GetError());
            return 0;
        }
        return 1;
    }

    Mesh mesh;
    const std::string& source = words[2];
    if (source == "generate")
    {
        const std::string shape = option("shape").empty() ? "cube" : option("shape");
        float size = 1.0f, radius = 0.5f, height = 1.0f, width = 0.25f;
        uint32_t segments = 16;
        // All four sizes are checked whatever the shape, so width=0 is refused for a cube too.
        const bool ok = floatOption("size", 1.0f, size) && floatOption("radius", 0.5f, radius) &&
                        floatOption("height", 1.0f, height) && floatOption("width", 0.25f, width) &&
                        (option("segments").empty() || ParseUint(option("segments"), segments)) && size > 0.0f &&
                        radius > 0.0f && height > 0.0f && width > 0.0f && segments >= 3 && segments <= 1024;
        if (!ok || (shape != "cube" && shape != "cone" && shape != "wheel"))
        {
            outError = where + "expected: model NAME generate shape=cube|cone|wheel [size= radius= height= width= "
                               "positive numbers] [segments=3 to 1024]";
            return 0;
        }
        if (shape == "cube")
            GenerateCube(size, mesh);
        else if (shape == "cone")
            GenerateCone(radius, height, segments, mesh);
        else
            GenerateWheel(radius, width, segments, mesh);
    }
    else if (!ReadObj(packDir + "/" + source, mesh, outError))
        return 0;

    // The defaults come from the part names and follow the same dot rule as the listed names, so a
    // file whose materials are named after the pack's needs no materials= option.
    std::vector<std::string> materials = mesh.m_partNames;
    for (std::string& material : materials)
        if (material.find('.') == std::string::npos)
            material = pack + ".material." + material;
    if (!ResolveMaterials(pack, option("materials"), materials))
    {
        outError = where + "materials= lists " + std::to_string(materials.size()) + " names, one per part (" +
                   std::to_string(materials.size()) + " here)";
        return 0;
    }
    if (source == "generate" && option("materials").empty())
    {
        outError = where + "a generated model needs materials= naming its parts' materials";
        return 0;
    }
    uint32_t instances = 1;
    int32_t sortKey = 0;
    uint32_t flags = 1u | 4u | 8u;
    if ((!option("instances").empty() && (!ParseUint(option("instances"), instances) || instances == 0 ||
                                          instances > 32)) ||
        (!option("sortkey").empty() && !ParseInt(option("sortkey"), sortKey)) ||
        (!option("flags").empty() && !ParseUint(option("flags"), flags)))
    {
        outError = where + "instances= takes 1 to 32, sortkey= an integer, flags= an unsigned number";
        return 0;
    }
    Layout layout;
    std::string error;
    // 65536 is the number of vertices a 16-bit index can reach; 32 instances leave 2048 distinct
    // vertices per segment. The message from BuildLayout has no location, so it is added here,
    // unlike the one from ReadObj.
    if (!BuildLayout(mesh, instances, 65536, layout, error))
    {
        outError = where + error;
        return 0;
    }
    KeModelResourceModel::ChunkDesc desc;
    desc.m_pName = name.c_str();
    desc.m_boundsCentre = layout.m_centre;
    desc.m_boundsHalfExtents = layout.m_halfExtents;
    desc.m_vertexStride = layout.m_stride;
    desc.m_vertices = layout.m_vertices;
    desc.m_indices = layout.m_indices;
    for (uint32_t i = 0; i < layout.m_segments.size(); ++i)
    {
        const Layout::Segment& s = layout.m_segments[i];
        KeModelResourceModel::ChunkDesc::Segment segment;
        segment.m_boundingSphere = s.m_sphere;
        segment.m_sortKey = sortKey;
        // Each segment gets its own material slot, so the hash and flag lists grow in step with
        // the segments. A part cut into two segments lists its material twice.
        segment.m_materialIndex = i;
        segment.m_triangleCount = s.m_triangleCount;
        segment.m_vertexCount = s.m_vertexCount;
        segment.m_instanceCopies = instances;
        segment.m_baseVertex = s.m_baseVertex;
        segment.m_firstIndex = s.m_firstIndex;
        desc.m_segments.push_back(segment);
        // The hash is taken from the folded name, so spellings that fold alike refer to the same
        // material. The ownership test below includes the dot after the pack name, so for pack
        // "town" a material of "town2" counts as another pack's.
        const uint32_t hash = KeNameHash(KeResourceChunkWriter::FoldName(materials[s.m_part].c_str()).c_str());
        desc.m_materialHashes.push_back(hash);
        desc.m_materialFlags.push_back(flags);
        // Materials of other packs must be registered before this one.
        if (materials[s.m_part].compare(0, pack.size() + 1, pack + ".") != 0)
            writer.AllowExternalReference(hash);
    }
    if (!KeModelResourceModel::WriteChunk(writer, desc))
    {
        outError = where + (writer.GetError().empty() ? "model not written" : writer.GetError());
        return 0;
    }
    return 1;
}
