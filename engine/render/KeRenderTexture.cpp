/*
 * Makes textures at run time, brings stored ones into use and takes them down again, and writes
 * and checks the 120-byte image a stored texture has in a pack. Run-time creation unpacks a
 * parameter record into the size, format and flag fields, then has m_platform build the GL objects
 * from them; locks, binds and registry callbacks also end in m_platform. The chunk writer places
 * fields at fixed offsets that the checker reads back, so both must change together with the class
 * layout.
 */
#include "engine/render/KeRenderTexture.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/linux/KeRenderTexture_ActualPlatform.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstddef>
#include <cstring>

namespace
{
typedef KeRenderTexture_ActualPlatform Formats;

// Offsets inside the texture image, fixed by the chunk format.
constexpr uint32_t k_offsetName = 8;
constexpr uint32_t k_offsetSecondName = 32;
constexpr uint32_t k_offsetWidth = 56;
constexpr uint32_t k_offsetHeight = 60;
constexpr uint32_t k_offsetFormat = 64;
constexpr uint32_t k_offsetFlags = 68;
constexpr uint32_t k_offsetPlatform = 72;
constexpr uint32_t k_offsetOwner = k_offsetPlatform + 0;
constexpr uint32_t k_offsetCpuCopy = k_offsetPlatform + 8;
constexpr uint32_t k_offsetSamplerCache = k_offsetPlatform + 24;
constexpr uint32_t k_offsetImageSize = k_offsetPlatform + 40;
constexpr uint32_t k_imageSize = 120;

// Largest side a stored texture may have (creation records hold 16 bits).
constexpr uint32_t k_maxSide = 65535;
// Flag bits a stored image may carry: mip count, cube, double buffer, current
// buffer and the two alpha bits (bit 13 is also the constructor's mark).
constexpr uint32_t k_storedFlagMask = 0x7FFFu;

// A stored string (pointer, hash, length, capacity): null text of length 0, or
// text inside the payload that ends where its length says; never owned.
uint32_t ValidStoredString(const void* payload, uint32_t payloadSize, uint32_t offset)
{
    const uint8_t* slot = static_cast<const uint8_t*>(payload) + offset;
    const char* text = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    std::memcpy(&text, slot, sizeof(text));
    std::memcpy(&length, slot + 12, 4);
    std::memcpy(&capacity, slot + 16, 4);
    if (capacity != 0)
        return 0;
    if (!text)
        return length == 0 ? 1u : 0u;
    // Has to pass before strlen runs, which could otherwise read on past the payload. The length
    // test then rejects, say, a stored length of 5 for "rock", where strlen gives 4.
    if (!KeResourceBounds::ContainsText(payload, payloadSize, text))
        return 0;
    return std::strlen(text) == length ? 1u : 0u;
}

uint32_t ReadU32(const void* payload, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(payload) + offset, 4);
    return value;
}

const void* ReadPointer(const void* payload, uint32_t offset)
{
    const void* value;
    std::memcpy(&value, static_cast<const uint8_t*>(payload) + offset, sizeof(value));
    return value;
}
} // namespace

// m_platform gets this as its owner, the same self pointer ValidateResource demands of a stored
// image.
KeRenderTexture::KeRenderTexture()
    : m_width(0), m_height(0), m_format(KE_RENDER_TEXTURE_FORMAT_NONE), m_flags(k_flagConstructed), m_platform(this)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, 0);
}

// The body runs before m_platform is destroyed, so the registry lets go of the texture while its
// members still exist.
KeRenderTexture::~KeRenderTexture()
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
}

