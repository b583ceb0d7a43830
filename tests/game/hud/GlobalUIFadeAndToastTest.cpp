/*
 * Checks a ramp that moves a value to a target at a fixed speed, a fade screen whose alpha follows
 * such a ramp, and a toast screen that shows queued messages one at a time. The ramp is tested
 * without any UI; the screens run over small layouts and texts registered by the fixture. Time
 * passes only through the steps handed to Update, so durations are counted in frames and not
 * measured. Toasts from other threads wait in a separate queue until a screen takes them over.
 */
#include "game/hud/GlobalUIFadeHelper.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIToastScreen.h"

#include "engine/ui/KeUIControlBase.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

TEST(GlobalUIFadeHelperTest, RampsAtItsSpeedAndStopsOnTheTarget)
{
    struct Case
    {
        float from, to, speed, dt;
        float steps[3];
    };
    // Each step moves by speed x dt and is cut off at the target: 2 x 0.3 gives 0.6, and the next
    // step would reach 1.2 but stops at 1. The third row covers 6000 / 60 = 100 in one step, and
    // the last has nowhere to go.
    const Case cases[] = {
        {0.0f, 1.0f, 2.0f, 0.3f, {0.6f, 1.0f, 1.0f}},
        {1.0f, 0.0f, 4.0f, 0.1f, {0.6f, 0.2f, 0.0f}},
        {0.0f, 1.0f, 6000.0f, 1.0f / 60.0f, {1.0f, 1.0f, 1.0f}},
        {0.5f, 0.5f, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speed);
        GlobalUIFadeHelper fade(c.from, c.to, c.speed);
        for (float expected : c.steps)
        {
            fade.Update(c.dt);
            EXPECT_NEAR(expected, fade.m_fCurrent, 1e-6f);
        }
        // Compared without a tolerance: the ramp must land on the target itself, so that code
        // testing for equality can see the fade has ended.
        EXPECT_EQ(c.to, fade.m_fCurrent) << "exactly on the target";
    }
}

namespace
{
class GlobalUIScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        content.AddLayout("fade", GlobalUITestContent::Canvas("fade"));
        GlobalUITestContent::Node toast = GlobalUITestContent::Canvas("toast");
        // The layout has a normal icon and no flag icon, which the flag toast test relies on.
        toast.m_children.push_back(GlobalUITestContent::MakeNode("normalicon", "image"));
        content.AddLayout("toast", toast);
        content.AddString("TITLE_A", "First");
        content.AddString("TEXT_A", "Text one");
        m_pack = content.Register();
        const unsigned short empty[1] = {0};
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::TOAST_TITLE, empty);
        g_pKeUIManager->AddDynamicString(GlobalUIKeys::TOAST_TEXT, empty);
    }
    std::string Title() { return GlobalUITestContent::Narrow(g_pKeUIManager->GetString(GlobalUIKeys::TOAST_TITLE)); }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
};
}

TEST_F(GlobalUIScreensTest, TheFadeScreenFollowsItsRampAndJumpsOnATinyStep)
{
    GlobalUIFadeScreen fade("fade");
    ASSERT_NE(nullptr, fade.GetControl());
    // The ramp starts on its target, so even a step of 6000 x 0.0000001 = 0.0006 has to give full
    // alpha.
    fade.m_fade = GlobalUIFadeHelper(1.0f, 1.0f, 6000.0f);
    fade.UpdateFade(0.0000001f);
    EXPECT_EQ(1.0f, fade.GetAlpha()) << "opaque at once";
    EXPECT_EQ(1.0f, fade.GetTargetAlpha());
    // Changing the target in place keeps the current value of 1, so a quarter of a second at speed
    // 1 leaves 0.75. At 4 per second it would already be 0.
    fade.m_fade.m_fTarget = 0.0f;
    fade.m_fade.m_fSpeed = 1.0f;
    fade.Update(0.25f);
    EXPECT_NEAR(0.75f, fade.GetAlpha(), 1e-6f) << "the ramp's speed, not the base's 4 per second";
}

