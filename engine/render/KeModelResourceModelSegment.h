#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/linux/KeModelResourceModelSegment_Platform.h"

#include <atomic>
#include <cstdint>

class KeRenderContext;
class KeRenderIndexStream;
class KeRenderMaterial;
class KeRenderVertexStream;

// One draw batch of a model: a run of triangles of the model's index stream, all
// with one material. A segment built for instancing holds its geometry several
// times over (instance copies, each copy's vertices after the previous copy's):
// copy j reads instance matrix j, so one draw places up to that many copies.
//
// Plain data inside the model's chunk image (112 bytes); never built at run time.
// RenderThreadRender on the render thread.
class KeModelResourceModelSegment
{
public:
    static constexpr uint32_t k_size = 112;

    // Tuning switches, any thread (the render thread reads them per draw).
    // "Disable Prim Call Only": every state and constant upload, no draw call.
    static std::atomic<bool> ms_disablePrimCallOnly;
    // "Disable All Render": segments draw nothing at all.
    static std::atomic<bool> ms_disableAllRender;
    // KeNameHash of the instance-matrix uniform of the model shaders.
    static const uint32_t k_INSTANCE_NAME_HASH;
    static constexpr const char* k_INSTANCE_NAME = "g_mInstanceWorld";

    // Draws the segment once per matrix with the material's pass: in batches of
    // as many copies as the pass shader's instance uniform and the segment hold
    // when it was built for instancing, else one draw per matrix. Count 0 or
    // "Disable All Render" draws nothing. A pass without a shader sets no material
    // state but still draws.
    void RenderThreadRender(KeRenderContext& context, const KeMatrix4* matrices, unsigned int count,
                            KeRenderMaterial* material, unsigned int pass) const;

    // Copies the pass shader can place per draw: 0 when it has no instance-matrix
    // uniform of at least one matrix, else min(its matrices, instance copies).
    uint32_t GetInstanceLimit(const KeRenderMaterial* material, unsigned int pass) const;

    KeVector4 m_boundingSphere; // model space: centre x, y, z and radius
    uint8_t m_reserved0[32];
    KeRenderVertexStream* m_pVertexStreams; // images stored one after another
    KeRenderIndexStream* m_pIndexStream;
    uint32_t m_vertexStreamCount;
    uint32_t m_materialIndex;
    uint32_t m_triangleCount; // of one copy
    uint32_t m_vertexCount;
    int32_t m_sortKey;
    uint32_t m_instanceCopies; // more than 1: built for instanced drawing
    KeModelResourceModelSegment_Platform m_platform;
    uint8_t m_reserved1[16];
};
