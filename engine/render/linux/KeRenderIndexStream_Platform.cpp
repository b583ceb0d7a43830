/*
 * Keeps a CPU copy of a stream's indices and the GL element buffer filled from it.
 * RenderThreadCreate sizes the copy and goes through RenderThreadRestore, which is also the
 * registry's way to rebuild the buffer after a context loss. Lock hands out a pointer into the
 * copy, and Unlock uploads the changed range. Binds and deletes keep the element buffer name
 * cached in the context in step with GL.
 */
#include "engine/render/linux/KeRenderIndexStream_Platform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/eKeRenderIndexType.h"

#include <GLES2/gl2.h>

namespace
{
bool IsContextLive(const KeRenderContext& context)
{
    return context.m_platform.m_glContext != nullptr && context.m_platform.m_contextCurrent != 0;
}

// Skips the GL call when the cache already holds the name, so code that deletes a buffer must also
// reset the cache. GL may hand a deleted name out again, and a stale entry would then suppress a
// bind that is needed.
void BindElementBuffer(KeRenderContext& context, uint32_t name)
{
    if (context.m_platform.m_boundElementBuffer == name)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    context.m_platform.m_boundElementBuffer = name;
}
} // namespace

KeRenderIndexStream_Platform::KeRenderIndexStream_Platform()
    : m_pData(nullptr), m_pPacket(nullptr), m_name(0), m_lock(0), m_allocSize(0), m_pad(0)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, 0);
}

KeRenderIndexStream_Platform::~KeRenderIndexStream_Platform()
{
    // Leaves the registry first, so its hooks can no longer reach this object.
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    // The GL delete has to run on the render thread, perhaps after this object is gone, so the
    // message carries only the buffer name.
    if (HasBufferObject() && g_pRenderManager)
        g_pRenderManager->AddTaskStatic(&RenderThreadReleaseIndexBuffer, ReleaseMSG{m_name});
    if (OwnsData() && m_pData)
        KeCoreAllocator::ms_pFreeFunc(m_pData);
    m_pData = nullptr;
    m_name = 0;
}

uint32_t KeRenderIndexStream_Platform::GetElementSize() const
{
    if (!m_pPacket)
        return 0;
    switch (m_pPacket->m_type)
    {
    case eKeRenderIndexType_16:
        return 2;
    case eKeRenderIndexType_32:
        return 4;
    case eKeRenderIndexType_8:
        return 1;
    default:
        return 0;
    }
}

uint32_t KeRenderIndexStream_Platform::GetNeededSize(uint32_t* outOverflow) const
{
    if (outOverflow)
        *outOverflow = 0;
    if (!m_pPacket)
        return 0;
    // Multiplied in 64 bits so that a large count cannot wrap: 0x80000000 16-bit indices give
    // 0x100000000 bytes, which is reported as overflow with size 0.
    const uint64_t bytes = uint64_t(m_pPacket->m_indexCount) * GetElementSize();
    if (bytes > 0xFFFFFFF0ull)
    {
        if (outOverflow)
            *outOverflow = 1;
        return 0;
    }
    return uint32_t(bytes);
}

unsigned int KeRenderIndexStream_Platform::RenderThreadCreate(KeRenderContext& context,
                                                              KeRenderIndexStreamPacket* packet)
{
    m_pPacket = packet;
    // GL ES 2.0 draws 16-bit or 8-bit indices only; the caller writes 16-bit ones.
    if (m_pPacket->m_type == eKeRenderIndexType_32)
        m_pPacket->m_type = eKeRenderIndexType_16;
    uint32_t overflow = 0;
    const uint32_t needed = GetNeededSize(&overflow);
    if (overflow || GetElementSize() == 0)
    {
        m_pPacket->m_indexCount = 0;
        return 0;
    }
    // The old block is freed before the new one is allocated, so growing does not carry the old
    // indices over. A smaller request keeps the block and its recorded size.
    if (OwnsData() && needed > m_allocSize)
    {
        if (m_pData)
            KeCoreAllocator::ms_pFreeFunc(m_pData);
        m_pData = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(needed, 16));
        // A failed allocation records size 0, so a later create with a nonzero size tries again.
        m_allocSize = m_pData ? needed : 0u;
        if (!m_pData)
        {
            m_pPacket->m_indexCount = 0;
            return 0;
        }
    }
    else if (!OwnsData() && m_pData == nullptr && needed != 0)
    {
        m_pPacket->m_indexCount = 0;
        return 0;
    }
    RenderThreadRestore(context);
    return 1;
}

