/*
 * Exercises the render target manager on a real GL context: its pool of lent textures, the
 * framebuffer records it keeps for bound targets, and what happens to both when the context is
 * lost. Tests borrow a texture, describe a target with it, bind the target through the render
 * manager and hand the texture back. Present stands for the end of a frame, the point at which
 * records that are no longer needed are dropped. Counts are mostly compared with a value read at
 * the start of the test, so they do not depend on what the manager already holds.
 */
#include "engine/render/KeRenderTargetManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sizes are narrowed to 16 bits, so they must stay below 65536. The mip count goes into the format
// word along with the format and the render target flag, so requests that differ only in mips
// differ in that word.
KeRenderTextureCreationParams Request(uint32_t width, uint32_t height, uint32_t mips = 1)
{
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(width);
    params.m_height = uint16_t(height);
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, mips,
                                                                    KeRenderTextureCreationParams::k_renderTarget);
    return params;
}

// Unthreaded: the test thread is the render thread.
class KeRenderTargetManagerTest : public ::testing::Test
{
protected:
    KeRenderTargetManagerTest() : m_scope(0) {}
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a working
    // manager.
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    KeRenderTargetManager& Targets() { return m_scope.manager().GetTargetManager(); }
    // What the render manager does after each frame it presents.
    void Present() { Targets().RenderThreadDiscardUnusedBuffers(Context()); }

    KeRenderTestManagerScope m_scope;
};
} // namespace

TEST_F(KeRenderTargetManagerTest, PoolLendsEqualRequestsTheSameTexturesAgain)
{
    // The manager may own pooled textures already, so the test counts from here.
    const uint32_t pooled = Targets().GetPoolCount();
    KeCoreRefPtr<KeRenderTexture> a = Targets().RenderThreadUseTexture(Context(), Request(512, 512));
    KeCoreRefPtr<KeRenderTexture> b = Targets().RenderThreadUseTexture(Context(), Request(512, 512));
    ASSERT_TRUE(a && b);
    // Both are on loan at once, so equal requests must not be given the same texture.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(512u, a->GetWidth());
    EXPECT_NE(0u, a->m_platform.m_names[0]);
    // Returning a texture clears the caller's reference, so plain pointers are kept for the
    // comparison in the next frame.
    KeRenderTexture* first = a.Get();
    KeRenderTexture* second = b.Get();
    // Handed back in reverse, so that a pool working as a stack or in order of return would lend
    // them out the wrong way round.
    Targets().RenderThreadReturnTexture(Context(), b);
    Targets().RenderThreadReturnTexture(Context(), a);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    Present();

    // Next frame: the same two in pool order, whatever order they came back in.
    KeCoreRefPtr<KeRenderTexture> c = Targets().RenderThreadUseTexture(Context(), Request(512, 512));
    KeCoreRefPtr<KeRenderTexture> d = Targets().RenderThreadUseTexture(Context(), Request(512, 512));
    EXPECT_EQ(first, c.Get());
    EXPECT_EQ(second, d.Get());
    // Only the mip-count bits differ: not the same texture.
    KeCoreRefPtr<KeRenderTexture> mips = Targets().RenderThreadUseTexture(Context(), Request(512, 512, 2));
    EXPECT_NE(first, mips.Get());
    EXPECT_NE(second, mips.Get());
    // Three new textures in all: the first pair, which was lent twice, and the one with two mips.
    EXPECT_EQ(pooled + 3, Targets().GetPoolCount());

    // A texture the pool never lent stays with its holder.
    KeCoreRefPtr<KeRenderTexture> own =
        KeRenderTexture::RenderThreadCreateRenderTarget(Context(), 16, 16, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 0, 0);
    Targets().RenderThreadReturnTexture(Context(), own);
    // The reference survives, unlike those of lent textures, so the holder does not lose a texture
    // the pool cannot take.
    EXPECT_TRUE(own);
    Targets().RenderThreadReturnTexture(Context(), c);
    Targets().RenderThreadReturnTexture(Context(), d);
    Targets().RenderThreadReturnTexture(Context(), mips);
}

TEST_F(KeRenderTargetManagerTest, DisplayTargetBindsTheDisplaysFramebuffer)
{
    const KeRenderTarget& display = Targets().GetDisplayTarget();
    ASSERT_NE(nullptr, display.m_colour[0].m_texture.Get());
    EXPECT_EQ(0u, display.m_colour[0].m_texture->m_platform.m_names[0]) << "the display gives it no GL name here";
    // Any description naming the display texture in slot 0 is the frame.
    KeRenderTarget description;
    // Only the texture is copied, not the framebuffer, so the manager has to recognise the frame
    // by the texture in slot 0.
    description.m_colour[0].m_texture = display.m_colour[0].m_texture;
    KeCoreRefPtr<KeRenderTexture> target = Targets().RenderThreadUseTexture(Context(), Request(32, 32));
    KeRenderTarget offscreen;
    offscreen.m_colour[0].m_texture = target;
    // Another target is bound first, so that the later return to the display framebuffer is a real
    // change.
    Manager().RenderThreadSetRenderTarget(Context(), &offscreen, nullptr);
    EXPECT_NE(display.m_framebuffer, Context().m_platform.m_boundFramebuffer);
    // Read after the offscreen bind, which may add a record of its own; from here on the count
    // must not move.
    const uint32_t records = Targets().GetPlatform().GetRecordCount();
    Manager().RenderThreadSetRenderTarget(Context(), &description, nullptr);
    EXPECT_EQ(display.m_framebuffer, Context().m_platform.m_boundFramebuffer);
    EXPECT_EQ(records, Targets().GetPlatform().GetRecordCount()) << "the frame needs no framebuffer of its own";
    Targets().RenderThreadReturnTexture(Context(), target);
}