void KeRenderTexture::RenderThreadCreate(KeRenderContext& context, KeRenderTextureCreationParams* params)
{
    if (!params)
        return;
    // Kept apart from params->m_format, which is rewritten below, so that later tests still see
    // what the caller asked for.
    const uint32_t word = params->m_format;
    m_width = params->m_width;
    m_height = params->m_height;
    m_format = word & KeRenderTextureCreationParams::k_formatMask;
    uint32_t mipCount = (word >> KeRenderTextureCreationParams::k_mipShift) & KeRenderTextureCreationParams::k_mipMask;
    // Only the sampled-buffer bit and the constructed bit survive a re-create. The level count,
    // cube and double-buffer bits come from the new word, and k_flagAlphaBlend is cleared.
    m_flags = (m_flags & (k_flagCurrentBuffer | k_flagConstructed)) | mipCount;
    if (word & KeRenderTextureCreationParams::k_cube)
        m_flags |= k_flagCube;
    if (word & KeRenderTextureCreationParams::k_doubleBuffered)
        m_flags |= k_flagDoubleBuffered;
    if (m_format == KE_RENDER_TEXTURE_FORMAT_NONE)
        m_format = KE_RENDER_TEXTURE_FORMAT_RGBA8;
    // Codes past the table have nothing to build; they become the default too.
    if (m_format > KE_RENDER_TEXTURE_FORMAT_NONE)
        m_format = KE_RENDER_TEXTURE_FORMAT_RGBA8;

    KeRenderTexture_Platform& platform = m_platform;
    // Release comes first, while the platform flags still describe the old GL objects; only then
    // are the flags for the new shape worked out.
    platform.RenderThreadRelease(context);
    platform.m_platformFlags &= ~(KeRenderTexture_Platform::k_flagDepth | KeRenderTexture_Platform::k_flagRenderTarget |
                                  KeRenderTexture_Platform::k_halvingMask | KeRenderTexture_Platform::k_droppedMask);

    // Depth is tested before the render-target bit, so a depth format asked for as a render target
    // gets k_flagDepth alone. The three 24-bit codes fold into DEPTH24, which leaves the fallback
    // below one code to test.
    const uint32_t code = word & KeRenderTextureCreationParams::k_formatMask;
    if (code == KE_RENDER_TEXTURE_FORMAT_DEPTH24 || code == KE_RENDER_TEXTURE_FORMAT_DEPTH24_ALT1 ||
        code == KE_RENDER_TEXTURE_FORMAT_DEPTH24_ALT2)
    {
        params->m_format = (word & ~KeRenderTextureCreationParams::k_formatMask) | KE_RENDER_TEXTURE_FORMAT_DEPTH24;
        m_format = KE_RENDER_TEXTURE_FORMAT_DEPTH24;
        platform.m_platformFlags |= KeRenderTexture_Platform::k_flagDepth;
    }
    else if (code == KE_RENDER_TEXTURE_FORMAT_DEPTH16)
        platform.m_platformFlags |= KeRenderTexture_Platform::k_flagDepth;
    else if (word & KeRenderTextureCreationParams::k_renderTarget)
        platform.m_platformFlags |= KeRenderTexture_Platform::k_flagRenderTarget;

    // Falls back to 16-bit depth when the display lacks the extension; without a render manager to
    // ask, DEPTH24 stays. params is changed too, so the caller and the texture agree on the
    // format.
    if ((platform.m_platformFlags & KeRenderTexture_Platform::k_flagDepth) &&
        m_format == KE_RENDER_TEXTURE_FORMAT_DEPTH24 && g_pRenderManager &&
        !g_pRenderManager->GetDisplay().m_platform.HasExtension("GL_OES_depth24"))
    {
        params->m_format = (params->m_format & ~KeRenderTextureCreationParams::k_formatMask) |
                           KE_RENDER_TEXTURE_FORMAT_DEPTH16;
        m_format = KE_RENDER_TEXTURE_FORMAT_DEPTH16;
    }
    if (params->m_displayBuffer)
        platform.m_platformFlags |= KeRenderTexture_Platform::k_flagDisplayBuffer;

    // Replaces the count taken from the word: a request for 5 levels ends as 1 in both params and
    // the flag word.
    mipCount = 1;
    params->m_format = (params->m_format & ~(KeRenderTextureCreationParams::k_mipMask
                                             << KeRenderTextureCreationParams::k_mipShift)) |
                       (mipCount << KeRenderTextureCreationParams::k_mipShift);
    m_flags = (m_flags & ~k_mipCountMask) | mipCount;
    // The old CPU copy was sized for the previous shape, so it goes before the build. The build
    // stays last because it works from the size, format and flags set above.
    platform.DropCpuCopy();
    platform.RenderThreadCreateTextureFromData(context);
}

