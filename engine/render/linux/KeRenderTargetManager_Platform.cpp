/*
 * Keeps one GL framebuffer for each combination of attached textures, faces and current buffer,
 * and binds the right one when a target is set. RenderThreadSetRenderTarget looks the target up
 * through RenderThreadFindTarget, which creates a record on a miss, and then binds by way of Bind.
 * Records hold references to their textures, so RenderThreadDiscardUnused has to find those that
 * nothing else uses. The context's m_boundFramebuffer mirrors GL's binding. The display target's
 * framebuffer is special: the render manager may put another in its place and is told when it is
 * created or destroyed.
 */
#include "engine/render/linux/KeRenderTargetManager_Platform.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"

#include <GLES2/gl2.h>

// Compares which textures are attached, not what they are like. The buffer index is left to the
// caller.
bool KeRenderTargetManager_Platform::Record::Matches(const KeRenderTarget& target) const
{
    for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
        if (m_colour[i].m_texture.Get() != target.m_colour[i].m_texture.Get() ||
            m_colour[i].m_face != target.m_colour[i].m_face)
            return false;
    return m_depth.Get() == target.m_depth.Get();
}

// A count of 1 means the record's own reference is the last one.
bool KeRenderTargetManager_Platform::Record::HoldsOnlyReference() const
{
    for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
        if (m_colour[i].m_texture && m_colour[i].m_texture->GetRefCount() == 1)
            return true;
    return m_depth && m_depth->GetRefCount() == 1;
}

void KeRenderTargetManager_Platform::Bind(KeRenderContext& context, uint32_t framebuffer)
{
    if (context.m_platform.m_boundFramebuffer == framebuffer)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    context.m_platform.m_boundFramebuffer = framebuffer;
}

// The bound-framebuffer record is reset even without a current context, so that a new framebuffer
// with the same number is not taken for bound.
void KeRenderTargetManager_Platform::DeleteFramebuffer(KeRenderContext& context, uint32_t framebuffer)
{
    if (!framebuffer)
        return;
    if (context.m_platform.m_contextCurrent)
    {
        GLuint name = framebuffer;
        glDeleteFramebuffers(1, &name);
    }
    // GL falls back to the default framebuffer when the bound one goes.
    if (context.m_platform.m_boundFramebuffer == framebuffer)
        context.m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
}

// Returns a record's index, or k_display when the display's colour texture has no GL name and so
// nothing to attach. Creating a record changes the framebuffer binding.
uint32_t KeRenderTargetManager_Platform::RenderThreadFindTarget(KeRenderContext& context, const KeRenderTarget& target)
{
    const KeRenderTexture* colour0 = target.m_colour[0].m_texture.Get();
    const bool display = m_pDisplayTarget && colour0 && colour0 == m_pDisplayTarget->m_colour[0].m_texture.Get();
    if (display && colour0->m_platform.m_names[0] == 0)
        return k_display;
    for (uint32_t i = 0; i < m_records.GetCount(); ++i)
    {
        // A texture with several buffers gets a record for each: after a switch from buffer 0 to
        // 1, the record made for 0 no longer fits and another is found or made.
        const Record& record = m_records[i];
        if (record.Matches(target) && record.m_colour[0].m_texture &&
            record.m_bufferIndex == record.m_colour[0].m_texture->GetCurrentBuffer())
            return i;
    }

    Record record;
    for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
        record.m_colour[i] = target.m_colour[i];
    record.m_depth = target.m_depth;
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    uint32_t bound = name;
    if (m_pDisplayTarget && name == m_pDisplayTarget->m_framebuffer && g_pRenderManager)
        g_pRenderManager->RenderThreadGetReplaceBackBufferID(context, bound);
    // Attachments go to the bound framebuffer, so this precedes them.
    Bind(context, bound);
    for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
        if (record.m_colour[i].m_texture)
            record.m_colour[i].m_texture->m_platform.RenderThreadAttachToFrameBuffer(context, 0, record.m_colour[i].m_face,
                                                                                    i);
    record.m_bufferIndex = colour0 ? colour0->GetCurrentBuffer() : 0u;
    if (record.m_depth)
        record.m_depth->m_platform.RenderThreadAttachToFrameBuffer(context, 1, 0, 0);
    // An incomplete target draws nothing; GL ES reports nothing more useful.
    glCheckFramebufferStatus(GL_FRAMEBUFFER);
    record.m_framebuffer = name;
    // When the record cannot be stored, its framebuffer is deleted at once, as nothing would
    // remember the name, and the caller falls back to the display.
    if (m_records.Add(record) == 0xFFFFFFFFu)
    {
        DeleteFramebuffer(context, name);
        return k_display;
    }
    if (display && g_pRenderManager)
    {
        m_pDisplayTarget->m_framebuffer = name;
        g_pRenderManager->RenderThreadBackBufferCreated(context, name);
    }
    return m_records.GetCount() - 1;
}

