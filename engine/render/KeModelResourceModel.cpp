/*
 * Registers, validates and writes models whose streams, segments and material table lie in one
 * chunk payload. ValidateResource checks the relocated payload from the outside in, so that later
 * code can follow its pointers and draw its index ranges. RegisterResource then registers the
 * streams and gives materials without depth shaders the shared ones, along with copies of their
 * default constants. Those copies are noted in a Registration record, from which
 * UnRegisterResource frees them. WriteChunk produces the same layout with one vertex stream, one
 * index stream and one material per segment, and refuses input whose ranges do not fit.
 */
#include "engine/render/KeModelResourceModel.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderImageReferences.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstddef>
#include <cstring>

// Stops the build when a member moves away from the offset WriteChunk stores it at. A friend-like
// view of the class is needed for its members, and the silenced warning concerns offsetof on a
// class that is not standard layout.
struct KeModelResourceModelLayout
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(KeModelResourceModel) == KeModelResourceModel::k_size, "model image size");
    static_assert(offsetof(KeModelResourceModel, m_pRegistration) == KeModelResourceModel::k_registrationOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_boundsCentre) == KeModelResourceModel::k_boundsCentreOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_boundsHalfExtents) ==
                  KeModelResourceModel::k_boundsHalfExtentsOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_pSegments) == KeModelResourceModel::k_segmentsOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_pVertexStreams) == KeModelResourceModel::k_vertexStreamsOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_pIndexStream0) == KeModelResourceModel::k_indexStream0Offset, "");
    static_assert(offsetof(KeModelResourceModel, m_pIndexStream1) == KeModelResourceModel::k_indexStream1Offset, "");
    static_assert(offsetof(KeModelResourceModel, m_ppMaterials) == KeModelResourceModel::k_materialsOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_pMaterialFlags) == KeModelResourceModel::k_materialFlagsOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_materialCount) == KeModelResourceModel::k_materialCountOffset, "");
    static_assert(offsetof(KeModelResourceModel, m_vertexStreamCount) ==
                  KeModelResourceModel::k_vertexStreamCountOffset, "");
#pragma GCC diagnostic pop
};

// Constant copies registration allocated: two passes, two stages per material.
struct KeModelResourceModel::Registration
{
    // Four per material. The slot is material * 4 + pass * 2 + stage, with stage 0 for vertex and
    // 1 for pixel constants: material 2, second pass, pixel stage gives 8 + 2 + 1 = 11, the last
    // of the 12 slots of a model with three materials.
    uint32_t m_count;
    uint32_t m_pad;
    KeVector4** m_ppCopies; // m_count slots, null where nothing was allocated
};

