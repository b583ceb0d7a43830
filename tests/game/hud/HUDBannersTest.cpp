/*
 * Drives the countdown and finish banners by hand, without a running race, and checks where they
 * stand, what they show and whom they notify. The fixture registers a small layout for each
 * banner, the HUD objects find their controls in it by name, and the tests then set the time or
 * call the animation methods and step Update. Positions are compared by the centre of the control
 * on a 1280-wide canvas, so 640 is the middle of the screen.
 */
#include "game/hud/HUDObjCountdown.h"
#include "game/hud/HUDObjFinish.h"

#include "engine/ui/KeUIManager.h"
#include "game/hud/HUDKeys.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Records the values in order, so a test can check both the latest one and that none came twice.
struct CountdownSubject : public HUDSubject
{
    void OnCountdownTime(unsigned int value) override { m_heard.push_back(value); }
    std::vector<unsigned int> m_heard;
};

class HUDBannersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        HUDTestContent::Node countdown = HUDTestContent::Canvas("countdown");
        HUDTestContent::Node number = HUDTestContent::MakeNode("countdown_obj", "text", 0, 300, 128, 100);
        // Half the width of 128, which makes position plus pivot the number's centre. The finish
        // banner does the same with 200 of 400.
        number.m_fPivotX = 64.0f;
        number.m_uPivotModeX = 3;
        countdown.m_children.push_back(number);
        content.AddLayout("countdown", countdown);
        HUDTestContent::Node finish = HUDTestContent::Canvas("finish");
        HUDTestContent::Node banner = HUDTestContent::MakeNode("finish_obj", "image", 0, 300, 400, 120);
        banner.m_fPivotX = 200.0f;
        banner.m_uPivotModeX = 3;
        finish.m_children.push_back(banner);
        finish.m_children.push_back(HUDTestContent::MakeNode("grid_obj", "image", 0, 0, 1280, 720));
        content.AddLayout("finish", finish);
        content.AddString("GO_TEXT", "GO!", "МАРШ!");
        m_pack = content.Register();
        // The tests read this text back by key, so it starts from a known value.
        HUDTestContent::SetText(HUDKeys::COUNTDOWN_TEXT, "");
    }
    // The countdown object's x where its pivot lands.
    static float Centre(const HUDObjCountdown& c)
    {
        return c.m_countdownObj->m_localTransform.m_fPositionX + c.m_countdownObj->m_localTransform.m_fPivotX;
    }
    static float Centre(const HUDObjFinish& f)
    {
        return f.m_finishObj->m_localTransform.m_fPositionX + f.m_finishObj->m_localTransform.m_fPivotX;
    }

    // Declared before the pack, so the managers are destroyed after it.
    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
};
}  // namespace

TEST_F(HUDBannersTest, TheCountdownShowsNumbersThenGoAndTheSubjectHearsEachValueLater)
{
    CountdownSubject subject;
    HUDObjCountdown countdown("countdown");
    ASSERT_NE(nullptr, countdown.m_countdownObj);
    countdown.m_pSubject = &subject;
    countdown.SetTargetAlpha(1.0f, 1);
    countdown.OnReset();
    countdown.Update(0.0f);
    EXPECT_TRUE(subject.m_heard.empty()) << "inactive until the countdown state starts it";
    countdown.m_active = 1;

    // The text rounds the time up, so 2.95 shows "3". The subject's value changes 0.1 s later, as
    // if time + 0.1 were rounded up: 2.95 gives 3.05 and still 4, while 2.9 gives 3. That is why
    // the subject hears 1 when GO! appears and 0 only at -0.1.
    const struct
    {
        float m_fTime;
        const char* m_pText;
        int m_iLastHeard;
    } k_STEPS[] = {
        {5.2f, "", 6}, {3.0f, "3", 4}, {2.95f, "3", 4}, {2.9f, "3", 3}, {1.5f, "2", 2}, {0.0f, "GO!", 1}, {-0.05f, "GO!", 1},
        {-0.1f, "GO!", 0}, {-0.5f, "GO!", 0},
    };
    for (const auto& s : k_STEPS)
    {
        SCOPED_TRACE(s.m_fTime);
        countdown.m_time = s.m_fTime;
        countdown.Update(1.0f / 60.0f);
        EXPECT_EQ(s.m_pText, HUDTestContent::Text(HUDKeys::COUNTDOWN_TEXT));
        ASSERT_FALSE(subject.m_heard.empty());
        EXPECT_EQ(unsigned(s.m_iLastHeard), subject.m_heard.back());
    }
    // 5 is absent because the time jumps from 5.2 to 3.0; skipped values aren't delivered
    // afterwards.
    const std::vector<unsigned int> heard = {6, 4, 3, 2, 1, 0};
    EXPECT_EQ(heard, subject.m_heard) << "each value once; nothing more as the time keeps falling";

    countdown.m_time = 5.2f;
    countdown.Update(0.0f);
    // At 5.2 s, 0.8 of the current second has passed. The curve's value is scaled by half the
    // canvas width, so 1 means the middle.
    EXPECT_NEAR(HUDObjCountdown::EvaluateCurve(0.8f) * 640.0f, Centre(countdown), 1e-3f);

    countdown.OnReset();
    EXPECT_EQ("", HUDTestContent::Text(HUDKeys::COUNTDOWN_TEXT));
    countdown.m_time = 2.5f;
    countdown.Update(0.0f);
    EXPECT_EQ("", HUDTestContent::Text(HUDKeys::COUNTDOWN_TEXT)) << "a reset stops it until it is started again";
}