TEST_F(KeRenderTargetManagerTest, FramebuffersLiveAsLongAsSomeoneElseHoldsTheirTextures)
{
    const uint32_t before = Targets().GetPlatform().GetRecordCount();
    KeCoreRefPtr<KeRenderTexture> pooled = Targets().RenderThreadUseTexture(Context(), Request(64, 64));
    KeRenderTarget pooledTarget;
    pooledTarget.m_colour[0].m_texture = pooled;
    Manager().RenderThreadSetRenderTarget(Context(), &pooledTarget, nullptr);
    // Bound again: the same framebuffer.
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
    Manager().RenderThreadSetRenderTarget(Context(), &pooledTarget, nullptr);
    // Three binds but one new record: the second bind of the same description finds the first
    // one's framebuffer, and the back buffer needs none.
    EXPECT_EQ(before + 1, Targets().GetPlatform().GetRecordCount());
    // The description holds a reference too. It is dropped so that, apart from the framebuffer
    // record, only the pool is left holding the texture.
    pooledTarget.m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>();
    Targets().RenderThreadReturnTexture(Context(), pooled);
    Present();
    EXPECT_EQ(before + 1, Targets().GetPlatform().GetRecordCount()) << "the pool still holds the texture";

    // Created directly and not borrowed, so no pool reference keeps this one alive.
    KeCoreRefPtr<KeRenderTexture> owned =
        KeRenderTexture::RenderThreadCreateRenderTarget(Context(), 32, 32, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 0, 0);
    KeRenderTarget ownedTarget;
    ownedTarget.m_colour[0].m_texture = owned;
    Manager().RenderThreadSetRenderTarget(Context(), &ownedTarget, nullptr);
    EXPECT_EQ(before + 2, Targets().GetPlatform().GetRecordCount());
    Present();
    EXPECT_EQ(before + 2, Targets().GetPlatform().GetRecordCount()) << "its owner still holds it";
    // Both outside references must go, the description's and the owner's, before the record is
    // alone with the texture.
    ownedTarget.m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>();
    owned = KeCoreRefPtr<KeRenderTexture>();
    EXPECT_EQ(before + 2, Targets().GetPlatform().GetRecordCount()) << "gone only at the next present";
    Present();
    EXPECT_EQ(before + 1, Targets().GetPlatform().GetRecordCount());
    // The owned target was the last one bound, so the test ends by going back to the frame.
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
}

