/*
 * Builds, fills, binds, locks and deletes the GL objects behind one engine texture: up to two
 * names, an optional CPU copy of the pixels and a sampler cache for each name. Creation uploads
 * from the CPU copy, which stays in memory so that locks can hand it out and a lost context can be
 * rebuilt from it. Texture binds go through the context's record of the active unit and bound
 * names, so a deleted name must also leave that record. The destructor only queues its deletions,
 * while the RenderThread methods call GL directly.
 */
#include "engine/render/linux/KeRenderTexture_Platform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/linux/KeRenderTexture_ActualPlatform.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace
{
typedef KeRenderTexture_ActualPlatform Formats;

// Larger zeroed copies are refused rather than attempted.
constexpr uint64_t k_maxCpuCopyBytes = 0x40000000ull;

// Decides between glDeleteTextures and glDeleteRenderbuffers at release, so the flags must still
// describe how the names were made when they are deleted.
bool IsTextureObject(uint32_t platformFlags)
{
    // Colour textures and depth textures are GL textures; depth renderbuffers and
    // the display colour buffer are renderbuffers.
    if (platformFlags & KeRenderTexture_Platform::k_flagDisplayBuffer)
        return false;
    if (platformFlags & KeRenderTexture_Platform::k_flagDepth)
        return (platformFlags & KeRenderTexture_Platform::k_flagDepthTexture) != 0;
    return true;
}

GLenum TargetOf(const KeRenderTexture& texture)
{
    return texture.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Saturates instead of wrapping. A huge texture then reports 0xFFFFFFFF, and the zeroed copy sized
// from it goes over k_maxCpuCopyBytes and is refused rather than coming out too small.
uint32_t ClampBytes(uint64_t bytes)
{
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

// GL_RGBA32F of GL ES 3 (not in the GL ES 2 headers).
constexpr GLenum k_glRGBA32F = 0x8814;

// True when float pixels must not be sent: no manager, or one without m_floatTextureExt.
// Half-float rows have a different GL type and are not held back.
bool FloatUploadSkipped(uint32_t type)
{
    return type == GL_FLOAT && !(g_pRenderManager && g_pRenderManager->m_floatTextureExt);
}

// Binds name to unit 0 through the context caches, for uploads. Unit 0 is made
// active even when it already holds the name: uploads go to the active unit.
void BindForUpload(KeRenderContext& context, GLenum target, uint32_t name)
{
    KeRenderContext_Platform& gl = context.m_platform;
    if (gl.m_textureUnits == 0)
        return;
    if (gl.m_activeTextureUnit != 0)
    {
        glActiveTexture(GL_TEXTURE0);
        gl.m_activeTextureUnit = 0;
    }
    if (gl.m_boundTextures[0] == name)
        return;
    glBindTexture(target, name);
    gl.m_boundTextures[0] = name;
}
} // namespace

KeRenderTexture_Platform::KeRenderTexture_Platform(KeRenderTexture* owner)
    : m_pOwner(owner), m_pCpuCopy(nullptr), m_names{0, 0}, m_imageSize(0), m_platformFlags(0)
{
    // The caches start at the default state although GL has been told nothing yet. The first
    // RenderThreadSetInternal on a new name therefore has to pass force, as creation does, or
    // parameters equal to the default would never be sent.
    for (KeRenderSamplerState& cache : m_samplerCache)
    {
        cache.m_packed = (cache.m_packed & 0x80000000u) | KeRenderSamplerState::k_defaultPacked;
        cache.m_colour = KeRenderSamplerState::k_white;
    }
}

// Queues the deletions as static tasks that need only the GL name, so nothing of this object is
// used when they run. The flags choose the task, which is why they are read before the names are
// cleared.
KeRenderTexture_Platform::~KeRenderTexture_Platform()
{
    if (g_pRenderManager)
    {
        const bool texture = IsTextureObject(m_platformFlags);
        for (uint32_t& name : m_names)
        {
            if (name == 0)
                continue;
            ReleaseMSG message{name};
            if (texture)
                g_pRenderManager->AddTaskStatic(&KeRenderTexture_Platform::RenderThreadReleaseTexture, message);
            else
                g_pRenderManager->AddTaskStatic(&KeRenderTexture_Platform::RenderThreadReleaseRenderBuffer, message);
            name = 0;
        }
    }
    DropCpuCopy();
}

// Frees the memory only when k_flagOwnsCpuCopy says it was allocated here; otherwise the pointer
// is just forgotten. Pointer and flag are cleared together, so a second call does nothing.
void KeRenderTexture_Platform::DropCpuCopy()
{
    if ((m_platformFlags & k_flagOwnsCpuCopy) && m_pCpuCopy)
        KeCoreAllocator::ms_pFreeFunc(m_pCpuCopy);
    m_pCpuCopy = nullptr;
    m_platformFlags &= ~k_flagOwnsCpuCopy;
}

// A format counts as supported when its row has a nonzero size; codes past the table read the zero
// row and give false.
bool KeRenderTexture_Platform::GetSupportsFormat(uint32_t format)
{
    return Formats::GetRow(format).m_size != 0;
}

void KeRenderTexture_Platform::RenderThreadReleaseTexture(KeRenderContext& context, ReleaseMSG* message)
{
    if (!message || message->m_name == 0)
        return;
    KeRenderContext_Platform& gl = context.m_platform;
    // GL may hand a deleted name out again. A stale entry would then make BindForUpload or
    // RenderThreadSetInternal skip the glBindTexture the new texture needs. This runs before the
    // context test because the record must be cleared even when GL cannot be called.
    for (uint32_t& bound : gl.m_boundTextures)
    {
        if (bound == message->m_name)
            bound = KeRenderContext_Platform::k_none;
    }
    if (!gl.m_contextCurrent)
        return;
    const GLuint name = message->m_name;
    glDeleteTextures(1, &name);
}

// Renderbuffers bind to GL_RENDERBUFFER rather than to a texture unit, so there is no unit record
// to clear here.
void KeRenderTexture_Platform::RenderThreadReleaseRenderBuffer(KeRenderContext& context, ReleaseMSG* message)
{
    if (!message || message->m_name == 0 || !context.m_platform.m_contextCurrent)
        return;
    const GLuint name = message->m_name;
    glDeleteRenderbuffers(1, &name);
}

// Deletes immediately, unlike the destructor, and zeroes the names so that the destructor queues
// nothing for them later. The CPU copy is left alone, which lets creation rebuild the texture from
// it.
void KeRenderTexture_Platform::RenderThreadRelease(KeRenderContext& context)
{
    const bool texture = IsTextureObject(m_platformFlags);
    for (uint32_t& name : m_names)
    {
        if (name == 0)
            continue;
        if (context.m_platform.m_contextCurrent)
        {
            if (m_platformFlags & k_flagDisplayBuffer)
            {
                // DestroyBackBuffer looks only at m_names[0], so the name being released is put
                // there for the call and the first name is put back afterwards.
                const uint32_t first = m_names[0];
                m_names[0] = name;
                Formats::DestroyBackBuffer(context, *this);
                m_names[0] = first;
            }
            ReleaseMSG message{name};
            if (texture)
                RenderThreadReleaseTexture(context, &message);
            else
                RenderThreadReleaseRenderBuffer(context, &message);
        }
        else
        {
            // The context is gone and its objects with it; only the caches may
            // still name this texture.
            for (uint32_t& bound : context.m_platform.m_boundTextures)
            {
                if (bound == name)
                    bound = KeRenderContext_Platform::k_none;
            }
        }
        name = 0;
    }
}

// Works in stages: recover the stored size, halve it to the device limit, then for each name take
// the display, depth, empty render target or data upload path. On return the owner's width and
// height are the size GL was given, not the stored one.
void KeRenderTexture_Platform::RenderThreadCreateTextureFromData(KeRenderContext& context)
{
    KeRenderTexture& owner = *m_pOwner;
    // Never created (format none) or no context to build in: a later creation or
    // the restore after the next device build makes the objects.
    if (owner.m_format >= KE_RENDER_TEXTURE_FORMAT_NONE || !context.m_platform.m_contextCurrent)
        return;
    // Objects built before (a second registration of the same image) would
    // otherwise be lost with their names.
    if (m_names[0] || m_names[1])
        RenderThreadRelease(context);

    // Size limit: the stored size halves until it fits; the data walk below starts
    // from the size the data was stored at. Each halving drops the low bit of both
    // sizes (66 halves to 33, then 16, and 16 << 2 is 64), so the dropped bits are
    // kept to rebuild the stored size exactly after a context loss.
    const uint32_t previousHalvings = (m_platformFlags & k_halvingMask) >> k_halvingShift;
    uint32_t w0 = owner.m_width;
    uint32_t h0 = owner.m_height;
    // Bits return in the reverse of the order they were dropped. For 66 halved twice, bit 0 holds
    // 0 (from 66) and bit 1 holds 1 (from 33): 16 becomes 16 x 2 + 1 = 33, then 33 x 2 + 0 = 66.
    for (uint32_t i = previousHalvings < k_keptHalvings ? previousHalvings : k_keptHalvings; i-- > 0;)
    {
        w0 = (w0 << 1) | ((m_platformFlags >> (k_droppedWidthShift + i)) & 1u);
        h0 = (h0 << 1) | ((m_platformFlags >> (k_droppedHeightShift + i)) & 1u);
    }
    uint32_t width = w0;
    uint32_t height = h0;
    uint32_t halvings = 0;
    uint32_t dropped = 0;
    const uint32_t limit = g_pRenderManager ? g_pRenderManager->m_maxTextureSize : 0u;
    if (limit)
    {
        // Both sizes halve together so that the result matches a stored mip level. With a limit of
        // 2048, 4096 x 1024 becomes 2048 x 512 after one halving, which is level 1 of the data. A
        // limit of 0 means no halving.
        while (width > limit || height > limit)
        {
            if (halvings < k_keptHalvings)
                dropped |= ((width & 1u) << (k_droppedWidthShift + halvings)) |
                           ((height & 1u) << (k_droppedHeightShift + halvings));
            width >>= 1;
            height >>= 1;
            ++halvings;
        }
    }
    owner.m_width = width;
    owner.m_height = height;
    // The next call derives the stored size from the owner's size, this count and these bits, so
    // all three must change together. The old fields are cleared first so that bits of an earlier
    // build cannot mix in.
    m_platformFlags = (m_platformFlags & ~(k_halvingMask | k_droppedMask)) | ((halvings & 0xFFu) << k_halvingShift) |
                      dropped;

    // Only render targets keep a second buffer. Clearing the flag on the owner also makes unlock
    // and attach use the current buffer instead of the other one.
    if (!(m_platformFlags & k_flagRenderTarget))
        owner.m_flags &= ~KeRenderTexture::k_flagDoubleBuffered;
    const uint32_t nameCount = (owner.m_flags & KeRenderTexture::k_flagDoubleBuffered) ? 2u : 1u;
    const uint32_t faces = owner.GetFaceCount();
    const uint32_t mipCount = owner.GetMipCount();

    // Rows of odd widths (RGB, luminance) are packed tight in the data.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    for (uint32_t index = 0; index < nameCount; ++index)
    {
        // Returns from inside the loop because CreateBackBuffer fills m_names[0] only. It also
        // rewrites the owner's size, so the image size is taken after it.
        if (m_platformFlags & k_flagDisplayBuffer)
        {
            Formats::CreateBackBuffer(context, *this);
            m_imageSize = owner.m_width * owner.m_height * 4u;
            return;
        }

        const KeRenderSamplerState defaultState;
        if (m_platformFlags & k_flagDepth)
        {
            const Formats::FormatRow& row =
                Formats::k_DEPTH_FORMATS[owner.m_format == KE_RENDER_TEXTURE_FORMAT_DEPTH16 ? 1 : 0];
            // With the extension, depth becomes a texture that can be sampled; otherwise it is a
            // renderbuffer. k_flagDepthTexture records which was made, and the release, sampler
            // and attach code branch on it.
            if (g_pRenderManager && g_pRenderManager->m_depthTextureExt)
            {
                GLuint name = 0;
                glGenTextures(1, &name);
                m_names[index] = name;
                // Set before RenderThreadSetInternal, which reads the flag to force edge clamping
                // and nearest filtering.
                m_platformFlags |= k_flagDepthTexture;
                RenderThreadSetInternal(context, defaultState, 0, index, 1);
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(row.m_internal), GLsizei(width), GLsizei(height), 0,
                             row.m_internal, row.m_type, nullptr);
            }
            else
            {
                GLuint name = 0;
                glGenRenderbuffers(1, &name);
                m_names[index] = name;
                glBindRenderbuffer(GL_RENDERBUFFER, name);
                glRenderbufferStorage(GL_RENDERBUFFER, row.m_format, GLsizei(width), GLsizei(height));
                // The texture may have been built as a GL texture earlier; a flag left over from
                // then would send this renderbuffer name to glDeleteTextures.
                m_platformFlags &= ~k_flagDepthTexture;
            }
            m_imageSize = ClampBytes(uint64_t(width) * height * row.m_size);
            continue;
        }

        GLuint name = 0;
        glGenTextures(1, &name);
        m_names[index] = name;
        // Forced so that GL's own defaults are replaced. Its default minification filter uses
        // mipmaps, and a texture with a single level would count as incomplete under it.
        RenderThreadSetInternal(context, defaultState, 0, index, 1);
        const Formats::FormatRow& row = Formats::GetRow(owner.m_format);
        // The six cube face targets are consecutive values, so adding the face number gives the
        // target of each face.
        const GLenum faceTarget = owner.IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;

        // Covers level 0 of one face. Compressed formats give 0 here, as GetUploadTexelBytes has
        // no texel size for them.
        m_imageSize = ClampBytes(uint64_t(width) * Formats::GetUploadTexelBytes(owner.m_format) * height);
        if (!m_pCpuCopy)
        {
            // A render target without data gets level 0 storage with undefined contents and no CPU
            // copy, so RenderThreadLock returns no pointer for it.
            if (m_platformFlags & k_flagRenderTarget)
            {
                // An unsized float format samples but cannot be drawn into; where
                // the driver draws into float targets it wants the sized one.
                GLint internal = GLint(row.m_internal);
                if (row.m_type == GL_FLOAT && row.m_internal == GL_RGBA && g_pRenderManager &&
                    g_pRenderManager->m_floatColourBufferExt)
                    internal = GLint(k_glRGBA32F);
                for (uint32_t face = 0; face < faces; ++face)
                {
                    if (!FloatUploadSkipped(row.m_type))
                        glTexImage2D(faceTarget + face, 0, internal, GLsizei(width), GLsizei(height), 0,
                                     row.m_format, row.m_type, nullptr);
                }
                continue;
            }
            // A zeroed copy to lock and to rebuild from; at least as large as the
            // upload walk below reads, which for compressed formats is more than
            // one face at the texel size.
            uint64_t bytes = uint64_t(m_imageSize) * faces;
            const uint64_t chain = KeRenderTexture::DataSize(w0, h0, owner.m_format, mipCount, owner.IsCube());
            if (chain > bytes)
                bytes = chain;
            if (bytes == 0)
                bytes = 16;
            // The cap also keeps the cast to uint32_t from losing bits.
            if (bytes <= k_maxCpuCopyBytes)
                m_pCpuCopy = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(bytes), 16));
            if (!m_pCpuCopy)
                continue;
            // The walk below uploads this memory at once, so it must not hold leftovers.
            std::memset(m_pCpuCopy, 0, size_t(bytes));
            m_platformFlags |= k_flagOwnsCpuCopy;
        }

        const uint8_t* data = m_pCpuCopy;
        const bool pvrtc = Formats::IsPvrtc(owner.m_format);
        const bool etc1 = Formats::IsEtc1(owner.m_format);
        const bool skipFloat = FloatUploadSkipped(row.m_type);
        // Walks from the stored size, not the reduced one, because the offsets must also count the
        // levels that are skipped. After one halving, stored level 0 is passed over and stored
        // level 1 becomes GL level 0.
        Formats::WalkLevels(w0, h0, owner.m_format, mipCount, faces, [&](const Formats::Level& level) {
            if (level.m_level < halvings)
                return;
            const GLint glLevel = GLint(level.m_level - halvings);
            const GLenum target = faceTarget + level.m_face;
            const uint8_t* p = data + level.m_offset;
            if (pvrtc || etc1)
                glCompressedTexImage2D(target, glLevel, row.m_internal, GLsizei(level.m_width),
                                       GLsizei(level.m_height), 0, GLsizei(level.m_size), p);
            else if (!skipFloat)
                glTexImage2D(target, glLevel, GLint(row.m_internal), GLsizei(level.m_width), GLsizei(level.m_height),
                             0, row.m_format, row.m_type, p);
        });
    }
}

