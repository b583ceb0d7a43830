/*
 * Checks how a 64-bit blend state word turns into GL state and how few GL calls that takes. Apply
 * sends a word through the manager and returns the growth of the platform's call counter, while
 * the GL queries show what really arrived. The platform caches what it has sent, so the result of
 * an Apply depends on the words applied before it in the same test; a forced Apply puts cache and
 * GL in a known state first. The last two tests bind render targets instead.
 */
#include "engine/render/linux/KeRenderManager_Platform.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

namespace
{
// Unthreaded, the GL context is current on the test thread, which therefore acts as
// the render thread: these helpers stand in for render-thread code.
GLint RenderThreadGetInt(GLenum name)
{
    // A failed query leaves the variable untouched, so -1 marks it: no state read here has that
    // value.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// The cases below fill this by position, so a new or moved field must be matched in each
// initialiser; the enables are kept as 0 or 1.
struct GLState
{
    GLint depthTest, depthFunc, depthMask, cullFace, cullMode, blend, srcRgb, dstRgb, srcAlpha, dstAlpha, eqRgb,
        eqAlpha, stencilTest;
    GLboolean colourMask[4];
};

GLState RenderThreadReadState()
{
    GLState s;
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.depthFunc = RenderThreadGetInt(GL_DEPTH_FUNC);
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    s.depthMask = depthMask;
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.cullMode = RenderThreadGetInt(GL_CULL_FACE_MODE);
    s.blend = glIsEnabled(GL_BLEND);
    s.srcRgb = RenderThreadGetInt(GL_BLEND_SRC_RGB);
    s.dstRgb = RenderThreadGetInt(GL_BLEND_DST_RGB);
    s.srcAlpha = RenderThreadGetInt(GL_BLEND_SRC_ALPHA);
    s.dstAlpha = RenderThreadGetInt(GL_BLEND_DST_ALPHA);
    s.eqRgb = RenderThreadGetInt(GL_BLEND_EQUATION_RGB);
    s.eqAlpha = RenderThreadGetInt(GL_BLEND_EQUATION_ALPHA);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
    return s;
}

class KeRenderManagerPlatformTest : public ::testing::Test
{
protected:
    KeRenderManagerPlatformTest() : m_scope(0) {}
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    uint64_t Calls() const { return g_pRenderManager->GetPlatform().GetStateCallCount(); }
    // Applies a word and returns how many GL state calls that took.
    uint64_t Apply(uint64_t word, unsigned int force = 0)
    {
        const uint64_t before = Calls();
        Manager().RenderThreadSetBlendState(Context(), KeRenderBlendState(word), force);
        return Calls() - before;
    }

    KeRenderTestManagerScope m_scope;
};
} // namespace

TEST_F(KeRenderManagerPlatformTest, DecodesStateWordsIntoGLState)
{
    struct Case
    {
        const char* what;
        // The high half carries blend factors and equations, the low half the rest. In the fourth
        // case the value 4 at high bit 8 reads back as reverse subtract, and low bits 18 and 21
        // without 19 and 20 leave only red and alpha writes on.
        uint64_t word;
        GLState expected;
    } cases[] = {
        {"default: back-face culling, LEQUAL depth test and writes, no blending", KeRenderBlendState::k_default,
         {1, GL_LEQUAL, 1, 1, GL_BACK, 0, GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD,
          0, {1, 1, 1, 1}}},
        {"3-D debug material: alpha blending, no culling, no depth writes", 0x0002A054003E674Eull,
         {1, GL_LEQUAL, 0, 0, GL_BACK, 1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
          GL_FUNC_ADD, GL_FUNC_ADD, 0, {1, 1, 1, 1}}},
        {"2-D debug material: as 3-D without the depth test", 0x0002A054003E6646ull,
         {0, GL_LEQUAL, 0, 0, GL_BACK, 1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
          GL_FUNC_ADD, GL_FUNC_ADD, 0, {1, 1, 1, 1}}},
        {"front culling, GREATER, reverse-subtract colour, subtract alpha, red and alpha writes only",
         (uint64_t(0x0000 | (4u << 8) | (8u << 11) | (9u << 15) | (1u << 19)) << 32) |
             (1u | (1u << 8) | (4u << 9) | (1u << 18) | (1u << 21)),
         {1, GL_GREATER, 0, 1, GL_FRONT, 0, GL_ZERO, GL_ZERO, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
          GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_SUBTRACT, 0, {1, 0, 0, 1}}},
        {"equations 2 and 3 fall back to add; stencil on", (uint64_t((2u << 8) | (3u << 19) | 1u) << 32) |
                                                               (3u | (1u << 12) | (2u << 13) | (15u << 18)),
         {0, GL_NEVER, 0, 1, GL_BACK, 0, GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD, 1,
          {1, 1, 1, 1}}},
    };
    // Cases are applied without force on top of one another, so each also tests the change from
    // the state before it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Apply(c.word);
        const GLState s = RenderThreadReadState();
        const GLState& e = c.expected;
        EXPECT_EQ(s.depthTest, e.depthTest);
        // The function has no effect while the test is off, so it is not compared; the cull face
        // below is treated the same way.
        if (e.depthTest)
        {
            EXPECT_EQ(s.depthFunc, e.depthFunc);
        }
        EXPECT_EQ(s.depthMask, e.depthMask);
        EXPECT_EQ(s.cullFace, e.cullFace);
        if (e.cullFace)
        {
            EXPECT_EQ(s.cullMode, e.cullMode);
        }
        EXPECT_EQ(s.blend, e.blend);
        EXPECT_EQ(s.srcRgb, e.srcRgb);
        EXPECT_EQ(s.dstRgb, e.dstRgb);
        EXPECT_EQ(s.srcAlpha, e.srcAlpha);
        EXPECT_EQ(s.dstAlpha, e.dstAlpha);
        EXPECT_EQ(s.eqRgb, e.eqRgb);
        EXPECT_EQ(s.eqAlpha, e.eqAlpha);
        EXPECT_EQ(s.stencilTest, e.stencilTest);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.colourMask[i], e.colourMask[i]) << "channel " << i;
        // An invalid enum would leave the GL state as it was and only show up as an error.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(KeRenderManagerPlatformTest, RepeatedStateIsNotSentAgain)
{
    const uint64_t alphaBlend = 0x0002A054003E674Eull;
    Apply(alphaBlend);
    EXPECT_EQ(Apply(alphaBlend), 0u);
    // Forced, every group is sent: depth test, depth function, depth mask, cull
    // (disable only, mode 2), blend enable, factors, equations, colour mask, stencil
    // enable (its function is not sent while stencil is off).
    EXPECT_EQ(Apply(alphaBlend, 1), 9u);
    // The forced pass also left the cache up to date.
    EXPECT_EQ(Apply(alphaBlend), 0u);
    // Changing only the depth function costs one call.
    KeRenderBlendState changed(alphaBlend);
    // The depth function is the three-bit field at bit 9: it goes from 3, less-or-equal, to 1,
    // less.
    changed.m_low = (changed.m_low & ~(7u << 9)) | (1u << 9);
    EXPECT_EQ(Apply(changed.GetWord()), 1u);
    EXPECT_EQ(RenderThreadGetInt(GL_DEPTH_FUNC), GL_LESS);
    // Carried-but-uninterpreted bits never cost a call.
    KeRenderBlendState carried(changed.GetWord());
    carried.m_low |= (1u << 3) | (1u << 16) | (1u << 30);
    carried.m_high |= 1u << 31;
    EXPECT_EQ(Apply(carried.GetWord()), 0u);
}

TEST_F(KeRenderManagerPlatformTest, StencilFunctionIsOnlySentWhileStencilIsOn)
{
    KeRenderBlendState off;
    off.m_low = (off.m_low & ~(7u << 13)) | (5u << 13); // NOTEQUAL, stencil disabled
    Apply(KeRenderBlendState::k_default, 1);
    EXPECT_EQ(Apply(off.GetWord()), 0u);
    EXPECT_EQ(RenderThreadGetInt(GL_STENCIL_FUNC), GL_ALWAYS);
    KeRenderBlendState on = off;
    // Had the cache recorded the function while stencil was off, enabling it would cost one call
    // and leave GL at GL_ALWAYS.
    on.m_low |= 1u << 12;
    EXPECT_EQ(Apply(on.GetWord()), 2u); // enable and the function the cache never recorded
    EXPECT_EQ(RenderThreadGetInt(GL_STENCIL_FUNC), GL_NOTEQUAL);
}

TEST_F(KeRenderManagerPlatformTest, CullSwapExchangesFrontAndBack)
{
    struct Case
    {
        // Unswapped, mode 1 culls front faces and mode 3 back faces. Swapped, mode 1 culls back
        // faces while mode 3 stays as it is; mode 2 disables culling, so its face value 0 is not
        // compared.
        unsigned int mode;
        GLint enabled;
        GLint face;
    } cases[] = {{0, 1, GL_FRONT}, {1, 1, GL_BACK}, {2, 0, 0}, {3, 1, GL_BACK}};
    Manager().m_cullSwap = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        KeRenderBlendState state;
        state.SetCullMode(c.mode);
        Apply(state.GetWord());
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.enabled);
        if (c.enabled)
        {
            EXPECT_EQ(RenderThreadGetInt(GL_CULL_FACE_MODE), c.face);
        }
    }
    Manager().m_cullSwap = 0;
}

