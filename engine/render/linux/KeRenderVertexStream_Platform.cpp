/*
 * Keeps a CPU copy of a stream's vertices and mirrors it into a GL array buffer, except that a
 * dynamic stream owning its data is drawn straight from the copy. RenderThreadCreate sizes the
 * copy and then calls RenderThreadRestore, which the registry hook also uses, so buffers are built
 * in one place. A lock hands out a pointer into the copy, and the unlock uploads from the byte
 * offset remembered in m_lock. Buffer binding and attribute enables are cached in the context's
 * platform half, so code that deletes a buffer must also reset the cached binding.
 */
#include "engine/render/linux/KeRenderVertexStream_Platform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexDeclaration.h"

#include <GLES2/gl2.h>

namespace
{
// Both tables are indexed by an element's m_type and must stay in the order of the type numbering.
// Type 0 delivers a byte of 255 as 255.0, while type 2 is normalized and delivers 1.0. GL ignores
// the normalized flag for floats.
const GLenum k_GL_VERTEX_FORMAT[KeRenderVertexDeclarationStream::k_typeCount] = {
    GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_BYTE, GL_SHORT, GL_FLOAT, GL_FLOAT, GL_FLOAT};
const GLboolean k_GL_VERTEX_NORMALIZED[KeRenderVertexDeclarationStream::k_typeCount] = {
    GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE};

bool IsContextLive(const KeRenderContext& context)
{
    return context.m_platform.m_glContext != nullptr && context.m_platform.m_contextCurrent != 0;
}

// The cache holds k_none after the bound buffer was deleted. GL may hand out a deleted name again,
// and a stale entry would then skip a bind that is needed.
void BindArrayBuffer(KeRenderContext& context, uint32_t name)
{
    if (context.m_platform.m_boundArrayBuffer == name)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    context.m_platform.m_boundArrayBuffer = name;
}

// The cache is compared by value, so enabled has to be exactly 0 or 1.
void SetAttributeEnabled(KeRenderContext& context, uint32_t index, uint32_t enabled)
{
    uint32_t& cached = context.m_platform.m_vertexAttributes[index];
    if (cached == enabled)
        return;
    if (enabled)
        glEnableVertexAttribArray(index);
    else
        glDisableVertexAttribArray(index);
    cached = enabled;
}
} // namespace

// An allocation size of 0 means "owned but empty", so the first RenderThreadCreate with a non-zero
// size allocates the copy.
KeRenderVertexStream_Platform::KeRenderVertexStream_Platform()
    : m_pData(nullptr), m_pPacket(nullptr), m_name(0), m_lock(0), m_allocSize(0), m_pad(0)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, 0);
}

// The CPU copy is freed here at once, while the queued message carries just the GL name, so the
// task needs nothing from this object.
KeRenderVertexStream_Platform::~KeRenderVertexStream_Platform()
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    // The destructor may run on any thread: the GL delete waits for the render
    // thread. Without a render manager the context went with it.
    if (HasBufferObject() && g_pRenderManager)
        g_pRenderManager->AddTaskStatic(&RenderThreadReleaseVertexBuffer, ReleaseMSG{m_name});
    if (OwnsData() && m_pData)
        KeCoreAllocator::ms_pFreeFunc(m_pData);
    m_pData = nullptr;
    m_name = 0;
}

uint32_t KeRenderVertexStream_Platform::GetNeededSize(uint32_t* outOverflow) const
{
    if (outOverflow)
        *outOverflow = 0;
    if (!m_pPacket)
        return 0;
    // The product is formed in 64 bits: 70000 vertices of 65536 bytes make 4587520000, which would
    // wrap in 32. The limit also keeps a size stored in m_allocSize distinct from k_notOwned.
    const uint64_t bytes = uint64_t(m_pPacket->m_vertexCount) * m_pPacket->m_stride;
    if (bytes > 0xFFFFFFF0ull)
    {
        if (outOverflow)
            *outOverflow = 1;
        return 0;
    }
    return uint32_t(bytes);
}

