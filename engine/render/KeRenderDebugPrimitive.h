#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreRefPtr.h"

class KeRenderMaterial;
class KeRenderRuntimePrimitive;
struct KeMatrix4;
struct KeVector4;

// Tessellates simple shapes (lines, triangles, boxes, circles, spheres, cones,
// cylinders, axis crosses, screen quads) into a runtime primitive, for debug
// overlays, the minimap and light flares. Every batch is one GetBuffer request
// and is written whole or not at all: a full or uncreated primitive makes the
// call draw nothing, and a shape made of several batches (sphere, axis cross) may
// be cut short when the buffer fills between them.
//
// Matrices place shapes in the engine convention: a local point (x, y, z) lands
// at x row0 + y row1 + z row2 + row3. Every vertex gets w = 1 and texture
// coordinate (0, 0) unless it is a quad, whose corners take their own.
//
// Static functions only; callable from any thread that may call GetBuffer.
class KeRenderDebugPrimitive
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;
    typedef KeCoreRefPtr<KeRenderMaterial> Material;

    // Angle step of an ellipse: 32 segments.
    static constexpr float k_ellipseStep = 0.19634955f;
    static constexpr unsigned int k_ellipseSegments = 32;
    // Corner uvs of a quad without its own: first (0, 0) to fourth (1, 1).
    static const float fUVS[8];

    static void Line3D(KeRenderRuntimePrimitive* primitive, const KeVector4& a, const KeVector4& b, const Colour& ca,
                       const Colour& cb, const Material& material);
    // count lines from pairs of points (only the low 31 bits of count are read).
    static void LineList3D(KeRenderRuntimePrimitive* primitive, const KeVector4* points, unsigned int count,
                           const Colour& ca, const Colour& cb, const Material& material);
    static void Tri3D(KeRenderRuntimePrimitive* primitive, const KeVector4& a, const KeVector4& b, const KeVector4& c,
                      const Colour& colour, const Material& material);
    static void Box3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, const KeVector4& halfExtents,
                      const Colour& colour, const Material& material);
    // Line strip of 32 segments in the matrix's X-Z plane, radius r2 along X and r1 along Z.
    static void Ellipse3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float r1, float r2,
                          const Colour& colour, const Material& material);
    // Three circles: X-Z green, X-Y blue, Y-Z red.
    static void Sphere3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float radius,
                         const Material& material);
    // Fan from the apex at height along the axis (0 X, 2 Z, any other Y) round an
    // elliptic ring of radii ra, rb; nothing below 3 segments.
    static void Cone3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float height, float ra, float rb,
                       unsigned int axis, const Colour& colour, unsigned int segments, const Material& material);
    // Wire cylinder round the axis (0 X, 2 Z, any other Y); nothing below 3 segments.
    static void Cylinder3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float radius, float halfHeight,
                           unsigned int axis, const Colour& colour, const Material& material, unsigned int segments);
    // The matrix's three axes as lines of the given length, with cone heads when arrows is non-zero.
    static void Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length, const Colour& cx,
                         const Colour& cy, const Colour& cz, const Material& material, unsigned int arrows);
    static void Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length, const Colour& colour,
                         const Material& material, unsigned int arrows);
    // Red, green and blue axes.
    static void Matrix3D(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float length,
                         const Material& material, unsigned int arrows);
    // Outline of a rectangle at z = 0.
    static void QuadLine(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h, const Colour& colour,
                         const Material& material);
    // Rectangle at z = 0 with one colour per corner; uvs are eight floats or null for fUVS.
    static void Quad(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h, const Colour* colours,
                     const Material& material, const float* uvs);
    static void Quad(KeRenderRuntimePrimitive* primitive, float x, float y, float w, float h, const Colour& colour,
                     const Material& material, const float* uvs);
    // Quad through four corners in strip order (w forced to 1).
    static void Quad(KeRenderRuntimePrimitive* primitive, const KeVector4* corners, const Colour& colour,
                     const Material& material, const float* uvs);
    // Quad of half sizes a, b placed by m: in its X-Z plane when plane is 0, else its X-Y plane.
    static void Quad(KeRenderRuntimePrimitive* primitive, const KeMatrix4& m, float a, float b, const Colour& colour,
                     const Material& material, const float* uvs, unsigned int plane);
};