void KeRenderIndexStream_Platform::RenderThreadRestore(KeRenderContext& context)
{
    if (!m_pPacket)
        return;
    if (m_pPacket->m_dynamic && OwnsData())
    {
        // Rewritten by the CPU every frame: drawn from client memory, no buffer.
        if (HasBufferObject() && IsContextLive(context))
        {
            const GLuint name = m_name;
            // Forget the binding before the name is deleted, or a later buffer given the same name
            // would be taken as already bound.
            if (context.m_platform.m_boundElementBuffer == name)
                context.m_platform.m_boundElementBuffer = KeRenderContext_Platform::k_none;
            glDeleteBuffers(1, &name);
        }
        m_name = k_clientMemory;
        return;
    }
    if (!IsContextLive(context))
        return;
    if (!HasBufferObject())
    {
        GLuint name = 0;
        glGenBuffers(1, &name);
        m_name = name;
    }
    // Covers a glGenBuffers that returned no name, and a name equal to the client memory marker,
    // which could not be told apart from it.
    if (m_name == 0 || m_name == k_clientMemory)
    {
        m_name = 0;
        return;
    }
    BindElementBuffer(context, m_name);
    // Respecifies the whole store from the CPU copy, so a repeated restore refreshes an existing
    // buffer instead of creating a second one.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(GetNeededSize()), m_pData,
                 m_pPacket->m_dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

void KeRenderIndexStream_Platform::RenderThreadRelease(KeRenderContext& context)
{
    // Drops only the flag; the offset left in the low bits means nothing while the flag is clear.
    m_lock &= ~k_lockedBit;
    if (HasBufferObject())
    {
        if (context.m_platform.m_boundElementBuffer == m_name)
            context.m_platform.m_boundElementBuffer = KeRenderContext_Platform::k_none;
        if (IsContextLive(context))
        {
            const GLuint name = m_name;
            glDeleteBuffers(1, &name);
        }
    }
    // The name is forgotten even without a current context, so the next restore generates a new
    // buffer instead of using a dead name.
    m_name = 0;
}

unsigned int KeRenderIndexStream_Platform::RenderThreadLock(KeRenderContext&, uint32_t first, uint32_t count,
                                                            KeRenderIndexStreamLock& outLock)
{
    outLock.m_elementSize = GetElementSize();
    outLock.m_pData = nullptr;
    if (IsLocked() || !OwnsData() || !m_pData || !m_pPacket)
        return 0;
    const uint64_t size = GetElementSize();
    const uint64_t indexCount = m_pPacket->m_indexCount;
    // Added in 64 bits so that first + count cannot wrap. first equal to the index count passes
    // with count 0 or 0xFFFFFFFF and gives an empty range.
    if (first > indexCount || (count != 0xFFFFFFFFu && uint64_t(first) + count > indexCount))
        return 0;
    const uint64_t offset = first * size;
    // The byte offset shares m_lock with the flag in the top bit, so it must stay below
    // 0x80000000.
    if (offset >= k_lockedBit)
        return 0;
    outLock.m_pData = m_pData + offset;
    m_lock = uint32_t(offset) | k_lockedBit;
    return 1;
}

void KeRenderIndexStream_Platform::RenderThreadUnlock(KeRenderContext& context, uint32_t count)
{
    if (!IsLocked())
        return;
    const uint32_t offset = m_lock & ~k_lockedBit;
    m_lock = offset;
    if (count != 0 && HasBufferObject() && m_pPacket && IsContextLive(context))
    {
        const uint32_t size = GetNeededSize();
        const uint64_t indices = count == 0xFFFFFFFFu ? m_pPacket->m_indexCount : count;
        uint64_t bytes = indices * GetElementSize();
        // Clips the upload to the stream. With 100 16-bit indices locked from index 90, the offset
        // is 180 and the size 200; count 0xFFFFFFFF asks for 200 bytes and is cut to 20.
        if (offset >= size)
            bytes = 0;
        else if (offset + bytes > size)
            bytes = size - offset;
        if (bytes != 0)
        {
            BindElementBuffer(context, m_name);
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), m_pData + offset);
        }
    }
    m_lock = 0;
}

void KeRenderIndexStream_Platform::RenderThreadSet(KeRenderContext& context)
{
    // With buffer 0 bound, GL reads the index pointer of a draw call as a client address, which is
    // what a client memory stream needs.
    BindElementBuffer(context, HasBufferObject() ? m_name : 0u);
}

void KeRenderIndexStream_Platform::RenderThreadRestoreManagedResource(KeRenderContext& context, void* object)
{
    static_cast<KeRenderIndexStream_Platform*>(object)->RenderThreadRestore(context);
}

void KeRenderIndexStream_Platform::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    static_cast<KeRenderIndexStream_Platform*>(object)->RenderThreadRelease(context);
}

void KeRenderIndexStream_Platform::RenderThreadReleaseIndexBuffer(KeRenderContext& context, ReleaseMSG* message)
{
    if (!message)
        return;
    if (context.m_platform.m_boundElementBuffer == message->m_name)
        context.m_platform.m_boundElementBuffer = KeRenderContext_Platform::k_none;
    if (IsContextLive(context))
    {
        const GLuint name = message->m_name;
        glDeleteBuffers(1, &name);
    }
}
