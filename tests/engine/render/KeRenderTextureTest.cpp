/*
 * Checks render textures against a live GL context: creation, locking, sampling, release and
 * rebuilding, plus the byte counts of stored level chains. The fixture creates a texture from a
 * packed format word, and tests that write texels do so through a lock and push them to GL with
 * the unlock. Texels come back through a temporary framebuffer, so results are judged by what GL
 * holds and not by the CPU copy alone. The fixture also touches the binding caches inside the
 * context, which have to agree with GL after a helper has bound something itself. The size checks
 * at the end need no context.
 */
#include "engine/render/KeRenderTexture.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Unthreaded, the GL context is current on the test thread, which therefore acts
// as the render thread for the RenderThread... calls below.
class KeRenderTextureTest : public ::testing::Test
{
protected:
    KeRenderTextureTest() : m_scope(0) {}
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // manager that did not start.
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }

    // A counted run-time texture created from a format word.
    KeCoreRefPtr<KeRenderTexture> Create(uint32_t width, uint32_t height, uint32_t formatWord,
                                         KeRenderTextureCreationParams* outParams = nullptr)
    {
        // The pointer ends up as the only holder, with a count of one, so dropping the returned
        // pointer destroys the texture.
        KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
        KeRenderTextureCreationParams params;
        // The parameters hold 16-bit sizes, so a width or height above 65535 would be cut down
        // here.
        params.m_width = uint16_t(width);
        params.m_height = uint16_t(height);
        params.m_format = formatWord;
        texture->RenderThreadCreate(Context(), &params);
        // Copied only after creation, because creation writes the format code and level count it
        // settled on back into the parameters.
        if (outParams)
            *outParams = params;
        return texture;
    }

    // Level 0 of a colour texture face as RGBA8 rows, bottom row first.
    std::vector<uint8_t> ReadBack(KeRenderTexture& texture, uint32_t face = 0)
    {
        // GLES2 cannot read a texture directly, so the face is attached to a temporary framebuffer
        // and read from there.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        texture.m_platform.RenderThreadAttachToFrameBuffer(Context(), 0, face, 0);
        std::vector<uint8_t> pixels;
        // A format that cannot be rendered to leaves the framebuffer incomplete and the result
        // empty. Callers therefore check the size before they index into the pixels.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        {
            // Four bytes per pixel make each row a multiple of four, so GL's default pack
            // alignment adds no padding between rows.
            pixels.resize(size_t(texture.GetWidth()) * texture.GetHeight() * 4);
            glReadPixels(0, 0, GLsizei(texture.GetWidth()), GLsizei(texture.GetHeight()), GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        // The framebuffer was bound with plain GL calls, past the context's cache. Marking the
        // cached binding as unknown makes the next bind through the context reach GL instead of
        // being skipped as already current.
        Context().m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
        return pixels;
    }

    // The parameter of the texture's target as GL holds it (binds it to unit 0).
    GLint TexParameter(KeRenderTexture& texture, GLenum name)
    {
        // Passing the texture's own cached sampler state binds it without asking for different
        // parameters, so the query reports what was there before.
        texture.RenderThreadSet(Context(), texture.m_platform.m_samplerCache[0], 0);
        // GL leaves the output untouched when a query fails, so -1 marks a failed query.
        GLint value = -1;
        glGetTexParameteriv(texture.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name, &value);
        return value;
    }

    KeRenderTestManagerScope m_scope;
};
} // namespace

