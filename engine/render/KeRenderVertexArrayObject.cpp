/*
 * Ties an object's place in the managed-resource registry to its lifetime: Create enters it once,
 * and the destructor leaves it and queues a release task for any nonzero name.
 */
#include "engine/render/KeRenderVertexArrayObject.h"

#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"

KeRenderVertexArrayObject::~KeRenderVertexArrayObject()
{
    if (m_created && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    if (m_platform.m_name != 0 && g_pRenderManager)
        g_pRenderManager->AddTaskStatic(&RenderThreadReleaseVertexArrayObject, ReleaseMSG{m_platform.m_name});
}

unsigned int KeRenderVertexArrayObject::Create()
{
    if (m_created)
        return 1;
    if (g_pKeRenderManagedResource && !g_pKeRenderManagedResource->RegisterResource(this, 0))
        return 0;
    // Set only once registration has not been refused, so a failed Create can be tried again.
    m_created = 1;
    return 1;
}

void KeRenderVertexArrayObject::RenderThreadReleaseManagedResource(KeRenderContext&, void* object)
{
    static_cast<KeRenderVertexArrayObject*>(object)->m_platform.m_name = 0;
}