// Binds m_names[index] to the unit and sends only the wrap and filter settings that differ from
// the last ones sent for that name. The cache sits with the texture, not the unit, because GL ES 2
// stores these settings in the texture object.
void KeRenderTexture_Platform::RenderThreadSetInternal(KeRenderContext& context, const KeRenderSamplerState& state,
                                                       uint32_t unit, uint32_t index, uint32_t force)
{
    KeRenderContext_Platform& gl = context.m_platform;
    // A unit the device does not have: binding is skipped, and so are the
    // parameters, which would otherwise land on whatever the active unit holds.
    if (unit >= gl.m_textureUnits || unit >= KeRenderContext_Platform::k_maxTextureUnits || index > 1 ||
        !gl.m_contextCurrent)
        return;
    const KeRenderTexture& owner = *m_pOwner;
    const GLenum target = TargetOf(owner);
    const uint32_t name = m_names[index];
    // Called right before each GL call that needs it, since binds and parameters act on the active
    // unit. When nothing has changed, no GL call is made at all.
    auto activate = [&]() {
        if (gl.m_activeTextureUnit != unit)
        {
            glActiveTexture(GL_TEXTURE0 + unit);
            gl.m_activeTextureUnit = unit;
        }
    };
    if (gl.m_boundTextures[unit] != name)
    {
        activate();
        glBindTexture(target, name);
        gl.m_boundTextures[unit] = name;
    }

    uint32_t word = state.m_packed;
    // Clears bits 9 to 14, the min, mag and mip fields. Only the value 2 means linear, so these
    // formats sample as nearest; GL ES 2 leaves linear filtering of float textures to separate
    // extensions.
    if (owner.m_format >= KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_R && owner.m_format <= KE_RENDER_TEXTURE_FORMAT_FLOAT_RGBA)
        word &= ~(0x3Fu << 9);
    // 18 is 2 | (2 << 3), edge clamping in both directions, and the cleared filter fields give
    // nearest.
    if (m_platformFlags & k_flagDepthTexture)
        word = (word & ~(0x3Fu | (0x3Fu << 9))) | 18u;

    KeRenderSamplerState& cache = m_samplerCache[index];
    // Inverting the default makes a default request differ in every bit, so all the parameters
    // below are sent.
    if (force)
    {
        cache.m_packed = ~KeRenderSamplerState::k_defaultPacked;
        cache.m_colour = ~KeRenderSamplerState::k_white;
    }
    const uint32_t changed = word ^ cache.m_packed;
    if (changed & (7u << 0))
    {
        activate();
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(Formats::GetAddressMode(word & 7u)));
    }
    if (changed & (7u << 3))
    {
        activate();
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(Formats::GetAddressMode((word >> 3) & 7u)));
    }
    // GL has one minification setting for both fields, so a change in either sends it again. Min 2
    // with mip 0 on a texture with several levels gives GL_LINEAR_MIPMAP_NEAREST.
    if (changed & ((3u << 9) | (3u << 13)))
    {
        const bool minLinear = ((word >> 9) & 3u) == 2u;
        const bool mipLinear = ((word >> 13) & 3u) == 2u;
        GLint filter;
        if (owner.GetMipCount() <= 1)
            filter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (mipLinear)
            filter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        else
            filter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        activate();
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    }
    if (changed & (3u << 11))
    {
        activate();
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, ((word >> 11) & 3u) == 2u ? GL_LINEAR : GL_NEAREST);
    }
    // Keeps the adjusted word rather than state.m_packed, so the next comparison is against what
    // GL really holds. The colour is only recorded; no GL call here uses it.
    cache.m_packed = word;
    cache.m_colour = state.m_colour;
}