TEST_F(KeRenderManagerPlatformTest, GroupMaskSelectsWhatIsApplied)
{
    Apply(KeRenderBlendState::k_default, 1);
    // Only colour writes: the blend enable of the word is ignored.
    Manager().PushBlendMask(KeRenderManager_Platform::k_groupColourWrites);
    KeRenderBlendState state;
    // Blending on and colour writes off: two groups differ from the default, and the mask lets
    // just the second through.
    state.m_low |= 1u << 2;
    state.m_low &= ~(15u << 18);
    EXPECT_EQ(Apply(state.GetWord()), 1u);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    Manager().PopBlendMask();
    Manager().PushBlendMask(0);
    // With no group selected even a forced word sends nothing.
    EXPECT_EQ(Apply(0x0002A054003E6646ull, 1), 0u);
    Manager().PopBlendMask();
    // The masked-out groups were not recorded as sent, so the blend enable is still due: one call,
    // as the colour mask already matches.
    EXPECT_EQ(Apply(state.GetWord()), 1u);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
}

TEST_F(KeRenderManagerPlatformTest, AlphaReferenceReachesPixelRegisterZero)
{
    KeRenderBlendState state;
    // The reference is scaled by 255: 51 / 255 = 0.2, and the override of 128 gives 0.50196.
    state.SetAlphaRef(51);
    Apply(state.GetWord());
    EXPECT_FLOAT_EQ(Context().m_pixelConstants.GetConstant(0).x, 0.2f);
    KeRenderManager::ms_overrideAlphaRef = 128;
    Apply(state.GetWord());
    EXPECT_NEAR(Context().m_pixelConstants.GetConstant(0).x, 0.50196f, 1e-5f);
    // -1 turns the override off. The variable is static and outlives this manager, so a value left
    // here would reach later tests.
    KeRenderManager::ms_overrideAlphaRef = -1;
    Apply(state.GetWord());
    EXPECT_FLOAT_EQ(Context().m_pixelConstants.GetConstant(0).x, 0.2f);
}

