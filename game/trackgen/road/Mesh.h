#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"

// Vertices and one triangle-strip index list (each run of three consecutive
// indices is a triangle; repeated indices make degenerate joins). Reference
// counted; filled on the generating thread and read-only once handed on.
template <class V>
class Mesh : public KeCoreRefCounted<Mesh<V> >
{
public:
    Mesh(unsigned int vertexCapacity, unsigned int indexCapacity)
    {
        if (vertexCapacity)
            m_vertices.GrowTo(vertexCapacity);
        if (indexCapacity)
            m_indices.GrowTo(indexCapacity);
    }

    KeCoreArray<V> m_vertices;
    KeCoreArray<unsigned int> m_indices;
};