unsigned int KeRenderVertexStream_Platform::RenderThreadCreate(KeRenderContext& context,
                                                               KeRenderVertexStreamPacket* packet)
{
    // A null packet gives a needed size of 0, so none of the branches below that write through
    // m_pPacket is reached.
    m_pPacket = packet;
    uint32_t overflow = 0;
    const uint32_t needed = GetNeededSize(&overflow);
    if (overflow)
    {
        // Keep nothing that could be drawn or locked past its end.
        m_pPacket->m_vertexCount = 0;
        return 0;
    }
    // A smaller packet keeps the larger allocation. When the copy grows, the old block is freed
    // first and its contents are not carried over.
    if (OwnsData() && needed > m_allocSize)
    {
        if (m_pData)
            KeCoreAllocator::ms_pFreeFunc(m_pData);
        m_pData = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(needed, 16));
        // After a failed allocation the size returns to 0, so the stream still counts as owning
        // its data and a later call tries again.
        m_allocSize = m_pData ? needed : 0u;
        if (!m_pData)
        {
            m_pPacket->m_vertexCount = 0;
            return 0;
        }
    }
    else if (!OwnsData() && m_pData == nullptr && needed != 0)
    {
        m_pPacket->m_vertexCount = 0;
        return 0;
    }
    RenderThreadRestore(context);
    return 1;
}

void KeRenderVertexStream_Platform::RenderThreadRestore(KeRenderContext& context)
{
    if (!m_pPacket)
        return;
    if (m_pPacket->m_dynamic && OwnsData())
    {
        // Rewritten by the CPU every frame: drawn from client memory, no buffer.
        if (HasBufferObject() && IsContextLive(context))
        {
            const GLuint name = m_name;
            // Deleting the bound buffer makes GL fall back to binding 0, so the cached name no
            // longer holds.
            if (context.m_platform.m_boundArrayBuffer == name)
                context.m_platform.m_boundArrayBuffer = KeRenderContext_Platform::k_none;
            glDeleteBuffers(1, &name);
        }
        m_name = k_clientMemory;
        return;
    }
    // Without a context the buffer is built by the registry's restore once there is one.
    if (!IsContextLive(context))
        return;
    // An existing name is kept and its storage respecified below, so calling this repeatedly does
    // not pile up buffers.
    if (!HasBufferObject())
    {
        GLuint name = 0;
        glGenBuffers(1, &name);
        m_name = name;
    }
    // A generated name equal to k_clientMemory would read as "no buffer" in HasBufferObject, so it
    // is treated like a failed generation.
    if (m_name == 0 || m_name == k_clientMemory)
    {
        m_name = 0;
        return;
    }
    BindArrayBuffer(context, m_name);
    // This replaces the whole storage from the copy. The dynamic hint is reached only by streams
    // that do not own their data, since owned dynamic ones returned above.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(GetNeededSize()), m_pData,
                 m_pPacket->m_dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

void KeRenderVertexStream_Platform::RenderThreadRelease(KeRenderContext& context)
{
    m_lock = 0;
    if (HasBufferObject())
    {
        if (context.m_platform.m_boundArrayBuffer == m_name)
            context.m_platform.m_boundArrayBuffer = KeRenderContext_Platform::k_none;
        if (IsContextLive(context))
        {
            const GLuint name = m_name;
            glDeleteBuffers(1, &name);
        }
    }
    m_name = 0;
}

unsigned int KeRenderVertexStream_Platform::RenderThreadLock(KeRenderContext&, uint32_t first, uint32_t count,
                                                             KeRenderVertexStreamLock& outLock)
{
    outLock.m_stride = m_pPacket ? m_pPacket->m_stride : 0u;
    outLock.m_pData = nullptr;
    // m_lock has room for one offset, so a second lock is refused until the first has ended.
    if (IsLocked() || !OwnsData() || !m_pData || !m_pPacket)
        return 0;
    const uint64_t stride = m_pPacket->m_stride;
    const uint64_t vertexCount = m_pPacket->m_vertexCount;
    // With 100 vertices, first 90 and count 20 reach 110 and are refused. The 64-bit sum cannot
    // wrap. A first equal to the vertex count passes with count 0 or 0xFFFFFFFF and yields a
    // pointer to the end.
    if (first > vertexCount || (count != 0xFFFFFFFFu && uint64_t(first) + count > vertexCount))
        return 0;
    const uint64_t offset = first * stride;
    // The offset shares its word with the lock flag in bit 31, so it must stay below 2 GiB. Vertex
    // 10 at stride 32 is offset 320, stored as 0x80000140.
    if (offset >= k_lockedBit)
        return 0;
    outLock.m_pData = m_pData + offset;
    m_lock = uint32_t(offset) | k_lockedBit;
    return 1;
}

void KeRenderVertexStream_Platform::RenderThreadUnlock(KeRenderContext& context, uint32_t count)
{
    if (!IsLocked())
        return;
    const uint32_t offset = m_lock & ~k_lockedBit;
    m_lock = offset;
    // Streams in client memory need no upload because they are drawn from the copy. Without a live
    // context the upload is skipped too, and a later restore sends the whole copy.
    if (count != 0 && HasBufferObject() && m_pPacket && IsContextLive(context))
    {
        const uint32_t size = GetNeededSize();
        const uint64_t vertices = count == 0xFFFFFFFFu ? m_pPacket->m_vertexCount : count;
        // Take 100 vertices of 32 bytes, locked from vertex 10: "the whole stream" asks for 3200
        // bytes at offset 320, which passes the size of 3200, so 2880 bytes are uploaded.
        uint64_t bytes = vertices * m_pPacket->m_stride;
        // A whole-stream request from a later vertex, or a count past the end,
        // uploads only what the CPU copy holds.
        if (offset >= size)
            bytes = 0;
        else if (offset + bytes > size)
            bytes = size - offset;
        if (bytes != 0)
        {
            BindArrayBuffer(context, m_name);
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), m_pData + offset);
        }
    }
    m_lock = 0;
}