TEST_F(KeRenderManagerPlatformTest, ClearLeavesTheCachedColourMaskInForce)
{
    KeRenderBlendState noColour;
    noColour.m_low &= ~(15u << 18);
    Apply(noColour.GetWord());
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_green = 1.0f;
    clear.m_alpha = 1.0f;
    // glClear obeys the colour mask, which is off at this point, so the green can reach the buffer
    // only if the clear turns the mask on first.
    Manager().RenderThreadClearRenderTarget(Context(), &clear);
    uint8_t pixel[4] = {};
    ASSERT_EQ(Manager().GetDisplay().RenderThreadReadPixels(Context(), 2, 2, 1, 1, pixel), 1u);
    EXPECT_EQ(pixel[1], 255);
    // The clear turned colour and depth writes on through the cache.
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_TRUE);
    // Depth writes are already on in this word, so only the colour mask has to be sent again.
    EXPECT_EQ(Apply(noColour.GetWord()), 1u);
}

TEST_F(KeRenderManagerPlatformTest, NullRenderTargetKeepsTheCurrentOne)
{
    const KeRenderTarget* backBuffer = Manager().GetBackBufferTarget();
    Manager().RenderThreadSetRenderTarget(Context(), backBuffer, nullptr);
    EXPECT_EQ(Manager().GetCurrentTarget(), backBuffer);
    EXPECT_EQ(Manager().RenderThreadSetRenderTarget(Context(), nullptr, nullptr), 0u);
    EXPECT_EQ(Manager().GetCurrentTarget(), backBuffer);
}

TEST_F(KeRenderManagerPlatformTest, BackBufferIsClearedWhenFirstBoundAfterAPresent)
{
    const KeRenderTarget* backBuffer = Manager().GetBackBufferTarget();
    // A present comes first so that the next bind counts as the first one; the same bind repeated
    // then returns 0.
    Manager().RenderThreadPresent(Context());
    unsigned int flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    EXPECT_EQ(Manager().RenderThreadSetRenderTarget(Context(), backBuffer, &flags), 1u);
    EXPECT_EQ(Manager().RenderThreadSetRenderTarget(Context(), backBuffer, &flags), 0u);
    EXPECT_EQ(Manager().GetViewport().m_width, int32_t(backBuffer->m_width));
}
