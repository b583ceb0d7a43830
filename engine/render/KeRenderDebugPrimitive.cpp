/*
 * Turns simple shapes into vertices and indices written straight into a KeRenderRuntimePrimitive.
 * Each shape reaches Reserve, directly or through a simpler shape, and fills the window it gets
 * back; if the request is refused, that batch is silently left out. Spheres and matrix axes are
 * built from several batches, so one part can be missing while the others are drawn. Nothing is
 * kept between calls.
 */
#include "engine/render/KeRenderDebugPrimitive.h"

#include "engine/core/KeCoreColourStatic.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"

#include <cmath>
#include <cstdint>

// One u, v pair per quad corner, in the order WriteQuad takes its corners: (0,0), (1,0), (0,1),
// (1,1).
const float KeRenderDebugPrimitive::fUVS[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

namespace
{
typedef KeRenderDebugPrimitive::Colour Colour;
typedef KeRenderRuntimePrimitive::Packet Window;

// Full circle in single precision, as the segment steps are derived from it.
constexpr float k_twoPi = 6.2831855f;
constexpr unsigned int k_arrowSegments = 16;

// Box corners as half-extent signs, and its twelve triangles over them.
constexpr float k_boxSigns[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1},
                                    {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1}};
// Two triangles per face, in the order y-, y+, z+, z-, x-, x+. Corners 0-3 lie on the y- side and
// 4-7 on the y+ side, so reordering k_boxSigns means rewriting this table.
constexpr uint16_t k_boxTriangles[36] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 6, 1, 2, 6, 5, 1,
                                         0, 7, 3, 0, 4, 7, 1, 4, 0, 1, 5, 4, 7, 2, 3, 7, 6, 2};

// Transforms a local point as a row vector: the rows of m are the local axes and row 3 is the
// origin. There is no divide by w, so m is expected to be a placement matrix and not a projection.
KeVector4 Place(const KeMatrix4& m, float x, float y, float z)
{
    KeVector4 p = m.r[0] * x + m.r[1] * y + m.r[2] * z + m.r[3];
    p.w = 1.0f;
    return p;
}

// Writes w as 1 whatever p.w holds, so callers may pass sums of matrix rows without tidying w
// first.
void Put(KeRenderRuntimeVertexPosCol& vertex, const KeVector4& p, const Colour& colour, float u = 0.0f, float v = 0.0f)
{
    vertex.Set(p.x, p.y, p.z, 1.0f, colour, u, v);
}

// One batch: true when the whole request was granted. Counts arrive in 64 bits so
// that a huge segment count is refused instead of wrapping to a small request
// that the loops would then overrun.
bool Reserve(KeRenderRuntimePrimitive* primitive, const KeRenderDebugPrimitive::Material& material,
             eKeRenderPrimitiveType type, uint64_t indexCount, uint64_t vertexCount, Window& outWindow)
{
    if (!primitive || indexCount > 0xFFFFFFFFull || vertexCount > 0xFFFFFFFFull)
        return false;
    if (!primitive->GetBuffer(material, type, unsigned(indexCount), unsigned(vertexCount), outWindow))
        return false;
    // A missing index pointer matters only when indices were asked for. After true, callers write
    // through both pointers without further checks.
    return outWindow.m_pVertices && (indexCount == 0 || outWindow.m_pIndices);
}

// Corners run in a Z pattern, not around the edge: 0 and 1 share one side, 2 and 3 the opposite
// one. Colours and uvs follow the same order, and null uvs select fUVS.
void WriteQuad(KeRenderRuntimePrimitive* primitive, const KeVector4 corners[4], const Colour colours[4],
               const KeRenderDebugPrimitive::Material& material, const float* uvs)
{
    if (!uvs)
        uvs = KeRenderDebugPrimitive::fUVS;
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Triangles, 6, 6, window))
        return;
    // Two triangles, (first, second, third) and (third, second, fourth), no sharing.
    constexpr unsigned int order[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned int i = 0; i < 6; ++i)
    {
        const unsigned int c = order[i];
        Put(window.m_pVertices[i], corners[c], colours[c], uvs[2 * c], uvs[2 * c + 1]);
        // The window's first vertex is number m_baseVertex to the index buffer, so that base is
        // added to each index: with base 100 this quad uses 100 to 105. The other shapes do the
        // same.
        window.m_pIndices[i] = uint16_t(window.m_baseVertex + i);
    }
}
} // namespace

