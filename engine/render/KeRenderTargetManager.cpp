/*
 * Lends pooled textures to render-thread callers and owns the display target's colour and depth
 * textures. RenderThreadUseTexture looks for a free entry with FindFreeTarget, falls back to
 * CreateTarget and marks the entry in use until RenderThreadReturnTexture clears the mark.
 * RenderThreadOpen makes the display textures and RenderThreadClose drops them.
 * RenderThreadRelease, shared by RenderThreadClose and the managed-resource callback, empties the
 * pool but keeps the display texture objects.
 */
#include "engine/render/KeRenderTargetManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"

#include <initializer_list>

namespace
{
constexpr uint32_t k_poolCapacity = 64;
}

KeRenderTargetManager::KeRenderTargetManager()
{
    m_pool.GrowTo(k_poolCapacity);
    // The platform half points at a member of this object, which stays valid because the manager
    // cannot be copied.
    m_platform.m_pDisplayTarget = &m_displayTarget;
    m_displayTarget.m_isBackBuffer = 1;
}

KeRenderTargetManager::~KeRenderTargetManager()
{
    FreePool();
    m_pool.IntDeleteAll();
}

void KeRenderTargetManager::RenderThreadOpen(KeRenderContext&)
{
    m_displayColour = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    m_displayDepth = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    // The display rebuilds these two itself after a device loss; the registry
    // must not rebuild them a second time.
    if (g_pKeRenderManagedResource)
    {
        if (m_displayColour)
            g_pKeRenderManagedResource->UnregisterResource(m_displayColour.Get(), 0);
        if (m_displayDepth)
            g_pKeRenderManagedResource->UnregisterResource(m_displayDepth.Get(), 0);
    }
    // The display's own formats (what the device was asked for), which views
    // drawing off-screen copy into the targets they borrow.
    if (m_displayColour)
        m_displayColour->m_format = KE_RENDER_TEXTURE_FORMAT_RGBA8;
    if (m_displayDepth)
        m_displayDepth->m_format = KE_RENDER_TEXTURE_FORMAT_DEPTH24;
    for (KeRenderTexture* texture : {m_displayColour.Get(), m_displayDepth.Get()})
    {
        if (!texture)
            continue;
        // Takes whatever size the display target holds at this moment, which is 0 by 0 until one
        // is recorded.
        texture->m_width = m_displayTarget.m_width;
        texture->m_height = m_displayTarget.m_height;
    }
    m_displayTarget.m_colour[0].m_texture = m_displayColour;
    m_displayTarget.m_depth = m_displayDepth;
}

void KeRenderTargetManager::RenderThreadClose(KeRenderContext& context)
{
    RenderThreadRelease(context);
    m_platform.DestroyAllTargets(context);
    // Each display texture is referenced from the display target and from its own member, so both
    // must be cleared to let go of it.
    m_displayTarget.m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>();
    m_displayTarget.m_depth = KeCoreRefPtr<KeRenderTexture>();
    m_displayColour = KeCoreRefPtr<KeRenderTexture>();
    m_displayDepth = KeCoreRefPtr<KeRenderTexture>();
}

KeRenderTargetManager::Entry* KeRenderTargetManager::FindFreeTarget(KeRenderContext&,
                                                                    const KeRenderTextureCreationParams& params)
{
    // The first free match wins. While the only 512 by 512 texture of a format is lent out, a
    // second such request passes over it and ends in CreateTarget.
    for (uint32_t i = 0; i < m_pool.GetCount(); ++i)
    {
        Entry* entry = m_pool[i];
        // The spare words and the display marker say nothing about the texture.
        if (!entry->m_inUse && entry->m_params.m_width == params.m_width &&
            entry->m_params.m_height == params.m_height && entry->m_params.m_format == params.m_format)
            return entry;
    }
    return nullptr;
}

KeRenderTargetManager::Entry* KeRenderTargetManager::CreateTarget(KeRenderContext& context,
                                                                  const KeRenderTextureCreationParams& params)
{
    Entry* entry = KeCoreAllocator::New<Entry>();
    if (!entry)
        return nullptr;
    entry->m_params = params;
    entry->m_texture = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    if (!entry->m_texture || !m_pool.Add(entry))
    {
        KeCoreAllocator::Delete(entry);
        return nullptr;
    }
    entry->m_texture->RenderThreadCreate(context, &entry->m_params);
    return entry;
}

KeCoreRefPtr<KeRenderTexture> KeRenderTargetManager::RenderThreadUseTexture(KeRenderContext& context,
                                                                            const KeRenderTextureCreationParams& params)
{
    Entry* entry = FindFreeTarget(context, params);
    if (!entry)
        entry = CreateTarget(context, params);
    if (!entry)
        return KeCoreRefPtr<KeRenderTexture>();
    // CreateTarget leaves a new entry unmarked, so new and reused entries are both marked here.
    entry->m_inUse = 1;
    return entry->m_texture;
}

void KeRenderTargetManager::RenderThreadReturnTexture(KeRenderContext&, KeCoreRefPtr<KeRenderTexture>& texture)
{
    for (uint32_t i = 0; i < m_pool.GetCount(); ++i)
    {
        if (m_pool[i]->m_texture.Get() != texture.Get() || !texture)
            continue;
        // This mark alone decides reuse, not the reference count: a copy of the reference held
        // elsewhere does not keep the texture from being lent again.
        m_pool[i]->m_inUse = 0;
        texture = KeCoreRefPtr<KeRenderTexture>();
        return;
    }
}

void KeRenderTargetManager::FreePool()
{
    for (uint32_t i = 0; i < m_pool.GetCount(); ++i)
        KeCoreAllocator::Delete(m_pool[i]);
    m_pool.RemoveAll();
}

void KeRenderTargetManager::RenderThreadRelease(KeRenderContext& context)
{
    // Framebuffers go before the textures they were built from, and the pooled textures release
    // their platform side before FreePool deletes the entries that lead to them.
    m_platform.DestroyAllTargets(context);
    for (uint32_t i = 0; i < m_pool.GetCount(); ++i)
        if (m_pool[i]->m_texture)
            m_pool[i]->m_texture->m_platform.RenderThreadRelease(context);
    // A texture still on loan outlives its entry through the borrower's reference; returning it
    // later finds no match and leaves that reference in place.
    FreePool();
    m_pool.IntDeleteAll();
    m_pool.GrowTo(k_poolCapacity);
    if (m_displayColour)
        m_displayColour->m_platform.RenderThreadRelease(context);
    if (m_displayDepth)
        m_displayDepth->m_platform.RenderThreadRelease(context);
}

void KeRenderTargetManager::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    // The cast is unchecked, so the registered object must be the KeRenderTargetManager itself.
    static_cast<KeRenderTargetManager*>(object)->RenderThreadRelease(context);
}

void KeRenderTargetManager::RenderThreadRestoreManagedResource(KeRenderContext&, void*)
{
    // The pool refills on demand and framebuffers are rebuilt on their next bind.
}
