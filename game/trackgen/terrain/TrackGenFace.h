#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// One triangle of a strip: its three vertex indices in strip order and its
// unit normal turned to point upwards. The indices are a plain array: faces
// live in growable arrays that move their elements bytewise.
struct TrackGenFace
{
    unsigned int m_indices[3] = {};
    KeVector4 m_vNormal;
};

// The faces that use each vertex, in face order, in two blocks for the whole
// mesh rather than a list per vertex: vertex v's faces are m_faces[m_first[v]]
// up to m_faces[m_first[v + 1]] (excluded).
struct TrackGenVertexFaces
{
    KeCoreArray<unsigned int> m_first;
    KeCoreArray<unsigned int> m_faces;

    // Vertices covered (0 before the first build).
    unsigned int GetVertexCount() const { return m_first.GetCount() > 0 ? m_first.GetCount() - 1 : 0; }
    // Faces of vertex v; v must be below GetVertexCount().
    unsigned int GetCount(unsigned int v) const { return m_first[v + 1] - m_first[v]; }
    const unsigned int* Get(unsigned int v) const { return m_faces.GetData() + m_first[v]; }
};

// The sum of the normals of the faces that use a vertex.
struct TrackGenVertexNormal
{
    KeVector4 m_vNormal;
};
