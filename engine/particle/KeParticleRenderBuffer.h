#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/particle/KeParticleRenderBufferBase.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstdint>

// The particle render buffer for vertices of type V (36 bytes; the material's
// declaration must have that stride, or no stream is made and nothing draws).
//
// Owned by one emitter through a plain pointer. Threads: Create and Reserve on
// the game thread (they only queue tasks and keep the reserved count); the
// stream, the draw count and the material's adaptation on the render thread.
// The queued tasks hold no reference on the buffer, so it is freed through
// DestroyAfterQueuedTasks, behind every task already queued on it. Capacity
// comes only from Reserve: an upload larger than the stream is cut to it.
template <class V>
class KeParticleRenderBuffer : public KeParticleRenderBufferBase
{
public:
    KeParticleRenderBuffer();
    ~KeParticleRenderBuffer() override;
    KeParticleRenderBuffer(const KeParticleRenderBuffer&) = delete;
    KeParticleRenderBuffer& operator=(const KeParticleRenderBuffer&) = delete;

    void Create(KeRenderMaterial* material, unsigned int count) override;
    void Reserve(unsigned int count) override;
    void RenderThreadRender(KeRenderContext& context, unsigned int pass) const override;
    void* RenderThreadGetVerts(KeRenderContext& context, unsigned int count) override;
    void RenderThreadReturnVerts(KeRenderContext& context, unsigned int count) override;

    // Render thread: widens half-float elements of the material's declaration
    // to floats (moving later elements along) and switches destination-alpha
    // writes off in every pass.
    void RenderThreadCreate(KeRenderContext& context);
    // Render thread: a stream of 3 x *halfVertexCount vertices when the stride
    // fits; any other stride leaves the buffer without one.
    void RenderThreadReserve(KeRenderContext& context, uint32_t* halfVertexCount);
    // Render thread: forgets the material and what was uploaded (its definition
    // is going away with its pack).
    void RenderThreadReleaseMaterial(KeRenderContext& context);

    // Frees the buffer after every task queued so far (at once without a render manager).
    static void DestroyAfterQueuedTasks(KeParticleRenderBuffer* buffer);

    uint32_t GetReserved() const { return m_reserved; }
    uint32_t GetDrawCount() const { return m_drawCount; }
    KeRenderVertexStream* GetVertexStream() const { return m_stream.Get(); }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    // Render thread: vertices the stream holds (0 without one).
    uint32_t GetVertexCapacity() const { return m_stream ? m_stream->GetPacket().m_vertexCount : 0u; }

private:
    static void RenderThreadDestroy(KeRenderContext&, KeParticleRenderBuffer** buffer);

    KeCoreRefPtr<KeRenderVertexStream> m_stream;
    uint32_t m_drawCount;
    uint32_t m_reserved;
    KeCoreRefPtr<KeRenderMaterial> m_material;
};
