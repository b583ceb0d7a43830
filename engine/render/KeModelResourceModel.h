#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeModelResourceModelSegment.h"

#include <cstdint>
#include <vector>

class KeRenderContext;
class KeRenderIndexStream;
class KeRenderMaterial;
class KeRenderVertexStream;
class KeResourceChunkWriter;

// A mesh as packs deliver it: vertex streams, an index stream, materials and one
// segment per material slot (a slot may name the same material as another, so a
// mesh split for 16-bit indices keeps its material). Entities draw models
// through KeModelResourceModelInstance, which holds private material copies.
//
// Only loaded in place: the chunk payload is this object (reference count
// 0xFFFFFFFF), the stream images and the segments live inside it and the
// materials are references to material chunks registered earlier. Registration
// and unregistration run on the render thread (the model manager's handlers
// queue them); readers of the fields on any thread once registered.
//
// Per-material flag bits (GetMaterialFlags): 1 visible in 3-D passes, 2 drawn
// in the bloom pass, 4 casts shadows, 8 receives shadows.
class KeModelResourceModel : public KeCoreRefCounted<KeModelResourceModel>
{
public:
    static constexpr const char* k_TypeName = "KeModelResourceModel";
    // Registration gives passes 32 and 33 their depth shaders, so model
    // materials must have at least 34 passes.
    static constexpr uint32_t k_zPrepassPass = 32;
    static constexpr uint32_t k_maskZBiasPass = 33;
    static constexpr uint32_t k_minimumPassCount = 34;

    // Registers the streams (GL buffers, managed-resource registry) and fills the
    // materials' passes 32 and 33 that have no shader with the shader manager's
    // z-prepass and mask-z-bias shaders and fresh default constant copies.
    void RegisterResource(KeRenderContext& context, void*);
    // Frees the constant copies registration made, then unregisters the streams.
    // The depth shaders stay (they are never counted).
    void UnRegisterResource(KeRenderContext& context, void*);

    // Checks a relocated model chunk before anything reads it: not counted, every
    // array inside the payload and aligned, stream images sound and inside the
    // .gpu bytes, 16-bit static index streams, one segment per material, each
    // segment's streams inside the model's array, its index stream the model's,
    // its material index in range, its index range inside the index stream and
    // every index plus its base vertex inside every one of its vertex streams,
    // materials resolved and with at least 34 passes, the run-time record empty.
    // Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // What the pack writer needs for one model chunk: one vertex stream and one
    // 16-bit index stream shared by the segments.
    struct ChunkDesc
    {
        struct Segment
        {
            KeVector4 m_boundingSphere;
            int32_t m_sortKey = 0;
            uint32_t m_materialIndex = 0;
            uint32_t m_triangleCount = 0; // of one copy
            uint32_t m_vertexCount = 0;   // of all copies
            uint32_t m_instanceCopies = 1;
            uint32_t m_baseVertex = 0;
            uint32_t m_firstIndex = 0;
        };
        const char* m_pName = nullptr;
        KeVector4 m_boundsCentre;
        KeVector4 m_boundsHalfExtents;
        uint32_t m_vertexStride = 0;
        std::vector<uint8_t> m_vertices;
        std::vector<uint16_t> m_indices;
        std::vector<uint32_t> m_materialHashes; // one per segment
        std::vector<uint32_t> m_materialFlags;  // one per material slot
        std::vector<Segment> m_segments;
    };
    // Writes a model chunk. Returns the writer's EndChunk result; 0 also when the
    // description is inconsistent (counts, ranges, stride).
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc);

    // ---- Fields ---------------------------------------------------------------------
    const KeStringT<char>& GetName() const { return m_name; }
    const KeVector4& GetBoundsCentre() const { return m_boundsCentre; }
    const KeVector4& GetBoundsHalfExtents() const { return m_boundsHalfExtents; }
    uint32_t GetSegmentCount() const { return m_materialCount; }
    const KeModelResourceModelSegment& GetSegment(uint32_t index) const { return m_pSegments[index]; }
    uint32_t GetMaterialCount() const { return m_materialCount; }
    KeRenderMaterial* GetMaterial(uint32_t index) const { return m_ppMaterials[index]; }
    uint32_t GetMaterialFlags(uint32_t index) const { return m_pMaterialFlags ? m_pMaterialFlags[index] : 0u; }
    uint32_t GetVertexStreamCount() const { return m_vertexStreamCount; }
    KeRenderVertexStream* GetVertexStreams() const { return m_pVertexStreams; }
    KeRenderIndexStream* GetIndexStream(uint32_t which) const { return which ? m_pIndexStream1 : m_pIndexStream0; }

    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_registrationOffset = 96;
    static constexpr uint32_t k_boundsCentreOffset = 112;
    static constexpr uint32_t k_boundsHalfExtentsOffset = 128;
    static constexpr uint32_t k_segmentsOffset = 144;
    static constexpr uint32_t k_vertexStreamsOffset = 160;
    static constexpr uint32_t k_indexStream0Offset = 168;
    static constexpr uint32_t k_indexStream1Offset = 176;
    static constexpr uint32_t k_materialsOffset = 184;
    static constexpr uint32_t k_materialFlagsOffset = 192;
    static constexpr uint32_t k_materialCountOffset = 200;
    static constexpr uint32_t k_vertexStreamCountOffset = 208;
    static constexpr uint32_t k_size = 224;

private:
    KeModelResourceModel() = delete;

    // Constant copies that registration allocated; held from registration to
    // unregistration (null in chunks).
    struct Registration;

    uint32_t m_pad0;
    KeStringT<char> m_name;
    uint8_t m_reserved0[64];
    Registration* m_pRegistration;
    uint8_t m_reserved1[8];
    KeVector4 m_boundsCentre;
    KeVector4 m_boundsHalfExtents;
    KeModelResourceModelSegment* m_pSegments;
    uint32_t m_word152;
    uint32_t m_pad152;
    KeRenderVertexStream* m_pVertexStreams;
    KeRenderIndexStream* m_pIndexStream0;
    KeRenderIndexStream* m_pIndexStream1;
    KeRenderMaterial** m_ppMaterials;
    uint32_t* m_pMaterialFlags;
    uint32_t m_materialCount;
    uint32_t m_pad204;
    uint32_t m_vertexStreamCount;
    uint32_t m_pad212[3];

    friend struct KeModelResourceModelLayout;
};