void KeRenderTargetManager_Platform::RenderThreadSetRenderTarget(KeRenderContext& context, const KeRenderTarget& target)
{
    if (!context.m_platform.m_contextCurrent)
        return;
    // The lookup must come before displayName is read, because it may create the display's
    // framebuffer and change that number.
    const uint32_t index = RenderThreadFindTarget(context, target);
    const uint32_t displayName = m_pDisplayTarget ? m_pDisplayTarget->m_framebuffer : 0u;
    uint32_t name = index == k_display ? displayName : m_records[index].m_framebuffer;
    if ((index == k_display || name == displayName) && g_pRenderManager)
        g_pRenderManager->RenderThreadGetReplaceBackBufferID(context, name);
    Bind(context, name);
}

void KeRenderTargetManager_Platform::RenderThreadDiscardUnused(KeRenderContext& context)
{
    // Faces of one cube map, buffers of one double-buffered texture and targets
    // sharing a depth texture each have a record: once the owner has let go,
    // those records hold one another's references and none holds the only one.
    const auto heldOnlyByRecords = [this](const KeRenderTexture* texture) {
        // An empty slot says nothing about use; without this, 0 references would equal 0 found and
        // condemn the record.
        if (!texture)
            return false;
        const uint32_t held = texture->GetRefCount();
        uint32_t byRecords = 0;
        // A cube map with six recorded faces has 7 references while its owner keeps it, and only 6
        // are found here. Once the owner lets go, 6 equals 6 and the records can go. The loop
        // stops as soon as all references are accounted for.
        for (uint32_t r = 0; r < m_records.GetCount() && byRecords < held; ++r)
        {
            const Record& record = m_records[r];
            byRecords += record.m_depth.Get() == texture ? 1u : 0u;
            for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
                byRecords += record.m_colour[i].m_texture.Get() == texture ? 1u : 0u;
        }
        return byRecords == held;
    };
    const auto unused = [&](const Record& record) {
        if (record.HoldsOnlyReference())
            return true;
        for (uint32_t i = 0; i < KeRenderTarget::k_colourSlots; ++i)
            if (heldOnlyByRecords(record.m_colour[i].m_texture.Get()))
                return true;
        return heldOnlyByRecords(record.m_depth.Get());
    };
    for (uint32_t i = 0; i < m_records.GetCount();)
    {
        if (!unused(m_records[i]))
        {
            ++i;
            continue;
        }
        DeleteFramebuffer(context, m_records[i].m_framebuffer);
        // The last record moves into the hole, which is examined again.
        m_records.RemoveAtIndex(i);
    }
}

void KeRenderTargetManager_Platform::DestroyAllTargets(KeRenderContext& context)
{
    bool displayDestroyed = false;
    for (uint32_t i = 0; i < m_records.GetCount(); ++i)
    {
        // Noted before the records are emptied, since the display's framebuffer is recognised by
        // its number in them. The test against 0 keeps a display without a framebuffer from
        // matching.
        displayDestroyed |= m_pDisplayTarget && m_records[i].m_framebuffer == m_pDisplayTarget->m_framebuffer &&
                            m_records[i].m_framebuffer != 0;
        DeleteFramebuffer(context, m_records[i].m_framebuffer);
    }
    m_records.RemoveAll();
    m_records.IntDeleteAll();
    if (displayDestroyed && g_pRenderManager)
        g_pRenderManager->RenderThreadBackBufferDestroyed(context);
}