namespace
{
// Bytes of one vertex or index stream image in the payload. Checks and writer step by this number
// while m_pVertexStreams[i] steps by the size of the class, so the two must agree.
constexpr uint32_t k_streamImageSize = 56;

// A fresh copy of a shader's default local constants of one stage; null when
// the stage has none or memory ran out (the stage's local uniforms are then not
// uploaded, the material's documented fallback).
KeVector4* MakeDefaultCopy(const KeRenderShader& shader, uint32_t stage)
{
    const KeRenderShaderDef* def = shader.GetDef();
    // A shader without a definition counts as having no local registers.
    const uint32_t count = def ? def->GetLocalRegisterCount(stage) : 0u;
    if (count == 0)
        return nullptr;
    // The caller owns the block and must release it with ms_pFreeFunc; RegisterResource does so
    // through its record.
    KeVector4* copy = static_cast<KeVector4*>(KeCoreAllocator::ms_pAllocateFunc(count * uint32_t(sizeof(KeVector4)), 16));
    if (!copy)
        return nullptr;
    // A shader without stored defaults still gets a full-sized copy, filled with
    // default-constructed vectors.
    const KeVector4* defaults = shader.GetDefaultConstants(stage);
    for (uint32_t i = 0; i < count; ++i)
        copy[i] = defaults ? defaults[i] : KeVector4();
    return copy;
}

// The result is cut to 32 bits and means something only for a field inside the payload, so callers
// check the bounds first.
uint32_t Offset(const void* payload, const void* field)
{
    return uint32_t(static_cast<const uint8_t*>(field) - static_cast<const uint8_t*>(payload));
}

// A 16-bit index stream image inside the payload, sound by its own checks.
uint32_t ValidateIndexImage(const void* payload, uint32_t payloadSize, const KeRenderIndexStream* image,
                            const void* gpu, uint32_t gpuSize)
{
    // Comes before any read of the image. The image's own check then sees the rest of the payload
    // as its limit: an image at offset 400 of 1000 bytes may use 600.
    if (!KeResourceBounds::ContainsAligned(payload, payloadSize, image, k_streamImageSize, 8))
        return 0;
    const uint32_t left = payloadSize - Offset(payload, image);
    // 32-bit indices are refused because ValidateSegment reads the data as 16-bit values.
    return KeRenderIndexStream::ValidateResource(image, left, gpu, gpuSize) &&
           image->GetPacket().m_type == eKeRenderIndexType_16;
}

// Checks that a draw of one segment stays inside the model's streams. It relies on the stream
// images having passed their own checks already, because it reads their packets and index data.
uint32_t ValidateSegment(const KeModelResourceModelSegment& segment,
                         const KeRenderVertexStream* streams, uint32_t streamCount, const KeRenderIndexStream* index0,
                         const KeRenderIndexStream* index1, uint32_t materialCount)
{
    // The null test is needed separately: a model may lack one of its index streams, and a null
    // segment pointer would then compare equal to it. Comparing with the two known streams comes
    // before the pointer is followed.
    if (segment.m_materialIndex >= materialCount || !segment.m_pIndexStream ||
        (segment.m_pIndexStream != index0 && segment.m_pIndexStream != index1))
        return 0;
    // The segment's streams are a run of the model's array.
    if (segment.m_vertexStreamCount == 0 || segment.m_vertexStreamCount > streamCount)
        return 0;
    // Works on addresses as integers, as the segment's pointer may lie outside the array. With
    // four streams, a pointer 112 bytes in is stream 2; a count of 2 ends at 4 and passes, a count
    // of 3 ends at 5 and is refused.
    const uintptr_t first = reinterpret_cast<uintptr_t>(streams);
    const uintptr_t own = reinterpret_cast<uintptr_t>(segment.m_pVertexStreams);
    if (own < first || (own - first) % k_streamImageSize != 0 ||
        (own - first) / k_streamImageSize + segment.m_vertexStreamCount > streamCount)
        return 0;

    // Everything a draw of the most copies can read.
    const uint64_t copies = segment.m_instanceCopies > 1 ? segment.m_instanceCopies : 1u;
    // 12 triangles drawn as 4 copies read 12 * 3 * 4 = 144 indices; starting at index 36, the
    // stream must hold at least 180.
    const uint64_t indexCount = uint64_t(segment.m_triangleCount) * 3u * copies;
    const KeRenderIndexStreamPacket& indexPacket = segment.m_pIndexStream->GetPacket();
    if (uint64_t(segment.m_platform.m_firstIndex) + indexCount > indexPacket.m_indexCount)
        return 0;
    // One index reads from each of the segment's streams, so the shortest stream sets the limit.
    uint64_t vertexLimit = 0xFFFFFFFFFFFFFFFFull;
    for (uint32_t s = 0; s < segment.m_vertexStreamCount; ++s)
    {
        const uint64_t count = segment.m_pVertexStreams[s].GetPacket().m_vertexCount;
        vertexLimit = count < vertexLimit ? count : vertexLimit;
    }
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(segment.m_pIndexStream->m_platform.m_pData);
    // A segment that draws nothing may have no index data.
    if (indexCount && !indices)
        return 0;
    for (uint64_t i = 0; i < indexCount; ++i)
    {
        // Copying the bytes avoids relying on the alignment of the index data.
        uint16_t value;
        std::memcpy(&value, indices + segment.m_platform.m_firstIndex + i, sizeof(value));
        // The base vertex is added before the comparison: index 10 with base 100 reads vertex 110,
        // which needs a limit of at least 111.
        if (uint64_t(value) + segment.m_platform.m_baseVertex >= vertexLimit)
            return 0;
    }
    return 1;
}
} // namespace

