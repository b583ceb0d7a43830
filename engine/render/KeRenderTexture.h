#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/render/eKeRenderTextureFormat.h"
#include "engine/render/linux/KeRenderTexture_Platform.h"

#include <cstdint>

class KeRenderContext;
class KeResourceChunkWriter;

// The engine's one texture class: textures loaded from packs, textures filled at
// run time through a lock (debug text, height maps, pictures), render targets,
// depth buffers and the display's colour buffer.
//
// Two ways in. Loaded: the pack's chunk payload is this object's own image
// (reference count 0xFFFFFFFF, names pointing into the payload, CPU copy into the
// pack's .gpu bytes); the resource database relocates it and the render
// resource handlers queue RegisterResource. Run time: KeCoreAllocator::New, held
// by KeCoreRefPtr, built by RenderThreadCreate. Both kinds sit in the
// managed-resource registry (level 0) while they have GL objects to rebuild, and
// keep their CPU copy so a lost context can be rebuilt from it.
//
// Threads: construction, destruction and counting on any thread (the destructor
// queues its GL deletes); RenderThread... functions, the registry callbacks and
// RegisterResource/UnRegisterResource on the render thread only.
class KeRenderTexture : public KeCoreRefCounted<KeRenderTexture>
{
public:
    static constexpr const char* k_TypeName = "KeRenderTexture";

    // Flag word: bits 0-9 mip level count, then these.
    static constexpr uint32_t k_mipCountMask = 0x3FFu;
    static constexpr uint32_t k_flagCube = 1u << 10;
    static constexpr uint32_t k_flagDoubleBuffered = 1u << 11;
    static constexpr uint32_t k_flagCurrentBuffer = 1u << 12; // which name is sampled
    static constexpr uint32_t k_flagConstructed = 1u << 13;
    // In a stored image bits 13 and 14 say what its alpha holds: texels
    // only fully clear or fully solid (cut-out), or partly clear ones.
    // Both clear: opaque. Readers choose alpha-tested or blended materials by them.
    static constexpr uint32_t k_flagAlphaCut = 1u << 13;
    static constexpr uint32_t k_flagAlphaBlend = 1u << 14;

    // Format none, no GL objects; enters the managed-resource registry when it exists.
    KeRenderTexture();
    // Leaves the registry; GL deletes go to the render thread as tasks.
    ~KeRenderTexture();
    KeRenderTexture(const KeRenderTexture&) = delete;
    KeRenderTexture& operator=(const KeRenderTexture&) = delete;

    // Creates (or re-creates) the GL objects for params; the format word's mip
    // count is forced to 1 and a run-time texture gets a zeroed CPU copy to lock.
    // params is updated with what was made (depth formats). Null params do nothing.
    void RenderThreadCreate(KeRenderContext& context, KeRenderTextureCreationParams* params);
    // A new counted render-target texture (one level, no CPU copy). Null when the
    // allocation failed.
    static KeCoreRefPtr<KeRenderTexture> RenderThreadCreateRenderTarget(KeRenderContext& context, uint32_t width,
                                                                       uint32_t height, eKeRenderTextureFormat format,
                                                                       uint32_t unused, uint32_t cube,
                                                                       uint32_t doubleBuffered);

    // CPU access to level 0 of one face (level is not used). outLock.m_pData is
    // null when there is no CPU copy or the face does not exist; unlocking such a
    // lock does nothing.
    void RenderThreadLock(KeRenderContext& context, uint32_t level, uint32_t face, KeRenderTextureLock& outLock);
    // Uploads the locked face from the CPU copy.
    void RenderThreadUnlock(KeRenderContext& context, uint32_t level, uint32_t face, KeRenderTextureLock& lock);
    // Binds the sampled buffer to the unit with the sampler state.
    void RenderThreadSet(KeRenderContext& context, const KeRenderSamplerState& state, uint32_t unit);

    // Chunk registration (queued by the render resource handlers): enter the
    // registry and build the GL objects / release them and leave the registry.
    void RegisterResource(KeRenderContext& context, void*);
    void UnRegisterResource(KeRenderContext& context, void*);
    // Managed-resource registry callbacks (context restore / loss).
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);

    // Checks a relocated chunk image before anything reads it: the fixed words
    // the writer puts there, the name texts, a format with a known data layout,
    // and that the whole stored level chain lies inside the chunk's .gpu bytes (or
    // its payload). Returns 1 when sound, 0 otherwise.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one texture chunk: levels face-major for uncompressed and ETC1 data,
    // level-major for PVRTC, exactly as DataSize describes. Returns 0 (with the
    // writer's error, or when data is shorter than the chain) on failure.
    // secondName, when given, is stored as the texture's second name (readers
    // outside the renderer order textures by it). alphaBits (bits 13 and 14
    // only) are stored in the flag word; by default bit 13, as a texture
    // constructed in code has it.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, uint32_t width, uint32_t height,
                               eKeRenderTextureFormat format, uint32_t mipCount, uint32_t cube, const uint8_t* data,
                               uint32_t dataSize, const char* secondName = nullptr,
                               uint32_t alphaBits = k_flagConstructed);
    // Bytes of the stored level chain of every face for the given shape, as the
    // upload walks it (levels of ETC1 textures of 4 texels or less share the last
    // stored block). 0 for formats without a data layout; saturates at
    // 0xFFFFFFFF.
    static uint64_t DataSize(uint32_t width, uint32_t height, uint32_t format, uint32_t mipCount, uint32_t cube);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetFormat() const { return m_format; }
    uint32_t GetMipCount() const { return m_flags & k_mipCountMask; }
    uint32_t IsCube() const { return (m_flags & k_flagCube) ? 1u : 0u; }
    uint32_t GetFaceCount() const { return IsCube() ? 6u : 1u; }
    // The buffer that is sampled (double-buffered textures; the owner flips it).
    uint32_t GetCurrentBuffer() const { return (m_flags & k_flagCurrentBuffer) ? 1u : 0u; }
    void SetCurrentBuffer(uint32_t buffer)
    {
        m_flags = buffer ? (m_flags | k_flagCurrentBuffer) : (m_flags & ~k_flagCurrentBuffer);
    }

    KeStringT<char> m_name;
    KeStringT<char> m_secondName; // not read by the renderer
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_format; // eKeRenderTextureFormat
    uint32_t m_flags;
    KeRenderTexture_Platform m_platform;
};
static_assert(sizeof(KeRenderTexture) == 120, "the texture chunk payload is this object's image");
