#pragma once

#include "engine/core/KeVector4.h"

// One triangle of a strip: its three vertex indices in strip order and its
// unit normal turned to point upwards. The indices are a plain array: faces
// live in growable arrays that move their elements bytewise.
struct TrackGenFace
{
    unsigned int m_indices[3] = {};
    KeVector4 m_vNormal;
};

// The sum of the normals of the faces that use a vertex.
struct TrackGenVertexNormal
{
    KeVector4 m_vNormal;
};