KeCoreRefPtr<KeRenderTexture> KeRenderTexture::RenderThreadCreateRenderTarget(KeRenderContext& context, uint32_t width,
                                                                              uint32_t height,
                                                                              eKeRenderTextureFormat format, uint32_t,
                                                                              uint32_t cube, uint32_t doubleBuffered)
{
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(width);
    params.m_height = uint16_t(height);
    uint32_t flags = KeRenderTextureCreationParams::k_renderTarget;
    if (cube)
        flags |= KeRenderTextureCreationParams::k_cube;
    if (doubleBuffered)
        flags |= KeRenderTextureCreationParams::k_doubleBuffered;
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(uint32_t(format), 1, flags);
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    if (texture)
        texture->RenderThreadCreate(context, &params);
    return texture;
}

void KeRenderTexture::RenderThreadLock(KeRenderContext& context, uint32_t, uint32_t face, KeRenderTextureLock& outLock)
{
    m_platform.RenderThreadLock(context, face, outLock);
}

void KeRenderTexture::RenderThreadUnlock(KeRenderContext& context, uint32_t, uint32_t face, KeRenderTextureLock& lock)
{
    m_platform.RenderThreadUnlock(context, face, lock);
}

void KeRenderTexture::RenderThreadSet(KeRenderContext& context, const KeRenderSamplerState& state, uint32_t unit)
{
    // The buffer index is taken from the flag word at each call, so a SetCurrentBuffer flip shows
    // at the next bind.
    m_platform.RenderThreadSetInternal(context, state, unit, GetCurrentBuffer(), 0);
}

void KeRenderTexture::RegisterResource(KeRenderContext& context, void*)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, 0);
    m_platform.RenderThreadCreateTextureFromData(context);
}

void KeRenderTexture::UnRegisterResource(KeRenderContext& context, void*)
{
    // Undoes registration in reverse: first the GL objects, then the registry entry, then an owned
    // CPU copy.
    m_platform.RenderThreadRelease(context);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    // A chunk without pixel data got a zeroed copy of its own at registration;
    // pixels in the pack stay where they are.
    if (m_platform.m_platformFlags & KeRenderTexture_Platform::k_flagOwnsCpuCopy)
        m_platform.DropCpuCopy();
}

void KeRenderTexture::RenderThreadRestoreManagedResource(KeRenderContext& context, void* object)
{
    if (object)
        static_cast<KeRenderTexture*>(object)->m_platform.RenderThreadCreateTextureFromData(context);
}

void KeRenderTexture::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    // Releases the GL objects only; the CPU copy stays, because the restore callback rebuilds from
    // it.
    if (object)
        static_cast<KeRenderTexture*>(object)->m_platform.RenderThreadRelease(context);
}

uint64_t KeRenderTexture::DataSize(uint32_t width, uint32_t height, uint32_t format, uint32_t mipCount, uint32_t cube)
{
    // The visitor does nothing: WalkLevels is run for its byte total, so this size follows the
    // same walk as the levels themselves.
    const uint64_t bytes =
        Formats::WalkLevels(width, height, format, mipCount, cube ? 6u : 1u, [](const Formats::Level&) {});
    // At 4 bytes a texel, a 65535 x 65535 level alone takes 17179344900 bytes and comes back as
    // 0xFFFFFFFF.
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : bytes;
}

