/*
 * Checks the renderer's pure arithmetic, with no device or window. One test sets a canvas and
 * window size and reads back the aspect, pixel offset and clip values derived from them, first
 * centred, then stretched. The other calls the static clipping routine, which changes the
 * rectangle and its texture rectangle in place.
 */
#include "engine/ui/KeUIRenderer.h"


#include <gtest/gtest.h>

namespace
{
typedef KeUIRenderer::Colour Colour;

TEST(KeUIRendererTest, AspectMappingOfA4By3WindowAndStretch)
{
    KeUIRenderer renderer;
    renderer.SetMapping(1280.0f, 720.0f, 2048.0f, 1536.0f, KeUIRenderer::eAspect_Centre);
    // A 1280 x 720 canvas fitted to a width of 2048 is 1152 high, which is 0.75 of 1536. The
    // remaining 384 pixels split into two bars of 192, each 0.125 of the window height.
    EXPECT_FLOAT_EQ(0.75f, renderer.GetAspectRatioY());
    EXPECT_FLOAT_EQ(192.0f, renderer.GetPixelOffsetY());
    EXPECT_FLOAT_EQ(-(2.0f / 720.0f) * 0.75f, renderer.GetClipScaleY());
    EXPECT_FLOAT_EQ(0.75f, renderer.GetClipOffsetY());
    struct Case
    {
        float screenY;
        float canvasY;
    };
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.125f, 0.0f}, Case{0.875f, 1.0f}})
    {
        float x = 0.3f;
        float y = c.screenY;
        renderer.ConvertToAspectSpace(x, y);
        EXPECT_FLOAT_EQ(0.3f, x);
        EXPECT_NEAR(c.canvasY, y, 1e-6f);
    }
    float x = 0.5f;
    float y = 0.1f;
    renderer.ConvertToAspectSpace(x, y);
    EXPECT_LT(y, 0.0f) << "a touch in the bar above the canvas";

    renderer.SetMapping(1280.0f, 720.0f, 2048.0f, 1536.0f, KeUIRenderer::eAspect_Stretch);
    EXPECT_FLOAT_EQ(-1.0f - 0.5f * 2.0f / 1280.0f, renderer.ToClipX(0.0f));
    EXPECT_FLOAT_EQ(1.0f + 0.5f * 2.0f / 720.0f, renderer.ToClipY(0.0f));
    EXPECT_FLOAT_EQ(-1.0f, renderer.ToClipX(0.5f));
    EXPECT_FLOAT_EQ(1.0f, renderer.ToClipX(1280.5f));
}

TEST(KeUIRendererTest, ClipAgainstRectCutsBothAxesAndKeepsTextureProportions)
{
    KeUIRect rect(0.0f, -10.0f, 100.0f, 40.0f);
    KeUIRect uv(0.0f, 0.0f, 1.0f, 1.0f);
    // Vertically the rectangle spans -10 to 30 and loses 10 of its 40 units at each end, so v
    // starts at 0.25 and keeps half its height.
    KeUIRenderer::ClipAgainstRect(rect, uv, KeUIRect(50.0f, 0.0f, 100.0f, 20.0f));
    const float got[8] = {rect.x, rect.y, rect.width, rect.height, uv.x, uv.y, uv.width, uv.height};
    const float expected[8] = {50.0f, 0.0f, 50.0f, 20.0f, 0.5f, 0.25f, 0.5f, 0.5f};
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_NEAR(expected[i], got[i], 1e-4f) << i;
    KeUIRect outside(0.0f, 100.0f, 10.0f, 10.0f);
    KeUIRenderer::ClipAgainstRect(outside, uv, KeUIRect(0.0f, 0.0f, 50.0f, 50.0f));
    EXPECT_FLOAT_EQ(0.0f, outside.height);
}
} // namespace
