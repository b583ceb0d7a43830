#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstdint>

class KeRenderContext;

// A dynamic triangle list drawn with one material instance, one texture and one
// pass state: the effects (billboards, flare occlusion cubes, track decals) refill
// it every frame from vertex messages queued on the game thread, and their
// renderables draw it from the render thread.
//
// The stream is made once, at the capacity given to Create, on the render thread;
// nothing ever grows it, so vertices past the capacity are dropped without
// notice. The vertex type T must be exactly the size of the declaration's
// stream-0 stride, or the buffer stays empty.
//
// Owned by one effect through a plain pointer. Threads: Create, the Queue...
// helpers, OpenUpdate/CloseUpdate and DestroyAfterQueuedTasks on the game thread;
// RenderThread... on the render thread, in queue order. The queued tasks hold no
// reference on the buffer, so it must be freed through DestroyAfterQueuedTasks,
// which frees it only after every task already queued on it has run.
template <class T>
class KeSceneEffectDecalBuffer
{
public:
    // One batch of vertices: the count, then where they are (normally just behind
    // this 16-byte head, in the same task record).
    struct DecalUpdateMessage
    {
        uint32_t m_count;
        uint32_t m_pad;
        T* m_pVertices;
    };
    static_assert(sizeof(DecalUpdateMessage) == 16, "the vertices follow a 16-byte head");

    // Triangle capacities above this would overflow the stream's byte size.
    static constexpr uint32_t k_maxTriangles = 0x00FFFFFFu;

    KeSceneEffectDecalBuffer();
    virtual ~KeSceneEffectDecalBuffer();
    KeSceneEffectDecalBuffer(const KeSceneEffectDecalBuffer&) = delete;
    KeSceneEffectDecalBuffer& operator=(const KeSceneEffectDecalBuffer&) = delete;

    // Keeps an instance of the material, the texture, the declaration, the
    // capacity (capped at k_maxTriangles), the stream kind and the pass state,
    // then queues the render-thread build. Returns 1, or 0 when the material
    // could not be instanced or the task could not be queued (nothing will draw).
    unsigned int Create(KeRenderTexture* texture, KeRenderVertexDeclaration* declaration, KeRenderMaterial* material,
                        unsigned int capacityTris, KeRenderBlendState blend, unsigned int dynamic);

    // Queue a reset (start of a fill) and a submit (end of a fill). Return 1, or 0
    // when the task was refused.
    unsigned int QueueReset();
    unsigned int QueueSubmit();
    // Opens an update task for count vertices and returns where to write them, with
    // the task queue locked: write all count vertices, then CloseUpdate, and queue
    // nothing in between. Null (nothing held, nothing to close) for a count of 0,
    // a count whose bytes do not fit 32 bits, or a refused task.
    T* OpenUpdate(unsigned int count);
    // Publishes the update opened last, optionally with fewer vertices than were
    // asked for (written <= the opened count).
    void CloseUpdate(T* vertices, unsigned int written);

    // Frees the buffer after every render task queued so far has run (at once
    // without a render manager). Null is ignored.
    static void DestroyAfterQueuedTasks(KeSceneEffectDecalBuffer* buffer);

    void RenderThreadInit(KeRenderContext& context);
    void RenderThreadResetTris(KeRenderContext& context);
    void RenderThreadCreateTris(KeRenderContext& context, DecalUpdateMessage* message);
    void RenderThreadSubmitTris(KeRenderContext& context);
    // Draws the vertices written with the material pass; world null = identity.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass, const KeMatrix4* world) const;

    uint32_t GetVerticesWritten() const { return m_verticesWritten; }
    uint32_t GetCapacityTris() const { return m_capacityTris; }
    const KeRenderBlendState& GetBlendState() const { return m_blend; }
    KeRenderVertexStream* GetVertexStream() const { return m_stream.Get(); }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    KeRenderTexture* GetTexture() const { return m_texture.Get(); }
    uint32_t IsOpenForFilling() const { return m_pWrite != nullptr; }

private:
    static void RenderThreadDestroy(KeRenderContext&, KeSceneEffectDecalBuffer** buffer);

    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_stream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderTexture> m_texture;
    uint32_t m_verticesWritten;
    uint32_t m_capacityTris;
    uint32_t m_dynamic;
    KeRenderBlendState m_blend;
    T* m_pWrite;
};

#include "engine/scene/KeSceneEffectDecalBuffer.inl"
