#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTarget.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/linux/KeRenderTargetManager_Platform.h"

#include <cstdint>

class KeRenderContext;

// Lends off-screen textures for the length of a frame: a view borrows an HDR
// buffer, a bloom chain or a shadow map with RenderThreadUseTexture and gives it
// back with RenderThreadReturnTexture; a later request of the same size and
// format word gets the same texture again, so the pool only grows to the most a
// frame ever needs at once. Also owns the display target (the display's colour
// and depth textures) and, through its platform half, one framebuffer object per
// distinct target description.
//
// A member of the render manager, which enters it in the managed-resource
// registry at level 1: a lost context empties the pool and drops every
// framebuffer. Render thread only; nothing here is locked.
class KeRenderTargetManager
{
public:
    KeRenderTargetManager();
    ~KeRenderTargetManager();
    KeRenderTargetManager(const KeRenderTargetManager&) = delete;
    KeRenderTargetManager& operator=(const KeRenderTargetManager&) = delete;

    // Makes the display colour and depth textures (the display gives them storage)
    // and points the display target at them.
    void RenderThreadOpen(KeRenderContext& context);
    // Releases everything, destroys the framebuffers and drops the display textures.
    void RenderThreadClose(KeRenderContext& context);

    // A free pooled texture of the same width, height and format word, or a new
    // one added to the pool; it is in use until returned. Null when no texture
    // could be made.
    KeCoreRefPtr<KeRenderTexture> RenderThreadUseTexture(KeRenderContext& context,
                                                         const KeRenderTextureCreationParams& params);
    // Marks the pooled texture free again and drops the caller's reference. A
    // texture that is not pooled is left alone, reference included.
    void RenderThreadReturnTexture(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture>& texture);
    // After each present: framebuffers whose textures nobody else holds go.
    void RenderThreadDiscardUnusedBuffers(KeRenderContext& context) { m_platform.RenderThreadDiscardUnused(context); }

    // Managed-resource functions (level 1).
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);

    KeRenderTarget& GetDisplayTarget() { return m_displayTarget; }
    const KeRenderTarget& GetDisplayTarget() const { return m_displayTarget; }
    KeRenderTexture* GetDisplayColourTexture() const { return m_displayColour.Get(); }
    KeRenderTexture* GetDisplayDepthTexture() const { return m_displayDepth.Get(); }
    KeRenderTargetManager_Platform& GetPlatform() { return m_platform; }
    const KeRenderTargetManager_Platform& GetPlatform() const { return m_platform; }
    uint32_t GetPoolCount() const { return m_pool.GetCount(); }

private:
    struct Entry
    {
        KeRenderTextureCreationParams m_params;
        uint32_t m_inUse = 0;
        KeCoreRefPtr<KeRenderTexture> m_texture;
    };

    Entry* FindFreeTarget(KeRenderContext& context, const KeRenderTextureCreationParams& params);
    Entry* CreateTarget(KeRenderContext& context, const KeRenderTextureCreationParams& params);
    void RenderThreadRelease(KeRenderContext& context);
    void FreePool();

    KeRenderTargetManager_Platform m_platform;
    KeCorePtrArray<Entry> m_pool;
    KeCoreRefPtr<KeRenderTexture> m_displayColour;
    KeCoreRefPtr<KeRenderTexture> m_displayDepth;
    KeRenderTarget m_displayTarget;
};