// Registers the streams, then completes the two depth passes of each material. Running out of
// memory does not fail the registration: the passes still get their shaders, and just the constant
// copies are left out. Each call needs its UnRegisterResource before the next one, since
// m_pRegistration is overwritten without freeing what it held.
void KeModelResourceModel::RegisterResource(KeRenderContext& context, void*)
{
    for (uint32_t i = 0; i < m_vertexStreamCount; ++i)
        m_pVertexStreams[i].RegisterResource(context, nullptr);
    if (m_pIndexStream0)
        m_pIndexStream0->RegisterResource(context, nullptr);
    if (m_pIndexStream1)
        m_pIndexStream1->RegisterResource(context, nullptr);

    // The order matches k_zPrepassPass + k below. Without a render manager both are null and the
    // passes stay as they are.
    KeRenderShader* const depthShaders[2] = {
        g_pRenderManager ? g_pRenderManager->GetShaderManager().GetZPrepassShader() : nullptr,
        g_pRenderManager ? g_pRenderManager->GetShaderManager().GetMaskZBiasShader() : nullptr};
    const uint32_t slots = m_materialCount * 4u;
    Registration* record = nullptr;
    if (slots)
    {
        record = static_cast<Registration*>(KeCoreAllocator::ms_pAllocateFunc(sizeof(Registration), 8));
        KeVector4** copies = record ? static_cast<KeVector4**>(
                                          KeCoreAllocator::ms_pAllocateFunc(slots * uint32_t(sizeof(KeVector4*)), 8))
                                    : nullptr;
        // The record and its slot array exist together or not at all, so later code has to test
        // just the record.
        if (record && !copies)
        {
            KeCoreAllocator::ms_pFreeFunc(record);
            record = nullptr;
        }
        if (record)
        {
            record->m_count = slots;
            record->m_pad = 0;
            record->m_ppCopies = copies;
            // UnRegisterResource frees what is not null, so the slots must be cleared before the
            // loop below fills some of them.
            for (uint32_t i = 0; i < slots; ++i)
                copies[i] = nullptr;
        }
    }
    m_pRegistration = record;

    for (uint32_t m = 0; m < m_materialCount; ++m)
    {
        KeRenderMaterial* material = m_ppMaterials[m];
        for (uint32_t k = 0; k < 2 && material; ++k)
        {
            KeRenderMaterial::Pass* pass = material->GetPassForRegistration(k_zPrepassPass + k);
            // A pass that already has a shader is left alone, be it from its own data or from
            // another model that shares the material and registered earlier. The copies thus
            // belong to the one model that made them and are freed once.
            if (!pass || pass->m_shader || !depthShaders[k])
                continue;
            pass->m_shader = depthShaders[k];
            // Pointers to the two fields let both stages take the same path; the index is the
            // stage number.
            KeVector4** copies[2] = {&pass->m_pVertexConstants, &pass->m_pPixelConstants};
            for (uint32_t stage = 0; stage < 2; ++stage)
            {
                // Constants the material already has are kept, and their slot stays null so that
                // this model does not free them.
                if (*copies[stage])
                    continue;
                *copies[stage] = MakeDefaultCopy(*depthShaders[k], stage);
                // Without a record the copy could never be freed: better no
                // local uniforms than a leak.
                if (*copies[stage] && !record)
                {
                    KeCoreAllocator::ms_pFreeFunc(*copies[stage]);
                    *copies[stage] = nullptr;
                }
                // A null result is stored too, which is the same as leaving the slot empty.
                if (record)
                    record->m_ppCopies[m * 4u + k * 2u + stage] = *copies[stage];
            }
        }
    }
}