// Hands out the CPU copy without touching GL. With no copy or a face out of range the pointer
// stays null, which RenderThreadUnlock takes as nothing to upload.
void KeRenderTexture_Platform::RenderThreadLock(KeRenderContext&, uint32_t face, KeRenderTextureLock& outLock)
{
    outLock.m_pData = nullptr;
    outLock.m_pitch = 0;
    outLock.m_locked = 1;
    const KeRenderTexture& owner = *m_pOwner;
    if (!m_pCpuCopy || face >= owner.GetFaceCount())
        return;
    // For a 64 x 64 RGBA cube a face takes 16384 bytes, so face 2 starts at 32768 and the pitch is
    // 256. Compressed formats have no texel size, which makes the pitch 0.
    const uint64_t faceSize = uint64_t(owner.m_width) * Formats::GetUploadTexelBytes(owner.m_format) * owner.m_height;
    outLock.m_pData = m_pCpuCopy + size_t(faceSize) * face;
    outLock.m_pitch = owner.m_height ? uint32_t(faceSize / owner.m_height) : 0u;
}

// Sends the locked pixels to level 0 of one face; the other mip levels in GL keep what they had.
void KeRenderTexture_Platform::RenderThreadUnlock(KeRenderContext& context, uint32_t face, KeRenderTextureLock& lock)
{
    if (!lock.m_pData || !context.m_platform.m_contextCurrent)
        return;
    const KeRenderTexture& owner = *m_pOwner;
    if (face >= owner.GetFaceCount())
        return;
    // With double buffering, current buffer 0 selects name 1 and current buffer 1 selects name 0,
    // so the upload avoids the buffer being sampled.
    const uint32_t index = (owner.GetCurrentBuffer() ^ ((owner.m_flags & KeRenderTexture::k_flagDoubleBuffered) ? 1u : 0u)) & 1u;
    BindForUpload(context, TargetOf(owner), m_names[index]);
    const Formats::FormatRow& row = Formats::GetRow(owner.m_format);
    if (FloatUploadSkipped(row.m_type))
        return;
    // GL's default alignment of 4 would expect padded rows: a 5-texel RGB row is 15 bytes and
    // would be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (owner.IsCube())
    {
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, GLsizei(owner.m_width),
                        GLsizei(owner.m_height), row.m_format, row.m_type, lock.m_pData);
    }
    else if (Formats::IsEtc1(owner.m_format))
    {
        // Sizes round up to whole 4 x 4 blocks of 8 bytes, so 5 x 5 texels take 2 x 2 blocks, or
        // 32 bytes.
        const GLsizei size = GLsizei(((owner.m_width + 3u) / 4u) * ((owner.m_height + 3u) / 4u) * 8u);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, row.m_internal, GLsizei(owner.m_width), GLsizei(owner.m_height), 0,
                               size, lock.m_pData);
    }
    else
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(owner.m_width), GLsizei(owner.m_height), row.m_format,
                        row.m_type, lock.m_pData);
    }
}

