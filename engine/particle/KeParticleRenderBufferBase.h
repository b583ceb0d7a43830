#pragma once

class KeRenderContext;
class KeRenderMaterial;

// The drawing side of one emitter: a dynamic vertex buffer of sprite quads
// refilled on the render thread from the emitter's uploads and drawn as one
// triangle list with the definition's material.
class KeParticleRenderBufferBase
{
public:
    virtual ~KeParticleRenderBufferBase() {}
    // Game thread: keeps the material, queues the render-thread set-up, reserves count sprites.
    virtual void Create(KeRenderMaterial* material, unsigned int count) = 0;
    // Game thread: grows the reservation to count sprites (never shrinks).
    virtual void Reserve(unsigned int count) = 0;
    virtual void RenderThreadRender(KeRenderContext& context, unsigned int pass) const = 0;
    // Render thread: room for count vertices, or null (nothing to draw then).
    virtual void* RenderThreadGetVerts(KeRenderContext& context, unsigned int count) = 0;
    virtual void RenderThreadReturnVerts(KeRenderContext& context, unsigned int count) = 0;
};