TEST_F(HUDBannersTest, WithinEachCountdownSecondTheNumberCrossesTheScreen)
{
    HUDObjCountdown countdown("countdown");
    countdown.SetTargetAlpha(1.0f, 1);
    countdown.m_active = 1;
    // The number is 128 wide, so centres of -64 and 1344 put it just outside the left and right
    // edges. It rests at 640 through the middle third of the second. Exactly 3.0 still counts as
    // the end of the previous second's crossing; the next one begins just below it.
    const struct
    {
        float m_fTime, m_fX;
    } k_PLACES[] = {
        {3.0f, 1344.0f}, {2.9999f, -64.0f}, {2.0f + 2.0f / 3.0f, 640.0f}, {2.5f, 640.0f}, {2.0f + 1.0f / 3.0f, 640.0f},
        {2.0001f, 1344.0f},
    };
    for (const auto& p : k_PLACES)
    {
        countdown.m_time = p.m_fTime;
        countdown.Update(0.0f);
        EXPECT_NEAR(p.m_fX, Centre(countdown), 0.5f) << p.m_fTime;
    }
}

TEST_F(HUDBannersTest, ACountdownLayoutWithoutItsNumberStillGivesTextAndCalls)
{
    HUDTestContent content;
    content.AddLayout("countdown", HUDTestContent::Canvas("countdown"));
    // This layout has the same name as the fixture's. The null control below confirms that the
    // countdown was built from this one.
    std::unique_ptr<KeUITestPack> bare = content.Register();
    CountdownSubject subject;
    HUDObjCountdown countdown("countdown");
    EXPECT_EQ(nullptr, countdown.m_countdownObj);
    countdown.m_pSubject = &subject;
    countdown.SetTargetAlpha(1.0f, 1);
    countdown.m_active = 1;
    countdown.m_time = 1.5f;
    countdown.Update(0.0f);
    EXPECT_EQ("2", HUDTestContent::Text(HUDKeys::COUNTDOWN_TEXT));
    EXPECT_EQ(std::vector<unsigned int>{2}, subject.m_heard);
}

TEST_F(HUDBannersTest, TheFinishBannerSlidesInAndOutAndAnimateOffRestartsFromTheCentre)
{
    HUDObjFinish finish("finish");
    ASSERT_NE(nullptr, finish.m_finishObj);
    EXPECT_EQ(0u, finish.GetHasSound()) << "no finish sound in this pack: silent";
    EXPECT_EQ(HUDObjFinish::k_OFF_SCREEN_X, finish.m_finishObj->m_localTransform.m_fPositionX);
    finish.SetTargetAlpha(1.0f, 1);
    finish.AnimateOn();
    // The slide covers 800 units each way: 640 - 800 = -160 at the start, and 640 + 800 = 1440 at
    // the end of the slide out.
    EXPECT_NEAR(-160.0f, Centre(finish), 1e-3f) << "enters from the left";
    // The alpha isn't clamped at zero here; -0.25 equals the centre's -160 / 640.
    EXPECT_NEAR(-0.25f, finish.m_gridObj->m_colour.c[3], 1e-5f);
    for (int i = 0; i < 4; ++i)
        finish.Update(0.1f);
    // Four steps of 0.1 and this one make 0.51 s, just past the end of the slide, so float
    // rounding can't leave it unfinished.
    finish.Update(0.11f);
    EXPECT_NEAR(640.0f, Centre(finish), 0.01f) << "in the middle after 0.5 s";
    EXPECT_EQ(0u, finish.m_slide);

    finish.AnimateOn();
    finish.Update(0.2f);
    // Taken with the slide in still running, so that AnimateOff has an unfinished position to
    // discard.
    const float midway = Centre(finish);
    EXPECT_LT(midway, 640.0f);
    finish.AnimateOff();
    EXPECT_NEAR(640.0f, Centre(finish), 0.01f) << "the slide out starts from the centre, not where it was";
    finish.Update(5.0f);
    EXPECT_NEAR(1440.0f, Centre(finish), 0.01f) << "a long frame ends the slide at its end";
    EXPECT_EQ(0u, finish.m_slide);
    EXPECT_GE(finish.m_gridObj->m_colour.c[3], 1.0f) << "the grid keeps an alpha of at least 1 going out";
}
