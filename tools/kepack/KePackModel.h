#pragma once

#include "engine/core/KeVector4.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Manifest kinds for models and model lights:
//   model NAME FILE.obj|generate [shape=cube|cone|wheel] [size= radius= height= width= segments=]
//         [materials=M1,M2...] [instances=N] [sortkey=N] [flags=N]
//       -> "<pack>.model.NAME", a KeModelResourceModel. An OBJ's "usemtl M" names the
//          material of the faces after it; generated shapes take theirs from materials=
//          (cube and cone one, wheel two: tyre then rim). A material name without a
//          dot is "<pack>.material.M". instances=N writes the geometry N times for
//          instanced drawing (vertex position w = the copy). Vertices: position,
//          normal, texture coordinate (32 bytes, 36 when instanced).
//   light NAME generate [type=directional|point|spot|ambient] [colour=R,G,B] [intensity=]
//         [p0= p1= p2= p3=] [cone=DEGREES] [shadow=0|1]
//       -> "<pack>.light.NAME", a KeModelResourceLight. Spot lights get p2 and p3
//          from the cone unless given.
namespace KePackModel
{
// One triangle corner: position, normal, texture coordinate.
struct Vertex
{
    float m_p[3];
    float m_n[3];
    float m_t[2];
};
struct Mesh
{
    std::vector<Vertex> m_corners;         // three per triangle
    std::vector<uint32_t> m_triangleParts; // part (material) of each triangle
    std::vector<std::string> m_partNames;  // usemtl names, or the shape's parts
};

// Returns 1 when the kind is model or light (outHandled), writing the chunk; 0 with
// "file:line: message" in outError when its source or options are bad. Returns 1
// with outHandled 0 for any other kind.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                  const std::string& packDir, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& options, const std::string& name, uint32_t& outHandled,
                  std::string& outError);

// Reads an OBJ (v, vt, vn, f with 3 or more corners, usemtl, o, g, s and mtllib
// ignored). 0 with "file:line: message" for anything malformed.
uint32_t ReadObj(const std::string& path, Mesh& outMesh, std::string& outError);
// Generated shapes, centred on the origin, y up.
void GenerateCube(float size, Mesh& outMesh);
void GenerateCone(float radius, float height, uint32_t segments, Mesh& outMesh);
void GenerateWheel(float radius, float width, uint32_t segments, Mesh& outMesh);

// Splits the mesh into segments of at most maxVertices distinct vertices per copy
// (16-bit indices), one run per material part, and lays out the model chunk's
// description. Returns 0 with a message when a part has no material.
struct Layout
{
    std::vector<uint8_t> m_vertices;
    std::vector<uint16_t> m_indices;
    uint32_t m_stride = 0;
    struct Segment
    {
        uint32_t m_part;
        uint32_t m_baseVertex;
        uint32_t m_vertexCount; // all copies
        uint32_t m_firstIndex;
        uint32_t m_triangleCount; // one copy
        KeVector4 m_sphere;
    };
    std::vector<Segment> m_segments;
    KeVector4 m_centre;
    KeVector4 m_halfExtents;
};
uint32_t BuildLayout(const Mesh& mesh, uint32_t instances, uint32_t maxVertices, Layout& outLayout,
                     std::string& outError);
} // namespace KePackModel
