#include "engine/render/linux/KeModelResourceModelSegment_Platform.h"

#include "engine/render/KeRenderIndexStream.h"

#include <GLES2/gl2.h>

KeModelResourceModelSegment_Platform::DrawObserver KeModelResourceModelSegment_Platform::ms_drawObserver = nullptr;

void KeModelResourceModelSegment_Platform::RenderThreadRender(KeRenderContext&, uint32_t, uint32_t triangleCount,
                                                              const KeRenderIndexStream& indexStream) const
{
    if (triangleCount == 0)
        return;
    if (ms_drawObserver)
        ms_drawObserver(triangleCount, m_firstIndex);
    // Model index streams are buffer objects once registered; one that could not
    // get a buffer is drawn from its CPU copy rather than from a bogus address.
    uintptr_t offset = uintptr_t(m_firstIndex) * 2u;
    if (!indexStream.m_platform.HasBufferObject())
        offset += reinterpret_cast<uintptr_t>(indexStream.m_platform.m_pData);
    glDrawElements(GL_TRIANGLES, GLsizei(triangleCount * 3u), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset));
}