void KeRenderDebugPrimitive::Line3D(KeRenderRuntimePrimitive* primitive, const KeVector4& a, const KeVector4& b,
                                    const Colour& ca, const Colour& cb, const Material& material)
{
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Lines, 2, 2, window))
        return;
    Put(window.m_pVertices[0], a, ca);
    Put(window.m_pVertices[1], b, cb);
    window.m_pIndices[0] = uint16_t(window.m_baseVertex);
    window.m_pIndices[1] = uint16_t(window.m_baseVertex + 1);
}

// Here count is a number of lines, so points must hold twice that many entries. Even entries take
// ca and odd ones cb.
void KeRenderDebugPrimitive::LineList3D(KeRenderRuntimePrimitive* primitive, const KeVector4* points,
                                        unsigned int count, const Colour& ca, const Colour& cb,
                                        const Material& material)
{
    // Keeping 31 bits bounds 2 * lines at 0xFFFFFFFE, which still passes the 32-bit check in
    // Reserve.
    const uint64_t lines = count & 0x7FFFFFFFu;
    if (lines == 0 || !points)
        return;
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Lines, 2 * lines, 2 * lines, window))
        return;
    for (uint64_t i = 0; i < 2 * lines; ++i)
    {
        Put(window.m_pVertices[i], points[i], (i & 1u) ? cb : ca);
        window.m_pIndices[i] = uint16_t(window.m_baseVertex + i);
    }
}

void KeRenderDebugPrimitive::Tri3D(KeRenderRuntimePrimitive* primitive, const KeVector4& a, const KeVector4& b,
                                   const KeVector4& c, const Colour& colour, const Material& material)
{
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Triangles, 3, 3, window))
        return;
    const KeVector4* corners[3] = {&a, &b, &c};
    for (unsigned int i = 0; i < 3; ++i)
    {
        Put(window.m_pVertices[i], *corners[i], colour);
        window.m_pIndices[i] = uint16_t(window.m_baseVertex + i);
    }
}

// The eight corners are shared by the twelve triangles, so each corner has a single colour and no
// face can be tinted alone. Any scale in m multiplies the half extents.
void KeRenderDebugPrimitive::Box3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m,
                                   const KeVector4& halfExtents, const Colour& colour, const Material& material)
{
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Triangles, 36, 8, window))
        return;
    for (unsigned int i = 0; i < 8; ++i)
        Put(window.m_pVertices[i],
            Place(m, k_boxSigns[i][0] * halfExtents.x, k_boxSigns[i][1] * halfExtents.y,
                  k_boxSigns[i][2] * halfExtents.z),
            colour);
    for (unsigned int i = 0; i < 36; ++i)
        window.m_pIndices[i] = uint16_t(window.m_baseVertex + k_boxTriangles[i]);
}

// Draws the ring in the plane of rows 0 and 2 of m, around row 3. Note the order of the radii: r1
// goes along row 2 and r2 along row 0. Row 1 is not read.
void KeRenderDebugPrimitive::Ellipse3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float r1, float r2,
                                       const Colour& colour, const Material& material)
{
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_LineStrip, k_ellipseSegments + 1, k_ellipseSegments,
                 window))
        return;
    float angle = 0.0f;
    for (unsigned int i = 0; i < k_ellipseSegments; ++i)
    {
        KeVector4 p = m.r[3] + m.r[0] * (r2 * std::cos(angle)) + m.r[2] * (r1 * std::sin(angle));
        Put(window.m_pVertices[i], p, colour);
        window.m_pIndices[i] = uint16_t(window.m_baseVertex + i);
        angle += k_ellipseStep;
    }
    // The strip has one index more than it has vertices; pointing it back at the first vertex
    // closes the ring.
    window.m_pIndices[k_ellipseSegments] = uint16_t(window.m_baseVertex);
}

// Three circles stand in for the sphere: green in the plane of rows 0 and 2, blue in rows 0 and 1,
// red in rows 1 and 2. Since Ellipse3D draws in its matrix's rows 0 and 2, the rows are permuted
// to turn the circle.
void KeRenderDebugPrimitive::Sphere3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float radius,
                                      const Material& material)
{
    Ellipse3D(primitive, m, radius, radius, KeCoreColourStatic<Colour>::GREEN, material);
    KeMatrix4 turned;
    turned.r[0] = m.r[0];
    turned.r[1] = m.r[2];
    turned.r[2] = -m.r[1];
    turned.r[3] = m.r[3];
    Ellipse3D(primitive, turned, radius, radius, KeCoreColourStatic<Colour>::BLUE, material);
    // Row 3 still holds the centre from the blue circle, so only the axes change.
    turned.r[0] = m.r[2];
    turned.r[1] = -m.r[0];
    turned.r[2] = -m.r[1];
    Ellipse3D(primitive, turned, radius, radius, KeCoreColourStatic<Colour>::RED, material);
}