TEST_F(GlobalUIScreensTest, ToastsShowOneAfterAnotherForTheirDurationAndBothFades)
{
    GlobalUIToastScreen toasts;
    toasts.m_bHideWhenTransparent = 0;
    // The first toast names its texts by string-table id and the second brings its own text, so
    // both forms pass through the same queue.
    ASSERT_EQ(1u, toasts.ToastMessage(0, KeNameHash("TITLE_A"), KeNameHash("TEXT_A"), 3.0f, 0, 0));
    const KeStringT<unsigned short> second = GlobalUITestContent::Wide("Second");
    ASSERT_EQ(1u, toasts.ToastMessage(0, second, second, 3.0f, 0, 0));

    // Frames of 1/100 s: visible while the alpha is above 0.
    const float dt = 0.01f;
    unsigned int visibleFrames = 0, frame = 0;
    std::string titleWhenSecondStarted;
    // The count includes the toast being shown, so it drops to 1 in the update that ends the first
    // one. The title is checked in that update as well and must still be the first toast's. The
    // bound of 1000 frames stops a toast that never leaves.
    for (; frame < 1000 && toasts.GetCount() == 2; ++frame)
    {
        toasts.Update(dt);
        if (toasts.GetAlpha() > 0.0f)
            ++visibleFrames;
        EXPECT_EQ("First", Title());
    }
    // 20 + 300 + 20 frames of 0.01 s; the tolerance of 2 allows for rounding where the phases
    // meet.
    EXPECT_NEAR(340u, visibleFrames, 2u) << "0.2 s in, 3 s held, 0.2 s out";
    EXPECT_EQ(0.0f, toasts.GetAlpha()) << "the next waits for the update after the first has gone";
    toasts.Update(dt);
    EXPECT_EQ("Second", Title());
    EXPECT_GT(toasts.GetAlpha(), 0.0f);
}

TEST_F(GlobalUIScreensTest, AToastThatCouldNeverLeaveIsRefusedAndAFlagToastUsesTheNormalIcon)
{
    GlobalUIToastScreen toasts;
    toasts.m_bHideWhenTransparent = 0;
    const KeStringT<unsigned short> text = GlobalUITestContent::Wide("x");
    // NaN compares false with every number, so a plain test for zero or less would let it through,
    // and an infinite duration would never run out.
    const float bad[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float duration : bad)
        EXPECT_EQ(0u, toasts.ToastMessage(0, text, text, duration, 0, 0)) << duration;
    EXPECT_EQ(0u, toasts.GetCount());

    ASSERT_NE(nullptr, toasts.m_pNormalIcon);
    ASSERT_EQ(nullptr, toasts.m_pFlagIcon);
    // The last argument asks for the flag icon, which this layout lacks.
    ASSERT_EQ(1u, toasts.ToastMessage(KeNameHash("UNLOCK_ICON"), text, text, 1.0f, 0, 1));
    toasts.Update(0.01f);
    EXPECT_EQ(1u, toasts.m_pNormalIcon->m_uVisible) << "no flag icon in the layout: the normal one shows it";
    EXPECT_EQ(KeNameHash("UNLOCK_ICON"), toasts.m_pNormalIcon->m_uTextureHash);
}

TEST_F(GlobalUIScreensTest, ToastsFromAnotherThreadArriveWithTheNextUpdate)
{
    GlobalUIToastScreen toasts;
    // The call is static, so the other thread needs no screen. Joining before the count is read
    // makes sure the message is already queued, and a count of 0 then shows it has not reached the
    // screen yet.
    std::thread other([] { GlobalUIToastScreen::QueueFromAnyThread(0, KeNameHash("TITLE_A"), 0, 3.0f, 0, 0); });
    other.join();
    EXPECT_EQ(0u, toasts.GetCount());
    toasts.TakeQueuedFromOtherThreads();
    ASSERT_EQ(1u, toasts.GetCount());
    EXPECT_EQ("First", GlobalUITestContent::Narrow(toasts.GetMessage(0).m_title));
}
