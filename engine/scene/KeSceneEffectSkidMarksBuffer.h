#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

#include <atomic>
#include <cstdint>

// The tyre strips of one ground surface: two pairs of vertex and index streams,
// one drawn by the render thread while the game thread writes the other straight
// through its locked pointers, swapped at every frame hand-shake. Every strip of a
// frame goes into one indexed triangle strip, joined by degenerate triangles.
//
// Owned by the skid-marks node. Threads: Create and AddStrip on the game thread;
// the RenderThread... functions and the hand-shake hook on the render thread
// (the hook runs while the game thread waits, so the pairs are never shared).
// The tasks Create queues hold no reference: free it with DestroyAfterQueuedTasks.
class KeSceneEffectSkidMarksBuffer : public KeRenderManager::SyncListener
{
public:
    // The drawn part of a segment vertex: 44 bytes.
    static constexpr uint32_t k_vertexSize = 44;
    // 16-bit indices reach 65,536 vertices.
    static constexpr uint32_t k_maxVertices = 65536;

    struct InitMessage
    {
        uint32_t m_maxVerts;
        uint32_t m_maxIndices;
    };

    // When false the streams are never locked for filling, so nothing is drawn.
    static std::atomic<bool> ms_updateRenderBuffers;

    // Joins the render manager's hand-shake listeners.
    KeSceneEffectSkidMarksBuffer();
    ~KeSceneEffectSkidMarksBuffer() override;

    // Keeps the flag and texture, makes the material instance once, and queues the
    // streams' build at these capacities (vertices held to 65,536). Returns 1 when
    // the build was queued.
    unsigned int Create(KeRenderTexture* texture, KeRenderMaterial* material, unsigned int maxVerts,
                        unsigned int maxIndices, unsigned int fullAlpha);
    // Appends a strip of count vertices taken stride bytes apart to the pair being
    // filled: count + 2 indices with the first and last doubled. Vertices past the
    // capacity are dropped, and only the vertices written are indexed.
    void AddStrip(unsigned int count, const void* vertices, unsigned int stride);
    // Leaves the hand-shake and frees the buffer after every task queued so far.
    static void DestroyAfterQueuedTasks(KeSceneEffectSkidMarksBuffer* buffer);

    void RenderThreadInitMaterial(KeRenderContext& context);
    void RenderThreadInit(KeRenderContext& context, InitMessage* message);
    void RenderThreadSwapBuffers(KeRenderContext& context);
    void RenderThreadOnSynchronise(KeRenderContext& context) override;
    void RenderThreadRender(KeRenderContext& context, unsigned int pass) const;

    unsigned int GetFullAlpha() const { return m_uFullAlpha; }
    KeRenderTexture* GetTexture() const { return m_texture.Get(); }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    uint32_t GetVertexCapacity() const { return m_uVertexCapacity; }
    uint32_t GetIndexCapacity() const { return m_uIndexCapacity; }
    uint32_t GetVertexCount(unsigned int pair) const { return m_uVertexCount[pair & 1u]; }
    uint32_t GetIndexCount(unsigned int pair) const { return m_uIndexCount[pair & 1u]; }
    // What the game thread has written this frame (tests and benchmarks).
    const uint8_t* GetVertexWrite() const { return m_pVertexWrite; }
    const uint16_t* GetIndexWrite() const { return m_pIndexWrite; }
    KeRenderVertexStream* GetVertexStream(unsigned int pair) const { return m_vertexStreams[pair & 1u].Get(); }
    // The pair the game thread writes this frame; the other is drawn.
    unsigned int GetFillingPair() const { return m_uFillPair; }

private:
    static void RenderThreadDestroy(KeRenderContext&, KeSceneEffectSkidMarksBuffer** buffer);

    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStreams[2];
    KeCoreRefPtr<KeRenderIndexStream> m_indexStreams[2];
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderTexture> m_texture;
    uint32_t m_uVertexCount[2];
    uint32_t m_uIndexCount[2];
    uint32_t m_uFullAlpha;
    uint32_t m_uVertexCapacity;
    uint32_t m_uIndexCapacity;
    uint8_t* m_pVertexWrite;
    uint16_t* m_pIndexWrite;
    uint32_t m_uListening;
    // Which pair is filled and which drawn is the buffer's own, flipped only in
    // the hand-shake, so it does not matter on which side of the render manager's
    // parity flip the hook runs.
    uint32_t m_uFillPair;
    uint32_t m_uDrawPair;
};
