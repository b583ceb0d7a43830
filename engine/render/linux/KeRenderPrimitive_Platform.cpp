/*
 * Translates primitive types and index streams into glDrawArrays and glDrawElements calls,
 * dropping unknown types and empty draws first.
 */
#include "engine/render/linux/KeRenderPrimitive_Platform.h"

#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <GLES2/gl2.h>

namespace
{
// Indexed by the type's value, so the order must follow the enum.
const GLenum k_PRIMMAP[eKeRenderPrimitiveType_Count] = {GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                                        GL_TRIANGLE_FAN};
}

void KeRenderPrimitive_Platform::RenderThreadDrawArrays(KeRenderContext&, uint32_t type, uint32_t count)
{
    if (type >= eKeRenderPrimitiveType_Count || count == 0)
        return;
    glDrawArrays(k_PRIMMAP[type], 0, GLsizei(count));
}

void KeRenderPrimitive_Platform::RenderThreadDrawElements(KeRenderContext&, uint32_t type, uint32_t count,
                                                          uint32_t startIndex, const KeRenderIndexStream& indexStream)
{
    if (type >= eKeRenderPrimitiveType_Count || count == 0)
        return;
    const bool sixteenBit = indexStream.GetPacket().m_type == eKeRenderIndexType_16;
    // In bytes: start index 6 gives 12 for 16-bit indices and 6 for 8-bit ones.
    uintptr_t offset = uintptr_t(startIndex) * (sixteenBit ? 2u : 1u);
    // With a buffer object bound, GL takes the pointer as an offset into it; otherwise it must be
    // a real address, so the base is added.
    if (!indexStream.m_platform.HasBufferObject())
        offset += reinterpret_cast<uintptr_t>(indexStream.m_platform.m_pData);
    glDrawElements(k_PRIMMAP[type], GLsizei(count), sixteenBit ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                   reinterpret_cast<const void*>(offset));
}
