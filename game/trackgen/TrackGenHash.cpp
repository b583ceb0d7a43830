/*
 * Folds a generated stage into one 64-bit number by passing a running hash through Bytes, block
 * after block. Compute puts each array's element count ahead of its contents, so the same bytes
 * split differently between arrays make a different input. The order of the calls is part of the
 * result, and moving one changes the digests. m_controlPoints and m_ePrimitiveType do not take
 * part.
 */
#include "game/trackgen/TrackGenHash.h"

unsigned long long TrackGenHash::Bytes(unsigned long long hash, const void* data, unsigned long long size)
{
    const unsigned char* p = (const unsigned char*)data;
    // A size of 0 returns the hash unchanged without reading data, so an empty array needs no
    // special case.
    for (unsigned long long i = 0; i < size; ++i)
    {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

unsigned long long TrackGenHash::Compute(const TrackGen& stage)
{
    unsigned long long h = k_OFFSET;
    const unsigned int lods = stage.m_meshLods.GetCount();
    h = Bytes(h, &lods, sizeof(lods));
    for (unsigned int i = 0; i < lods; ++i)
    {
        const TrackGen::MeshLOD& lod = stage.m_meshLods[i];
        const unsigned int counts[2] = {lod.m_vertices.GetCount(), lod.m_indices.GetCount()};
        h = Bytes(h, counts, sizeof(counts));
        // Vertices can be hashed as raw memory because their 76 bytes are exactly 19 four-byte
        // words, with no padding.
        h = Bytes(h, lod.m_vertices.GetData(), sizeof(TrackVert) * (unsigned long long)counts[0]);
        h = Bytes(h, lod.m_indices.GetData(), sizeof(unsigned int) * (unsigned long long)counts[1]);
    }
    // Bits are hashed, not values, so 0.0 and -0.0 in a bound give different digests.
    const float box[6] = {stage.m_aabb.min.x, stage.m_aabb.min.y, stage.m_aabb.min.z,
                          stage.m_aabb.max.x, stage.m_aabb.max.y, stage.m_aabb.max.z};
    h = Bytes(h, box, sizeof(box));
    // Entries are hashed field by field: their padding words are not data.
    const KeCoreArray<KeAITrackSplineResource::CreateEntry>* lists[2] = {&stage.m_centreEntries,
                                                                        &stage.m_borderEntries};
    for (const KeCoreArray<KeAITrackSplineResource::CreateEntry>* list : lists)
    {
        const unsigned int count = list->GetCount();
        h = Bytes(h, &count, sizeof(count));
        for (unsigned int i = 0; i < count; ++i)
        {
            const KeAITrackSplineResource::CreateEntry& e = (*list)[i];
            h = Bytes(h, &e.m_vPosition, sizeof(KeVector4));
            h = Bytes(h, &e.m_vSide, sizeof(KeVector4));
            h = Bytes(h, &e.m_fWidthLeft, sizeof(float));
            h = Bytes(h, &e.m_fWidthRight, sizeof(float));
            h = Bytes(h, &e.m_bUseSide, sizeof(unsigned int));
        }
    }
    const unsigned int blends = stage.m_roadChangeBlend.GetCount();
    h = Bytes(h, &blends, sizeof(blends));
    h = Bytes(h, stage.m_roadChangeBlend.GetData(), sizeof(float) * (unsigned long long)blends);
    return h;
}