uint32_t KeRenderTexture::ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize)
{
    // The size test covers every fixed read below: the furthest is the word at 72 + 44, which ends
    // at byte 120.
    if (!payload || payloadSize < k_imageSize)
        return 0;
    // The first word is the reference count. It must hold the not-counted mark, because the
    // object's memory belongs to the pack and dropping references must not free it.
    if (ReadU32(payload, 0) != KeCoreRefCounted<KeRenderTexture>::k_notCounted)
        return 0;
    if (!ValidStoredString(payload, payloadSize, k_offsetName) ||
        !ValidStoredString(payload, payloadSize, k_offsetSecondName))
        return 0;
    const uint32_t width = ReadU32(payload, k_offsetWidth);
    const uint32_t height = ReadU32(payload, k_offsetHeight);
    const uint32_t format = ReadU32(payload, k_offsetFormat);
    const uint32_t flags = ReadU32(payload, k_offsetFlags);
    if (width > k_maxSide || height > k_maxSide || format >= KE_RENDER_TEXTURE_FORMAT_NONE ||
        !Formats::HasDataLayout(format) || (flags & ~k_storedFlagMask))
        return 0;
    // The platform half of a stored image is in its constructed state: owned by
    // itself, no GL names, no platform flags (which could claim the copy as
    // heap memory or skip stored levels).
    if (ReadPointer(payload, k_offsetOwner) != payload)
        return 0;
    if (ReadU32(payload, k_offsetPlatform + 16) != 0 || ReadU32(payload, k_offsetPlatform + 20) != 0 ||
        ReadU32(payload, k_offsetPlatform + 44) != 0)
        return 0;
    const void* data = ReadPointer(payload, k_offsetCpuCopy);
    if (!data)
        return 1;
    // The bytes the upload walks, and those a lock hands out: level 0 of each
    // face at face-size steps (more than the chain when the image claims no
    // levels).
    const uint32_t cube = (flags & k_flagCube) ? 1u : 0u;
    uint64_t size = DataSize(width, height, format, flags & k_mipCountMask, cube);
    // A 64 x 64 cube at 4 bytes a texel locks 64 * 64 * 4 * 6 = 98304 bytes, and needs them even
    // with a level count of 0. The cast makes the product 64-bit from the start.
    const uint64_t locked = uint64_t(width) * height * Formats::GetUploadTexelBytes(format) * (cube ? 6u : 1u);
    if (locked > size)
        size = locked;
    if (size == 0)
        return 1;
    return KeResourceBounds::Contains(gpu, gpuSize, data, size) || KeResourceBounds::Contains(payload, payloadSize, data, size);
}

uint32_t KeRenderTexture::WriteChunk(KeResourceChunkWriter& writer, const char* name, uint32_t width, uint32_t height,
                                     eKeRenderTextureFormat format, uint32_t mipCount, uint32_t cube,
                                     const uint8_t* data, uint32_t dataSize, const char* secondName,
                                     uint32_t alphaBits)
{
    if (width > k_maxSide || height > k_maxSide || !Formats::HasDataLayout(uint32_t(format)) || mipCount == 0 ||
        mipCount > k_mipCountMask)
        return 0;
    const uint64_t size = DataSize(width, height, uint32_t(format), mipCount, cube);
    if (size == 0 || size > dataSize || !data)
        return 0;
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, name))
        return 0;
    // Reserves the remaining 88 bytes, 32 to 120. They must start at 32, straight after the first
    // name, or the fixed offsets below would write to the wrong places.
    const uint32_t fields = writer.Alloc(k_imageSize - k_offsetSecondName, 8);
    if (fields != k_offsetSecondName)
        return 0;
    // Without a second name the slot stays as allocated and must read as null text of length 0.
    // The platform words at +16, +20 and +44 are not written either, and ValidateResource wants
    // them zero.
    if (secondName)
        writer.PutStoredString(k_offsetSecondName, secondName);
    writer.PutU32(k_offsetWidth, width);
    writer.PutU32(k_offsetHeight, height);
    writer.PutU32(k_offsetFormat, uint32_t(format));
    // Five levels, cube and the default alphaBits give 5 | 0x400 | 0x2000 = 0x2405. The mask keeps
    // stray alphaBits out of the level count and the other flags.
    writer.PutU32(k_offsetFlags,
                  mipCount | (alphaBits & (k_flagAlphaCut | k_flagAlphaBlend)) | (cube ? k_flagCube : 0u));
    // Offset 0 is the payload's own start, so after relocation the owner pointer equals the
    // payload address, as ValidateResource requires.
    writer.PutPointer(k_offsetOwner, 0);
    const uint32_t gpuOffset = writer.AppendGpu(data, uint32_t(size), 16);
    writer.PutGpuPointer(k_offsetCpuCopy, gpuOffset);
    for (uint32_t i = 0; i < 2; ++i)
    {
        writer.PutU32(k_offsetSamplerCache + 8 * i, KeRenderSamplerState::k_defaultPacked);
        writer.PutU32(k_offsetSamplerCache + 8 * i + 4, KeRenderSamplerState::k_white);
    }
    // Covers level 0 of one face, not the chain: 64 x 32 at 4 bytes a texel stores 8192.
    writer.PutU32(k_offsetImageSize, uint32_t(uint64_t(width) * height * Formats::GetUploadTexelBytes(uint32_t(format))));
    return writer.EndChunk();
}
