#pragma once

#include "engine/render/KeRenderSamplerState.h"

#include <cstdint>

class KeRenderContext;
class KeRenderTexture;
struct KeRenderTextureLock;

// GL ES half of KeRenderTexture: the GL names, the CPU copy the texture is
// rebuilt from after a context loss, the sampler state last applied to each
// name, and the platform flags. Part of the texture's image (loaded chunks carry
// it, 48 bytes at offset 72), so the layout is fixed. Owned by its texture;
// everything named RenderThread... runs on the render thread only.
class KeRenderTexture_Platform
{
public:
    enum : uint32_t
    {
        k_flagDepth = 1u,          // a depth buffer
        k_flagDepthTexture = 2u,   // the depth lives in a GL texture (else a renderbuffer)
        k_flagRenderTarget = 4u,   // drawn into; keeps no CPU copy
        k_flagDisplayBuffer = 8u,  // the display's colour buffer
        // The CPU copy was allocated here and is freed here. Loaded images point
        // into their pack's .gpu bytes, which belong to the pack; the validator
        // refuses images that claim this bit.
        k_flagOwnsCpuCopy = 0x100u,
        // Bits 16-23: halvings the size limit applied to the stored size. A rebuild
        // after a context loss walks the stored data from the original size.
        k_halvingShift = 16u,
        k_halvingMask = 0xFFu << 16,
        // The low bits of width and height that the first 7 halvings dropped
        // (bits 9-15 and 24-30). A texture halved more often than that (stored
        // at 128 times the device's limit) rebuilds from the size shifted back,
        // exact only for sizes that were powers of two.
        k_keptHalvings = 7u,
        k_droppedWidthShift = 9u,
        k_droppedHeightShift = 24u,
        k_droppedMask = (0x7Fu << 9) | (0x7Fu << 24),
    };

    // Queued by the destructor for each GL name still alive.
    struct ReleaseMSG
    {
        uint32_t m_name;
    };

    explicit KeRenderTexture_Platform(KeRenderTexture* owner);
    // Queues the GL deletes of live names to the render thread and frees an owned CPU copy.
    ~KeRenderTexture_Platform();
    KeRenderTexture_Platform(const KeRenderTexture_Platform&) = delete;
    KeRenderTexture_Platform& operator=(const KeRenderTexture_Platform&) = delete;

    // Builds the GL objects from the owner's size, format, flags and CPU copy (a
    // lost context is rebuilt the same way). Applies the maximum texture size by
    // halving, stepping over the stored levels that no longer fit.
    void RenderThreadCreateTextureFromData(KeRenderContext& context);
    // Deletes the GL objects (only forgets the names when no context is current).
    void RenderThreadRelease(KeRenderContext& context);
    // Binds names[index] to the unit and applies the sampler state against that
    // name's cache; force makes every parameter call regardless of the cache.
    void RenderThreadSetInternal(KeRenderContext& context, const KeRenderSamplerState& state, uint32_t unit,
                                 uint32_t index, uint32_t force);
    void RenderThreadLock(KeRenderContext& context, uint32_t face, KeRenderTextureLock& outLock);
    void RenderThreadUnlock(KeRenderContext& context, uint32_t face, KeRenderTextureLock& lock);
    // attachment 0 colour (slot 0 only), 1 depth; face selects a cube-map face.
    void RenderThreadAttachToFrameBuffer(KeRenderContext& context, uint32_t attachment, uint32_t face, uint32_t slot);

    // Static-function tasks of the destructor; a name of 0 does nothing.
    static void RenderThreadReleaseTexture(KeRenderContext& context, ReleaseMSG* message);
    static void RenderThreadReleaseRenderBuffer(KeRenderContext& context, ReleaseMSG* message);

    // True when the format has an upload format on this platform.
    static bool GetSupportsFormat(uint32_t format);

    // Frees an owned CPU copy and forgets any copy (loaded ones stay with their pack).
    void DropCpuCopy();

    KeRenderTexture* m_pOwner;
    uint8_t* m_pCpuCopy;
    uint32_t m_names[2];
    KeRenderSamplerState m_samplerCache[2];
    uint32_t m_imageSize; // bytes of one face of level 0
    uint32_t m_platformFlags;
};
static_assert(sizeof(KeRenderTexture_Platform) == 48, "the platform half is part of the texture chunk image");