// The elliptical base ring is centred on the origin of m and the apex sits at height along the
// chosen axis: 0 is x, 2 is z and other values mean y. The base is left open.
void KeRenderDebugPrimitive::Cone3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float height, float ra,
                                    float rb, unsigned int axis, const Colour& colour, unsigned int segments,
                                    const Material& material)
{
    // Fewer than three segments enclose no area, and zero would divide by zero below.
    if (segments < 3)
        return;
    Window window;
    // Widened before the addition, since 0xFFFFFFFF + 2 in 32 bits would wrap to 1. With 16
    // segments this asks for 18 indices and 17 vertices: the apex, the ring, and the first ring
    // vertex indexed again.
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_TriangleFan, uint64_t(segments) + 2,
                 uint64_t(segments) + 1, window))
        return;
    const float step = k_twoPi / float(segments);
    const KeVector4 apex = axis == 0   ? Place(m, height, 0, 0)
                           : axis == 2 ? Place(m, 0, 0, height)
                                       : Place(m, 0, height, 0);
    Put(window.m_pVertices[0], apex, colour);
    window.m_pIndices[0] = uint16_t(window.m_baseVertex);
    float angle = 0.0f;
    for (unsigned int i = 0; i < segments; ++i)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        KeVector4 p;
        if (axis == 0)
            p = Place(m, 0, ra * c, rb * s);
        else if (axis == 2)
            p = Place(m, ra * c, rb * s, 0);
        else
            p = Place(m, ra * c, 0, rb * s);
        // Negative angles in the Y case give its ring the same winding, seen from
        // the apex, as the X and Z cases.
        angle = axis == 0 || axis == 2 ? angle + step : angle - step;
        Put(window.m_pVertices[i + 1], p, colour);
        window.m_pIndices[i + 1] = uint16_t(window.m_baseVertex + 1 + i);
    }
    // Repeats the first ring vertex to add the triangle between the last ring point and the first.
    window.m_pIndices[segments + 1] = uint16_t(window.m_baseVertex + 1);
}

// A wireframe tube centred on the origin of m, reaching halfHeight each way along the axis, which
// is chosen as in Cone3D. Each segment owns a lower and an upper vertex and adds three lines: the
// upright, the lower edge and the upper edge.
void KeRenderDebugPrimitive::Cylinder3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float radius,
                                        float halfHeight, unsigned int axis, const Colour& colour,
                                        const Material& material, unsigned int segments)
{
    if (segments < 3)
        return;
    Window window;
    if (!Reserve(primitive, material, eKeRenderPrimitiveType_Lines, 6 * uint64_t(segments), 2 * uint64_t(segments),
                 window))
        return;
    const float step = k_twoPi / float(segments);
    const KeVector4 h = axis == 2   ? KeVector4{0, 0, halfHeight, 0}
                        : axis == 0 ? KeVector4{halfHeight, 0, 0, 0}
                                    : KeVector4{0, halfHeight, 0, 0};
    const uint32_t base = window.m_baseVertex;
    for (uint64_t i = 0; i < segments; ++i)
    {
        // Computed from i instead of accumulated, so rounding errors do not add up around the
        // ring.
        const float angle = float(i) * step;
        const float c = std::cos(angle) * radius;
        const float s = std::sin(angle) * radius;
        const KeVector4 o = axis == 2   ? KeVector4{c, s, 0, 0}
                            : axis == 0 ? KeVector4{0, c, s, 0}
                                        : KeVector4{c, 0, s, 0};
        Put(window.m_pVertices[2 * i], Place(m, o.x - h.x, o.y - h.y, o.z - h.z), colour);
        Put(window.m_pVertices[2 * i + 1], Place(m, o.x + h.x, o.y + h.y, o.z + h.z), colour);

        const uint32_t b = uint32_t(base + 2 * i);
        // The last segment joins back to the first pair. With 8 segments and base 0, i = 7 gives b
        // = 14, next = 0 and nextTop = 1, where b + 2 would be 16, past the 16 vertices reserved.
        const bool last = i + 1 == segments;
        const uint32_t next = last ? base : b + 2;
        const uint32_t nextTop = last ? base + 1 : b + 3;
        uint16_t* out = window.m_pIndices + 6 * i;
        out[0] = uint16_t(b);
        out[1] = uint16_t(b + 1);
        out[2] = uint16_t(b);
        out[3] = uint16_t(next);
        out[4] = uint16_t(b + 1);
        out[5] = uint16_t(nextTop);
    }
}