// Undoes RegisterResource by walking the record with the same slot formula. The material count and
// table must be unchanged since then, and the materials must still exist, because their passes are
// read and edited here.
void KeModelResourceModel::UnRegisterResource(KeRenderContext& context, void*)
{
    if (m_pRegistration)
    {
        for (uint32_t m = 0; m < m_materialCount; ++m)
        {
            for (uint32_t k = 0; k < 2; ++k)
            {
                // A missing material or pass does not end the work: its copies still have to be
                // freed.
                KeRenderMaterial::Pass* pass =
                    m_ppMaterials[m] ? m_ppMaterials[m]->GetPassForRegistration(k_zPrepassPass + k) : nullptr;
                for (uint32_t stage = 0; stage < 2; ++stage)
                {
                    KeVector4* copy = m_pRegistration->m_ppCopies[m * 4u + k * 2u + stage];
                    if (!copy)
                        continue;
                    // The material may outlive this model (another model shares
                    // it): it must not keep a pointer to freed memory.
                    if (pass && pass->m_pVertexConstants == copy)
                        pass->m_pVertexConstants = nullptr;
                    // Both fields are compared with the copy whatever the stage; a pass that has
                    // since been given other constants keeps them.
                    if (pass && pass->m_pPixelConstants == copy)
                        pass->m_pPixelConstants = nullptr;
                    KeCoreAllocator::ms_pFreeFunc(copy);
                }
            }
        }
        KeCoreAllocator::ms_pFreeFunc(m_pRegistration->m_ppCopies);
        KeCoreAllocator::ms_pFreeFunc(m_pRegistration);
        // Cleared so that a later call does not free the record twice.
        m_pRegistration = nullptr;
    }
    for (uint32_t i = 0; i < m_vertexStreamCount; ++i)
        m_pVertexStreams[i].UnRegisterResource(context, nullptr);
    if (m_pIndexStream0)
        m_pIndexStream0->UnRegisterResource(context, nullptr);
    if (m_pIndexStream1)
        m_pIndexStream1->UnRegisterResource(context, nullptr);
}

// Each table is checked to lie inside the payload before its entries are read, and later steps
// build on earlier ones: streams, then material and segment tables, then the materials, and last
// the segments, which refer to all of these. Returns 1 when everything holds and 0 at the first
// failure.
uint32_t KeModelResourceModel::ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu,
                                                uint32_t gpuSize)
{
    if (payloadSize < k_size || !KeResourceBounds::ContainsAligned(payload, payloadSize, payload, k_size, 16))
        return 0;
    const KeModelResourceModel* model = static_cast<const KeModelResourceModel*>(payload);
    // The registration pointer must be null in a stored model, because UnRegisterResource would
    // otherwise follow and free whatever address the bytes contain.
    if (model->GetRefCount() != k_notCounted || model->m_name.GetCapacity() != 0 || model->m_pRegistration)
        return 0;
    // A model without a name is accepted.
    if (model->m_name.GetData() && !KeResourceBounds::ContainsText(payload, payloadSize, model->m_name.GetData()))
        return 0;

    const uint32_t streamCount = model->m_vertexStreamCount;
    if (streamCount)
    {
        // The product is formed in 64 bits: 76695845 streams of 56 bytes would wrap to 24 in 32
        // bits and pass as a tiny array.
        if (!KeResourceBounds::ContainsAligned(payload, payloadSize, model->m_pVertexStreams,
                                               uint64_t(streamCount) * k_streamImageSize, 8))
            return 0;
        for (uint32_t i = 0; i < streamCount; ++i)
        {
            const KeRenderVertexStream* image = &model->m_pVertexStreams[i];
            if (!KeRenderVertexStream::ValidateResource(image, payloadSize - Offset(payload, image), gpu, gpuSize) ||
                image->GetPacket().m_stride == 0)
                return 0;
        }
    }
    // Either index stream may be absent; a segment can then refer just to the other one.
    if ((model->m_pIndexStream0 && !ValidateIndexImage(payload, payloadSize, model->m_pIndexStream0, gpu, gpuSize)) ||
        (model->m_pIndexStream1 && !ValidateIndexImage(payload, payloadSize, model->m_pIndexStream1, gpu, gpuSize)))
        return 0;
    // Every image registers once, as what it is: no image may serve as two
    // streams (registration would give one platform half two GL buffers).
    const uintptr_t streamsBegin = reinterpret_cast<uintptr_t>(model->m_pVertexStreams);
    const uintptr_t streamsEnd = streamsBegin + uintptr_t(streamCount) * k_streamImageSize;
    for (const KeRenderIndexStream* index : {model->m_pIndexStream0, model->m_pIndexStream1})
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(index);
        // Two streams at address 1000 cover 1000 to 1111. An index image at 944 or 1112 only
        // touches that range and passes, while one at 1060 overlaps it and is refused.
        if (index && streamCount && at + k_streamImageSize > streamsBegin && at < streamsEnd)
            return 0;
    }
    // Two null pointers are fine, but one image in both places would be registered twice.
    if (model->m_pIndexStream0 && model->m_pIndexStream0 == model->m_pIndexStream1)
        return 0;

    const uint32_t materialCount = model->m_materialCount;
    // Without materials there are no segments either, so the remaining tables are not looked at
    // and may be null.
    if (materialCount == 0)
        return 1;
    // Each material comes with one segment, so the payload size limits the count. The same limit
    // keeps the four slots per material in RegisterResource from overflowing 32 bits.
    if (materialCount > (payloadSize / KeModelResourceModelSegment::k_size) ||
        !KeResourceBounds::ContainsAligned(payload, payloadSize, model->m_ppMaterials, uint64_t(materialCount) * 8u,
                                           8) ||
        !KeResourceBounds::ContainsAligned(payload, payloadSize, model->m_pSegments,
                                           uint64_t(materialCount) * KeModelResourceModelSegment::k_size, 16))
        return 0;
    // The flags are optional, unlike the materials and segments.
    if (model->m_pMaterialFlags &&
        !KeResourceBounds::ContainsAligned(payload, payloadSize, model->m_pMaterialFlags, uint64_t(materialCount) * 4u,
                                           4))
        return 0;
    for (uint32_t m = 0; m < materialCount; ++m)
    {
        // Only a slot the relocation table resolved to a registered material is
        // followed; bytes that merely look like an address are refused.
        if (!KeRenderImageReferences::IsNullOrReference(payload, Offset(payload, &model->m_ppMaterials[m]),
                                                        KeRenderMaterial::k_TypeName))
            return 0;
        // The reference check above lets null through, so null is refused here. The pass count is
        // read only once the slot is known to hold a registered material.
        const KeRenderMaterial* material = model->m_ppMaterials[m];
        if (!material || material->GetPassCount() < k_minimumPassCount)
            return 0;
    }
    // Segments and materials share one count, but a segment picks its material by index and need
    // not use the one at its own position.
    for (uint32_t s = 0; s < materialCount; ++s)
        if (!ValidateSegment(model->m_pSegments[s], model->m_pVertexStreams, streamCount,
                             model->m_pIndexStream0, model->m_pIndexStream1, materialCount))
            return 0;
    return 1;
}

