#pragma once

#include "engine/render/linux/KeRenderVertexArrayObject_Platform.h"

#include <cstdint>

class KeRenderContext;

// Placeholder a primitive owns when its packet asks for a vertex array: it takes
// part in the managed-resource registry like every GL owner, but never creates a
// GL object on this platform. Created on the render thread; destroyed on any.
class KeRenderVertexArrayObject
{
public:
    struct ReleaseMSG
    {
        uint32_t m_name;
    };

    KeRenderVertexArrayObject() = default;
    ~KeRenderVertexArrayObject();
    KeRenderVertexArrayObject(const KeRenderVertexArrayObject&) = delete;
    KeRenderVertexArrayObject& operator=(const KeRenderVertexArrayObject&) = delete;

    // Enters the registry (level 0) the first time. Returns 1 when created.
    unsigned int Create();
    uint32_t IsCreated() const { return m_created; }

    static void RenderThreadRestoreManagedResource(KeRenderContext&, void*) {}
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseVertexArrayObject(KeRenderContext&, ReleaseMSG*) {}

    uint32_t m_created = 0;
    KeRenderVertexArrayObject_Platform m_platform;
};