void KeRenderDebugPrimitive::Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length,
                                      const Colour& cx, const Colour& cy, const Colour& cz, const Material& material,
                                      unsigned int arrows)
{
    const Colour* colours[3] = {&cx, &cy, &cz};
    for (unsigned int k = 0; k < 3; ++k)
    {
        // Row k is used as it stands, so a scaled matrix draws longer or shorter axes.
        const KeVector4 end = m.r[3] + m.r[k] * length;
        Line3D(primitive, m.r[3], end, *colours[k], *colours[k], material);
        if (!arrows)
            continue;
        // The head keeps the axes of m but starts at the line's end, and k doubles as the cone's
        // axis number. With unit rows and length 10, the line ends at 10 and the cone's tip is at
        // 12.
        KeMatrix4 head = m;
        head.r[3] = end;
        Cone3D(primitive, head, 0.2f * length, 0.1f * length, 0.1f * length, k, *colours[k], k_arrowSegments, material);
    }
}

void KeRenderDebugPrimitive::Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length,
                                      const Colour& colour, const Material& material, unsigned int arrows)
{
    Matrix3D(primitive, m, length, colour, colour, colour, material, arrows);
}

void KeRenderDebugPrimitive::Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length,
                                      const Material& material, unsigned int arrows)
{
    Matrix3D(primitive, m, length, KeCoreColourStatic<Colour>::RED, KeCoreColourStatic<Colour>::GREEN,
             KeCoreColourStatic<Colour>::BLUE, material, arrows);
}

void KeRenderDebugPrimitive::QuadLine(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h,
                                      const Colour& colour, const Material& material)
{
    const KeVector4 a{x, y, 0, 1};
    const KeVector4 b{x + w, y, 0, 1};
    const KeVector4 c{x + w, y + h, 0, 1};
    const KeVector4 d{x, y + h, 0, 1};
    // Consecutive pairs form the four edges, so each corner appears twice, and the last pair
    // returns to a.
    const KeVector4 points[8] = {a, b, b, c, c, d, d, a};
    LineList3D(primitive, points, 4, colour, colour, material);
}

void KeRenderDebugPrimitive::Quad(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h,
                                  const Colour* colours, const Material& material, const float* uvs)
{
    if (!colours)
        return;
    // The second row of corners starts again at x to match the Z pattern of WriteQuad. Listing
    // them around the edge would make the two triangles overlap and leave part of the rectangle
    // uncovered.
    const KeVector4 corners[4] = {{x, y, 0, 1}, {x + w, y, 0, 1}, {x, y + h, 0, 1}, {x + w, y + h, 0, 1}};
    WriteQuad(primitive, corners, colours, material, uvs);
}

void KeRenderDebugPrimitive::Quad(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h,
                                  const Colour& colour, const Material& material, const float* uvs)
{
    const Colour colours[4] = {colour, colour, colour, colour};
    Quad(primitive, x, y, w, h, colours, material, uvs);
}

// Takes four corners in WriteQuad's order. Their w is replaced in a local copy, leaving the
// caller's array untouched.
void KeRenderDebugPrimitive::Quad(KeRenderRuntimePrimitive* primitive, const KeVector4* corners, const Colour& colour,
                                  const Material& material, const float* uvs)
{
    if (!corners)
        return;
    const Colour colours[4] = {colour, colour, colour, colour};
    KeVector4 placed[4];
    for (unsigned int i = 0; i < 4; ++i)
    {
        placed[i] = corners[i];
        placed[i].w = 1.0f;
    }
    WriteQuad(primitive, placed, colours, material, uvs);
}

// Here a and b are half sizes, centred on the origin of m. Plane 0 lies in local x and z; other
// values use x and y. The +b side comes first, so the default uvs put v = 0 there: with a = 2 and
// b = 1, corner 0 is at -2, 1 with uv (0,0) and corner 3 at 2, -1 with uv (1,1).
void KeRenderDebugPrimitive::Quad(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float a, float b,
                                  const Colour& colour, const Material& material, const float* uvs, unsigned int plane)
{
    KeVector4 corners[4];
    if (plane == 0)
    {
        corners[0] = Place(m, -a, 0, b);
        corners[1] = Place(m, a, 0, b);
        corners[2] = Place(m, -a, 0, -b);
        corners[3] = Place(m, a, 0, -b);
    }
    else
    {
        corners[0] = Place(m, -a, b, 0);
        corners[1] = Place(m, a, b, 0);
        corners[2] = Place(m, -a, -b, 0);
        corners[3] = Place(m, a, -b, 0);
    }
    Quad(primitive, corners, colour, material, uvs);
}
