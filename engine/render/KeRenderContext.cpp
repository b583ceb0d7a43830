/*
 * Reset makes constants and GL bindings count as unknown again.
 */
#include "engine/render/KeRenderContext.h"

KeRenderContext::KeRenderContext() {}

void KeRenderContext::Reset()
{
    m_vertexConstants.StampAll();
    m_pixelConstants.StampAll();
    m_platform.Reset();
}