TEST_F(KeRenderTextureTest, ConstructedTextureIsEmptyAndRegistered)
{
    // Counts are compared with this starting value, since the manager may have registered
    // resources of its own.
    const unsigned int before = g_pKeRenderManagedResource->GetCount(0);
    {
        KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
        EXPECT_EQ(texture->GetRefCount(), 1u);
        EXPECT_EQ(texture->GetFormat(), uint32_t(KE_RENDER_TEXTURE_FORMAT_NONE));
        EXPECT_EQ(texture->m_flags, KeRenderTexture::k_flagConstructed);
        EXPECT_EQ(texture->m_platform.m_pOwner, texture.Get());
        EXPECT_EQ(texture->m_platform.m_samplerCache[1].m_packed, KeRenderSamplerState::k_defaultPacked);
        EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), before + 1);
        // A context restore before creation has nothing to build.
        KeRenderTexture::RenderThreadRestoreManagedResource(Context(), texture.Get());
        EXPECT_EQ(texture->m_platform.m_names[0], 0u);
    }
    // Leaving the block dropped the last reference, and the destructor must have taken the texture
    // out of the registry.
    EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), before);

    // The image layout is the chunk format: fields at fixed offsets.
    KeRenderTexture texture;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&texture);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_name) - base, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_secondName) - base, 32);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_width) - base, 56);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_flags) - base, 68);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_platform.m_pCpuCopy) - base, 80);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_platform.m_names) - base, 88);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&texture.m_platform.m_platformFlags) - base, 116);
}

TEST_F(KeRenderTextureTest, LockedTexelsReachTheGpu)
{
    // Odd widths of 3- and 1-byte texels: rows in the CPU copy are packed tight.
    struct Case
    {
        eKeRenderTextureFormat format;
        // The pitch expected below is width times bytes per texel with no rounding. The 5-wide
        // RGB8 case gives 15 bytes, which GL's default unpack alignment of 4 would step over as
        // 16, so the upload must allow for tight rows.
        uint32_t width, height, bytesPerTexel;
        bool renderable; // luminance cannot be attached to read it back
    } cases[] = {
        {KE_RENDER_TEXTURE_FORMAT_RGBA8, 4, 3, 4, true},
        {KE_RENDER_TEXTURE_FORMAT_RGB8, 5, 3, 3, true},
        {KE_RENDER_TEXTURE_FORMAT_L8, 3, 2, 1, false},
    };
    // 33 is format code 1 with one level (1 + (1 << 5)). This texture exists only to be bound to
    // another unit and so move the active unit away.
    KeCoreRefPtr<KeRenderTexture> other = Create(2, 2, 33);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.format));
        // 33 = RGBA8 with one level; the same shape for the other codes.
        KeCoreRefPtr<KeRenderTexture> texture =
            Create(c.width, c.height, KeRenderTextureCreationParams::MakeFormatWord(c.format, 1));
        ASSERT_NE(texture->m_platform.m_names[0], 0u);
        KeRenderTextureLock lock;
        texture->RenderThreadLock(Context(), 0, 0, lock);
        ASSERT_NE(lock.m_pData, nullptr);
        EXPECT_EQ(lock.m_locked, 1u);
        // The pitch is in bytes, and the loops below use pitch times height as the size of the
        // whole level.
        EXPECT_EQ(lock.m_pitch, c.width * c.bytesPerTexel);
        for (uint32_t i = 0; i < lock.m_pitch * c.height; ++i)
            EXPECT_EQ(lock.m_pData[i], 0u) << "a fresh texture starts zeroed";
        // The multiplier is odd, so the pattern repeats only after 256 bytes. The largest case has
        // 48 bytes, so no two bytes of a texture are equal and a shifted row or a swapped channel
        // shows up.
        for (uint32_t i = 0; i < lock.m_pitch * c.height; ++i)
            lock.m_pData[i] = uint8_t(17 * i + 3);
        // GL keeps errors until they are read. Draining them first means that the check after the
        // unlock sees only errors raised from here on.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        // The texture already sits in unit 0 while another unit is active: the
        // upload must still reach this texture.
        texture->RenderThreadSet(Context(), KeRenderSamplerState(), 0);
        other->RenderThreadSet(Context(), KeRenderSamplerState(), 3);
        texture->RenderThreadUnlock(Context(), 0, 0, lock);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // For luminance the checks stop here, having covered the pitch, the zeroed start and an
        // upload without GL errors.
        if (!c.renderable)
            continue;

        const std::vector<uint8_t> pixels = ReadBack(*texture);
        ASSERT_EQ(pixels.size(), size_t(c.width) * c.height * 4);
        for (uint32_t y = 0; y < c.height; ++y)
        {
            for (uint32_t x = 0; x < c.width; ++x)
            {
                // The lock's pointer still addresses the CPU copy after the unlock. For RGB8 at x
                // 2, y 1 the stored texel starts at 1 * 15 + 2 * 3 = 21, while the RGBA8 read-back
                // starts at (5 + 2) * 4 = 28.
                const uint8_t* stored = lock.m_pData + y * lock.m_pitch + x * c.bytesPerTexel;
                const uint8_t* read = &pixels[(size_t(y) * c.width + x) * 4];
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_EQ(read[0], stored[0]);
                EXPECT_EQ(read[1], stored[1]);
                EXPECT_EQ(read[2], stored[2]);
                // A format without alpha reads back as fully opaque.
                EXPECT_EQ(read[3], c.bytesPerTexel == 4 ? stored[3] : 255);
            }
        }

        // A face a 2-D texture does not have gives nothing to write, and its
        // unlock leaves the texture as it was.
        KeRenderTextureLock missing;
        texture->RenderThreadLock(Context(), 0, 1, missing);
        EXPECT_EQ(missing.m_pData, nullptr);
        // The locked field is 1 even when there is nothing to write, so callers must test the data
        // pointer and not this field.
        EXPECT_EQ(missing.m_locked, 1u);
        texture->RenderThreadUnlock(Context(), 0, 1, missing);
        EXPECT_EQ(ReadBack(*texture), pixels);
    }
}