TEST_F(KeRenderTargetManagerTest, WhatIsDrawnIntoAPooledTargetShowsWhenItIsSampled)
{
    KeCoreRefPtr<KeRenderTexture> texture = Targets().RenderThreadUseTexture(Context(), Request(16, 16));
    ASSERT_TRUE(texture);
    KeRenderTarget target;
    target.m_colour[0].m_texture = texture;
    Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
    // The viewport matches the 16 x 16 texture, so the clear covers all of it whether or not it is
    // limited to the viewport.
    KeRenderViewport viewport;
    viewport.m_width = 16;
    viewport.m_height = 16;
    Manager().RenderThreadSetViewport(Context(), viewport);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour;
    clear.m_red = 0.2f;
    clear.m_green = 0.6f;
    clear.m_blue = 1.0f;
    clear.m_alpha = 1.0f;
    Manager().RenderThreadClearRenderTarget(Context(), &clear);

    // Back to the frame, and draw the texture over it.
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
    texture->RenderThreadSet(Context(), KeRenderSamplerState(), 0);
    // Maps corner positions from -1..1 to texture coordinates 0..1, so the quad shows the whole
    // texture once.
    const char* vertex = "attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fragment = "precision mediump float; uniform sampler2D t; varying vec2 uv; "
                           "void main() { gl_FragColor = texture2D(t, uv); }";
    auto compile = [](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // An attribute location takes effect at the next link, so it has to be bound before
    // glLinkProgram.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    // glUniform1i writes to the program in use, hence after glUseProgram. The 0 is the texture
    // unit given to RenderThreadSet above.
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    // The viewport was last set to 16 x 16 for the texture and must now span the window.
    glViewport(0, 0, GLsizei(Manager().GetDisplay().GetWindowWidth()), GLsizei(Manager().GetDisplay().GetWindowHeight()));
    // Depth test, culling or blending left on by earlier drawing could drop the quad or mix its
    // colour with the frame.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // With no buffer bound, the pointer passed below is read as an address in client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    uint8_t pixel[4] = {};
    // The texture is one flat colour and the quad fills the window, so any pixel inside would
    // serve.
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glDeleteProgram(program);
    // The raw GL calls above went around the context object, so it is reset before the engine uses
    // it again.
    Context().Reset();
    // The clear colour in bytes: 0.2 x 255 = 51, 0.6 x 255 = 153 and 1.0 x 255 = 255. The first
    // two allow a rounding difference of one.
    EXPECT_NEAR(51, pixel[0], 1);
    EXPECT_NEAR(153, pixel[1], 1);
    EXPECT_EQ(255, pixel[2]);
    target.m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>();
    Targets().RenderThreadReturnTexture(Context(), texture);
}

TEST_F(KeRenderTargetManagerTest, LostContextEmptiesThePoolAndTheFramebuffers)
{
    KeCoreRefPtr<KeRenderTexture> texture = Targets().RenderThreadUseTexture(Context(), Request(32, 32));
    KeRenderTarget target;
    target.m_colour[0].m_texture = texture;
    Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
    // The test gives up its own references first, so only the manager holds the texture when the
    // context goes.
    target.m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>();
    Targets().RenderThreadReturnTexture(Context(), texture);
    // Makes sure there is something to lose; otherwise a pool count of 0 below would prove
    // nothing.
    ASSERT_GT(Targets().GetPoolCount(), 0u);
    // Called directly in the order of a real loss, release and then restore. Both take the manager
    // as an argument.
    KeRenderTargetManager::RenderThreadReleaseManagedResource(Context(), &Targets());
    KeRenderTargetManager::RenderThreadRestoreManagedResource(Context(), &Targets());
    EXPECT_EQ(0u, Targets().GetPoolCount());
    EXPECT_EQ(0u, Targets().GetPlatform().GetRecordCount());
    // The pool refills on demand.
    KeCoreRefPtr<KeRenderTexture> again = Targets().RenderThreadUseTexture(Context(), Request(32, 32));
    EXPECT_TRUE(again);
    // A GL name other than 0 shows that the texture was really created anew after the restore.
    EXPECT_NE(0u, again->m_platform.m_names[0]);
    Targets().RenderThreadReturnTexture(Context(), again);
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
}

// A cube map draws each face through a framebuffer of its own, all naming one
// colour and one depth texture: once its owner lets go, the records hold each
// other's references, and they must still go (every stage load made one).
TEST_F(KeRenderTargetManagerTest, FramebuffersSharingTexturesGoWhenOnlyTheyHoldThem)
{
    // Counted from here, as the manager may hold other records already.
    const uint32_t before = Targets().GetPlatform().GetRecordCount();
    KeCoreRefPtr<KeRenderTexture> cube =
        KeRenderTexture::RenderThreadCreateRenderTarget(Context(), 16, 16, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 1, 0);
    KeCoreRefPtr<KeRenderTexture> depth =
        KeRenderTexture::RenderThreadCreateRenderTarget(Context(), 16, 16, KE_RENDER_TEXTURE_FORMAT_DEPTH24, 0, 0, 0);
    ASSERT_TRUE(cube && depth);
    for (uint32_t face = 0; face < 6; ++face)
    {
        KeRenderTarget target;
        target.m_colour[0].m_texture = cube;
        // Only the face differs between the six descriptions, and that alone must give each a
        // record of its own.
        target.m_colour[0].m_face = face;
        target.m_depth = depth;
        // The description dies at the end of each turn, so afterwards the two textures are held by
        // the test and the records alone.
        Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
    }
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
    EXPECT_EQ(before + 6, Targets().GetPlatform().GetRecordCount());
    Present();
    EXPECT_EQ(before + 6, Targets().GetPlatform().GetRecordCount()) << "the owner still holds both";

    // One texture left to the records is enough: no one can ask for that
    // target again.
    depth = KeCoreRefPtr<KeRenderTexture>();
    Present();
    // All six records go although the test still holds the cube map. Each of the six refers to the
    // depth texture, so a rule that waited for a single remaining reference would never fire;
    // references held by records have to be told apart from those held outside.
    EXPECT_EQ(before, Targets().GetPlatform().GetRecordCount()) << "the depth texture is held by the records alone";

    // Second round with a new cube map and no depth texture, so the shared colour texture alone
    // must decide.
    cube = KeRenderTexture::RenderThreadCreateRenderTarget(Context(), 16, 16, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 1, 0);
    for (uint32_t face = 0; face < 6; ++face)
    {
        KeRenderTarget target;
        target.m_colour[0].m_texture = cube;
        target.m_colour[0].m_face = face;
        Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
    }
    Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
    Present();
    // The test still holds the cube map, and no other texture is involved, so this present must
    // keep all six.
    EXPECT_EQ(before + 6, Targets().GetPlatform().GetRecordCount());
    cube = KeCoreRefPtr<KeRenderTexture>();
    Present();
    // With the last outside reference gone, one present is enough to remove the whole group, not
    // one record per frame.
    EXPECT_EQ(before, Targets().GetPlatform().GetRecordCount());
}