// Changes whichever framebuffer is bound to GL_FRAMEBUFFER, so the caller binds its own first. An
// attachment of 1 means depth; other values mean colour.
void KeRenderTexture_Platform::RenderThreadAttachToFrameBuffer(KeRenderContext& context, uint32_t attachment,
                                                               uint32_t face, uint32_t slot)
{
    if (!context.m_platform.m_contextCurrent)
        return;
    const KeRenderTexture& owner = *m_pOwner;
    // A double-buffered texture is drawn into the buffer that is not sampled.
    const uint32_t index = (owner.GetCurrentBuffer() ^ ((owner.m_flags & KeRenderTexture::k_flagDoubleBuffered) ? 1u : 0u)) & 1u;
    const GLuint name = m_names[index];
    if (attachment == 1)
    {
        if (m_platformFlags & k_flagDepthTexture)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, name);
        return;
    }
    // Core GL ES 2 has a single colour attachment, so further slots are ignored.
    if (slot != 0)
        return;
    // A face past 5 attaches nothing. A display buffer whose name is still 0 takes the last
    // branch, where name 0 detaches the colour image.
    if (owner.IsCube())
    {
        if (face < 6)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 0);
    }
    else if ((m_platformFlags & k_flagDisplayBuffer) && name)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
    else
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
}