// All input is checked before BeginObject, so a refused description leaves the writer untouched.
// The range rules match those of ValidateSegment, since the loader applies them again to the
// finished chunk.
uint32_t KeModelResourceModel::WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc)
{
    const uint32_t segmentCount = uint32_t(desc.m_segments.size());
    // The stride is tested for zero before it divides. The size limits keep later values within 32
    // bits: 0x3FFFFFFF indices of two bytes make 0x7FFFFFFE bytes.
    if (desc.m_materialHashes.size() != segmentCount ||
        (!desc.m_materialFlags.empty() && desc.m_materialFlags.size() != segmentCount) || desc.m_vertexStride == 0 ||
        desc.m_vertices.size() % desc.m_vertexStride != 0 || desc.m_vertices.size() > 0xFFFFFFF0u ||
        desc.m_indices.size() > 0x3FFFFFFFu)
        return 0;
    // 3200 bytes with a stride of 32 make 100 vertices, so the highest index plus base vertex
    // allowed below is 99.
    const uint32_t vertexCount = uint32_t(desc.m_vertices.size() / desc.m_vertexStride);
    for (const ChunkDesc::Segment& segment : desc.m_segments)
    {
        const uint64_t copies = segment.m_instanceCopies > 1 ? segment.m_instanceCopies : 1u;
        // The material table has one entry per segment, so the segment count is also the limit for
        // material indices.
        if (segment.m_materialIndex >= segmentCount ||
            uint64_t(segment.m_firstIndex) + uint64_t(segment.m_triangleCount) * 3u * copies > desc.m_indices.size())
            return 0;
        for (uint64_t i = 0; i < uint64_t(segment.m_triangleCount) * 3u * copies; ++i)
            if (uint64_t(desc.m_indices[segment.m_firstIndex + i]) + segment.m_baseVertex >= vertexCount)
                return 0;
    }
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, desc.m_pName))
        return 0;
    writer.Alloc(k_size - 32, 16);
    writer.PutBytes(k_boundsCentreOffset, &desc.m_boundsCentre, sizeof(KeVector4));
    writer.PutBytes(k_boundsHalfExtentsOffset, &desc.m_boundsHalfExtents, sizeof(KeVector4));

    // Alloc returns offsets in the payload. They are collected here first because segments and
    // head store pointers to places that must already be reserved.
    const uint32_t segments = writer.Alloc(segmentCount * KeModelResourceModelSegment::k_size, 16);
    const uint32_t vertexImage = writer.Alloc(k_streamImageSize, 8);
    const uint32_t indexImage = writer.Alloc(k_streamImageSize, 8);
    const uint32_t materials = writer.Alloc(segmentCount * 8u, 8);
    const uint32_t flags = writer.Alloc(segmentCount * 4u, 4);

    for (uint32_t i = 0; i < segmentCount; ++i)
    {
        const ChunkDesc::Segment& segment = desc.m_segments[i];
        // The offsets added to this are the segment's byte layout and must change together with
        // KeModelResourceModelSegment.
        const uint32_t at = segments + i * KeModelResourceModelSegment::k_size;
        writer.PutBytes(at, &segment.m_boundingSphere, sizeof(KeVector4));
        // All segments share the single vertex image and index image; they differ in first index
        // and base vertex.
        writer.PutPointer(at + 48, vertexImage);
        writer.PutPointer(at + 56, indexImage);
        // The segment's stream count, which must not exceed the model's count written at the end.
        writer.PutU32(at + 64, 1);
        writer.PutU32(at + 68, segment.m_materialIndex);
        writer.PutU32(at + 72, segment.m_triangleCount);
        writer.PutU32(at + 76, segment.m_vertexCount);
        writer.PutU32(at + 80, uint32_t(segment.m_sortKey));
        writer.PutU32(at + 84, segment.m_instanceCopies);
        writer.PutU32(at + 88, segment.m_baseVertex);
        writer.PutU32(at + 92, segment.m_firstIndex);
        // The material is stored by type and name hash, not by content. ValidateResource refuses
        // the model if that slot has not been resolved to a registered material.
        writer.PutReference(materials + i * 8u, KeNameHash(KeRenderMaterial::k_TypeName), desc.m_materialHashes[i]);
        // An empty flag list gives each material the value 1.
        writer.PutU32(flags + i * 4u, desc.m_materialFlags.empty() ? 1u : desc.m_materialFlags[i]);
    }

    // The stream images as their own chunks lay them out, contents in .gpu.
    const struct
    {
        uint32_t m_at;
        uint32_t m_count;
        uint32_t m_format; // stride, or the index type
        const void* m_pData;
        uint32_t m_bytes;
    } images[2] = {{vertexImage, vertexCount, desc.m_vertexStride, desc.m_vertices.data(),
                    uint32_t(desc.m_vertices.size())},
                   {indexImage, uint32_t(desc.m_indices.size()), uint32_t(eKeRenderIndexType_16), desc.m_indices.data(),
                    uint32_t(desc.m_indices.size() * 2u)}};
    // Vertex and index images share one layout, so a single loop writes both: reference count at
    // 0, element count at 8, format at 12, data pointer at 24.
    for (const auto& image : images)
    {
        writer.PutU32(image.m_at, KeRenderVertexStream::k_notCounted);
        writer.PutU32(image.m_at + 8, image.m_count);
        writer.PutU32(image.m_at + 12, image.m_format);
        writer.PutU32(image.m_at + 16, 0);
        // An empty stream appends no data and gets no data pointer, which ValidateSegment accepts
        // for segments that draw nothing.
        if (image.m_bytes)
            writer.PutGpuPointer(image.m_at + 24, writer.AppendGpu(image.m_pData, image.m_bytes, 16));
        // Points back into the same image, at byte 8 where the element count starts.
        writer.PutPointer(image.m_at + 32, image.m_at + 8);
        writer.PutU32(image.m_at + 48, KeRenderVertexStream_Platform::k_notOwned);
    }

    // The head is filled last, from the offsets reserved above; no pointer is written for the
    // second index stream.
    writer.PutPointer(k_segmentsOffset, segments);
    writer.PutPointer(k_vertexStreamsOffset, vertexImage);
    writer.PutPointer(k_indexStream0Offset, indexImage);
    writer.PutPointer(k_materialsOffset, materials);
    writer.PutPointer(k_materialFlagsOffset, flags);
    writer.PutU32(k_materialCountOffset, segmentCount);
    writer.PutU32(k_vertexStreamCountOffset, 1);
    return writer.EndChunk();
}