void KeRenderVertexStream_Platform::RenderThreadSet(KeRenderContext& context, unsigned int stream,
                                                    const KeRenderVertexDeclaration* declaration, uint32_t baseVertex)
{
    if (stream != 0 || !m_pPacket)
        return;
    const bool client = !HasBufferObject();
    if (client)
    {
        // With buffer 0 bound, GL takes the attribute pointers as client addresses. A buffer left
        // bound would turn them into offsets into it.
        BindArrayBuffer(context, 0);
    }
    else
    {
        BindArrayBuffer(context, m_name);
    }
    // With a buffer bound, GL reads the pointer argument as a byte offset, hence the null base.
    const uint8_t* base = client ? m_pData : nullptr;
    const uint32_t elementCount = declaration ? declaration->GetElementCount() : 0u;
    const KeRenderVertexDeclarationStream* elements = declaration ? declaration->GetElements() : nullptr;
    const uint32_t stride = declaration ? declaration->GetStride(0) : 0u;
    // Elements at or beyond this bound are ignored, and both loops below stay inside it when they
    // touch the attribute cache.
    const uint32_t attributes = KeRenderContext_Platform::k_maxTextureUnits;
    for (uint32_t i = 0; i < elementCount && i < attributes; ++i)
    {
        const KeRenderVertexDeclarationStream& element = elements[i];
        // A client-memory stream without data has nothing to point at.
        if (element.m_stream != 0 || element.m_type >= KeRenderVertexDeclarationStream::k_typeCount ||
            (client && !base))
        {
            SetAttributeEnabled(context, i, 0);
            continue;
        }
        SetAttributeEnabled(context, i, 1);
        // The base vertex is folded into the pointer: element offset 12, stride 32 and base vertex
        // 100 give 3212. The stride is the declaration's, not the packet's.
        const uintptr_t offset = uintptr_t(element.m_offset) + uintptr_t(stride) * baseVertex;
        glVertexAttribPointer(i, element.m_count, k_GL_VERTEX_FORMAT[element.m_type],
                              k_GL_VERTEX_NORMALIZED[element.m_type], GLsizei(stride),
                              reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset));
    }
    // Attributes left enabled by an earlier declaration would still be fetched through their old
    // pointers, so the remaining ones are switched off.
    for (uint32_t i = elementCount; i < attributes; ++i)
        SetAttributeEnabled(context, i, 0);
}

void KeRenderVertexStream_Platform::RenderThreadRestoreManagedResource(KeRenderContext& context, void* object)
{
    // The registry passes back an untyped pointer, which must be the this pointer registered by
    // the constructor.
    static_cast<KeRenderVertexStream_Platform*>(object)->RenderThreadRestore(context);
}

void KeRenderVertexStream_Platform::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    static_cast<KeRenderVertexStream_Platform*>(object)->RenderThreadRelease(context);
}

void KeRenderVertexStream_Platform::RenderThreadReleaseVertexBuffer(KeRenderContext& context, ReleaseMSG* message)
{
    if (!message)
        return;
    // The name may still be the cached binding when this task runs, so the cache is cleared even
    // if no context is live.
    if (context.m_platform.m_boundArrayBuffer == message->m_name)
        context.m_platform.m_boundArrayBuffer = KeRenderContext_Platform::k_none;
    if (IsContextLive(context))
    {
        const GLuint name = message->m_name;
        glDeleteBuffers(1, &name);
    }
}