TEST_F(KeRenderTextureTest, CreationFollowsTheFormatWord)
{
    // Whether 24-bit depth exists depends on the device, so the expected format is worked out at
    // run time. Codes 6, 7 and 8 all end up as this one deepest format.
    const bool depth24 = Manager().GetDisplay().m_platform.HasExtension("GL_OES_depth24") != 0;
    const uint32_t deepest = depth24 ? KE_RENDER_TEXTURE_FORMAT_DEPTH24 : KE_RENDER_TEXTURE_FORMAT_DEPTH16;
    const uint32_t depthFlag = KeRenderTexture_Platform::k_flagDepth;
    const uint32_t rtFlag = KeRenderTexture_Platform::k_flagRenderTarget;
    struct Case
    {
        const char* what;
        // Bits 0 to 4 hold the format code, bits 5 to 8 the level count, and 0x200 asks for a
        // render target.
        uint32_t word;
        uint32_t format;        // the texture's format afterwards
        uint32_t paramsFormat;  // format code written back into the parameters
        uint32_t flags;         // depth and render-target platform flags
        // Only plain colour textures keep their texels in main memory. Depth textures and render
        // targets are written by the GPU and have no copy to lock.
        bool cpuCopy;
    } cases[] = {
        {"none becomes RGBA 8-bit", 25, 1, 25, 0, true},
        {"24-bit depth code 7", 7, deepest, deepest, depthFlag, false},
        {"24-bit depth code 8", 8, deepest, deepest, depthFlag, false},
        {"24-bit depth code 6", 6, deepest, deepest, depthFlag, false},
        {"16-bit depth", 9, 9, 9, depthFlag, false},
        {"render target keeps no copy", 0x200 | 1, 1, 1, rtFlag, false},
        {"depth wins over the render-target bit", 0x200 | 9, 9, 9, depthFlag, false},
        {"mip count forced to one", (5u << 5) | 1, 1, 1, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeRenderTextureCreationParams params;
        KeCoreRefPtr<KeRenderTexture> texture = Create(8, 4, c.word, &params);
        EXPECT_EQ(texture->GetFormat(), c.format);
        // The code written back can differ from the texture's own format: word 25 gives a texture
        // of format 1 while the parameters still say 25.
        EXPECT_EQ(params.m_format & 0x1Fu, c.paramsFormat);
        // The level count is corrected in both directions. Word (5 << 5) | 1 asks for five levels
        // and comes back with one, and word 25 has no level bits at all and also comes back with
        // one.
        EXPECT_EQ((params.m_format >> 5) & 0xFu, 1u);
        EXPECT_EQ(texture->GetMipCount(), 1u);
        EXPECT_EQ(texture->m_platform.m_platformFlags & (depthFlag | rtFlag), c.flags);
        EXPECT_EQ(texture->m_platform.m_pCpuCopy != nullptr, c.cpuCopy);
        EXPECT_NE(texture->m_platform.m_names[0], 0u);
        // No word in the table asks for double buffering, so the second name stays zero.
        EXPECT_EQ(texture->m_platform.m_names[1], 0u);
        if (!c.cpuCopy)
        {
            // Without a CPU copy a lock has nothing to hand out. The unlock is still called,
            // because callers pair the two whether or not they received a pointer.
            KeRenderTextureLock lock;
            texture->RenderThreadLock(Context(), 0, 0, lock);
            EXPECT_EQ(lock.m_pData, nullptr);
            texture->RenderThreadUnlock(Context(), 0, 0, lock);
        }
    }
}

TEST_F(KeRenderTextureTest, RenderTargetsAndCubeMaps)
{
    // Double buffering needs a render target: two names, the sampled one follows the flag.
    KeCoreRefPtr<KeRenderTexture> flip = KeRenderTexture::RenderThreadCreateRenderTarget(
        Context(), 8, 8, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 0, 1);
    ASSERT_TRUE(flip);
    EXPECT_EQ(flip->GetRefCount(), 1u);
    EXPECT_NE(flip->m_platform.m_names[0], 0u);
    EXPECT_NE(flip->m_platform.m_names[1], 0u);
    // The texture binds the name of its current buffer, which is buffer 0 after creation.
    flip->RenderThreadSet(Context(), KeRenderSamplerState(), 3);
    EXPECT_EQ(Context().m_platform.m_boundTextures[3], flip->m_platform.m_names[0]);
    // The switch is picked up by the next set call, which must bind the second name even though
    // this same texture already sits in unit 3.
    flip->SetCurrentBuffer(1);
    flip->RenderThreadSet(Context(), KeRenderSamplerState(), 3);
    EXPECT_EQ(Context().m_platform.m_boundTextures[3], flip->m_platform.m_names[1]);

    // 0x1000 asks for double buffering, but without the 0x200 render-target bit the request is
    // dropped and the flag is cleared.
    KeCoreRefPtr<KeRenderTexture> single = Create(8, 8, 0x1000 | 0x21);
    EXPECT_EQ(single->m_platform.m_names[1], 0u) << "only render targets are double-buffered";
    EXPECT_EQ(single->m_flags & KeRenderTexture::k_flagDoubleBuffered, 0u);

    // A cube map created without data gets a zeroed copy of six faces, each of
    // which locks and uploads on its own.
    KeCoreRefPtr<KeRenderTexture> cube = Create(4, 4, 0x800 | 0x21);
    ASSERT_TRUE(cube->IsCube());
    for (uint32_t face = 0; face < 6; ++face)
    {
        KeRenderTextureLock lock;
        cube->RenderThreadLock(Context(), 0, face, lock);
        ASSERT_NE(lock.m_pData, nullptr);
        // A face takes 4 * 4 * 4 = 64 bytes and the faces lie one after another, so face 5 starts
        // at byte 320 of a 384-byte copy.
        EXPECT_EQ(lock.m_pData, cube->m_platform.m_pCpuCopy + 64 * face);
        for (uint32_t i = 0; i < 64; ++i)
        {
            EXPECT_EQ(lock.m_pData[i], 0u);
            // The faces get 1, 41, 81, 121, 161 and 201. All fit a byte and differ, so an upload
            // to the wrong face is noticed.
            lock.m_pData[i] = uint8_t(face * 40 + 1);
        }
        cube->RenderThreadUnlock(Context(), 0, face, lock);
    }
    // Faces run from 0 to 5, which makes 6 the first index that has to be refused.
    KeRenderTextureLock seventh;
    cube->RenderThreadLock(Context(), 0, 6, seventh);
    EXPECT_EQ(seventh.m_pData, nullptr);
    // Read back only after all six uploads, so a later upload that overwrote an earlier face would
    // also be caught.
    for (uint32_t face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> pixels = ReadBack(*cube, face);
        ASSERT_EQ(pixels.size(), 64u);
        EXPECT_EQ(pixels[0], face * 40 + 1) << face;
        EXPECT_EQ(pixels[63], face * 40 + 1) << face;
    }
    // After a context loss every face comes back from its own part of the copy.
    KeRenderTexture::RenderThreadReleaseManagedResource(Context(), cube.Get());
    EXPECT_EQ(cube->m_platform.m_names[0], 0u);
    KeRenderTexture::RenderThreadRestoreManagedResource(Context(), cube.Get());
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(ReadBack(*cube, face)[0], face * 40 + 1) << face;
}

TEST_F(KeRenderTextureTest, SamplerStateFollowsTheFormat)
{
    KeCoreRefPtr<KeRenderTexture> colour = Create(4, 4, 0x21);
    // GL's own default is a mipmapped minifying filter, under which a 4 x 4 texture with a single
    // level is incomplete and samples as black. The engine has to replace it.
    EXPECT_EQ(TexParameter(*colour, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    KeRenderSamplerState clampNearest;
    // The two lowest three-bit fields are the wrap modes, and value 2 in both means clamp to edge.
    clampNearest.m_packed = 2u | (2u << 3) | (1u << 9) | (1u << 11);
    colour->RenderThreadSet(Context(), clampNearest, 0);
    GLint value = 0;
    // The set call above left this texture bound on the active unit, so GL can be queried without
    // binding again.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    // The spare wrap values clamp rather than reading past the mode table.
    KeRenderSamplerState spare;
    spare.m_packed = 7u | (5u << 3);
    colour->RenderThreadSet(Context(), spare, 0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);

    // Half-float targets are sampled nearest whatever the sampler asks.
    KeCoreRefPtr<KeRenderTexture> half = KeRenderTexture::RenderThreadCreateRenderTarget(
        Context(), 4, 4, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, 0, 0, 0);
    half->RenderThreadSet(Context(), KeRenderSamplerState(), 1);
    // The cached state holds what was really applied and not what the caller asked for, so the
    // forced filter is visible here.
    EXPECT_EQ(half->m_platform.m_samplerCache[0].GetMinFilter(), 0u);
    EXPECT_EQ(half->m_platform.m_samplerCache[0].GetMagFilter(), 0u);

    // A depth texture (where the device has them) is sampled clamped and nearest.
    KeCoreRefPtr<KeRenderTexture> depth = Create(4, 4, 0x229);
    // Word 0x229 is 0x200 + 0x20 + 9: a render target with one level of 16-bit depth. Without
    // depth texture support there is nothing to sample, so the check is left out.
    if (depth->m_platform.m_platformFlags & KeRenderTexture_Platform::k_flagDepthTexture)
    {
        depth->RenderThreadSet(Context(), KeRenderSamplerState(), 2);
        // The mask keeps bits 0 to 5 and 9 to 14. The expected 18 is 2 | (2 << 3), clamp in both
        // wrap fields, with bits 9 to 14 all zero.
        EXPECT_EQ(depth->m_platform.m_samplerCache[0].m_packed & 0x7E3Fu, 18u);
    }

    // A unit the device does not have is left alone, and so is every other unit.
    const uint32_t units = Context().m_platform.m_textureUnits;
    const uint32_t active = Context().m_platform.m_activeTextureUnit;
    const KeRenderSamplerState before = colour->m_platform.m_samplerCache[0];
    colour->RenderThreadSet(Context(), KeRenderSamplerState(), units);
    EXPECT_EQ(Context().m_platform.m_activeTextureUnit, active);
    EXPECT_EQ(colour->m_platform.m_samplerCache[0].m_packed, before.m_packed);
}

TEST_F(KeRenderTextureTest, ReleasedTextureDeletesItsNameOnTheRenderThread)
{
    KeCoreRefPtr<KeRenderTexture> texture = Create(4, 4, 0x21);
    // The name is kept separately because the texture object is gone by the time GL is asked about
    // it.
    const GLuint name = texture->m_platform.m_names[0];
    // Bound on purpose, so that the deletion has a cached binding to clear. GL may hand out a
    // deleted name again, and a stale entry would make a new texture with that name look already
    // bound.
    texture->RenderThreadSet(Context(), KeRenderSamplerState(), 5);
    ASSERT_EQ(Context().m_platform.m_boundTextures[5], name);
    ASSERT_TRUE(glIsTexture(name));
    texture = nullptr;
    // The delete is a queued task: nothing happens until the render thread runs it.
    EXPECT_TRUE(glIsTexture(name));
    // Unthreaded, this runs the queued delete on the calling thread before it returns.
    Manager().Synchronise();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(Context().m_platform.m_boundTextures[5], KeRenderContext_Platform::k_none);
}

TEST_F(KeRenderTextureTest, RenderManagerKeepsAWhiteTextureInEveryUnit)
{
    KeRenderTexture* white = Manager().GetWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->GetWidth(), 16u);
    EXPECT_EQ(white->GetHeight(), 16u);
    EXPECT_EQ(ReadBack(*white), std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    // ReadBack and other tests' calls may leave any binding behind; the reset has to put the white
    // texture back in every unit the device has.
    Manager().RenderThreadResetAllStates(Context());
    for (uint32_t unit = 0; unit < Context().m_platform.m_textureUnits; ++unit)
        EXPECT_EQ(Context().m_platform.m_boundTextures[unit], white->m_platform.m_names[0]) << unit;
    // It comes back white after the device is given up and rebuilt.
    Manager().OnResizeWindow(0, 0, 4);
    Manager().Flush();
    Manager().OnResizeWindow(64, 48, 1);
    Manager().Flush();
    // The object stays the same across the rebuild, so the old pointer remains usable. Its GL name
    // must be read again, as it may have changed.
    EXPECT_NE(white->m_platform.m_names[0], 0u);
    EXPECT_EQ(ReadBack(*white), std::vector<uint8_t>(16 * 16 * 4, 0xFF));
}

TEST_F(KeRenderTextureTest, OddSizeOverTheLimitRebuildsFromTheStoredLevels)
{
    // A loaded 66 x 66 texture with 7 levels (66, 33, 16, 8, 4, 2, 1) under a
    // 16-texel limit: stored level 2 becomes GL level 0, before and after a
    // context loss. Each level has its own colour, so a walk from a wrong size
    // (16 << 2 = 64) lands in level 1.
    const uint32_t limit = Manager().m_maxTextureSize;
    Manager().m_maxTextureSize = 16;
    // The seven levels hold 4356 + 1089 + 256 + 64 + 16 + 4 + 1 = 5786 texels, which is 23144
    // bytes.
    std::vector<uint8_t> stored(size_t(KeRenderTexture::DataSize(66, 66, KE_RENDER_TEXTURE_FORMAT_RGBA8, 7, 0)));
    size_t offset = 0;
    uint32_t size = 66;
    for (uint32_t level = 0; level < 7; ++level)
    {
        // Level 2 gets red 80, green 195 and blue 2, the values expected from GL level 0 below.
        const uint8_t texel[4] = {uint8_t(40 * level), uint8_t(255 - 30 * level), uint8_t(level), 255};
        for (uint32_t i = 0; i < size * size; ++i)
            std::memcpy(stored.data() + offset + i * 4, texel, 4);
        offset += size_t(size) * size * 4;
        // Halving rounds down, so 33 becomes 16. The walk over the stored data has to round the
        // same way or it loses the level boundaries.
        size = size > 1 ? size / 2 : 1;
    }
    ASSERT_EQ(stored.size(), offset);
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    texture->m_width = 66;
    texture->m_height = 66;
    texture->m_format = KE_RENDER_TEXTURE_FORMAT_RGBA8;
    // This texture skips the normal creation path, so its level count is put straight into the
    // flag word.
    texture->m_flags = 7;
    texture->m_platform.m_pCpuCopy = stored.data(); // the pack's bytes: not owned
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "built from the stored levels" : "after a context loss");
        if (pass == 1)
        {
            // By now the texture reports 16 x 16 while its data still starts with the 66 x 66
            // level. Level 2 starts at byte (4356 + 1089) * 4 = 21780. Scaling 16 back up to 64
            // would give (4096 + 1024) * 4 = 20480, which is still inside level 1.
            KeRenderTexture::RenderThreadReleaseManagedResource(Context(), texture.Get());
            KeRenderTexture::RenderThreadRestoreManagedResource(Context(), texture.Get());
        }
        else
            texture->m_platform.RenderThreadCreateTextureFromData(Context());
        // The reported size is that of the level GL really uses, not the stored one, and ReadBack
        // sizes its buffer from it.
        EXPECT_EQ(16u, texture->GetWidth());
        EXPECT_EQ(16u, texture->GetHeight());
        const std::vector<uint8_t> pixels = ReadBack(*texture);
        ASSERT_EQ(16u * 16u * 4u, pixels.size());
        EXPECT_EQ(80, pixels[0]);
        EXPECT_EQ(195, pixels[1]);
        EXPECT_EQ(2, pixels[2]);
    }
    KeRenderTexture::RenderThreadReleaseManagedResource(Context(), texture.Get());
    // The bytes belong to the vector, so the texture must let go of them before it is destroyed.
    texture->m_platform.m_pCpuCopy = nullptr;
    Manager().m_maxTextureSize = limit;
}

TEST(KeRenderTextureDataTest, StoredChainSizes)
{
    struct Case
    {
        const char* what;
        // The cube value is a flag: when set, the size of one whole chain is multiplied by six.
        uint32_t width, height, format, mips, cube;
        // Sizes halve per level and stop at 1. RGB 4 x 2 has 8 + 2 + 1 texels of 3 bytes, so 33.
        // ETC1 16 x 16 has 16, 4 and 1 blocks of 8 bytes, so 168, and its 2 x 2 and 1 x 1 levels
        // add nothing. PVRTC does count its small levels, at 32 bytes each.
        uint64_t bytes;
    } cases[] = {
        {"RGBA 4x4 one level", 4, 4, 1, 1, 0, 64},
        {"RGBA cube 4x4", 4, 4, 1, 1, 1, 6 * 64},
        {"RGB chain 4x2 to 1x1", 4, 2, 0, 3, 0, (8 + 2 + 1) * 3},
        {"chain ends at 1x1 whatever the count", 2, 2, 2, 9, 0, 4 + 1},
        {"ETC1 16x16: the 2x2 and 1x1 levels reuse the 4x4 block", 16, 16, 17, 5, 0, 128 + 32 + 8},
        {"ETC1 cube faces each hold a chain", 16, 16, 17, 5, 1, 6 * 168},
        {"PVRTC 4-bit 8x8 is at least 2x2 blocks", 8, 8, 18, 1, 0, 32},
        {"PVRTC 4-bit levels never shrink below 32 bytes", 8, 8, 20, 4, 0, 4 * 32},
        {"PVRTC 2-bit 32x16", 32, 16, 19, 1, 0, 4 * 4 * 8},
        {"float textures are laid out as RGBA floats", 2, 2, 13, 1, 0, 4 * 16},
        {"half-float likewise", 2, 2, 10, 1, 0, 4 * 8},
        {"16-bit packed", 3, 3, 22, 1, 0, 18},
        {"no data layout", 4, 4, 3, 1, 0, 0},
        {"no levels", 4, 4, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeRenderTexture::DataSize(c.width, c.height, c.format, c.mips, c.cube), c.bytes);
    }
}
